#pragma once
// Hiding a password in text that came from a page or an address. The text
// carries it in whatever form its place needs, so each of its characters is
// looked for in every form a page or an address can give it:
//
//  - as it is;
//  - as HTML: a named reference (&amp; and the other ASCII marks, the
//    Latin-1 letters, the Cyrillic ones; the legacy names without their
//    semicolon too), &#NN; or &#xHH; with any number of leading zeros, with
//    or without the semicolon, &#128;–&#159; read as windows-1252;
//  - percent-encoded: UTF-8 bytes in either case, a single byte of any of
//    the legacy charsets a page can be in (windows-1251, KOI8-R, KOI8-U,
//    IBM866, ISO-8859-5, windows-1252), %uXXXX, + for a space;
//  - escaped in a script's string literal: \' \" \\ and a backslash before
//    any other character, \b \f \n \r \t \v, \uXXXX, \u{…} with any number
//    of leading zeros, \xHH, an octal \0–\377, and a backslash before a line
//    break anywhere between two characters (it continues the line);
//  - escaped in a style sheet: a backslash and one to six hex digits, with
//    or without the space that may end them.
//
// The forms may be mixed from one character to the next.
//
// The search reads the text once, left to right, carrying the partial
// matches that reach each place (a few for each character of the password,
// never more): its time grows with the text times the password's length and
// its memory with the password alone, whatever the text holds.
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace kv {

// What a secret is replaced by.
inline constexpr QStringView kMaskText = u"******";

// A stretch of a text, [from, to).
struct TextSpan {
    qsizetype from = 0;
    qsizetype to = 0;
    bool operator==(const TextSpan&) const = default;
};

// The work a search did: `steps` counts each form read at a place and each
// partial match carried over one; `pendingPeak` is the most partial matches
// held at once.
struct MaskWork {
    qint64 steps = 0;
    qint64 pendingPeak = 0;
};

// The stretches of `text` to hide: every occurrence of any of `secrets` in
// any of those forms, overlapping ones joined, in order. An occurrence that
// lies wholly inside `own` (stretches of the program's own words, in order
// and not overlapping) is left: the program's words are no secret.
QList<TextSpan> SecretSpans(QStringView text, const QStringList& secrets, const QList<TextSpan>& own = {},
                            MaskWork* work = nullptr);

// `text` with those stretches replaced by "******".
QString MaskSecrets(const QString& text, const QStringList& secrets, const QList<TextSpan>& own = {},
                    MaskWork* work = nullptr);

} // namespace kv
