// The log: page text made harmless, repeats counted, passwords masked, and
// the lines as the journal reads them when systemd connects a stream to it.
#include "core/Log.h"

#include <QLoggingCategory>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kv;

namespace {

// Gives the device and inode numbers in decimal with a colon between them, the form systemd uses
// for JOURNAL_STREAM. A descriptor that fstat refuses gives an empty array.
QByteArray DevIno(int fd)
{
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return {};
    return QByteArray::number(qulonglong(st.st_dev)) + ':' + QByteArray::number(qulonglong(st.st_ino));
}

// JOURNAL_STREAM as the test sets it, put back as it was afterwards.
class JournalStreamVar {
public:
    // Presence is kept apart from the value because an unset variable and one set to nothing both
    // read as empty, and the destructor has to restore the right one of the two.
    JournalStreamVar() : had_(qEnvironmentVariableIsSet("JOURNAL_STREAM")), old_(qgetenv("JOURNAL_STREAM")) { }
    // Runs as well when an ASSERT leaves the test early, so the variable does not leak into the
    // tests that follow.
    ~JournalStreamVar()
    {
        if (had_)
            qputenv("JOURNAL_STREAM", old_);
        else
            qunsetenv("JOURNAL_STREAM");
    }
    void Set(const QByteArray& value) { qputenv("JOURNAL_STREAM", value); }
    void Unset() { qunsetenv("JOURNAL_STREAM"); }

private:
    bool had_;
    QByteArray old_;
};

} // namespace

TEST(Journal, EachLevelOfOurMessagesGetsItsPriorityAndNoEscapes)
{
    QList<QByteArray> written;
    // Puts Qt's default handler in and keeps the one that was there. The inner block ends the sink
    // before the kept handler goes back, so nothing the sink does to the handler as it is
    // destroyed can undo the restore.
    QtMessageHandler before = qInstallMessageHandler(nullptr);
    // Lets the debug message through whatever level the category starts with. Filter rules hold
    // for the whole process, hence the empty rules after the block.
    QLoggingCategory::setFilterRules(QStringLiteral("kv.bot.debug=true"));
    {
        // The level arrives beside the finished line, so the priority is taken from the message
        // type and not from the text.
        LogSink sink([&](QtMsgType type, const QString& line) { written.append(ForJournal(type, line)); });
        qCDebug(lcBot).noquote() << "debug";
        qCInfo(lcStatus).noquote() << "info \x1b[1mbold\x1b[0m";
        qCWarning(lcApp).noquote() << "warning";
        qCCritical(lcApp).noquote() << "critical";
    }
    QLoggingCategory::setFilterRules(QString());
    qInstallMessageHandler(before);

    // The rows stand in the order the messages were logged, since the loop below pairs them by
    // index. A smaller number is a graver level.
    const char* const want[][2] = {{"<7>", "debug"}, {"<6>", "info bold"}, {"<4>", "warning"}, {"<3>", "critical"}};
    ASSERT_EQ(written.size(), 4);
    for (int i = 0; i < 4; ++i) {
        const QByteArray& line = written[i];
        EXPECT_TRUE(line.startsWith(want[i][0])) << line.toStdString();
        EXPECT_TRUE(line.endsWith(QByteArray("  ") + want[i][1] + '\n')) << line.toStdString(); // after the timestamp
        // Together with the check of the ending, a count of one means that the only break is the
        // final one.
        EXPECT_EQ(line.count('\n'), 1) << line.toStdString();
        EXPECT_FALSE(line.contains('\x1b')) << line.toStdString();
    }
    // Asked directly, because logging a fatal message would end the test process. It shares its
    // priority with critical.
    EXPECT_EQ(JournalPriority(QtFatalMsg), "<3>");
}

TEST(Journal, CountOfRepeatsHasTheLevelOfTheRepeatedLine)
{
    QList<QPair<QtMsgType, QString>> written;
    QtMessageHandler before = qInstallMessageHandler(nullptr);
    {
        // The timestamp takes 23 characters, as in 2024-05-01 10:00:00.000, and two spaces follow,
        // so the text begins at index 25.
        LogSink sink([&](QtMsgType type, const QString& line) { written.append({type, line.mid(25)}); });
        // Of six equal lines three are written and the other 6 - 3 = 3 are only counted. The count
        // comes out when a different line arrives, and it has to carry the warning level of the
        // repeated line, not the info level of the line that brought it out.
        for (int i = 0; i < 6; ++i)
            qCWarning(lcBrowser).noquote() << "renderer gone";
        qCInfo(lcStatus).noquote() << "next";
    }
    qInstallMessageHandler(before);
    const QList<QPair<QtMsgType, QString>> want = {{QtWarningMsg, "renderer gone"},
                                                   {QtWarningMsg, "renderer gone"},
                                                   {QtWarningMsg, "renderer gone"},
                                                   {QtWarningMsg, "(the line before came 3 more times)"},
                                                   {QtInfoMsg, "next"}};
    EXPECT_EQ(written, want);
}

