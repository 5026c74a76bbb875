/*
 * Sends Qt's log messages through one installed sink, which strips control characters, masks
 * secrets and keeps each message on one line. Qt calls Handle, which finds the sink in gInstalled:
 * messages of "kv." categories go to Write, which holds back repeats, the rest to an output of
 * their own or to the handler that was installed before. LogPhrase leaves its phrase in a
 * thread-local pointer, so that Write can format the phrase and not just its text. The last
 * functions prepare lines for a terminal or the systemd journal.
 */
#include "core/Log.h"

#include "core/Phrase.h"
#include "core/SecretMask.h"

#include <QDateTime>
#include <QUrl>

#include <sys/stat.h>

// QtInfoMsg as the threshold keeps debug messages off until a filter rule turns them on. Handle
// knows the program's own messages by the "kv." prefix, so a new category needs it too.
Q_LOGGING_CATEGORY(lcStatus, "kv.status", QtInfoMsg)
Q_LOGGING_CATEGORY(lcBot, "kv.bot", QtInfoMsg)
Q_LOGGING_CATEGORY(lcInvasion, "kv.invasion", QtInfoMsg)
Q_LOGGING_CATEGORY(lcRoom, "kv.room", QtInfoMsg)
Q_LOGGING_CATEGORY(lcBrowser, "kv.browser", QtInfoMsg)
Q_LOGGING_CATEGORY(lcApp, "kv.app", QtInfoMsg)

namespace kv {

namespace {
// Qt's message handler is a plain function: it finds the one installed sink here.
LogSink* gInstalled = nullptr;
// The phrase LogPhrase is logging on this thread: Qt hands the handler its
// text only.
thread_local const Phrase* tPhrase = nullptr;
} // namespace

// The wrapper is never an empty function, so Write's check of out_ cannot notice an empty out; the
// wrapper tests it itself.
LogSink::LogSink(std::function<void(const QString& line)> out)
    : LogSink(std::function<void(QtMsgType, const QString&)>([out = std::move(out)](QtMsgType, const QString& line) {
          if (out)
              out(line);
      }))
{
}

LogSink::LogSink(std::function<void(QtMsgType type, const QString& line)> out) : out_(std::move(out))
{
    // Set before the handler is installed, so that a message arriving at once on another thread
    // finds the sink.
    gInstalled = this;
    previous_ = qInstallMessageHandler(&LogSink::Handle);
}

LogSink::~LogSink()
{
    qInstallMessageHandler(previous_);
    gInstalled = nullptr;
}

QString LogSink::Mask(const QString& text) const
{
    return secrets_.Masked(text);
}

QString LogSink::Clean(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c == u'\x1b') {
            // An escape sequence: ESC [ ... final byte; ESC ] ... BEL or ESC and a backslash
            // (a title or a link); or ESC and one more.
            const QChar next = i + 1 < text.size() ? text.at(i + 1) : QChar();
            if (next == u'[') {
                // Stops on the final byte, which the for loop's own step then passes: ESC [ 3 1 m
                // leaves nothing. A sequence that never ends takes the rest of the text with it.
                i += 2;
                while (i < text.size() && !(text.at(i).unicode() >= 0x40 && text.at(i).unicode() <= 0x7e))
                    ++i;
            } else if (next == u']') {
                i += 2;
                while (i < text.size() && text.at(i) != u'\x07'
                       && !(text.at(i) == u'\x1b' && i + 1 < text.size() && text.at(i + 1) == u'\\'))
                    ++i;
                // For the two-character ending, i moves on to the backslash; the loop's step
                // passes that, or the BEL.
                if (i < text.size() && text.at(i) == u'\x1b')
                    ++i;
            } else {
                ++i;
            }
            continue;
        }
        // Line breaks and tabs stay; OneLine deals with the breaks. 0x80 to 0x9f are the C1
        // controls, among them a one-character form of ESC [.
        const bool control = (c < 0x20 && c != u'\n' && c != u'\t') || c == 0x7f || (c >= 0x80 && c <= 0x9f);
        // The bidirectional embeddings, overrides and isolates, and the marks:
        // page text with them would show the rest of the line on a terminal
        // in an order other than the one it was written in.
        const bool bidi =
            (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069) || c == 0x200e || c == 0x200f || c == 0x061c;
        if (!control && !bidi)
            out.append(QChar(c));
    }
    return out;
}

QString LogSink::OneLine(const QString& text)
{
    QString out = text;
    // The Unicode line and paragraph separators count as breaks too. With all of them written out,
    // text inside a message cannot pass for a log line of its own.
    for (const QChar brk : {QChar(u'\n'), QChar(0x2028), QChar(0x2029)})
        out.replace(brk, QStringLiteral("\\n"));
    return out;
}

namespace {
QString Stamp()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")) + QStringLiteral("  ");
}
} // namespace

QString LogSink::Format(const QString& text) const
{
    // The order matters: cleaning first closes up a secret that control characters had split, so
    // the mask can find it, and the line breaks are rewritten only once the mask has seen the
    // text.
    return Stamp() + OneLine(Mask(Clean(text)));
}

QString LogSink::Format(const Phrase& text) const
{
    return Stamp() + OneLine(text.Each(&LogSink::Clean).Masked(secrets_.All()).Text());
}

