#include "Endpoints.h"
#include "Log.h"
#include "PageAccess.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace kv;

TEST(SplitLines, Breaks)
{
    struct Case { QString body; QStringList lines; };
    const Case cases[] = {
        {QStringLiteral("a\r\n\r\nb\r"), {"a", "", "b"}},
        {QString(), {}},
        {QStringLiteral("\n"), {""}},
        {QStringLiteral("x\ny\rz"), {"x", "y", "z"}},
        {QStringLiteral("x\n\ny\n"), {"x", "", "y"}},
        {QStringLiteral("\r\rx"), {"", "", "x"}},
        {QStringLiteral("один"), {"один"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SplitLines(c.body), c.lines) << c.body.toStdString();
}

TEST(CutBetween, Table)
{
    struct Case {
        QString line, start; int startOffset; QString end; int endTrim; QString end2; int end2Trim; QString want;
    };
    const QString logoLine = QStringLiteral("<DIV><IMG src=\"/public/img/logo_ru.png\"></DIV>");
    const Case cases[] = {
        // logo path: from "/public/img/" up to the closing quote
        {logoLine, "src=\"/public/img/", 5, "\">", 0, "\">", 1, "/public/img/logo_ru.png"},
        // no end marker: empty
        {QStringLiteral("src=\"/public/img/x.png"), "src=\"/public/img/", 5, "\">", 0, "\">", 1, ""},
        // end before start: step 1 ends early, empty unless end2 inside
        {QStringLiteral("<A href=\"x\">y</A><IMG src=\"/public/img/a.png\">"), "src=\"/public/img/", 5, "\">", 0, "\">", 1, ""},
        // applicant id between "ById('add_" and "')"
        {QStringLiteral("<FORM id=add_77 onclick=\"document.getElementById('add_77').submit();\">"),
         "ById('add_", 10, ")", 2, ")", 2, "77"},
        // club statement up to and including the semicolon
        {QStringLiteral("<A onclick=\"document.getElementById('club_bonus').submit();\" href=\"#\">"),
         "document.getElementById", 0, ";\"", 1, ";\"", 0, "document.getElementById('club_bonus').submit();"},
        // next page number
        {QStringLiteral("<A href=\"/alliance/index/12\">&gt;</A>"), "index/", 6, "&gt;", 3, "&gt;", 3, "12"},
        // missing start: counts from position 1 + offset
        {QStringLiteral("abc\">def\">"), "zzz", 0, "\">", 0, "\">", 1, ""},
        // empty line
        {QString(), "a", 0, "b", 0, "b", 0, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CutBetween(c.line, c.start, c.startOffset, c.end, c.endTrim, c.end2, c.end2Trim), c.want)
            << c.line.toStdString();
}

TEST(PageAccess, SmallHelpers)
{
    EXPECT_EQ(SubmitUrl("take_bonus"), "javascript: document.getElementById('take_bonus').submit();");
    EXPECT_EQ(Pos("b", "abc"), 2);
    EXPECT_EQ(Pos("z", "abc"), 0);
    EXPECT_EQ(Copy("abcdef", 0, 2), "ab");
    EXPECT_EQ(Copy("abcdef", 7, 2), "");
    EXPECT_EQ(Copy("abcdef", 5, 10), "ef");
    EXPECT_EQ(Copy("abcdef", 2, 0), "");

    EXPECT_TRUE(TextContains({"a", "Вход"}, "Вход"));
    EXPECT_FALSE(TextContains({"вход"}, "Вход"));
    EXPECT_TRUE(TextContains({"ab", "cd"}, "b\r\nc"));
    EXPECT_EQ(FindLine({"x", "y", "xy"}, "y", 0), 1);
    EXPECT_EQ(FindLine({"x", "y", "xy"}, "y", 2), 2);
    EXPECT_EQ(FindLine({"x"}, "y"), -1);

    for (const char* ok : {"a", "A_9", "user_12"})
        EXPECT_TRUE(IsValidId(ok)) << ok;
    for (const char* bad : {"", "a-b", "1')", "a b", "ж", "x;alert(1)"})
        EXPECT_FALSE(IsValidId(QString::fromUtf8(bad))) << bad;

    int v = 0;
    EXPECT_TRUE(ToInt(" 10 ", v));
    EXPECT_EQ(v, 10);
    EXPECT_TRUE(ToInt("-3", v));
    EXPECT_EQ(v, -3);
    for (const char* bad : {"", "a", "1.5", "-", "1a", "99999999999"})
        EXPECT_FALSE(ToInt(bad, v)) << bad;
}

TEST(Endpoints, Validation)
{
    for (const char* ok : {"http://tarvesta.example", "https://a.example:8080", "http://127.0.0.1:5000"})
        EXPECT_TRUE(ValidateEndpoint("GameSiteUrl", ok).isEmpty()) << ok;
    for (const char* bad : {"", "ftp://a.example", "http://", "http://a.example/", "http://a.example/x",
                            "tarvesta.example", "http://a.example?x=1"}) {
        const QString why = ValidateEndpoint("PortalUrl", bad);
        EXPECT_TRUE(why.contains("PortalUrl")) << bad;
    }
    Endpoints e;
    e.GameSiteUrl = "http://127.0.0.1:5000";
    e.PortalUrl = "http://127.0.0.1:5000";
    EXPECT_EQ(e.GameHosts(), QStringList({"127.0.0.1", "game.pelluna.example"}));
}

TEST(Log, PageTextCannotDriveTheTerminalAndRepeatsAreCounted)
{
    QStringList lines;
    QtMessageHandler before = qInstallMessageHandler(nullptr);
    {
        LogSink sink([&](const QString& l) { lines.append(l.mid(25)); });   // past the timestamp
        qCInfo(lcBot).noquote() << QStringLiteral("id \x1b[2J\x1b]0;title\x07x\x1b[31mred\x1b[0m\r\x08 end\nnext");
        ASSERT_EQ(lines.size(), 1);
        EXPECT_EQ(lines[0], QStringLiteral("id xred end\nnext")) << lines[0].toStdString();
        lines.clear();
        for (int i = 0; i < 10; ++i)
            qCInfo(lcStatus) << "same";
        qCInfo(lcStatus) << "other";
        EXPECT_EQ(lines, (QStringList{"same", "same", "same", "(the line before came 7 more times)", "other"}));
    }
    qInstallMessageHandler(before);
}

TEST(Endpoints, NormalisedAsTheEngineShowsThemAndComparedAsPages)
{
    EXPECT_EQ(NormalizeEndpoint("HTTP://Game.Example:80"), "http://game.example");
    EXPECT_EQ(NormalizeEndpoint("https://game.example:443"), "https://game.example");
    EXPECT_EQ(NormalizeEndpoint("http://game.example:8080"), "http://game.example:8080");
    struct Case { const char* a; const char* b; bool same; };
    const Case cases[] = {
        {"http://Game.example:80/bank/main/storage", "http://game.example/bank/main/storage", true},
        {"https://game.example:443/x?a=1", "https://game.example/x?a=1", true},
        {"http://game.example/x", "https://game.example/x", false},
        {"http://game.example:8080/x", "http://game.example/x", false},
        {"http://game.example/x", "http://game.example/X", false},
        {"http://game.example/x?a=1", "http://game.example/x?a=2", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SamePage(c.a, c.b), c.same) << c.a << " vs " << c.b;
}

TEST(Log, MasksEveryPasswordOfTheRunInOursAndQtsMessages)
{
    QStringList lines;
    QtMessageHandler before = qInstallMessageHandler(nullptr);
    QStringList passedOn;
    static QStringList* others = nullptr;
    others = &passedOn;
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) { others->append(m); });
    {
        LogSink sink([&](const QString& l) { lines.append(l); });
        sink.AddSecret("p&ss wörd");
        sink.AddSecret("second");   // the user changed it: both stay masked
        qCInfo(lcStatus).noquote() << "GET http://x/mysite/?name=a&password=p%26ss%20w%C3%B6rd and p&ss wörd, second";
        qWarning("js: second");     // not ours: passed on, masked
        ASSERT_EQ(lines.size(), 1);
        EXPECT_FALSE(lines[0].contains("p&ss")) << lines[0].toStdString();
        EXPECT_FALSE(lines[0].contains("p%26ss")) << lines[0].toStdString();
        EXPECT_FALSE(lines[0].contains("second")) << lines[0].toStdString();
        EXPECT_TRUE(lines[0].contains(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}  GET")))
            << lines[0].toStdString();
        ASSERT_EQ(passedOn.size(), 1);
        EXPECT_EQ(passedOn[0], "js: ******");
    }
    qInstallMessageHandler(before);
}

TEST(HasAttribute, ReadsTheLegacyQuotingRule)
{
    struct Case { QString line; const char* attribute; QString value; bool found; };
    const Case cases[] = {
        {QStringLiteral("<FORM id=send_message method=post>"), "id", QStringLiteral("send_message"), true},
        {QStringLiteral("<FORM id=send_message>"), "id", QStringLiteral("send_message"), true},
        {QStringLiteral("<INPUT name=message/>"), "name", QStringLiteral("message"), true},
        {QStringLiteral("<FORM id=\"room 1\">"), "id", QStringLiteral("room 1"), true},
        {QStringLiteral("<FORM id=send_message"), "id", QStringLiteral("send_message"), true},
        // a longer id that begins with the one asked for is another form
        {QStringLiteral("<FORM id=send_message_old>"), "id", QStringLiteral("send_message"), false},
        {QStringLiteral("<FORM id=old_send_message>"), "id", QStringLiteral("send_message"), false},
        // the id named in a script is no element
        {QStringLiteral("<A onclick=\"document.getElementById('send_message').submit();\">"), "id",
         QStringLiteral("send_message"), false},
        {QStringLiteral("<FORM data-id=send_message>"), "id", QStringLiteral("send_message"), false},
        {QStringLiteral("<INPUT name=message>"), "id", QStringLiteral("message"), false},
        {QStringLiteral("<FORM id=x>"), "id", QString(), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HasAttribute({QStringLiteral("<DIV>"), c.line}, QLatin1String(c.attribute), c.value), c.found)
            << c.line.toStdString();
}
