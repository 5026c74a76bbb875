/*
 * Finds out which charset a web document is in, turns its bytes into text or UTF-8, and encodes
 * form text back into that charset. DecideCharset asks the sources in falling order of authority:
 * byte order mark, header, declaration inside the document, statistical detection, default. Labels
 * pass through CanonicalCharset, whose spelling matters because the single-byte tables are looked
 * up by exact name. Those tables are built once and shared by both decoders and the form encoder,
 * so a byte decoded to a C1 control can be encoded back to the same byte.
 */
#include "light/Charset.h"

#include <QByteArrayList>
#include <QStringDecoder>
#include <QStringEncoder>

#include <uchardet.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <map>
#include <memory>
#include <utility>

namespace kv {
namespace {

// The five whitespace characters of HTML; vertical tab is not among them, so SniffedType tests for
// it separately.
bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// ASCII only and independent of the locale: bytes from 0x80 up pass unchanged, whatever charset
// they belong to.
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
const std::array<std::pair<const char*, const char*>, 48> kLabels{{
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
    {"cp1250", "windows-1250"},
    {"iso-8859-2", "ISO-8859-2"},
    {"iso8859-2", "ISO-8859-2"},
    {"latin2", "ISO-8859-2"},
    {"l2", "ISO-8859-2"},
    {"mac-cyrillic", "x-mac-cyrillic"},
    {"x-mac-cyrillic", "x-mac-cyrillic"},
}};

// Reads `charset=` out of a parameter list such as a Content-Type value or a
// meta's content attribute.
QByteArray charsetParameter(const QByteArray& text)
{
    // The result is cut from this copy, so values come back lower-cased.
    const QByteArray low = lowerTrimmed(text);
    qsizetype at = 0;
    while ((at = low.indexOf("charset", at)) >= 0) {
        qsizetype i = at + 7;
        while (i < low.size() && isSpace(low[i]))
            ++i;
        // The word without '=' after it is not the parameter; the search resumes behind it, so a
        // later "charset=" is still found.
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
            // A quote that is never closed yields nothing rather than the rest of the text.
            const qsizetype end = low.indexOf(quote, i + 1);
            return end < 0 ? QByteArray() : low.mid(i + 1, end - i - 1);
        }
        // Unquoted, "text/html; charset=utf-8; x=1" stops at the second semicolon and gives
        // "utf-8".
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
    // The cursor i is shared with the caller and moves forward only. Both outputs are cleared
    // first, so an attribute without a value reports an empty one instead of the previous
    // attribute's.
    name.clear();
    value.clear();
    while (i < b.size() && (isSpace(b[i]) || b[i] == '/'))
        ++i;
    if (i >= b.size() || b[i] == '>')
        return false;
    while (i < b.size()) {
        const char c = b[i];
        // An '=' in first place belongs to the name, which guarantees that each call consumes at
        // least one character.
        if (c == '=' && !name.isEmpty())
            break;
        // A name with no value. The cursor stays on the delimiter, so the next call sees a '>' and
        // ends the tag.
        if (isSpace(c) || c == '/' || c == '>')
            return true;
        name += lower(c);
        ++i;
    }
    // Input that ends inside an attribute discards it: a truncated tag must not supply a charset.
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
        // Values are lower-cased too, which lets the caller compare them directly with
        // "content-type". A '>' inside quotes is part of the value and does not end the tag.
        while (i < b.size() && b[i] != quote)
            value += lower(b[i++]);
        // Steps over the closing quote. If there was none, i ends one past the size, so callers
        // must test with i < size and not with equality.
        ++i;
        return true;
    }
    // A slash does not end an unquoted value; only whitespace, '>' or the end of input does.
    while (i < b.size() && !isSpace(b[i]) && b[i] != '>')
        value += lower(b[i++]);
    return true;
}

// A single-byte charset as the encoding standard reads it, which the full
// engine follows: the converter's own table, except that a byte from 0x80 to
// 0x9F the converter gives no character (windows-1251's 0x98,
// windows-1252's 0x81, 0x8D, 0x8F, 0x90 and 0x9D, all of them in the ISO
// charsets) is the C1 control of the same number, not U+FFFD.
using SingleByteTable = std::array<char16_t, 256>;

// Returns null for a charset without a table, which sends callers to the general converter. The
// map is built on first use and not changed afterwards, so the pointer stays valid while the
// program runs. The lookup is case-sensitive: "KOI8-R" is found, "koi8-r" is not.
const SingleByteTable* singleByteTable(const QByteArray& charset)
{
    static const std::map<QByteArray, SingleByteTable> tables = [] {
        std::map<QByteArray, SingleByteTable> built;
        for (const char* name : {"windows-1250", "windows-1251", "windows-1252", "windows-1253", "windows-1254",
                                 "windows-1255", "windows-1256", "windows-1257", "windows-1258", "KOI8-R", "KOI8-U",
                                 "IBM866", "ISO-8859-2", "ISO-8859-5", "x-mac-cyrillic"}) {
            QStringDecoder decoder(name, QStringConverter::Flag::Stateless);
            // A converter built without this charset simply leaves it out of the map.
            if (!decoder.isValid())
                continue;
            SingleByteTable table{};
            for (int b = 0; b < 256; ++b) {
                const char byte = char(b);
                const QString one = decoder.decode(QByteArrayView(&byte, 1));
                const bool none = one.size() != 1 || one[0] == QChar::ReplacementCharacter;
                // With no character from the converter, 0x98 becomes U+0098, while an unassigned
                // byte outside 0x80 to 0x9F becomes U+FFFD.
                table[size_t(b)] = none ? (b >= 0x80 && b <= 0x9F ? char16_t(b) : char16_t(0xFFFD)) : one[0].unicode();
            }
            built.emplace(name, table);
        }
        return built;
    }();
    const auto it = tables.find(charset);
    return it == tables.end() ? nullptr : &it->second;
}

} // namespace

