#pragma once
// How the light engine turns a document's bytes into text and a form's
// fields back into bytes, the way the full engine does: the charset comes
// from a byte order mark, then the Content-Type header, then a <meta> the
// engine's scan finds (CharsetFromMeta), then the detector on the bytes
// (DetectCharset), then the engine's default (kDefaultCharset).
#include <QByteArray>
#include <QString>

namespace kv {

// The full engine reads a page that names no charset as windows-1252, its
// default, unless its encoding detector takes the bytes for something else.
// Checked on it: UTF-8 bytes without a charset read as windows-1252 (the
// detector never picks UTF-8); Russian text in windows-1251, KOI8-R or
// IBM866 bytes, and Central European text in ISO-8859-2, read in those.
inline constexpr char kDefaultCharset[] = "windows-1252";

// The scan for a <meta> charset reads at least this many bytes, and goes on
// past them while it meets nothing but what a head holds.
inline constexpr qsizetype kMetaScanBytes = 1024;

// The charset the bytes are in when nothing names one, as the full engine's
// detector would take it, or empty for the default: a well-kept detector
// (uchardet) on the page's text, never UTF-8 (as in the full engine), and
// windows-1251 wherever the Cyrillic letters stand, text or attributes (the
// full engine takes a page whose only Cyrillic is in attributes for GBK).
QByteArray DetectCharset(const QByteArray& bytes);

struct CharsetDecision {
    enum class Source { ByteOrderMark, Header, Meta, Detected, Default };
    QByteArray charset; // canonical name, e.g. "UTF-8", "windows-1251"
    Source source = Source::Default;
};

// The canonical name of a charset label as browsers read labels ("latin1"
// and "ascii" are windows-1252, "cp1251" is windows-1251, ...); empty when
// the label names no charset this program can decode.
QByteArray CanonicalCharset(QByteArray label);

// The charset a Content-Type header value names, canonical, or empty.
QByteArray CharsetFromContentType(const QByteArray& contentType);

// The charset a <meta charset> or <meta http-equiv="Content-Type"> names,
// canonical, or empty, found as the full engine finds it: tag by tag, not in
// comments nor in the text of a title, style or script, in the first
// kMetaScanBytes whatever the tags, and past them until a tag that a head
// does not hold (a late meta in a long head counts, one after the body's
// first tag does not).
QByteArray CharsetFromMeta(const QByteArray& bytes);

// Which rules a document's charset is found by: an HTML page's (all of
// them), plain text's (no meta: the detector and the default), or an XML
// document's (its <?xml encoding="…"?>, else UTF-8).
enum class CharsetRules { Html, Text, Xml };

CharsetDecision DecideCharset(const QByteArray& contentType, const QByteArray& bytes,
                              CharsetRules rules = CharsetRules::Html);

// The document's text in that charset (a byte order mark is dropped), read
// as the full engine reads it: in a single-byte charset, a byte from 0x80 to
// 0x9F without a character of its own (windows-1251's 0x98, windows-1252's
// 0x81) is the C1 control of that number, where the converter alone would
// give U+FFFD.
QString DecodeDocument(const QByteArray& bytes, const QByteArray& charset);

// The same text as UTF-8, the parser's input, made from the bytes it is
// given: valid UTF-8 is handed on as it came (no copy), a single-byte
// charset is written out straight, and only other charsets pass through
// UTF-16. Invalid UTF-8 reads as DecodeDocument reads it.
QByteArray DecodeDocumentToUtf8(QByteArray&& bytes, const QByteArray& charset);

// What the full engine takes an answer for: its Content-Type's type in lower
// case, or, when there is none, what the bytes look like: "text/html" for a
// body that starts (after white space) with one of the tags browsers look
// for, "application/octet-stream" for binary bytes, else "text/plain".
QByteArray SniffedType(const QByteArray& contentType, const QByteArray& bytes);

// Text for a form field in that charset; a character the charset cannot hold
// goes as "&#N;" (its code point in decimal), as browsers send it.
QByteArray EncodeForForm(const QString& text, const QByteArray& charset);

} // namespace kv
