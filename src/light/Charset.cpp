#include "light/Charset.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <array>
#include <utility>

namespace kv {
namespace {

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

char lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
}

QByteArray lowerTrimmed(const QByteArray& text)
{
    QByteArray out = text.trimmed();
    for (char& c : out)
        c = lower(c);
    return out;
}

// The labels pages use most, read the way browsers read them; anything else
// is taken when the converter knows it by that name.
const std::array<std::pair<const char*, const char*>, 40> kLabels{{
    {"utf-8", "UTF-8"},
    {"utf8", "UTF-8"},
    {"unicode-1-1-utf-8", "UTF-8"},
    {"windows-1251", "windows-1251"},
    {"cp1251", "windows-1251"},
    {"x-cp1251", "windows-1251"},
    {"windows-1252", "windows-1252"},
    {"cp1252", "windows-1252"},
    {"x-cp1252", "windows-1252"},
    {"iso-8859-1", "windows-1252"},
    {"iso8859-1", "windows-1252"},
    {"iso_8859-1", "windows-1252"},
    {"iso88591", "windows-1252"},
    {"latin1", "windows-1252"},
    {"l1", "windows-1252"},
    {"ascii", "windows-1252"},
    {"us-ascii", "windows-1252"},
    {"ansi_x3.4-1968", "windows-1252"},
    {"cp819", "windows-1252"},
    {"ibm819", "windows-1252"},
    {"csisolatin1", "windows-1252"},
    {"iso-ir-100", "windows-1252"},
    {"koi8-r", "KOI8-R"},
    {"koi8_r", "KOI8-R"},
    {"koi8", "KOI8-R"},
    {"koi", "KOI8-R"},
    {"cskoi8r", "KOI8-R"},
    {"koi8-u", "KOI8-U"},
    {"koi8-ru", "KOI8-U"},
    {"ibm866", "IBM866"},
    {"cp866", "IBM866"},
    {"866", "IBM866"},
    {"csibm866", "IBM866"},
    {"iso-8859-5", "ISO-8859-5"},
    {"iso8859-5", "ISO-8859-5"},
    {"cyrillic", "ISO-8859-5"},
    {"utf-16", "UTF-16LE"},
    {"utf-16le", "UTF-16LE"},
    {"utf-16be", "UTF-16BE"},
    {"windows-1250", "windows-1250"},
}};

// Reads `charset=` out of a parameter list such as a Content-Type value or a
// meta's content attribute.
QByteArray charsetParameter(const QByteArray& text)
{
    const QByteArray low = lowerTrimmed(text);
    qsizetype at = 0;
    while ((at = low.indexOf("charset", at)) >= 0) {
        qsizetype i = at + 7;
        while (i < low.size() && isSpace(low[i]))
            ++i;
        if (i >= low.size() || low[i] != '=') {
            at = i;
            continue;
        }
        ++i;
        while (i < low.size() && isSpace(low[i]))
            ++i;
        if (i >= low.size())
            return {};
        const char quote = low[i];
        if (quote == '"' || quote == '\'') {
            const qsizetype end = low.indexOf(quote, i + 1);
            return end < 0 ? QByteArray() : low.mid(i + 1, end - i - 1);
        }
        qsizetype end = i;
        while (end < low.size() && !isSpace(low[end]) && low[end] != ';')
            ++end;
        return low.mid(i, end - i);
    }
    return {};
}

// One attribute of a tag in the prescan: the name lower-cased, the value as
// written (unquoted). False at the end of the tag.
bool nextAttribute(const QByteArray& b, qsizetype& i, QByteArray& name, QByteArray& value)
{
    name.clear();
    value.clear();
    while (i < b.size() && (isSpace(b[i]) || b[i] == '/'))
        ++i;
    if (i >= b.size() || b[i] == '>')
        return false;
    while (i < b.size()) {
        const char c = b[i];
        if (c == '=' && !name.isEmpty())
            break;
        if (isSpace(c) || c == '/' || c == '>')
            return true;
        name += lower(c);
        ++i;
    }
    if (i >= b.size())
        return false;
    ++i; // '='
    while (i < b.size() && isSpace(b[i]))
        ++i;
    if (i >= b.size())
        return false;
    const char quote = b[i];
    if (quote == '"' || quote == '\'') {
        ++i;
        while (i < b.size() && b[i] != quote)
            value += lower(b[i++]);
        ++i;
        return true;
    }
    while (i < b.size() && !isSpace(b[i]) && b[i] != '>')
        value += lower(b[i++]);
    return true;
}

} // namespace

QByteArray CanonicalCharset(QByteArray label)
{
    label = lowerTrimmed(label);
    if (label.isEmpty())
        return {};
    for (const auto& [name, canonical] : kLabels)
        if (label == name)
            return canonical;
    // Only a label the converter knows is of any use.
    return QStringDecoder(label.constData()).isValid() ? label : QByteArray();
}

QByteArray CharsetFromContentType(const QByteArray& contentType)
{
    return CanonicalCharset(charsetParameter(contentType));
}

