/*
 * Copies a page to the output in runs of untouched bytes, rewriting only the start tags and
 * noscript text that need it. The main loop jumps from one '<' to the next, writes out what lies
 * before a tag, and hands the tag to the start or end handler, which returns the index to go on
 * from. Both handlers look the name up in a table of kind bits and update a stack of open elements
 * plus a list of formatting elements due to be reopened. Those two together give the depth that
 * decides whether a new element stays open. The lower-cased name and the attribute ranges are
 * scratch state, overwritten by each tag, so a tag must be dealt with fully before the next is
 * read.
 */
#include "light/MarkupBounds.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kv {
namespace {

// The bits combine, since one name can play several parts: td is special, a boundary, a marker and
// a cell at once. A name with no bits is an ordinary element that opens and closes by its own
// tags.
enum Kind : unsigned {
    kVoid = 1u << 0,
    kRawText = 1u << 1, // read up to its end tag; opens nothing here
    kPlaintext = 1u << 2,
    kSpecial = 1u << 3,
    kFormatting = 1u << 4,
    kBoundary = 1u << 5, // a scope the parser does not close through
    kClosesP = 1u << 6,
    kMarker = 1u << 7, // its end clears the formatting elements opened in it
    kBreakout = 1u << 8,
    kDocument = 1u << 9, // html, head, body: counted by nobody
    kForeignRoot = 1u << 10,
    kHeading = 1u << 11,
    kListItem = 1u << 12,   // li
    kDefinition = 1u << 13, // dd, dt
    kCell = 1u << 14,
    kRow = 1u << 15,
    kSection = 1u << 16, // tbody, thead, tfoot
    kTable = 1u << 17,
    kOption = 1u << 18,
    kOptgroup = 1u << 19,
    kNoscript = 1u << 20,
    kPlainBlock = 1u << 21, // address, div, p: an <li> closes through them
};

const std::unordered_map<std::string_view, unsigned>& kinds()
{
    // Built once, on first use. The keys are views of string literals, which live as long as the
    // program, so the table owns no text.
    static const std::unordered_map<std::string_view, unsigned> table = [] {
        std::unordered_map<std::string_view, unsigned> t;
        const auto add = [&t](std::initializer_list<std::string_view> names, unsigned kind) {
            for (std::string_view name : names)
                t[name] |= kind;
        };
        add({"area", "base", "basefont", "bgsound", "br", "col", "embed", "frame", "hr", "image", "img", "input",
             "keygen", "link", "meta", "param", "source", "track", "wbr"},
            kVoid);
        add({"script", "style", "xmp", "iframe", "noembed", "noframes", "textarea", "title", "noscript"}, kRawText);
        add({"plaintext"}, kPlaintext);
        add({"address",    "applet",  "area",    "article",   "aside",   "base",     "basefont", "bgsound",
             "blockquote", "body",    "br",      "button",    "caption", "center",   "col",      "colgroup",
             "dd",         "details", "dir",     "div",       "dl",      "dt",       "embed",    "fieldset",
             "figcaption", "figure",  "footer",  "form",      "frame",   "frameset", "h1",       "h2",
             "h3",         "h4",      "h5",      "h6",        "head",    "header",   "hgroup",   "hr",
             "html",       "iframe",  "img",     "input",     "li",      "link",     "listing",  "main",
             "marquee",    "menu",    "meta",    "nav",       "noembed", "noframes", "noscript", "object",
             "ol",         "p",       "param",   "plaintext", "pre",     "script",   "section",  "select",
             "source",     "style",   "summary", "table",     "tbody",   "td",       "template", "textarea",
             "tfoot",      "th",      "thead",   "title",     "tr",      "track",    "ul",       "wbr",
             "xmp"},
            kSpecial);
        add({"a", "b", "big", "code", "em", "font", "i", "nobr", "s", "small", "strike", "strong", "tt", "u"},
            kFormatting);
        add({"applet", "caption", "html", "table", "td", "th", "marquee", "object", "template", "button", "select"},
            kBoundary);
        add({"address", "article",  "aside",      "blockquote", "center",  "details", "dialog", "dir",  "div",
             "dl",      "fieldset", "figcaption", "figure",     "footer",  "header",  "hgroup", "main", "menu",
             "nav",     "ol",       "p",          "section",    "summary", "ul",      "h1",     "h2",   "h3",
             "h4",      "h5",       "h6",         "pre",        "listing", "form",    "li",     "dd",   "dt"},
            kClosesP);
        add({"applet", "caption", "marquee", "object", "template", "td", "th"}, kMarker);
        add({"b",     "big",   "blockquote", "body",   "br",   "center", "code",  "dd", "div",  "dl",   "dt",
             "em",    "embed", "h1",         "h2",     "h3",   "h4",     "h5",    "h6", "head", "hr",   "i",
             "img",   "li",    "listing",    "menu",   "meta", "nobr",   "ol",    "p",  "pre",  "ruby", "s",
             "small", "span",  "strong",     "strike", "sub",  "sup",    "table", "tt", "u",    "ul",   "var"},
            kBreakout);
        add({"html", "head", "body"}, kDocument);
        add({"svg", "math"}, kForeignRoot);
        add({"h1", "h2", "h3", "h4", "h5", "h6"}, kHeading);
        add({"li"}, kListItem);
        add({"dd", "dt"}, kDefinition);
        add({"td", "th"}, kCell);
        add({"tr"}, kRow);
        add({"tbody", "thead", "tfoot"}, kSection);
        add({"table"}, kTable);
        add({"option"}, kOption);
        add({"optgroup"}, kOptgroup);
        add({"noscript"}, kNoscript);
        add({"address", "div", "p"}, kPlainBlock);
        return t;
    }();
    return table;
}

// The name must already be lower-cased: the lookup is exact, and an unknown name gives 0.
unsigned kindOf(std::string_view lowerName)
{
    const auto& table = kinds();
    const auto it = table.find(lowerName);
    return it == table.end() ? 0u : it->second;
}

bool isSpace(char c)
{
    // The vertical tab is left out on purpose of the HTML rules, which do not count it as white
    // space; isspace() would accept it.
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

bool isLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Changes ASCII letters only, so the bytes of a multi-byte UTF-8 character pass through unharmed
// and no locale plays a part.
char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c + 32) : c;
}

