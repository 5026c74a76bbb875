#pragma once
// One linear pass over a page's bytes before the HTML5 parser sees them,
// which keeps the parser's own work linear in the page's size. The parser
// scans its stack of open elements, and its list of formatting elements, at
// every tag and at every character of text: a page that nests elements ever
// deeper, or writes ever more attributes on one tag, costs it the square of
// its size. Here:
//
// - a start tag keeps its first kMaxAttributes attributes; the rest are left
//   out (the full engine keeps them all; no page the game sends comes close);
// - a start tag that would open an element deeper than kMaxOpenElements, or
//   a formatting element (<b>, <font>, ...) past kMaxFormattingElements open
//   or waiting to be opened again, closes it at once (<b x> becomes
//   <b x></b>): the full engine attaches any element past 512 levels to its
//   ancestor at that depth, so such an element lands as a sibling either
//   way, but the text after it lands in its deepest still-open ancestor here
//   instead of in it (the parser scans the formatting elements at every
//   character of text, so they are held lower);
// - a <noscript>'s contents are written as text, as the full engine reads
//   them (it runs scripts, so they are raw text); the parser, which runs
//   none, would read them as markup.
//
// The depth is counted on a small model of the parser's stack: void, raw
// text and self-closed foreign elements open nothing; an end tag, and the
// start tags that end a <p>, <li>, <dt>, <dd>, <option> or table part,
// close what the parser would close for certain, and no more (an end tag
// the parser ignores is ignored here). Where the model cannot tell, it
// counts more open elements than the parser has, never fewer; a formatting
// element closed by another's end tag stays counted, since the parser opens
// it again at the next text.
#include <QByteArray>

#include <atomic>

namespace kv {

struct BoundedMarkup {
    QByteArray bytes;
    // What the pass changed, for the log and the tests.
    qsizetype attributesDropped = 0;
    qsizetype tagsClosedAtOnce = 0;
    qsizetype noscriptsAsText = 0;
    // The most open elements the model counted at once.
    int deepest = 0;
    // False when `cancel` was raised first (bytes then empty).
    bool complete = true;
};

inline constexpr int kMaxAttributes = 256;
inline constexpr int kMaxOpenElements = 640;
inline constexpr int kMaxFormattingElements = 128;

// `utf8`: the document's text. `cancel`, when given, is read now and then;
// once raised the pass stops.
BoundedMarkup BoundMarkup(const QByteArray& utf8, const std::atomic<bool>* cancel = nullptr);

} // namespace kv
