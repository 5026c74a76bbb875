// The light engine's charset decision and form encoding, on bytes alone.
#include "light/Charset.h"

#include <gtest/gtest.h>

#include <QStringEncoder>

namespace {

using kv::CharsetDecision;

// Hands literal bytes and Content-Type values to the charset, decoding, form encoding and type
// sniffing functions and compares each result with a literal, so no server or browser takes part.
// Two of the tests walk a table of rows, the other two are flat lists of checks. The tests share
// no state and can run in any order. Taken together the rows fix a precedence: a byte order mark,
// then a known header label, then a meta, then a guess from the bytes, then the default.
TEST(Charset, DecisionFollowsTheBrowsersOrder)
{
    using S = CharsetDecision::Source;
    const struct {
        const char* name;
        // The whole header value with its parameters; empty stands for an answer that named no
        // type.
        QByteArray contentType;
        QByteArray bytes;
        // The canonical name, not the label on the page: a meta saying cp1251 must come back as
        // windows-1251.
        QByteArray charset;
        // Tells apart rows that could reach a charset by another route, such as UTF-8 from a
        // header and UTF-8 from a meta.
        S source;
    } cases[] = {
        {"header", "text/html; charset=windows-1251", "<meta charset=utf-8>", "windows-1251", S::Header},
        {"header quoted, any case", "text/html;Charset=\"UTF-8\"", "", "UTF-8", S::Header},
        {"byte order mark beats the header", "text/html; charset=windows-1251", "\xEF\xBB\xBF<p>", "UTF-8",
         S::ByteOrderMark},
        {"unknown header label falls to meta", "text/html; charset=bogus-x", "<meta charset=\"cp1251\">",
         "windows-1251", S::Meta},
        {"meta charset", "text/html", "<html><head><meta charset='koi8-r'>", "KOI8-R", S::Meta},
        {"http-equiv content type", "text/html",
         "<!-- <meta charset=utf-8> --><meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1251\">",
         "windows-1251", S::Meta},
        {"content without http-equiv is no charset", "", "<meta content=\"text/html; charset=windows-1251\">",
         kv::kDefaultCharset, S::Default},
        {"utf-16 in a meta reads as utf-8", "", "<meta charset=utf-16>", "UTF-8", S::Meta},
        {"latin1 label is windows-1252", "text/html; charset=ISO-8859-1", "", "windows-1252", S::Header},
        {"meta past 1024 bytes in a long head is seen", "",
         "<html><head><title>" + QByteArray(1100, 't') + "</title><style>p{}</style><meta charset=utf-8>", "UTF-8",
         S::Meta},
        {"a body tag before 1024 bytes does not end the search", "",
         "<div>" + QByteArray(1100, ' ') + "<meta charset=utf-8>", "UTF-8", S::Meta},
        {"a body tag past 1024 bytes ends it", "", QByteArray(1100, ' ') + "<div><meta charset=utf-8>",
         kv::kDefaultCharset, S::Default},
        {"the head's end past 1024 bytes ends it", "", QByteArray(1100, ' ') + "</head><meta charset=utf-8>",
         kv::kDefaultCharset, S::Default},
        {"meta in a title's or a script's text is not seen", "",
         "<title><meta charset=koi8-r></title><script>'<meta charset=utf-8>'</script><meta charset=cp1251>",
         "windows-1251", S::Meta},
        {"meta in an attribute value is not seen", "", "<div title=\"<meta charset=utf-8>\"></div>",
         kv::kDefaultCharset, S::Default},
        {"nothing", "text/html", "<p>plain", kv::kDefaultCharset, S::Default},
        {"Russian in windows-1251 bytes", "text/html",
         QStringEncoder("windows-1251").encode(QStringLiteral("<p>Привет, мир! Это проверка текста на русском языке.")),
         "windows-1251", S::Detected},
        {"Russian in KOI8-R bytes", "text/html",
         QStringEncoder("KOI8-R").encode(QStringLiteral("<p>Привет, мир! Это проверка текста на русском языке.")),
         "KOI8-R", S::Detected},
        {"Cyrillic in attributes alone is windows-1251", "",
         QStringEncoder("windows-1251")
             .encode(QStringLiteral("<form><input type=submit value=\"Войти\"><img alt=\"Казарма\" title=\"Атака\">"
                                    "</form><p>Hello world, only plain text here</p>")),
         "windows-1251", S::Detected},
        {"UTF-8 bytes are never detected", "text/html", "<p>Привет мир", kv::kDefaultCharset, S::Default},
        {"accented Latin stays windows-1252", "text/html", "<p>caf\xe9 cr\xe8me \xe0 la d\xe9j\xe0",
         kv::kDefaultCharset, S::Default},
    };
    // The 1100-byte fillers exist to cross the 1024-byte mark. With the div first, the tag sits at
    // offset 0 and the search goes on to the meta; with 1100 spaces first, the tag sits at offset
    // 1100 and ends the search before the meta.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CharsetDecision decision = kv::DecideCharset(c.contentType, c.bytes);
        // QByteArray compares case too, so koi8-r in a meta has to be returned as KOI8-R.
        EXPECT_EQ(decision.charset, c.charset);
        EXPECT_EQ(decision.source, c.source);
    }
}