// How far up the stack an end tag, or a start tag that ends an element, is
// matched. Past it the model leaves the element open: it then counts more
// than the parser, never fewer, and the scans stay bounded.
constexpr int kWindow = 64;

// A formatting element the parser keeps in its list after another element's
// end closed it, to open it again at the next text. It keeps at most three
// alike (same name and attributes).
constexpr int kMaxAlike = 3;

class Bounder {
public:
    Bounder(const QByteArray& in, const std::atomic<bool>* cancel) : in_(in), cancel_(cancel) { }

    // Good for one call: the result is moved out at the end. The index i is how far the page is
    // read and copied is how far it is settled, and copied never passes i. Branches that move only
    // i leave their bytes, comments for instance, to be written in one piece at the next tag.
    BoundedMarkup run()
    {
        const char* s = in_.constData();
        const qsizetype n = in_.size();
        out_.bytes.reserve(n + n / 16);
        qsizetype i = 0;
        qsizetype copied = 0; // in_ before this is written or left out
        unsigned steps = 0;
        while (i < n) {
            // The flag is read once in 4096 rounds, a round being one '<' handled, which keeps the
            // atomic load out of the common path. Half-written output is cleared, so a caller
            // cannot take it for a whole page.
            if ((++steps & 0xFFF) == 0 && cancel_ && cancel_->load(std::memory_order_relaxed)) {
                out_.complete = false;
                out_.bytes.clear();
                return std::move(out_);
            }
            const char* lt = static_cast<const char*>(memchr(s + i, '<', size_t(n - i)));
            if (!lt)
                break;
            i = lt - s;
            // A '<' as the very last byte is plain text, and finish() copies it with the rest.
            if (i + 1 >= n)
                break;
            const char c = s[i + 1];
            if (c == '!') {
                i = skipMarkupDeclaration(i);
            } else if (c == '?') {
                i = skipTo(i + 2, '>');
            } else if (c == '/') {
                // Only a letter after "</" makes an end tag. Without one, "</>" is skipped whole,
                // and anything else is read like a comment up to the next '>'.
                if (i + 2 < n && isLetter(s[i + 2])) {
                    // The text before the tag is written first, as the tag's handler may append to
                    // the output itself. Setting copied to the '<' also means that a tag cut off
                    // by the end of the page is passed on unchanged by finish().
                    out_.bytes.append(s + copied, i - copied);
                    copied = i;
                    i = endTag(i);
                    if (i < 0)
                        return finish(copied);
                    // An end tag is written just as it stood, even when the model ignored it: the
                    // parser makes its own decision about it.
                    out_.bytes.append(s + copied, i - copied);
                    copied = i;
                } else if (i + 2 < n && s[i + 2] == '>') {
                    i += 3;
                } else {
                    i = skipTo(i + 2, '>');
                }
            } else if (isLetter(c)) {
                out_.bytes.append(s + copied, i - copied);
                copied = i;
                i = startTag(i);
                if (i < 0)
                    return finish(copied);
                // The handler has already written the tag and whatever it consumed after it, so
                // nothing before i may be copied again.
                copied = i;
            } else {
                ++i;
            }
        }
        return finish(copied);
    }

private:
    // One open element. The count of ghosts at the time it was pushed is what a marker element
    // goes back to when it closes.
    struct Entry {
        std::string name;
        unsigned kind;
        bool foreign;
        quint32 ghostsAtPush;
    };
    // Offsets into the input for one attribute, from its first character to just after its value,
    // quotes included.
    struct Attribute {
        qsizetype from;
        qsizetype to;
    };

