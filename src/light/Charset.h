#pragma once
// How the light engine turns a document's bytes into text and a form's
// fields back into bytes, the way the full engine does: the charset comes
// from a byte order mark, then the Content-Type header, then a <meta> in the
// first 1024 bytes, then the engine's default (kDefaultCharset).
#include <QByteArray>
#include <QString>

namespace kv {

// The full engine reads a page that names no charset as windows-1252, its
// default, unless its encoding detector takes the bytes for something else.
// Checked on it: UTF-8 bytes without a charset read as windows-1252 (the
// detector never picks UTF-8), Russian text in windows-1251 bytes reads as
// windows-1251. LooksLikeWindows1251() stands in for that detector for the
// one legacy charset the game's pages may come in.
inline constexpr char kDefaultCharset[] = "windows-1252";

// Bytes that are not UTF-8 and whose high bytes run together in words of the
// Cyrillic letters of windows-1251 (as Russian text does, where accented
// Latin letters stand alone among ASCII ones).
bool LooksLikeWindows1251(const QByteArray& bytes);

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

// The charset a <meta charset> or <meta http-equiv="Content-Type"> in the
// first 1024 bytes names, canonical, or empty.
QByteArray CharsetFromMeta(const QByteArray& bytes);

CharsetDecision DecideCharset(const QByteArray& contentType, const QByteArray& bytes);

// The document's text in that charset (a byte order mark is dropped).
QString DecodeDocument(const QByteArray& bytes, const QByteArray& charset);

// Text for a form field in that charset; a character the charset cannot hold
// goes as "&#N;" (its code point in decimal), as browsers send it.
QByteArray EncodeForForm(const QString& text, const QByteArray& charset);

} // namespace kv