QByteArray CharsetFromMeta(const QByteArray& bytes)
{
    const QByteArray b = bytes.left(1024);
    qsizetype i = 0;
    while (i < b.size()) {
        if (b.mid(i, 4) == "<!--") {
            const qsizetype end = b.indexOf("-->", i + 2);
            if (end < 0)
                return {};
            i = end + 3;
            continue;
        }
        if (b[i] != '<') {
            ++i;
            continue;
        }
        const bool meta =
            i + 5 < b.size() && lowerTrimmed(b.mid(i + 1, 4)) == "meta" && (isSpace(b[i + 5]) || b[i + 5] == '/');
        if (meta) {
            i += 6;
            QByteArray name;
            QByteArray value;
            bool gotPragma = false;
            QByteArray charset;
            bool charsetFromContent = false;
            while (nextAttribute(b, i, name, value)) {
                if (name == "http-equiv" && value == "content-type")
                    gotPragma = true;
                else if (name == "content" && charset.isEmpty()) {
                    charset = charsetParameter(value);
                    charsetFromContent = !charset.isEmpty();
                } else if (name == "charset") {
                    charset = value;
                    charsetFromContent = false;
                }
            }
            if (!charset.isEmpty() && (!charsetFromContent || gotPragma)) {
                QByteArray canonical = CanonicalCharset(charset);
                // A document read byte by byte cannot be UTF-16.
                if (canonical.startsWith("UTF-16"))
                    canonical = "UTF-8";
                if (!canonical.isEmpty())
                    return canonical;
            }
            continue;
        }
        const bool tag = i + 1 < b.size()
            && ((lower(b[i + 1]) >= 'a' && lower(b[i + 1]) <= 'z')
                || (b[i + 1] == '/' && i + 2 < b.size() && lower(b[i + 2]) >= 'a' && lower(b[i + 2]) <= 'z'));
        if (tag) {
            i += b[i + 1] == '/' ? 2 : 1;
            while (i < b.size() && !isSpace(b[i]) && b[i] != '>')
                ++i;
            QByteArray name;
            QByteArray value;
            while (nextAttribute(b, i, name, value)) { }
            ++i;
            continue;
        }
        if (i + 1 < b.size() && (b[i + 1] == '!' || b[i + 1] == '/' || b[i + 1] == '?')) {
            const qsizetype end = b.indexOf('>', i + 1);
            if (end < 0)
                return {};
            i = end + 1;
            continue;
        }
        ++i;
    }
    return {};
}

CharsetDecision DecideCharset(const QByteArray& contentType, const QByteArray& bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return {"UTF-8", CharsetDecision::Source::ByteOrderMark};
    if (bytes.startsWith("\xFE\xFF"))
        return {"UTF-16BE", CharsetDecision::Source::ByteOrderMark};
    if (bytes.startsWith("\xFF\xFE"))
        return {"UTF-16LE", CharsetDecision::Source::ByteOrderMark};
    if (QByteArray header = CharsetFromContentType(contentType); !header.isEmpty())
        return {header, CharsetDecision::Source::Header};
    if (QByteArray meta = CharsetFromMeta(bytes); !meta.isEmpty())
        return {meta, CharsetDecision::Source::Meta};
    if (LooksLikeWindows1251(bytes))
        return {"windows-1251", CharsetDecision::Source::Detected};
    return {kDefaultCharset, CharsetDecision::Source::Default};
}

bool LooksLikeWindows1251(const QByteArray& bytes)
{
    const auto cyrillic = [](unsigned char c) { return c >= 0xC0 || c == 0xA8 || c == 0xB8; };
    int high = 0;
    int letters = 0;
    int joined = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x80)
            continue;
        ++high;
        if (!cyrillic(c))
            continue;
        ++letters;
        const bool before = i > 0 && cyrillic(static_cast<unsigned char>(bytes[i - 1]));
        const bool after = i + 1 < bytes.size() && cyrillic(static_cast<unsigned char>(bytes[i + 1]));
        joined += before || after ? 1 : 0;
    }
    if (letters < 4 || letters * 10 < high * 8 || joined * 2 < letters)
        return false;
    // Valid UTF-8 is never taken for anything but the default.
    return QString::fromUtf8(bytes).toUtf8() != bytes;
}

QString DecodeDocument(const QByteArray& bytes, const QByteArray& charset)
{
    QByteArrayView view(bytes);
    if (charset == "UTF-8" && view.startsWith("\xEF\xBB\xBF"))
        view = view.sliced(3);
    else if ((charset == "UTF-16BE" && view.startsWith("\xFE\xFF"))
             || (charset == "UTF-16LE" && view.startsWith("\xFF\xFE")))
        view = view.sliced(2);
    QStringDecoder decoder(charset.constData(), QStringConverter::Flag::Stateless);
    if (!decoder.isValid())
        decoder = QStringDecoder(QStringConverter::Latin1);
    return decoder.decode(view);
}

QByteArray EncodeForForm(const QString& text, const QByteArray& charset)
{
    if (charset.startsWith("UTF-"))
        return text.toUtf8(); // forms on UTF-16 pages go as UTF-8 too
    QStringEncoder encoder(charset.constData(), QStringConverter::Flag::Stateless);
    QStringDecoder decoder(charset.constData(), QStringConverter::Flag::Stateless);
    if (!encoder.isValid() || !decoder.isValid())
        return text.toUtf8();
    QByteArray out;
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype width =
            (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ? 2 : 1;
        const QStringView ch = QStringView(text).mid(i, width);
        const QByteArray bytes = encoder.encode(ch);
        // The converter puts a stand-in for what it cannot hold: only a
        // character that comes back as itself is held.
        if (!bytes.isEmpty() && QString(decoder.decode(bytes)) == ch)
            out += bytes;
        else
            out += "&#" + QByteArray::number(ch.size() == 2 ? QChar::surrogateToUcs4(ch[0], ch[1]) : ch[0].unicode())
                + ';';
        i += width;
    }
    return out;
}

} // namespace kv