    BoundedMarkup finish(qsizetype copied)
    {
        out_.bytes.append(in_.constData() + copied, in_.size() - copied);
        return std::move(out_);
    }

    qsizetype skipTo(qsizetype from, char c) const
    {
        const qsizetype at = in_.indexOf(c, from);
        return at < 0 ? in_.size() : at + 1;
    }

    // <!-- ... -->, <![CDATA[ ... ]]> in foreign content, <!DOCTYPE ...> and
    // other declarations (read as comments to the next '>').
    qsizetype skipMarkupDeclaration(qsizetype i) const
    {
        const char* s = in_.constData();
        const qsizetype n = in_.size();
        if (i + 3 < n && s[i + 2] == '-' && s[i + 3] == '-') {
            // The comment's own opening dashes may end it ("<!-->", "<!--->").
            for (qsizetype j = i + 2; j + 1 < n;) {
                // Looks for a run of dashes, takes all of it, and then checks for '>' or "!>". In
                // "<!-->" the run is the opening pair itself, so the comment ends at the fifth
                // character. A run followed by anything else is stepped over whole, which keeps
                // the search linear.
                const qsizetype dashes = in_.indexOf("--", j);
                if (dashes < 0)
                    return n;
                qsizetype k = dashes + 2;
                while (k < n && s[k] == '-')
                    ++k;
                if (k < n && s[k] == '>')
                    return k + 1;
                if (k + 1 < n && s[k] == '!' && s[k + 1] == '>')
                    return k + 2;
                j = k;
            }
            return n;
        }
        // CDATA exists only inside svg or math. In ordinary HTML the same bytes are a comment that
        // ends at the first '>', so the test on the stack has to come first.
        if (inForeign() && in_.mid(i + 2, 7) == "[CDATA[") {
            const qsizetype end = in_.indexOf("]]>", i + 9);
            return end < 0 ? n : end + 3;
        }
        return skipTo(i + 2, '>');
    }

    // Looking at the top is enough: foreign entries form one unbroken run there, because an HTML
    // element is pushed only after that run has been popped.
    bool inForeign() const { return !stack_.empty() && stack_.back().foreign; }

    // Reads the tag's name at `from` (lower-cased into name_); returns the
    // index just after it.
    qsizetype readName(qsizetype from)
    {
        const char* s = in_.constData();
        const qsizetype n = in_.size();
        qsizetype p = from;
        while (p < n && !isSpace(s[p]) && s[p] != '/' && s[p] != '>')
            ++p;
        name_.assign(s + from, size_t(p - from));
        for (char& ch : name_)
            ch = lower(ch);
        return p;
    }