// Turns a label from a page or header into the name used everywhere else here; an empty result
// means unusable, and callers move on to their next source. For example " CP1251 " becomes
// "windows-1251", and "latin1" becomes "windows-1252". A label outside the list comes back trimmed
// and lower-cased if the converter accepts it.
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

// Walks the markup tag by tag without building a document, skipping comments and raw text so that
// a meta written inside them is not believed. Returns the first usable declaration, or empty.
QByteArray CharsetFromMeta(const QByteArray& b)
{
    qsizetype i = 0;
    while (i < b.size()) {
        if (b.mid(i, 4) == "<!--") {
            // The search starts at i + 2 so that the dashes of the opening may also serve the
            // closing: "<!-->" is a complete comment.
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
        const bool endTag = i + 1 < b.size() && b[i + 1] == '/';
        const qsizetype nameAt = i + (endTag ? 2 : 1);
        const bool tag = nameAt < b.size() && lower(b[nameAt]) >= 'a' && lower(b[nameAt]) <= 'z';
        if (!tag) {
            // Doctypes, processing instructions and malformed end tags have no attributes to read;
            // they are skipped to the next '>'.
            if (i + 1 < b.size() && (b[i + 1] == '!' || b[i + 1] == '/' || b[i + 1] == '?')) {
                const qsizetype end = b.indexOf('>', i + 1);
                if (end < 0)
                    return {};
                i = end + 1;
                continue;
            }
            // A '<' that starts nothing is ordinary text.
            ++i;
            continue;
        }
        i = nameAt;
        QByteArray tagName;
        while (i < b.size() && !isSpace(b[i]) && b[i] != '>' && b[i] != '/')
            tagName += lower(b[i++]);
        QByteArray name;
        QByteArray value;
        bool gotPragma = false;
        QByteArray charset;
        bool charsetFromContent = false;
        // Attributes are read for every tag, end tags included, because this is what carries i
        // past a '>' inside a quoted value. Only those of an opening meta are looked at.
        while (nextAttribute(b, i, name, value)) {
            if (endTag || tagName != "meta")
                continue;
            if (name == "http-equiv" && value == "content-type")
                gotPragma = true;
            else if (name == "content" && charset.isEmpty()) {
                // The first content attribute with a charset wins, and it is provisional until
                // http-equiv is seen, in whichever order the two stand.
                charset = charsetParameter(value);
                charsetFromContent = !charset.isEmpty();
            } else if (name == "charset") {
                // A charset attribute overrides what content gave and needs no http-equiv.
                charset = value;
                charsetFromContent = false;
            }
        }
        ++i; // '>'
        // <meta name="description" content="charset=koi8-r"> is therefore ignored, while the same
        // content with http-equiv="Content-Type" counts.
        if (!charset.isEmpty() && (!charsetFromContent || gotPragma)) {
            QByteArray canonical = CanonicalCharset(charset);
            // A document read byte by byte cannot be UTF-16.
            if (canonical.startsWith("UTF-16"))
                canonical = "UTF-8";
            // An unknown label does not end the search; a later meta may still name a usable one.
            if (!canonical.isEmpty())
                return canonical;
        }
        // What may stand in a head does not end the search; anything else
        // does, once the first kMetaScanBytes have been read.
        static const QByteArray kHeadTags[] = {"script", "noscript", "style", "link",
                                               "meta",   "object",   "title", "base"};
        // html and head count only as opening tags: "</head>" may end the search once the limit is
        // passed.
        const bool headTag = std::find(std::begin(kHeadTags), std::end(kHeadTags), tagName) != std::end(kHeadTags)
            || (!endTag && (tagName == "html" || tagName == "head"));
        // The limit is checked after a whole tag, so a meta that straddles it has already been
        // judged.
        if (!headTag && i >= kMetaScanBytes)
            return {};
        if (endTag)
            continue;
        // Nothing in the text of these is a tag.
        static const QByteArray kTextOnly[] = {"title",   "textarea", "style",  "xmp",     "iframe",
                                               "noembed", "noframes", "script", "noscript"};
        // Everything after plaintext is text, so no further tag can follow.
        if (tagName == "plaintext")
            return {};
        if (std::find(std::begin(kTextOnly), std::end(kTextOnly), tagName) != std::end(kTextOnly)) {
            const QByteArray close = "</" + tagName;
            // Looks for the matching end tag in any letter case. i is left on its "</", and the
            // main loop then reads it like any other end tag.
            qsizetype end = i;
            while ((end = b.indexOf("</", end)) >= 0) {
                if (lowerTrimmed(b.mid(end, close.size())) == close)
                    break;
                end += 2;
            }
            // An unclosed element swallows the rest of the input.
            if (end < 0)
                return {};
            i = end;
        }
    }
    return {};
}

// Each source is tried only when the stronger ones gave nothing usable; a header with an unknown
// label counts as no header. The source is returned with the name, so the caller can tell a
// declared charset from a guessed one.
CharsetDecision DecideCharset(const QByteArray& contentType, const QByteArray& bytes, CharsetRules rules)
{
    // A byte order mark outranks even the header.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return {"UTF-8", CharsetDecision::Source::ByteOrderMark};
    if (bytes.startsWith("\xFE\xFF"))
        return {"UTF-16BE", CharsetDecision::Source::ByteOrderMark};
    if (bytes.startsWith("\xFF\xFE"))
        return {"UTF-16LE", CharsetDecision::Source::ByteOrderMark};
    if (QByteArray header = CharsetFromContentType(contentType); !header.isEmpty())
        return {header, CharsetDecision::Source::Header};
    // XML returns inside this block: it is never scanned for a meta nor passed to the detector.
    if (rules == CharsetRules::Xml) {
        // <?xml version="1.0" encoding="…"?> at the very start, else UTF-8.
        if (bytes.startsWith("<?xml")) {
            const qsizetype end = bytes.indexOf("?>");
            // Without a closing "?>" the declaration is taken as empty, and the default below
            // applies.
            const QByteArray declaration = bytes.left(end < 0 ? 0 : end);
            const qsizetype at = declaration.indexOf("encoding");
            if (at >= 0) {
                // From encoding="windows-1251" this leaves ="windows-1251"; the steps below drop
                // the '=' and then the quotes.
                QByteArray label = declaration.mid(at + 8).trimmed();
                if (label.startsWith('=')) {
                    label = label.mid(1).trimmed();
                    if (!label.isEmpty() && (label[0] == '"' || label[0] == '\''))
                        label = label.mid(1, label.indexOf(label[0], 1) - 1);
                    if (QByteArray named = CanonicalCharset(label); !named.isEmpty())
                        return {named, CharsetDecision::Source::Meta};
                }
            }
        }
        return {"UTF-8", CharsetDecision::Source::Default};
    }
    // Under rules other than Html and Xml, detection follows the header directly.
    if (rules == CharsetRules::Html)
        if (QByteArray meta = CharsetFromMeta(bytes); !meta.isEmpty())
            return {meta, CharsetDecision::Source::Meta};
    if (QByteArray detected = DetectCharset(bytes); !detected.isEmpty())
        return {detected, CharsetDecision::Source::Detected};
    return {kDefaultCharset, CharsetDecision::Source::Default};
}

// Empty means that detection has nothing better than the default to offer. The UTF-8 test covers
// the whole input although the detector sees at most the first megabyte: a cut at that limit could
// split a character and make valid text look broken.
QByteArray DetectCharset(const QByteArray& bytes)
{
    // The detector reads this much at most: the start of a page tells.
    constexpr qsizetype kDetectBytes = 1024 * 1024;
    const QByteArrayView view = QByteArrayView(bytes).first(std::min(bytes.size(), kDetectBytes));
    // Pure ASCII carries no evidence for any charset.
    if (std::all_of(view.begin(), view.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return {};
    // Valid UTF-8 is never taken for anything but the default.
    if (QString::fromUtf8(bytes).toUtf8() == bytes)
        return {};
    // The detector is a C handle; the deleter frees it on each return below.
    const std::unique_ptr<std::remove_pointer_t<uchardet_t>, void (*)(uchardet_t)> detector(uchardet_new(),
                                                                                            uchardet_delete);
    if (!detector || uchardet_handle_data(detector.get(), view.data(), size_t(view.size())) != 0)
        return {};
    // The end must be signalled before the name is asked for, since the detector settles its
    // verdict there. An undecided detector gives an empty name, which CanonicalCharset keeps
    // empty.
    uchardet_data_end(detector.get());
    const QByteArray found = CanonicalCharset(uchardet_get_charset(detector.get()));
    if (found.isEmpty() || found == "UTF-8" || found == kDefaultCharset)
        return {};
    // The detector takes Central European text for windows-1250 whichever of
    // the two it is in; the full engine reads text without a byte from 0x80
    // to 0x9F (where windows-1250 keeps Š, Ś, Ť, Ž, Ź and their small
    // letters) as ISO-8859-2.
    if (found == "windows-1250" && std::none_of(view.begin(), view.end(), [](char c) {
            const auto b = static_cast<unsigned char>(c);
            return b >= 0x80 && b <= 0x9F;
        }))
        return "ISO-8859-2";
    return found;
}

// A declared type is believed as it stands, without its parameters: "Text/HTML; charset=utf-8"
// gives "text/html". The bytes are examined only when none was declared.
QByteArray SniffedType(const QByteArray& contentType, const QByteArray& bytes)
{
    const QByteArray type = lowerTrimmed(contentType.split(';').value(0));
    if (!type.isEmpty())
        return type;
    constexpr qsizetype kSniffBytes = 1024;
    const QByteArray head = bytes.left(kSniffBytes);
    qsizetype i = 0;
    while (i < head.size() && (isSpace(head[i]) || head[i] == '\v'))
        ++i;
    // The tags the engine's sniffer takes for HTML, each followed by a
    // space or '>' ("<!--" by anything).
    static const char* const kHtmlStarts[] = {"<!doctype html", "<script", "<html",  "<!--", "<head",  "<iframe", "<h1",
                                              "<div",           "<font",   "<table", "<a",   "<style", "<title",  "<b",
                                              "<body",          "<br",     "<p"};
    for (const char* start : kHtmlStarts) {
        const QByteArray tag(start);
        // Compares without regard to case, so "<!DOCTYPE HTML" matches.
        if (lowerTrimmed(head.mid(i, tag.size())) != tag)
            continue;
        if (tag == "<!--")
            return "text/html";
        // The character after the tag keeps short names from matching longer ones: "<body>" fails
        // against "<b" because 'o' follows, then matches "<body".
        const qsizetype after = i + tag.size();
        if (after < head.size() && (head[after] == ' ' || head[after] == '>'))
            return "text/html";
    }
    // Must come before the binary test: UTF-16 text is full of zero bytes and would be taken for
    // binary.
    if (head.startsWith("\xEF\xBB\xBF") || head.startsWith("\xFE\xFF") || head.startsWith("\xFF\xFE"))
        return "text/plain";
    // Control bytes that do not occur in text. Tab, line feed, form feed, carriage return and
    // escape (0x1B) are left out of the ranges. An empty body has none and is "text/plain".
    const bool binary = std::any_of(head.begin(), head.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b <= 0x08 || b == 0x0B || (b >= 0x0E && b <= 0x1A) || (b >= 0x1C && b <= 0x1F);
    });
    return binary ? "application/octet-stream" : "text/plain";
}

// Always yields text: malformed input becomes replacement characters, and an unknown charset is
// read as Latin-1.
QString DecodeDocument(const QByteArray& bytes, const QByteArray& charset)
{
    // A view, so dropping the mark copies nothing. The mark is removed only when it belongs to the
    // given charset.
    QByteArrayView view(bytes);
    if (charset == "UTF-8" && view.startsWith("\xEF\xBB\xBF"))
        view = view.sliced(3);
    else if ((charset == "UTF-16BE" && view.startsWith("\xFE\xFF"))
             || (charset == "UTF-16LE" && view.startsWith("\xFF\xFE")))
        view = view.sliced(2);
    if (const SingleByteTable* table = singleByteTable(charset)) {
        // One byte gives exactly one QChar here, so the length is known and the loop fills the
        // whole uninitialized buffer.
        QString text(view.size(), Qt::Uninitialized);
        QChar* out = text.data();
        for (const char c : view)
            *out++ = QChar((*table)[static_cast<unsigned char>(c)]);
        return text;
    }
    QStringDecoder decoder(charset.constData(), QStringConverter::Flag::Stateless);
    if (!decoder.isValid())
        decoder = QStringDecoder(QStringConverter::Latin1);
    return decoder.decode(view);
}

// Gives the UTF-8 form of what DecodeDocument would return, avoiding the detour through QString
// where it can. The caller's array is taken over and must not be relied on afterwards.
QByteArray DecodeDocumentToUtf8(QByteArray&& bytes, const QByteArray& charset)
{
    QByteArray in = std::move(bytes);
    if (charset == "UTF-8") {
        if (in.startsWith("\xEF\xBB\xBF"))
            in.remove(0, 3);
        // Valid UTF-8 is handed back in the same buffer. Invalid input falls through to the
        // decoder below, which puts in replacement characters.
        if (QtPrivate::isValidUtf8(in))
            return in;
    } else if (const SingleByteTable* table = singleByteTable(charset)) {
        // The first pass measures and the second writes; both must use the same thresholds, or the
        // writes would not fit the buffer. In windows-1251 the bytes 0x41, 0xC0 and 0x88 are
        // U+0041, U+0410 and U+20AC, taking 1 + 2 + 3 = 6 bytes; U+0410 is written as 0xD0 0x90.
        qsizetype size = 0;
        for (const char c : std::as_const(in)) {
            const char16_t u = (*table)[static_cast<unsigned char>(c)];
            size += u < 0x80 ? 1 : (u < 0x800 ? 2 : 3);
        }
        QByteArray out(size, Qt::Uninitialized);
        char* o = out.data();
        for (const char c : std::as_const(in)) {
            const char16_t u = (*table)[static_cast<unsigned char>(c)];
            if (u < 0x80) {
                *o++ = char(u);
            } else if (u < 0x800) {
                *o++ = char(0xC0 | (u >> 6));
                *o++ = char(0x80 | (u & 0x3F));
            } else {
                *o++ = char(0xE0 | (u >> 12));
                *o++ = char(0x80 | ((u >> 6) & 0x3F));
                *o++ = char(0x80 | (u & 0x3F));
            }
        }
        return out;
    }
    // The raw bytes are released before the conversion to UTF-8, so a large document is not held
    // three times over.
    QString text = DecodeDocument(in, charset);
    in = QByteArray();
    return text.toUtf8();
}

// Encodes character by character, and what the charset cannot hold goes out as a decimal
// reference, as browsers do in forms. For windows-1251, U+0416 becomes the byte 0xC6 and U+65E5
// becomes "&#26085;".
QByteArray EncodeForForm(const QString& text, const QByteArray& charset)
{
    if (charset.startsWith("UTF-"))
        return text.toUtf8(); // forms on UTF-16 pages go as UTF-8 too
    QStringEncoder encoder(charset.constData(), QStringConverter::Flag::Stateless);
    QStringDecoder decoder(charset.constData(), QStringConverter::Flag::Stateless);
    if (!encoder.isValid() || !decoder.isValid())
        return text.toUtf8();
    // Needed for the C1 controls that the tables supply and the converter may refuse: a U+0098
    // decoded from windows-1251 goes back as the byte 0x98. Null for other charsets, which then
    // use a reference.
    const SingleByteTable* table = singleByteTable(charset);
    QByteArray out;
    qsizetype i = 0;
    while (i < text.size()) {
        // A surrogate pair is taken as one character, so U+1F600 gives the single reference
        // "&#128512;" instead of two halves.
        const qsizetype width =
            (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ? 2 : 1;
        const QStringView ch = QStringView(text).mid(i, width);
        const QByteArray bytes = encoder.encode(ch);
        // The converter puts a stand-in for what it cannot hold: only a
        // character that comes back as itself is held.
        if (!bytes.isEmpty() && QString(decoder.decode(bytes)) == ch)
            out += bytes;
        else if (table && ch.size() == 1 && ch[0].unicode() >= 0x80 && ch[0].unicode() <= 0x9F
                 && (*table)[ch[0].unicode()] == ch[0].unicode())
            out += char(ch[0].unicode());
        else
            out += "&#" + QByteArray::number(ch.size() == 2 ? QChar::surrogateToUcs4(ch[0], ch[1]) : ch[0].unicode())
                + ';';
        i += width;
    }
    return out;
}

} // namespace kv