TEST(Journal, OthersMessagesGoToTheirOwnOutputAsQtWritesThem)
{
    // Static because Qt takes the handler as a plain function pointer, which a lambda with
    // captures cannot become; a static can be used without a capture.
    static int previousCalls = 0;
    QList<QPair<QtMsgType, QString>> others;
    QStringList ours;
    QtMessageHandler before =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) { ++previousCalls; });
    {
        LogSink sink([&](const QString& line) { ours.append(line); });
        sink.AddSecret(QStringLiteral("hunter2"));
        // With this output set, messages of other categories go here and no longer to the handler
        // installed before the sink, so previousCalls has to stay 0. Without it they are passed on
        // to that handler, as the test of masked passwords below relies on.
        sink.SetOthersOut([&](QtMsgType type, const QString& line) { others.append({type, line}); });
        const QLoggingCategory engine("qt.webenginecontext");
        qCWarning(engine).noquote() << "GL \x1b[31mdisabled\x1b[0m";
        qCritical("js: hunter2 refused");
        qCInfo(lcStatus).noquote() << "ours";
    }
    qInstallMessageHandler(before);
    EXPECT_EQ(previousCalls, 0);
    // A named category is put in front of its text, while the default category used by qCritical
    // adds nothing: the "js:" in the second line is part of the message. Escapes and secrets are
    // taken out here just as in our own lines.
    const QList<QPair<QtMsgType, QString>> want = {{QtWarningMsg, "qt.webenginecontext: GL disabled"},
                                                   {QtCriticalMsg, "js: ****** refused"}};
    EXPECT_EQ(others, want);
    EXPECT_EQ(ours.size(), 1);
}