    // Reads the attributes from `p` up to the tag's end, as the tokenizer
    // does. Returns the index after '>', or -1 when the page ends inside the
    // tag (the parser then drops it).
    qsizetype readAttributes(qsizetype p, bool& selfClosing)
    {
        const char* s = in_.constData();
        const qsizetype n = in_.size();
        attributes_.clear();
        selfClosing = false;
        while (true) {
            while (p < n && isSpace(s[p]))
                ++p;
            if (p >= n)
                return -1;
            if (s[p] == '>')
                return p + 1;
            // A slash closes the tag only when '>' comes right after it; elsewhere it just
            // separates attributes.
            if (s[p] == '/') {
                if (p + 1 < n && s[p + 1] == '>') {
                    selfClosing = true;
                    return p + 2;
                }
                ++p;
                continue;
            }
            const qsizetype from = p;
            ++p; // the first character may be '='
            while (p < n && !isSpace(s[p]) && s[p] != '/' && s[p] != '>' && s[p] != '=')
                ++p;
            // Looks past white space for '=' with a second index, so that p stays at the end of
            // the name when there is no value and the range takes in no trailing spaces.
            qsizetype q = p;
            while (q < n && isSpace(s[q]))
                ++q;
            if (q < n && s[q] == '=') {
                ++q;
                while (q < n && isSpace(s[q]))
                    ++q;
                if (q >= n)
                    return -1;
                if (s[q] == '"' || s[q] == '\'') {
                    // A quoted value may hold '>' and '/', so only the matching quote ends it.
                    // Without one the tag runs to the end of the page.
                    const qsizetype close = in_.indexOf(s[q], q + 1);
                    if (close < 0)
                        return -1;
                    p = close + 1;
                } else if (s[q] != '>') {
                    // A slash belongs to an unquoted value: in "x=1/>" the value is "1/" and the
                    // tag is not self-closing.
                    while (q < n && !isSpace(s[q]) && s[q] != '>')
                        ++q;
                    p = q;
                } else {
                    p = q;
                }
            }
            attributes_.push_back({from, p});
        }
    }

    // Writes the start tag at `at`, without the attributes past the limit.
    void writeStartTag(qsizetype at, qsizetype nameEnd, qsizetype end, bool selfClosing)
    {
        // The usual tag is copied byte for byte. Only one over the limit is put together again:
        // with 300 attributes the first 256 are written, one space before each, and 44 are added
        // to the dropped count.
        if (attributes_.size() <= size_t(kMaxAttributes)) {
            out_.bytes.append(in_.constData() + at, end - at);
            return;
        }
        out_.attributesDropped += qsizetype(attributes_.size()) - kMaxAttributes;
        out_.bytes.append(in_.constData() + at, nameEnd - at);
        for (int a = 0; a < kMaxAttributes; ++a) {
            out_.bytes.append(' ');
            out_.bytes.append(in_.constData() + attributes_[size_t(a)].from,
                              attributes_[size_t(a)].to - attributes_[size_t(a)].from);
        }
        out_.bytes.append(selfClosing ? "/>" : ">");
    }

    // Ghosts count as open because the parser opens them again at the next text, which makes its
    // real stack that much deeper.
    int depth() const { return int(stack_.size()) + int(ghosts_.size()); }

    // Takes the element's name from name_, which must therefore still hold that of the current
    // tag.
    void push(unsigned kind, bool foreign)
    {
        stack_.push_back({name_, kind, foreign, quint32(ghosts_.size())});
        if ((kind & kFormatting) && !foreign)
            ++formattingOpen_;
        out_.deepest = std::max(out_.deepest, depth());
    }

