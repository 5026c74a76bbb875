#include "Log.h"

#include <QDateTime>
#include <QUrl>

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
} // namespace

LogSink::LogSink(std::function<void(const QString& line)> out) : out_(std::move(out))
{
    gInstalled = this;
    previous_ = qInstallMessageHandler(&LogSink::Handle);
}

LogSink::~LogSink()
{
    qInstallMessageHandler(previous_);
    gInstalled = nullptr;
}

void LogSink::AddSecret(const QString& secret)
{
    if (secret.isEmpty())
        return;
    const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(secret));
    for (const QString& s : {secret, encoded})
        if (!secrets_.contains(s))
            secrets_.append(s);
    // Longer first, so a password that holds another is masked whole.
    std::sort(secrets_.begin(), secrets_.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
}

QString LogSink::Mask(const QString& text) const
{
    QString out = text;
    for (const QString& s : secrets_)
        out.replace(s, QStringLiteral("******"));
    return out;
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
                i += 2;
                while (i < text.size() && !(text.at(i).unicode() >= 0x40 && text.at(i).unicode() <= 0x7e))
                    ++i;
            } else if (next == u']') {
                i += 2;
                while (i < text.size() && text.at(i) != u'\x07'
                       && !(text.at(i) == u'\x1b' && i + 1 < text.size() && text.at(i + 1) == u'\\'))
                    ++i;
                if (i < text.size() && text.at(i) == u'\x1b')
                    ++i;
            } else {
                ++i;
            }
            continue;
        }
        const bool control = (c < 0x20 && c != u'\n' && c != u'\t') || c == 0x7f || (c >= 0x80 && c <= 0x9f);
        if (!control)
            out.append(QChar(c));
    }
    return out;
}

QString LogSink::Format(const QString& text) const
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
    return stamp + QStringLiteral("  ") + Mask(Clean(text));
}

void LogSink::Write(const QString& text)
{
    if (!out_)
        return;
    if (text == lastText_) {
        if (++repeats_ < kRepeatsShown)
            out_(Format(text));
        return;
    }
    if (repeats_ >= kRepeatsShown)
        out_(Format(QStringLiteral("(the line before came %1 more times)").arg(repeats_ - kRepeatsShown + 1)));
    lastText_ = text;
    repeats_ = 0;
    out_(Format(text));
}

void LogSink::Handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    LogSink* sink = gInstalled;
    if (!sink)
        return;
    const bool ours = context.category && qstrncmp(context.category, "kv.", 3) == 0;
    if (ours) {
        sink->Write(message);
        return;
    }
    if (sink->previous_)
        sink->previous_(type, context, sink->Mask(Clean(message)));
}

} // namespace kv
