// The rewrite of the engine's serialization into the legacy form, on text
// alone (the real engine's side is in WebEngineBrowserTest).
#include "markup/LegacyMarkup.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    const char* what;
    const char16_t* engine;
    const char16_t* legacy;
};

const Case kCases[] = {
    {"marker forms", u"<span>x</span><a href=\"/profile/enemy/info/5\">Враг &gt;</a><i class=\"green_sat\">5M</i>",
     u"<SPAN>x</SPAN><A href=\"/profile/enemy/info/5\">Враг &gt;</A><I class=green_sat>5M</I>"},
    {"plain words unquoted, the rest quoted in source order",
     u"<input type=\"hidden\" name=\"id_1-2.3\" value=\"a b\" data-x=\"Игрок\" disabled=\"\">",
     u"<INPUT type=hidden name=id_1-2.3 value=\"a b\" data-x=\"Игрок\" disabled=\"\">"},
    {"escapes in values kept, nbsp back to the character",
     u"<a title=\"say &quot;hi&quot; &amp; a&nbsp;b &amp;nbsp;\" href=\"/x?a=1&amp;b=2\">q</a>",
     u"<A title=\"say &quot;hi&quot; &amp; a\u00a0b &amp;nbsp;\" href=\"/x?a=1&amp;b=2\">q</A>"},
    {"values may hold < and >", u"<a title=\"a>b<c\" onclick=\"if (a<b) go('x');\">t</a>",
     u"<A title=\"a>b<c\" onclick=\"if (a<b) go('x');\">t</A>"},
    {"text is left alone, however it looks", u"<p>key=\"value\" &lt;i&gt; a&nbsp;b</p>x=\"y\"",
     u"<P>key=\"value\" &lt;i&gt; a&nbsp;b</P>x=\"y\""},
    {"line breaks kept", u"\n<div>\r\n<br>\r</div>\n", u"\n<DIV>\r\n<BR>\r</DIV>\n"},
    {"comments kept as they are", u"<!-- <b class=\"x\">bold</b> --><b>b</b><!---->",
     u"<!-- <b class=\"x\">bold</b> --><B>b</B><!---->"},
    {"script and style contents raw",
     u"<script type=\"text/javascript\">if (a<b && c>d) s = \"<div class='x'>\" + '</b>';</script>"
     u"<style>p > i { color: red; }</style><p>after</p>",
     u"<SCRIPT type=\"text/javascript\">if (a<b && c>d) s = \"<div class='x'>\" + '</b>';</SCRIPT>"
     u"<STYLE>p > i { color: red; }</STYLE><P>after</P>"},
    {"foreign names upper-cased whole", u"<svg viewBox=\"0 0 1 1\"><linearGradient id=\"g\"></linearGradient></svg>",
     u"<SVG viewBox=\"0 0 1 1\"><LINEARGRADIENT id=g></LINEARGRADIENT></SVG>"},
    {"what is not a tag in the engine's form stays", u"a <1> <a x> <a y='1'> < b <", u"a <1> <a x> <a y='1'> < b <"},
    {"unfinished comment and raw text run to the end", u"<b>x</b><script>var a = '<b>';",
     u"<B>x</B><SCRIPT>var a = '<b>';"},
    {"unfinished comment", u"<i>i</i><!-- <b>", u"<I>i</I><!-- <b>"},
    {"empty", u"", u""},
};

TEST(LegacyMarkup, RewritesTheEnginesFormIntoTheLegacyOne)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(kv::LegacyMarkup(QString::fromUtf16(c.engine)).toStdString(),
                  QString::fromUtf16(c.legacy).toStdString());
    }
}

// A page's attribute that the engine writes with '<' in it, after a tag the
// rewrite cannot read: each '<' used to start a tag read to the end of the
// run, the square of its length in all. The characters looked at stay a
// small multiple of the text.
TEST(LegacyMarkup, ReadsEachCharacterOfAFailedTagAFewTimesAtMost)
{
    for (const int pieces : {1000, 40000}) {
        SCOPED_TRACE(pieces);
        QString engine = QStringLiteral("<p x'y=\"1\" title=\"");
        for (int i = 0; i < pieces; ++i)
            engine += QStringLiteral("<a");
        engine += QStringLiteral("/\"></p>");
        qsizetype read = 0;
        const QString legacy = kv::LegacyMarkup(engine, &read);
        EXPECT_TRUE(legacy.endsWith(QStringLiteral("/\"></P>")));
        EXPECT_LE(read, engine.size() * 3);
    }
}

} // namespace