    // Closes the top entry; `implied`: by something other than its own end.
    void pop(bool implied)
    {
        // A copy, since the entry is still needed while the lists change. A formatting element
        // closed by its own end tag is finished with, while one closed by another element becomes
        // a ghost. With b and i open inside a p, the end of the p leaves an empty stack and two
        // ghosts, so the depth goes from 3 to 2, not to 0.
        const Entry top = stack_.back();
        if ((top.kind & kFormatting) && !top.foreign) {
            --formattingOpen_;
            if (implied)
                addGhost(top);
        }
        // Ghosts made inside a marker element end with it: a td pushed at two ghosts that gathers
        // three more goes back to two.
        if (top.kind & kMarker)
            dropGhosts(top.ghostsAtPush);
        stack_.pop_back();
    }

    void addGhost(const Entry& entry)
    {
        const std::uint64_t alike = std::hash<std::string_view>{}(entry.name) ^ tagHash_;
        auto& count = alike_[alike];
        // The cap bounds how much the list can grow from repeats of one key. The map's count and
        // the ghosts with that key must change together, here and in dropGhosts().
        if (count >= kMaxAlike)
            return;
        ++count;
        ghosts_.push_back(alike);
    }

    void dropGhosts(quint32 keep)
    {
        // The only place where ghosts leave the list. Newest go first, so those from before the
        // marker element keep their places, and a map entry is erased at zero so the map grows no
        // larger than the list.
        while (ghosts_.size() > keep) {
            auto it = alike_.find(ghosts_.back());
            if (it != alike_.end() && --it->second == 0)
                alike_.erase(it);
            ghosts_.pop_back();
        }
    }

    // The topmost entry within the window whose kind has any of `kinds`,
    // when every entry above it passes `through`; -1 otherwise.
    template <typename Through> int findOpen(unsigned kinds, std::string_view name, Through through) const
    {
        const int top = int(stack_.size()) - 1;
        for (int k = top; k >= 0 && k > top - kWindow; --k) {
            const Entry& e = stack_[size_t(k)];
            if (e.foreign)
                return -1;
            // The match is tried before `through`, so a boundary such as td can be found itself
            // even though the search may not pass it. With no kinds given, the name decides.
            if ((kinds && (e.kind & kinds)) || (!kinds && e.name == name))
                return k;
            if (!through(e))
                return -1;
        }
        return -1;
    }

    void popTo(int index)
    {
        // Everything above the target is closed by implication and may leave ghosts; the target
        // itself closes as if by its own end tag, and leaves none.
        while (int(stack_.size()) > index + 1)
            pop(true);
        pop(false);
    }

    // The elements a start tag of kind `kind` ends first, as far as the
    // parser ends them for certain.
    void closeBefore(unsigned kind)
    {
        const auto notBoundary = [](const Entry& e) { return !(e.kind & kBoundary); };
        const auto notTable = [](const Entry& e) { return !(e.kind & kTable); };
        // A p ends even when other elements are open in it: a div after a b inside a p closes
        // both, and the b becomes a ghost. A boundary in between, such as a button or a td, keeps
        // an outer p open.
        if (kind & kClosesP) {
            if (const int p = findOpen(0, "p", notBoundary); p >= 0)
                popTo(p);
        }
        if (kind & (kListItem | kDefinition)) {
            // dd and dt share one bit, so either ends the other.
            const unsigned same = kind & kListItem ? kListItem : kDefinition;
            // Keeps nested lists apart. From li, div a new li passes the div and ends the old li;
            // from li, ul it stops at the ul, which is special, and the outer li stays open.
            const auto through = [](const Entry& e) {
                return !(e.kind & kBoundary) && (!(e.kind & kSpecial) || (e.kind & kPlainBlock));
            };
            if (const int at = findOpen(same, {}, through); at >= 0)
                popTo(at);
        }
        // Only a heading right on top is ended. With a b open inside an h1, a following h2 nests
        // in it.
        if ((kind & kHeading) && !stack_.empty() && (stack_.back().kind & kHeading) && !stack_.back().foreign)
            pop(false);
        // The option has to go before the optgroup test below: for optgroup, option on the stack,
        // a new optgroup closes the option, which brings the old optgroup to the top, and then
        // closes that too.
        if ((kind & (kOption | kOptgroup)) && !stack_.empty() && (stack_.back().kind & kOption))
            pop(false);
        if ((kind & kOptgroup) && !stack_.empty() && (stack_.back().kind & kOptgroup))
            pop(false);
        if (kind & (kCell | kRow | kSection)) {
            // Each level also ends the levels inside it: a cell ends a cell, a row ends cells and
            // rows, a section ends all three.
            unsigned ends = kCell;
            if (kind & (kRow | kSection))
                ends |= kRow;
            if (kind & kSection)
                ends |= kSection;
            // With table, tbody, tr, td, b open, a new tr finds the td first; the loop below moves
            // on to the old tr and stops at the table. Closing down to that tr leaves table and
            // tbody. A nested table's rows cannot reach the outer table's, as both searches stop
            // at a table.
            if (const int at = findOpen(ends, {}, notTable); at >= 0) {
                // Down to the outermost of them within the window.
                int outer = at;
                for (int k = at - 1; k >= 0 && k > at - kWindow; --k) {
                    const Entry& e = stack_[size_t(k)];
                    if (e.foreign || (e.kind & kTable))
                        break;
                    if (e.kind & ends)
                        outer = k;
                }
                popTo(outer);
            }
        }
    }

