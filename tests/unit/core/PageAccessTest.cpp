/*
 * Checks the helpers that take a page apart as text, each on its own with fixed input, so the
 * tests share no state and need no order. SplitLines turns a body into the list of lines that
 * TextContains, FindLine and HasAttribute search, and CutBetween takes a value out of a single
 * line. Pos and Copy count characters from 1, while FindLine counts lines from 0.
 */
#include "core/PageAccess.h"

#include <gtest/gtest.h>

using namespace kv;

TEST(SplitLines, Breaks)
{
    struct Case {
        QString body;
        QStringList lines;
    };
    // CR LF is one break and a lone CR is one too. A break ends a line but opens none after it, so
    // a single break gives one empty line and an empty body gives no line.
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
    // The offset skips the start marker or part of it, and a trim counts back from the end
    // marker's position. In the applicant row the bracket is the 4th character after the start,
    // and 4 - 2 = 2 leaves "77". With a trim of 0 the marker's first character stays in, which is
    // how the club statement keeps its semicolon.
    struct Case {
        QString line, start;
        int startOffset;
        QString end;
        int endTrim;
        QString end2;
        int end2Trim;
        QString want;
    };
    const QString logoLine = QStringLiteral("<DIV><IMG src=\"/public/img/logo_ru.png\"></DIV>");
    const Case cases[] = {
        // logo path: from "/public/img/" up to the closing quote
        {logoLine, "src=\"/public/img/", 5, "\">", 0, "\">", 1, "/public/img/logo_ru.png"},
        // no end marker: empty
        {QStringLiteral("src=\"/public/img/x.png"), "src=\"/public/img/", 5, "\">", 0, "\">", 1, ""},
        // end before start: step 1 ends early, empty unless end2 inside
        {QStringLiteral("<A href=\"x\">y</A><IMG src=\"/public/img/a.png\">"), "src=\"/public/img/", 5, "\">", 0, "\">",
         1, ""},
        // applicant id between "ById('add_" and "')"
        {QStringLiteral("<FORM id=add_77 onclick=\"document.getElementById('add_77').submit();\">"), "ById('add_", 10,
         ")", 2, ")", 2, "77"},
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
    // 0 means not found, which is free because positions start at 1.
    EXPECT_EQ(Pos("z", "abc"), 0);
    // A start of 0 is taken as 1. A start past the end gives nothing, and a count that is too long
    // stops at the end.
    EXPECT_EQ(Copy("abcdef", 0, 2), "ab");
    EXPECT_EQ(Copy("abcdef", 7, 2), "");
    EXPECT_EQ(Copy("abcdef", 5, 10), "ef");
    EXPECT_EQ(Copy("abcdef", 2, 0), "");

    EXPECT_TRUE(TextContains({"a", "Вход"}, "Вход"));
    EXPECT_FALSE(TextContains({"вход"}, "Вход"));
    // The lines are searched as if joined with CR LF, so a text may reach across a line end.
    EXPECT_TRUE(TextContains({"ab", "cd"}, "b\r\nc"));
    EXPECT_EQ(FindLine({"x", "y", "xy"}, "y", 0), 1);
    // The third argument is the index to start from, and a line matches when it contains the text:
    // "xy" is found for "y".
    EXPECT_EQ(FindLine({"x", "y", "xy"}, "y", 2), 2);
    EXPECT_EQ(FindLine({"x"}, "y"), -1);

    for (const char* ok : {"a", "A_9", "user_12"})
        EXPECT_TRUE(IsValidId(ok)) << ok;
    // SubmitUrl puts an id between quotes inside a script, where a quote in the id would end the
    // string early. Letters outside ASCII are refused too.
    for (const char* bad : {"", "a-b", "1')", "a b", "ж", "x;alert(1)"})
        EXPECT_FALSE(IsValidId(QString::fromUtf8(bad))) << bad;

    int v = 0;
    EXPECT_TRUE(ToInt(" 10 ", v));
    EXPECT_EQ(v, 10);
    EXPECT_TRUE(ToInt("-3", v));
    EXPECT_EQ(v, -3);
    // The last number is above 2147483647, the largest 32-bit int, and is refused rather than cut
    // down.
    for (const char* bad : {"", "a", "1.5", "-", "1a", "99999999999"})
        EXPECT_FALSE(ToInt(bad, v)) << bad;
}

TEST(HasAttribute, ReadsTheLegacyQuotingRule)
{
    struct Case {
        QString line;
        const char* attribute;
        QString value;
        bool found;
    };
    // An unquoted value ends at a space, at the closing bracket with or without a slash, or at the
    // end of the line; a quoted one may hold spaces. Name and value have to match whole, so
    // data-id is not id, and an empty value is never found.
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
    // The line in question comes second, so the search has to go past a first line that lacks the
    // attribute.
    for (const Case& c : cases)
        EXPECT_EQ(HasAttribute({QStringLiteral("<DIV>"), c.line}, QLatin1String(c.attribute), c.value), c.found)
            << c.line.toStdString();
}