// Plain text has no meta, an XML document its own declaration; Central
// European text without a charset is ISO-8859-2 or windows-1250 by its bytes.
TEST(Charset, TextXmlAndCentralEuropeanRules)
{
    using R = kv::CharsetRules;
    // Letters such as š, ž and ť have different codes in the two charsets: š is B9 in ISO-8859-2
    // and 9A in windows-1250. One sentence therefore gives two distinguishable byte strings.
    const QString czech = QStringLiteral("<p>Příliš žluťoučký kůň úpěl ďábelské ódy. Šťastný žák čte knížku o řece.");
    const QByteArray russian =
        QStringEncoder("windows-1251").encode(QStringLiteral("Сервер перегружен. Попробуйте позже."));
    // Under the text rules the meta is only characters, so its koi8-r must lose to what the
    // Cyrillic bytes show.
    EXPECT_EQ(kv::DecideCharset("", "<meta charset=koi8-r>" + russian, R::Text).charset, "windows-1251");
    EXPECT_EQ(kv::DecideCharset("", "<?xml version='1.0' encoding='windows-1251'?><p/>", R::Xml).charset,
              "windows-1251");
    // Without a declaration XML is UTF-8, so neither the meta nor the default for HTML may decide.
    EXPECT_EQ(kv::DecideCharset("", "<html><meta charset=koi8-r>", R::Xml).charset, "UTF-8");
    EXPECT_EQ(kv::DecideCharset("", QStringEncoder("ISO-8859-2").encode(czech)).charset, "ISO-8859-2");
    EXPECT_EQ(kv::DecideCharset("", QStringEncoder("windows-1250").encode(czech)).charset, "windows-1250");
}

TEST(Charset, DecodesAndEncodesForFormsLikeTheEngine)
{
    EXPECT_EQ(kv::DecodeDocument("\xcf\xf0\xe8", "windows-1251"), QStringLiteral("При"));
    EXPECT_EQ(kv::DecodeDocument("caf\xe9 \x80", "windows-1252"), QStringLiteral("café €"));
    // The byte order mark is consumed and must not appear as a character before the text.
    EXPECT_EQ(kv::DecodeDocument("\xEF\xBB\xBFok", "UTF-8"), QStringLiteral("ok"));
    // Bytes without a character of their own, as the full engine reads them
    // (and sends them back).
    EXPECT_EQ(kv::DecodeDocument("a\x98\xcf", "windows-1251"), QStringLiteral("a\u0098П"));
    // 81 and 8D have no character in windows-1252 and become the control characters of the same
    // number, while 80 is the euro sign.
    EXPECT_EQ(kv::DecodeDocument("\x81\x8d\x80", "windows-1252"), QStringLiteral("\u0081\u008d€"));
    EXPECT_EQ(kv::DecodeDocument("\x80\xa9", "ISO-8859-2"), QStringLiteral("\u0080Š"));
    // The reverse of the decoding above: U+0098 must return to the single byte 98, not become a
    // numeric reference.
    EXPECT_EQ(kv::EncodeForForm(QStringLiteral("\u0098П"), "windows-1251"), QByteArray("\x98\xcf"));
    // What the full engine sent for the same text on a windows-1251 page.
    EXPECT_EQ(kv::EncodeForForm(QStringLiteral("Ж€✓ "), "windows-1251"), QByteArray("\xC6\x88&#10003; "));
    // The emoji is two UTF-16 units in a QString but one character, U+1F600, so it must give one
    // reference, 128512, not one for each surrogate.
    EXPECT_EQ(kv::EncodeForForm(QStringLiteral("a😀"), "windows-1251"), QByteArray("a&#128512;"));
    // UTF-8 can hold the letter itself, so no reference is written.
    EXPECT_EQ(kv::EncodeForForm(QStringLiteral("Ж"), "UTF-8"), QByteArray("\xD0\x96"));
}

// What the full engine takes an answer without a Content-Type for.
TEST(Charset, AnAnswerWithoutATypeIsTakenForWhatItsBytesLookLike)
{
    const struct {
        QByteArray contentType;
        QByteArray bytes;
        // The bare type in lower case: Text/HTML; charset=utf-8 must give text/html.
        QByteArray type;
    } cases[] = {
        {"Text/HTML; charset=utf-8", "plain words", "text/html"},
        {"", "  \n<!DOCTYPE HTML>\n<title>x</title>", "text/html"},
        {"", "<HTML><body>", "text/html"},
        {"", "<p>text", "text/html"},
        {"", "<!--x-->", "text/html"},
        {"", "<br/>", "text/plain"},
        {"", "<pre>text</pre>", "text/plain"},
        {"", "Server busy.\r\nTry later.", "text/plain"},
        {"", "\xcf\xf0\xe8\xe2\xe5\xf2", "text/plain"},
        {"", "PK\x03\x04zz", "application/octet-stream"},
        {"", "", "text/plain"},
    };
    // A named type wins over bytes that look like plain words. Being markup is not enough for
    // text/html, as the br and pre rows show, and bytes above 7F alone do not make an answer
    // binary.
    for (const auto& c : cases)
        EXPECT_EQ(kv::SniffedType(c.contentType, c.bytes), c.type) << c.bytes.constData();
}

} // namespace