    // The start tag at `at` (in_[at] == '<'), written; returns how far the
    // page is read and written, or -1 when it ends inside the tag.
    qsizetype startTag(qsizetype at)
    {
        const qsizetype nameEnd = readName(at + 1);
        bool selfClosing = false;
        const qsizetype end = readAttributes(nameEnd, selfClosing);
        if (end < 0)
            return -1;
        tagHash_ = std::hash<std::string_view>{}(std::string_view(in_.constData() + nameEnd, size_t(end - nameEnd)));
        const unsigned kind = kindOf(name_);
        if (kind & kDocument) {
            writeStartTag(at, nameEnd, end, selfClosing);
            return end;
        }
        if (inForeign()) {
            // An HTML element such as div or p cannot stay inside svg or math: it closes the whole
            // foreign run and is then handled below as ordinary HTML. Other names are kept as
            // foreign children, where raw text rules do not apply and a self-closing slash counts.
            if (kind & kBreakout) {
                while (inForeign())
                    pop(true);
            } else {
                writeStartTag(at, nameEnd, end, selfClosing);
                if (!selfClosing)
                    openOrCloseAtOnce(kind, true);
                return end;
            }
        }
        if (kind & kForeignRoot) {
            writeStartTag(at, nameEnd, end, selfClosing);
            if (!selfClosing)
                openOrCloseAtOnce(kind, true);
            return end;
        }
        // This must precede opening the new element, or the depth would still include what the tag
        // ends and the limit would be met too early.
        if (kind & kClosesP || kind & (kHeading | kOption | kOptgroup | kCell | kRow | kSection))
            closeBefore(kind);
        writeStartTag(at, nameEnd, end, selfClosing);
        // Nothing ends plaintext, so the rest of the page is copied as text and the returned size
        // stops the main loop.
        if (kind & kPlaintext) {
            out_.bytes.append(in_.constData() + end, in_.size() - end);
            return in_.size();
        }
        if (kind & kRawText)
            return rawText(end, kind & kNoscript);
        if (kind & kVoid)
            return end;
        // The self-closing slash is not looked at here, as HTML ignores it on ordinary elements: a
        // div written with one stays open.
        openOrCloseAtOnce(kind, false);
        return end;
    }

    void openOrCloseAtOnce(unsigned kind, bool foreign)
    {
        const bool formatting = (kind & kFormatting) && !foreign;
        // The limit is tested before the push: with 128 formatting elements open, the 129th b is
        // followed at once by its end tag and the model does not change. The page's own end tag
        // for it is still copied later, and endTag() matches it against whatever is open then.
        if (depth() >= kMaxOpenElements
            || (formatting && formattingOpen_ + int(ghosts_.size()) >= kMaxFormattingElements)) {
            out_.bytes.append("</");
            out_.bytes.append(name_.data(), qsizetype(name_.size()));
            out_.bytes.append('>');
            ++out_.tagsClosedAtOnce;
            return;
        }
        push(kind, foreign);
    }

