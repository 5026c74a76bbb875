// Coverage-guided fuzzing of the rewrite of the engine's body markup into the
// legacy form (LegacyMarkup).
//
// Every input is read twice:
//
// As markup (UTF-8), whatever it holds. The engine never writes most of it,
// so only what must hold for any text is checked: the rewrite ends, gives the
// same text on every call, never makes the text longer, and changes nothing
// but the case of tag names, the quotes around plain-word values and "&nbsp;"
// in values. Everything else, text above all, comes out as it went in, so an
// escaped "&lt;" can never turn into a raw '<'.
//
// As a recipe of tokens (text, start and end tags with attributes, comments,
// raw-text elements) that the harness writes twice: as the engine serializes
// them and as the legacy form has them. The rewrite of the first must be the
// second, exactly.
//
// The rewrite is not idempotent and is not checked for it: the legacy form
// is no engine form (script contents would be read as markup, unquoted values
// end the tag reading), and nothing ever rewrites a rewritten body.
#include "FuzzCheck.h"
#include "markup/LegacyMarkup.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstdint>

namespace {

using kv::fuzz::Show;

// --- any text -------------------------------------------------------------

// What may differ between a body and its rewrite, folded away: letter case,
// double quotes, which ASCII space separates attributes (the rewrite writes
// ' ', the engine never writes another), and "&nbsp;" against U+00A0
// (upper-cased first, so every spelling of it folds the same way on both
// sides).
QString Fold(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'\t' || u == u'\n' || u == u'\f' || u == u'\r')
            out += u' ';
        else if (u != u'"')
            out += c.toUpper();
    }
    out.replace(QStringLiteral("&NBSP;"), QStringLiteral("\u00A0"));
    return out;
}

void CheckAnyText(const QString& html)
{
    const QString out = kv::LegacyMarkup(html);
    KV_FUZZ_CHECK(kv::LegacyMarkup(html) == out, Show(html));
    KV_FUZZ_CHECK(out.size() <= html.size(), Show(html) + QStringLiteral(" -> ") + Show(out));
    if (!html.contains(u'<'))
        KV_FUZZ_CHECK(out == html, Show(html) + QStringLiteral(" -> ") + Show(out));
    KV_FUZZ_CHECK(out.count(u'<') == html.count(u'<') && out.count(u'>') == html.count(u'>'),
                  Show(html) + QStringLiteral(" -> ") + Show(out));
    KV_FUZZ_CHECK(Fold(out) == Fold(html), Show(html) + QStringLiteral(" -> ") + Show(out));
}

// --- the engine's form ----------------------------------------------------

// Characters that matter to the rewrite or to the escapes, and a few that do
// not, picked by one byte; the rest of the byte values give printable ASCII
// or (the top ones) any UTF-16 code unit from two more bytes.
const std::array<char16_t, 26> kTextChars = {u'a',      u'Z',   u' ',   u'<',  u'>',  u'&',  u'"',  u'\'',  u'=',
                                             u'/',      u'-',   u'!',   u';',  u'\n', u'\r', u'\t', 0x00A0, u'\u0416',
                                             u'\u00E9', 0xFFFD, 0x2028, u'\0', u'n',  u'b',  u's',  u'p'};

QString NextText(FuzzedDataProvider& in, int maxLength)
{
    const int length = in.ConsumeIntegralInRange<int>(0, maxLength);
    QString s;
    for (int i = 0; i < length && in.remaining_bytes() > 0; ++i) {
        const std::uint8_t b = in.ConsumeIntegral<std::uint8_t>();
        if (b < kTextChars.size())
            s += QChar(kTextChars[b]);
        else if (b < 0xF0)
            s += QChar(char16_t(0x20 + b % 95));
        else if (b < 0xF8)
            s += QStringLiteral("&nbsp;"); // the literal text, which the engine writes as "&amp;nbsp;"
        else
            s += QChar(in.ConsumeIntegral<char16_t>());
    }
    return s;
}

// Tag names: the engine writes HTML names in lower case and foreign ones
// (SVG) in their own case; a custom element may hold any letter.
const std::array<const char16_t*, 18> kTagNames = {
    u"a",  u"b",   u"i",    u"p",   u"div",  u"span",           u"table",         u"td", u"input",
    u"br", u"img", u"form", u"svg", u"font", u"linearGradient", u"foreignObject", u"h1", u"my-\u00e9l\u0436"};
const std::array<const char16_t*, 8> kRawTextNames = {u"script",  u"style",    u"xmp",      u"iframe",
                                                      u"noembed", u"noframes", u"noscript", u"plaintext"};
const std::array<const char16_t*, 12> kAttributeNames = {u"href",  u"class",      u"id",      u"name",
                                                         u"value", u"type",       u"title",   u"onclick",
                                                         u"src",   u"xlink:href", u"viewBox", u"data-\u0436"};

bool IsRawTextName(const QString& name)
{
    for (const char16_t* raw : kRawTextNames)
        if (name == QStringView(raw))
            return true;
    return false;
}

// A name of the harness's own making: an ASCII letter first, as every
// element name the engine writes has, then letters, digits and the
// punctuation names may hold.
QString NextName(FuzzedDataProvider& in, bool element)
{
    static constexpr char16_t kTail[] = u"abcxyzABCXYZ0129-_.:\u00e9\u0436";
    QString name = QChar(char16_t(u'a' + in.ConsumeIntegralInRange<int>(0, 25)));
    if (!element && in.ConsumeBool())
        name = QChar(u'A');
    const int length = in.ConsumeIntegralInRange<int>(0, 6);
    for (int i = 0; i < length; ++i)
        name += QChar(kTail[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kTail) - 2)]);
    return name;
}