void LogSink::Write(QtMsgType type, const QString& text, const Phrase* phrase)
{
    if (!out_)
        return;
    // Formatting waits until a line is really written, so a repeat that is held back costs no
    // masking.
    const auto format = [&] { return phrase ? Format(*phrase) : Format(text); };
    // Repeats are told by the raw text, before the time stamp. If kRepeatsShown were 3, a line
    // coming six times would be written three times; repeats_ ends at 5, and the next different
    // line first brings out "3 more times" (5 - 3 + 1).
    if (text == lastText_) {
        if (++repeats_ < kRepeatsShown)
            out_(type, format());
        return;
    }
    if (repeats_ >= kRepeatsShown)
        out_(lastType_, Format(Phrase(u"(the line before came %1 more times)").arg(repeats_ - kRepeatsShown + 1)));
    lastText_ = text;
    lastType_ = type;
    repeats_ = 0;
    out_(type, format());
}

void LogSink::Handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    LogSink* sink = gInstalled;
    if (!sink)
        return;
    const bool ours = context.category && qstrncmp(context.category, "kv.", 3) == 0;
    if (ours) {
        // A phrase is known by its text: any other message is masked whole.
        const Phrase* phrase = tPhrase && tPhrase->Text() == message ? tPhrase : nullptr;
        sink->Write(type, message, phrase);
        return;
    }
    // The message is cleaned and masked before Qt's message pattern is put around it. These
    // messages get no stamp from Format, and their repeats are not held back.
    if (sink->othersOut_)
        sink->othersOut_(type, qFormatLogMessage(type, context, OneLine(sink->Mask(Clean(message)))));
    else if (sink->previous_)
        sink->previous_(type, context, OneLine(sink->Mask(Clean(message))));
}

void LogSink::SetOthersOut(std::function<void(QtMsgType type, const QString& line)> out)
{
    othersOut_ = std::move(out);
}

void LogPhrase(const QLoggingCategory& category, QtMsgType type, const Phrase& line)
{
    const QString text = line.Text();
    QMessageLogger logger(nullptr, 0, nullptr, category.categoryName());
    // Put back at the end, so that a phrase logged while another is on its way does not lose the
    // outer one, and no pointer to line outlives this call.
    const Phrase* before = tPhrase;
    tPhrase = &line;
    // The logger's stream calls do not ask whether the category is enabled, so each case does.
    // noquote matters beyond looks: with quotes added, the message would differ from the phrase's
    // text and Handle would not recognise it.
    switch (type) {
    case QtDebugMsg:
        if (category.isDebugEnabled())
            logger.debug().noquote() << text;
        break;
    case QtInfoMsg:
        if (category.isInfoEnabled())
            logger.info().noquote() << text;
        break;
    case QtWarningMsg:
        if (category.isWarningEnabled())
            logger.warning().noquote() << text;
        break;
    case QtCriticalMsg:
    // A fatal line is logged as critical, because Qt's own fatal call would end the program.
    case QtFatalMsg:
        if (category.isCriticalEnabled())
            logger.critical().noquote() << text;
        break;
    }
    tPhrase = before;
}

QByteArray ForTerminal(const QStringList& lines)
{
    QByteArray out;
    // Lines are cleaned and flattened here but not masked; a caller with secrets in them must mask
    // them first.
    for (const QString& line : lines)
        out += LogSink::OneLine(LogSink::Clean(line)).toUtf8() + '\n';
    return out;
}

bool IsJournalStream(int fd)
{
    // systemd sets this to "device:inode" of the stream it connected. A process can inherit the
    // variable while its output goes elsewhere, so the numbers are compared with what fd really
    // is.
    const QByteArray named = qgetenv("JOURNAL_STREAM");
    const qsizetype colon = named.indexOf(':');
    if (colon <= 0)
        return false;
    bool devOk = false, inoOk = false;
    const qulonglong dev = named.left(colon).toULongLong(&devOk);
    const qulonglong ino = named.mid(colon + 1).toULongLong(&inoOk);
    struct stat st;
    if (!devOk || !inoOk || ::fstat(fd, &st) != 0)
        return false;
    return qulonglong(st.st_dev) == dev && qulonglong(st.st_ino) == ino;
}

QByteArray JournalPriority(QtMsgType type)
{
    // The journal reads a leading <N> as the syslog priority: 7 debug, 6 info, 4 warning, 3 error.
    switch (type) {
    case QtDebugMsg: return QByteArrayLiteral("<7>");
    case QtInfoMsg: return QByteArrayLiteral("<6>");
    case QtWarningMsg: return QByteArrayLiteral("<4>");
    case QtCriticalMsg:
    case QtFatalMsg: return QByteArrayLiteral("<3>");
    }
    return QByteArrayLiteral("<6>");
}

QByteArray ForJournal(QtMsgType type, const QString& text)
{
    const QByteArray priority = JournalPriority(type);
    // The journal takes each line as an entry of its own, so each needs the prefix. "a\nb\n"
    // splits into three pieces, and the empty last one is dropped; an empty text still gives one
    // line.
    QByteArrayList lines = text.toUtf8().split('\n');
    if (lines.size() > 1 && lines.last().isEmpty())
        lines.removeLast();
    QByteArray out;
    for (const QByteArray& line : lines)
        out += priority + line + '\n';
    return out;
}

} // namespace kv