    // The text of a raw text element from `from` to its end tag, which is
    // left for the main loop; a noscript's with & and < escaped.
    qsizetype rawText(qsizetype from, bool escape)
    {
        const char* s = in_.constData();
        const qsizetype n = in_.size();
        const std::string rawName = name_;
        qsizetype close = from;
        while (true) {
            close = in_.indexOf("</", close);
            if (close < 0) {
                // With no end tag, the rest of the page belongs to the element.
                close = n;
                break;
            }
            // The name must be followed by white space, '/', '>' or the end of the page, so
            // "</scripts>" does not end a script. The length test comes first and keeps the
            // comparison inside the buffer.
            const qsizetype after = close + 2 + qsizetype(rawName.size());
            bool same = after <= n;
            for (size_t k = 0; same && k < rawName.size(); ++k)
                same = lower(s[close + 2 + qsizetype(k)]) == rawName[k];
            if (same && (after == n || isSpace(s[after]) || s[after] == '/' || s[after] == '>'))
                break;
            close += 2;
        }
        if (!escape) {
            out_.bytes.append(s + from, close - from);
            return close;
        }
        ++out_.noscriptsAsText;
        // Escaping '<' stops tags from being read as markup, and escaping '&' keeps entities as
        // written: "&lt;" comes out as "&amp;lt;", which the parser turns back into "&lt;". A '>'
        // alone starts nothing, so it stays.
        for (qsizetype k = from; k < close; ++k) {
            if (s[k] == '&')
                out_.bytes.append("&amp;");
            else if (s[k] == '<')
                out_.bytes.append("&lt;");
            else
                out_.bytes.append(s[k]);
        }
        return close;
    }

    // The end tag at `at`; returns the index after it, or -1 at the end of
    // the page.
    qsizetype endTag(qsizetype at)
    {
        const qsizetype nameEnd = readName(at + 2);
        bool selfClosing = false;
        const qsizetype end = readAttributes(nameEnd, selfClosing);
        if (end < 0)
            return -1;
        const unsigned kind = kindOf(name_);
        // None of these was pushed as HTML, so there is nothing to pop.
        if (kind & (kDocument | kRawText | kVoid))
            return end;
        if (inForeign()) {
            const int top = int(stack_.size()) - 1;
            // The search stays within the foreign run, so an end tag inside an svg does not close
            // an HTML element around it.
            for (int k = top; k >= 0 && k > top - kWindow && stack_[size_t(k)].foreign; --k)
                if (stack_[size_t(k)].name == name_) {
                    popTo(k);
                    return end;
                }
            return end;
        }
        if (stack_.empty())
            return end;
        if (kind & kFormatting) {
            // The parser's adoption of misnested formatting may keep the
            // element open elsewhere; only the plain case is certain.
            if (stack_.back().name == name_)
                pop(false);
            return end;
        }
        // A special name may close through other special elements: the end of a div closes a
        // section left open in it. Any other name stops at the first special element, so with a
        // div open inside a span, the end of the span is ignored.
        const bool special = kind & kSpecial;
        const int index = findOpen(
            0, name_, [special](const Entry& e) { return !(e.kind & kBoundary) && (special || !(e.kind & kSpecial)); });
        if (index >= 0)
            popTo(index);
        return end;
    }

    // A reference, not a copy: the attribute offsets and the final copying rely on the page
    // staying alive and unchanged during the pass.
    const QByteArray& in_;
    const std::atomic<bool>* cancel_;
    BoundedMarkup out_;
    std::string name_;
    std::uint64_t tagHash_ = 0;
    std::vector<Attribute> attributes_;
    std::vector<Entry> stack_;
    // Kept by push() and pop() so that the formatting limit is checked without walking the stack.
    int formattingOpen_ = 0;
    std::vector<std::uint64_t> ghosts_;
    std::unordered_map<std::uint64_t, int> alike_;
};

} // namespace

BoundedMarkup BoundMarkup(const QByteArray& utf8, const std::atomic<bool>* cancel)
{
    return Bounder(utf8, cancel).run();
}

} // namespace kv