// Upper case as the legacy form has element names; the names made here hold
// no letter outside ASCII but these two.
QString Upper(const QString& name)
{
    QString out;
    for (QChar c : name) {
        const char16_t u = c.unicode();
        if (u >= u'a' && u <= u'z')
            out += QChar(char16_t(u - 0x20));
        else if (u == u'\u00e9')
            out += QChar(u'\u00c9');
        else if (u == u'\u0436')
            out += QChar(u'\u0416');
        else
            out += c;
    }
    return out;
}

QString EngineText(const QString& text)
{
    QString out;
    for (QChar c : text) {
        switch (c.unicode()) {
        case u'&': out += QStringLiteral("&amp;"); break;
        case u'<': out += QStringLiteral("&lt;"); break;
        case u'>': out += QStringLiteral("&gt;"); break;
        case 0x00A0: out += QStringLiteral("&nbsp;"); break;
        default: out += c;
        }
    }
    return out;
}

QString EscapeValue(const QString& value, bool engine)
{
    QString out;
    for (QChar c : value) {
        if (c == u'&')
            out += QStringLiteral("&amp;");
        else if (c == u'"')
            out += QStringLiteral("&quot;");
        else if (c == QChar(0x00A0) && engine)
            out += QStringLiteral("&nbsp;");
        else
            out += c;
    }
    return out;
}

bool IsPlainWord(const QString& value)
{
    if (value.isEmpty())
        return false;
    for (QChar c : value) {
        const char16_t u = c.unicode();
        const bool word = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_'
            || u == u'-' || u == u'.';
        if (!word)
            return false;
    }
    return true;
}

struct Forms {
    QString engine;
    QString legacy;
};

void AddStartTag(FuzzedDataProvider& in, Forms& f, const QString& name)
{
    f.engine += u'<' + name;
    f.legacy += u'<' + Upper(name);
    const int attributes = in.ConsumeIntegralInRange<int>(0, 4);
    for (int i = 0; i < attributes; ++i) {
        const QString attribute =
            in.ConsumeBool() ? QString::fromUtf16(in.PickValueInArray(kAttributeNames)) : NextName(in, false);
        // Plain words (the legacy form drops their quotes) often enough to
        // matter, beside any text.
        QString value;
        if (in.ConsumeBool())
            value = NextName(in, false).left(in.ConsumeIntegralInRange<int>(0, 7));
        else
            value = NextText(in, 16);
        f.engine += u' ' + attribute + QStringLiteral("=\"") + EscapeValue(value, true) + u'"';
        f.legacy += u' ' + attribute + u'=';
        f.legacy += IsPlainWord(value) ? value : u'"' + EscapeValue(value, false) + u'"';
    }
    f.engine += u'>';
    f.legacy += u'>';
}

Forms MakeForms(FuzzedDataProvider& in)
{
    Forms f;
    const int tokens = in.ConsumeIntegralInRange<int>(0, 40);
    for (int t = 0; t < tokens && in.remaining_bytes() > 0; ++t) {
        switch (in.ConsumeIntegralInRange<int>(0, 5)) {
        case 0:
        case 1: {
            const QString text = EngineText(NextText(in, 24));
            f.engine += text;
            f.legacy += text;
            break;
        }
        case 2: {
            QString name = in.ConsumeBool() ? QString::fromUtf16(in.PickValueInArray(kTagNames)) : NextName(in, true);
            if (IsRawTextName(name))
                name += u'x'; // a raw-text element always comes with its text and end tag (case 5)
            AddStartTag(in, f, name);
            break;
        }
        case 3: {
            // Any end tag, raw-text names included: the rewrite keeps no
            // stack, so an end tag on its own is rewritten as any other.
            const QString name = in.ConsumeBool() ? QString::fromUtf16(in.PickValueInArray(kRawTextNames))
                                                  : QString::fromUtf16(in.PickValueInArray(kTagNames));
            f.engine += QStringLiteral("</") + name + u'>';
            f.legacy += QStringLiteral("</") + Upper(name) + u'>';
            break;
        }
        case 4: {
            // The engine writes a comment's data as it is; a node made by a
            // script may hold "-->", which no parsed page does.
            QString data = NextText(in, 24);
            while (data.contains(QStringLiteral("-->")))
                data.replace(QStringLiteral("-->"), QStringLiteral("- >"));
            const QString comment = QStringLiteral("<!--") + data + QStringLiteral("-->");
            f.engine += comment;
            f.legacy += comment;
            break;
        }
        case 5: {
            const QString name = QString::fromUtf16(in.PickValueInArray(kRawTextNames));
            const QString end = QStringLiteral("</") + name + u'>';
            // The contents, unescaped; only a script could put the end tag in
            // them, and then the engine's own serialization is not one it can
            // read back either.
            QString text = NextText(in, 32);
            if (in.ConsumeBool())
                text += QStringLiteral("<b class=\"x\">&amp;<!--</b>");
            while (text.contains(end))
                text.replace(end, QStringLiteral("</") + name + QStringLiteral(" >"));
            AddStartTag(in, f, name);
            f.engine += text + end;
            f.legacy += text + QStringLiteral("</") + Upper(name) + u'>';
            break;
        }
        }
    }
    return f;
}

void CheckEngineForm(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    const Forms f = MakeForms(in);
    const QString out = kv::LegacyMarkup(f.engine);
    KV_FUZZ_CHECK(out == f.legacy,
                  QStringLiteral("engine ") + Show(f.engine, 2000) + QStringLiteral("\n*** legacy ")
                      + Show(f.legacy, 2000) + QStringLiteral("\n*** rewrite ") + Show(out, 2000));
    CheckAnyText(f.engine);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    CheckAnyText(QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size)));
    CheckEngineForm(data, size);
    return 0;
}