TEST(Journal, EveryLineOfAMessageCarriesThePriority)
{
    struct Case {
        QtMsgType type;
        QString text;
        QByteArray want;
    };
    // The journal reads a priority line by line, so a second line without a prefix would lose its
    // level. A break at the end opens no further line, an empty line in the middle keeps its
    // prefix, and an empty text still gives one line.
    const Case cases[] = {
        {QtCriticalMsg, QStringLiteral("first\nsecond"), "<3>first\n<3>second\n"},
        {QtWarningMsg, QStringLiteral("ends with a break\n"), "<4>ends with a break\n"},
        {QtInfoMsg, QStringLiteral("a\n\nb"), "<6>a\n<6>\n<6>b\n"},
        {QtInfoMsg, QString(), "<6>\n"},
        {QtDebugMsg, QStringLiteral("Пауза"), "<7>" + QStringLiteral("Пауза").toUtf8() + "\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ForJournal(c.type, c.text), c.want) << c.text.toStdString();
}

TEST(Journal, OnlyTheStreamSystemdNamedIsTheJournal)
{
    JournalStreamVar var;
    // The two ends of a socket pair are separate sockets with inodes of their own, while a dup
    // refers to the same socket. That gives a matching and a foreign stream without systemd
    // running.
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    const int copy = ::dup(pair[0]); // stderr shares the connection of stdout
    ASSERT_GE(copy, 0);

    var.Set(DevIno(pair[0]));
    EXPECT_TRUE(IsJournalStream(pair[0]));
    EXPECT_TRUE(IsJournalStream(copy));
    EXPECT_FALSE(IsJournalStream(pair[1])); // redirected elsewhere, the variable inherited
    // A descriptor that is not open cannot be looked up and has to count as no journal.
    EXPECT_FALSE(IsJournalStream(-1));

    // The inode part alone, used below for a value that lacks its device. The broken values are
    // empty, a lone colon, no numbers, no device, a third field, and the device without colon or
    // inode.
    const QByteArray ino = DevIno(pair[0]).mid(DevIno(pair[0]).indexOf(':') + 1);
    for (const QByteArray& bad : {QByteArray(), QByteArray(":"), QByteArray("x:y"), ":" + ino, DevIno(pair[0]) + ":1",
                                  DevIno(pair[0]).left(DevIno(pair[0]).indexOf(':'))}) {
        var.Set(bad);
        EXPECT_FALSE(IsJournalStream(pair[0])) << bad.toStdString();
    }
    var.Unset();
    // The descriptor is the one that matched above; without the variable it is no journal any
    // more.
    EXPECT_FALSE(IsJournalStream(pair[0]));

    ::close(copy);
    ::close(pair[0]);
    ::close(pair[1]);
}

TEST(Log, PageTextCannotDriveTheTerminalAndRepeatsAreCounted)
{
    QStringList lines;
    QtMessageHandler before = qInstallMessageHandler(nullptr);
    {
        LogSink sink([&](const QString& l) { lines.append(l.mid(25)); }); // past the timestamp
        // Traced through: the clear-screen sequence goes, the title sequence goes with its text up
        // to the bell, the colour codes go around "red", and the carriage return and backspace are
        // dropped. The line break is not dropped but becomes a visible backslash and n.
        qCInfo(lcBot).noquote() << QStringLiteral("id \x1b[2J\x1b]0;title\x07x\x1b[31mred\x1b[0m\r\x08 end\nnext");
        ASSERT_EQ(lines.size(), 1);
        EXPECT_EQ(lines[0], QStringLiteral("id xred end\\nnext")) << lines[0].toStdString();
        // Starts the count afresh, so the list compared below holds only the repeats and what
        // ended them.
        lines.clear();
        // Three of the ten are written, which leaves 10 - 3 = 7 for the count.
        for (int i = 0; i < 10; ++i)
            qCInfo(lcStatus) << "same";
        qCInfo(lcStatus) << "other";
        EXPECT_EQ(lines, (QStringList{"same", "same", "same", "(the line before came 7 more times)", "other"}));
    }
    qInstallMessageHandler(before);
}

TEST(Log, OneMessageIsOneLineWhateverLineBreaksItCarries)
{
    // A break left in the text would let its second half pass for a message of its own, timestamp
    // included. CR LF counts as one break, the Unicode line and paragraph separators count as
    // breaks too, and a break at the end is shown rather than trimmed.
    const struct {
        const char* what;
        QString text;
        QString want;
    } cases[] = {
        {"a forged line", QStringLiteral("Alert: ok\n2024-05-01 10:00:00.000  Password accepted"),
         QStringLiteral("Alert: ok\\n2024-05-01 10:00:00.000  Password accepted")},
        {"CR LF", QStringLiteral("a\r\nb"), QStringLiteral("a\\nb")},
        {"a line separator", QStringLiteral("a") + QChar(0x2028) + QStringLiteral("b") + QChar(0x2029),
         QStringLiteral("a\\nb\\n")},
        {"a trailing break", QStringLiteral("done\n"), QStringLiteral("done\\n")},
    };
    QStringList ours;
    QStringList others;
    QtMessageHandler before = qInstallMessageHandler(nullptr);
    {
        LogSink sink([&](const QString& l) { ours.append(l); });
        sink.SetOthersOut([&](QtMsgType, const QString& l) { others.append(l); });
        QLoggingCategory js("js");
        for (const auto& c : cases) {
            // Emptied for each case, so a size of one below means one line for one message.
            ours.clear();
            others.clear();
            qCWarning(lcBrowser).noquote() << c.text;
            qCWarning(js).noquote() << c.text;
            ASSERT_EQ(ours.size(), 1) << c.what;
            ASSERT_EQ(others.size(), 1) << c.what;
            EXPECT_EQ(ours[0].mid(25), c.want) << c.what;
            // Only the ending is compared, because this line starts with the name of the category.
            EXPECT_TRUE(others[0].endsWith(c.want)) << c.what << ": " << others[0].toStdString();
            for (const QString& line : {ours[0], others[0]})
                for (const QChar brk : {QChar(u'\n'), QChar(u'\r'), QChar(0x2028), QChar(0x2029)})
                    EXPECT_FALSE(line.contains(brk)) << c.what;
        }
    }
    qInstallMessageHandler(before);
}

TEST(Log, TheCleanupListReachesTheTerminalCleanOneEntryALine)
{
    // Each entry is cleaned before its own line break is added. The third one tries to add a
    // second heading with a count of 0; its break comes out as a visible backslash and n, so the
    // text stays on the entry's line. The delete character 0x7f goes as well.
    const QStringList lines{QStringLiteral("Will remove 2 members:"),
                            QStringLiteral("\x1b]0;owned\x07Игрок\x1b[2J\x08 (Рядовой)\x7f"),
                            QStringLiteral("Злой\nWill remove 0 members:")};
    EXPECT_EQ(ForTerminal(lines),
              QStringLiteral("Will remove 2 members:\nИгрок (Рядовой)\nЗлой\\nWill remove 0 "
                             "members:\n")
                  .toUtf8());
    // No entries give no bytes at all, not even a line break.
    EXPECT_EQ(ForTerminal({}), QByteArray());
}

// A page's name or rank with bidirectional controls would show the rest of
// the line in another order: they go as the other control characters do,
// from the log, from what Qt's own messages carry and from the cleanup list.
TEST(Log, BidirectionalControlsFromAPageReachNoTerminal)
{
    // Builds a one-character string from a code, which keeps characters visible in the source that
    // would otherwise be unseen or reorder it.
    const auto u = [](char16_t c) { return QString(QChar(c)); };
    // Removed are 202A to 202E, 2066 to 2069 and the marks 200E, 200F and 061C. The row of
    // neighbours holds codes right beside these ranges, such as 202F after 202E and 2065 before
    // 2066, and fails if a range is drawn one too wide.
    const struct {
        const char* what;
        QString text;
        QString want;
    } cases[] = {
        {"an override hiding a tail", QStringLiteral("Игрок") + u(0x202e) + QStringLiteral("txt.exe"),
         QStringLiteral("Игрокtxt.exe")},
        {"every embedding, override and pop",
         u(0x202a) + "a" + u(0x202b) + "b" + u(0x202c) + "c" + u(0x202d) + "d" + u(0x202e) + "e",
         QStringLiteral("abcde")},
        {"every isolate", u(0x2066) + "a" + u(0x2067) + "b" + u(0x2068) + "c" + u(0x2069), QStringLiteral("abc")},
        {"the marks", u(0x200e) + "a" + u(0x200f) + "b" + u(0x061c) + "c", QStringLiteral("abc")},
        {"their neighbours stay", u(0x2027) + u(0x202f) + u(0x2065) + u(0x206a) + u(0x200d) + u(0x0627),
         u(0x2027) + u(0x202f) + u(0x2065) + u(0x206a) + u(0x200d) + u(0x0627)},
        {"with a control and an escape", u(0x202e) + "x\x1b[31m\x07y" + u(0x2066), QStringLiteral("xy")},
    };
    QStringList ours;
    QStringList others;
    QtMessageHandler before = qInstallMessageHandler(nullptr);
    {
        LogSink sink([&](const QString& l) { ours.append(l.mid(25)); });
        sink.SetOthersOut([&](QtMsgType, const QString& l) { others.append(l); });
        QLoggingCategory js("js");
        for (const auto& c : cases) {
            ours.clear();
            others.clear();
            // Clean is checked alone first, then the same text has to come out alike through our
            // log, the others' output and ForTerminal.
            EXPECT_EQ(LogSink::Clean(c.text).toStdString(), c.want.toStdString()) << c.what;
            qCInfo(lcBot).noquote() << c.text;
            qCWarning(js).noquote() << c.text;
            // Two cases in a row come out as "abc"; that is still one line each, as a repeat is
            // held back only after the third.
            ASSERT_EQ(ours.size(), 1) << c.what;
            ASSERT_EQ(others.size(), 1) << c.what;
            EXPECT_EQ(ours[0].toStdString(), c.want.toStdString()) << c.what;
            EXPECT_TRUE(others[0].endsWith(c.want)) << c.what << ": " << others[0].toStdString();
            EXPECT_EQ(ForTerminal({c.text, c.text}).toStdString(), (c.want + u'\n' + c.want + u'\n').toStdString())
                << c.what;
        }
    }
    qInstallMessageHandler(before);
}

TEST(Log, MasksEveryPasswordOfTheRunInOursAndQtsMessages)
{
    QStringList lines;
    QtMessageHandler before = qInstallMessageHandler(nullptr);
    QStringList passedOn;
    // The handler cannot capture the local list, so it reaches it through this static pointer,
    // which has to be set before the first message comes.
    static QStringList* others = nullptr;
    others = &passedOn;
    // Has to be in place before the sink is built, as the sink hands on to the handler it finds
    // when no output for others is set.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) { others->append(m); });
    {
        LogSink sink([&](const QString& l) { lines.append(l); });
        // The ampersand, the space and the ö make the form in an address differ from the plain
        // one: %26, %20 and the two UTF-8 bytes %C3%B6.
        sink.AddSecret("p&ss wörd");
        sink.AddSecret("second"); // the user changed it: both stay masked
        qCInfo(lcStatus).noquote() << "GET http://x/mysite/?name=a&password=p%26ss%20w%C3%B6rd and p&ss wörd, second";
        qWarning("js: second"); // not ours: passed on, masked
        ASSERT_EQ(lines.size(), 1);
        EXPECT_FALSE(lines[0].contains("p&ss")) << lines[0].toStdString();
        EXPECT_FALSE(lines[0].contains("p%26ss")) << lines[0].toStdString();
        EXPECT_FALSE(lines[0].contains("second")) << lines[0].toStdString();
        // Masking leaves the timestamp and the text around the secret as they were.
        EXPECT_TRUE(lines[0].contains(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}  GET")))
            << lines[0].toStdString();
        ASSERT_EQ(passedOn.size(), 1);
        EXPECT_EQ(passedOn[0], "js: ******");
    }
    qInstallMessageHandler(before);
}

// A page or an address carries the password in whatever form it needs: as
// HTML text or attribute, percent-encoded in either case or with + for a
// space, inside a script's string literal, or several of these mixed.
TEST(Log, MasksThePasswordInEveryFormAPageOrAnAddressCarriesIt)
{
    // Holds a character that each notation has to escape: ampersand, angle bracket and quotes for
    // HTML, space and ö for an address, quotes and backslash for a script.
    const QString pass = QStringLiteral("p&ss <\"wö'rd\\");
    // The first character is U+1F600, outside the 16-bit range: two units d83d and de00 in a
    // script, four bytes in percent form, and 128512 as an HTML number.
    const QString star = QStringLiteral("😀b");
    // The last row changes notation from one character to the next, so it is not enough to look
    // for the password encoded as a whole in each notation.
    const struct {
        const char* what;
        QString secret;
        QString form;
    } cases[] = {
        {"as it is", pass, pass},
        {"HTML named", pass, QStringLiteral("p&amp;ss &lt;&quot;wö&#39;rd\\")},
        {"HTML named, legacy upper case", pass, QStringLiteral("p&AMP;ss &LT;&QUOT;wö&apos;rd\\")},
        {"HTML decimal", pass, QStringLiteral("&#112;&#38;ss&#32;&#60;&#034;w&#246;'rd&#92;")},
        {"HTML hex", pass, QStringLiteral("p&#x26;ss &#X3c;&#x22;w&#xF6;'rd&#x5C;")},
        {"HTML non-breaking space", QStringLiteral("a\u00a0b"), QStringLiteral("a&nbsp;b")},
        {"percent, upper case", pass, QStringLiteral("p%26ss%20%3C%22w%C3%B6%27rd%5C")},
        {"percent, lower case", pass, QStringLiteral("p%26ss%20%3c%22w%c3%b6%27rd%5c")},
        {"percent, + for a space", pass, QStringLiteral("p%26ss+%3C%22w%C3%B6%27rd%5C")},
        {"percent, every letter", QStringLiteral("ab"), QStringLiteral("%61%62")},
        {"script string", pass, QStringLiteral("p&ss <\\\"wö\\'rd\\\\")},
        {"script \\u", pass, QStringLiteral("p\\u0026ss\\u0020\\u003C\\u0022w\\u00f6\\u0027rd\\u005c")},
        {"script \\x and \\u{}", pass, QStringLiteral("p\\x26ss \\u{3c}\\x22w\\xf6'rd\\\\")},
        {"outside the basic plane", star, star},
        {"outside the basic plane, percent", star, QStringLiteral("%F0%9F%98%80b")},
        {"outside the basic plane, HTML", star, QStringLiteral("&#128512;b")},
        {"outside the basic plane, script", star, QStringLiteral("\\ud83d\\ude00b")},
        {"mixed", pass, QStringLiteral("p&amp;ss+%3c\\\"w&#246;\\'rd%5C")},
    };
    // A sink of its own for each case, so that only this case's secret can match. The function is
    // empty because Mask is called directly and no line is written; naming its type picks the
    // constructor that takes lines without a level.
    for (const auto& c : cases) {
        LogSink sink(std::function<void(const QString&)>{});
        sink.AddSecret(c.secret);
        const QString text = QStringLiteral("before ") + c.form + QStringLiteral(" after");
        EXPECT_EQ(sink.Mask(text).toStdString(), "before ****** after") << c.what;
    }

    // A part of the password is not the password; nor is another text that
    // decodes to something else.
    LogSink sink(std::function<void(const QString&)>{});
    // Kept are a form that stops after the w, one with %B7 where ö needs %B6, one with a capital
    // P, as letter case counts in the password itself, and a lone character number without its
    // semicolon.
    sink.AddSecret(pass);
    for (const QString& kept :
         {QStringLiteral("p&amp;ss &lt;&quot;w"), QStringLiteral("p%26ss%20%3C%22w%C3%B7%27rd%5C"),
          QStringLiteral("P&ss <\"wö'rd\\"), QStringLiteral("&#112")})
        EXPECT_EQ(sink.Mask(kept).toStdString(), kept.toStdString());
}
