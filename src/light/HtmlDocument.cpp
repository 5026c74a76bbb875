/*
 * Reads a page's bytes into a Gumbo tree and answers from it: title, body markup, fields, form
 * requests, refresh. Building an HtmlDocument bounds the markup, parses it inside a ParserArena,
 * parses again when the head holds a noscript, then flattens what is nested too deep; a page that
 * cannot be read becomes an empty document, with the reason in failure_. The tree points into
 * utf8_ and lives in arena_, so neither may change while output_ is in use. Written field values
 * are kept apart in values_, by node, and the tree keeps the page's own. The queries mostly search
 * through visit(), which counts the nodes it passes in visited_.
 */
#include "light/HtmlDocument.h"

#include "core/PageAccess.h"
#include "light/Charset.h"
#include "light/MarkupBounds.h"

#include <gumbo.h>

#include <QRandomGenerator>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace kv {
namespace {

using Node = HtmlDocument::Node;

// Changes only A to Z, so the bytes of longer UTF-8 characters stay whole and the length stays the
// same: an offset found in the lowered copy holds in the original, which textOwedToForm relies on.
QByteArray asciiLower(QByteArray text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = char(c + 32);
    return text;
}

// Gumbo gives a template a node type of its own but keeps its data in the same v.element member.
// Check this before reading v.element, since a text node holds other data in that place.
bool isElement(const Node* node)
{
    return node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE;
}

// The namespace counts as well as the tag: an SVG title or script has the same tag value as the
// HTML one and must not match here.
bool isHtml(const Node* node, GumboTag tag)
{
    return isElement(node) && node->v.element.tag == tag && node->v.element.tag_namespace == GUMBO_NAMESPACE_HTML;
}

// The node must be a document, an element or a template; text and comment nodes have no child
// list, so callers sort them out first.
const GumboVector& childrenOf(const Node* node)
{
    return node->type == GUMBO_NODE_DOCUMENT ? node->v.document.children : node->v.element.children;
}

// Null means the attribute is absent. One written without a value, such as a bare "disabled",
// gives an empty string, so the pointer alone serves as the test for presence.
const char* attribute(const Node* node, const char* name)
{
    if (!isElement(node))
        return nullptr;
    const GumboAttribute* attr = gumbo_get_attribute(&node->v.element.attributes, name);
    return attr ? attr->value : nullptr;
}

// An absent attribute and an empty one both read as empty text here. Where the difference matters,
// as for a checkbox's value, ask attribute() first.
QString attributeText(const Node* node, const char* name)
{
    const char* value = attribute(node, name);
    return value ? QString::fromUtf8(value) : QString();
}

// A no-break space is not among these, so it survives in titles and option labels.
bool isAsciiSpace(QChar c)
{
    const char16_t u = c.unicode();
    return u == u' ' || u == u'\t' || u == u'\n' || u == u'\f' || u == u'\r';
}

// A run of white space is only remembered, and written as one space when another character
// follows. Leading and trailing runs thus vanish: "  a \n b " becomes "a b".
QString stripAndCollapse(const QString& text)
{
    QString out;
    bool space = false;
    for (QChar c : text) {
        if (isAsciiSpace(c)) {
            space = !out.isEmpty();
            continue;
        }
        if (space)
            out += u' ';
        space = false;
        out += c;
    }
    return out;
}

// Every node below `node` in tree order; a template's contents belong to a
// fragment of their own, out of the document's reach, and are skipped.
void walk(const Node* node, const std::function<bool(Node*)>& visit)
{
    // A page may nest elements as deep as it likes: no recursion.
    struct Frame {
        const Node* node;
        // Index of the child to visit next.
        unsigned next;
    };
    std::vector<Frame> stack{{node, 0}};
    while (!stack.empty()) {
        const GumboVector& children = childrenOf(stack.back().node);
        if (stack.back().next >= children.length) {
            stack.pop_back();
            continue;
        }
        // The index moves on before the child is pushed, since a push may move the frames in
        // memory. `children` stays good, as it refers to the tree and not to the stack.
        auto* child = static_cast<Node*>(children.data[stack.back().next++]);
        // A false from the visitor ends the whole walk, not just this branch. The starting node
        // itself is not visited.
        if (!visit(child))
            return;
        if (child->type == GUMBO_NODE_ELEMENT)
            stack.push_back({child, 0});
    }
}

// The name the engine's serializer writes: HTML names in lower case, foreign
// names as the parser adjusted them (SVG's camel case).
QString elementName(const Node* node)
{
    const GumboElement& e = node->v.element;
    QByteArray name;
    if (e.tag != GUMBO_TAG_UNKNOWN) {
        name = gumbo_normalized_tagname(e.tag);
    } else {
        // For a tag Gumbo does not know there is no stored name, so it is cut out of the source:
        // the call narrows the piece from the whole tag, "<My-Tag a=1>", to "My-Tag", which is
        // then put in lower case.
        GumboStringPiece piece = e.original_tag;
        gumbo_tag_from_original_text(&piece);
        name = asciiLower(QByteArray(piece.data, qsizetype(piece.length)));
    }
    if (e.tag_namespace == GUMBO_NAMESPACE_SVG) {
        // The piece borrows the bytes of `name`, which must not change before the lookup. The
        // lookup gives null for a name without a special spelling, and the name then stays as it
        // is.
        const GumboStringPiece piece{name.constData(), size_t(name.size())};
        if (const char* adjusted = gumbo_normalize_svg_tagname(&piece))
            name = adjusted;
    }
    return QString::fromUtf8(name);
}

QString attributeName(const GumboAttribute* attr)
{
    // The parser takes the prefix off a foreign attribute and keeps it as a namespace, so
    // "xlink:href" is stored as "href" and gets its prefix back here. A plain "xmlns" never had
    // one.
    const QString name = QString::fromUtf8(attr->name);
    switch (attr->attr_namespace) {
    case GUMBO_ATTR_NAMESPACE_XLINK: return QStringLiteral("xlink:") + name;
    case GUMBO_ATTR_NAMESPACE_XML: return QStringLiteral("xml:") + name;
    case GUMBO_ATTR_NAMESPACE_XMLNS: return name == QLatin1String("xmlns") ? name : QStringLiteral("xmlns:") + name;
    default: return name;
    }
}

// These get a start tag and nothing more: serializeChildren neither goes into them nor writes an
// end tag. A foreign element of the same name is not void and is closed as usual.
bool isVoid(const Node* node)
{
    if (node->v.element.tag_namespace != GUMBO_NAMESPACE_HTML)
        return false;
    switch (node->v.element.tag) {
    case GUMBO_TAG_AREA:
    case GUMBO_TAG_BASE:
    case GUMBO_TAG_BASEFONT:
    case GUMBO_TAG_BGSOUND:
    case GUMBO_TAG_BR:
    case GUMBO_TAG_COL:
    case GUMBO_TAG_EMBED:
    case GUMBO_TAG_FRAME:
    case GUMBO_TAG_HR:
    case GUMBO_TAG_IMG:
    case GUMBO_TAG_INPUT:
    case GUMBO_TAG_KEYGEN:
    case GUMBO_TAG_LINK:
    case GUMBO_TAG_META:
    case GUMBO_TAG_PARAM:
    case GUMBO_TAG_SOURCE:
    case GUMBO_TAG_TRACK:
    case GUMBO_TAG_WBR: return true;
    default: return false;
    }
}

// Text under these is written as it stands.
bool holdsRawText(const Node* node)
{
    // Only HTML elements count: the text of an SVG style or script is escaped like other text.
    if (!node || !isElement(node) || node->v.element.tag_namespace != GUMBO_NAMESPACE_HTML)
        return false;
    switch (node->v.element.tag) {
    case GUMBO_TAG_SCRIPT:
    case GUMBO_TAG_STYLE:
    case GUMBO_TAG_XMP:
    case GUMBO_TAG_IFRAME:
    case GUMBO_TAG_NOEMBED:
    case GUMBO_TAG_NOFRAMES:
    case GUMBO_TAG_PLAINTEXT:
    case GUMBO_TAG_NOSCRIPT: return true;
    default: return false;
    }
}

// In an attribute the quote is escaped and the angle brackets stay; in text it is the other way
// round. So a<"b" becomes a<&quot;b&quot; in an attribute and a&lt;"b" in text. The text is read
// one character at a time, so an entity just written is not escaped again.
void appendEscaped(QString& out, const QString& text, bool inAttribute)
{
    for (QChar c : text) {
        switch (c.unicode()) {
        case u'&': out += QLatin1String("&amp;"); break;
        case 0xA0: out += QLatin1String("&nbsp;"); break;
        case u'<': out += inAttribute ? QLatin1String("<") : QLatin1String("&lt;"); break;
        case u'>': out += inAttribute ? QLatin1String(">") : QLatin1String("&gt;"); break;
        case u'"': out += inAttribute ? QLatin1String("&quot;") : QLatin1String("\""); break;
        default: out += c;
        }
    }
}

// Null is allowed, as a node may have no next sibling.
bool isText(const Node* node)
{
    return node
        && (node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_WHITESPACE || node->type == GUMBO_NODE_CDATA);
}

// The parser ends a form at its end tag without first adding the text it was
// gathering, so the text just before "</form>" lands after the form, joined
// with the text that follows it; a browser keeps it inside the form. How many
// characters at the start of `next` were written before the form's end tag.
qsizetype textOwedToForm(const Node* form, const Node* next)
{
    // Example: for "<form>x</form>y" the parser leaves one text "xy" after the form, whose source
    // is "x</form>y". The end tag is found at 1, the piece before it is "x", the text starts with
    // it, and the answer is 1.
    if (!isHtml(form, GUMBO_TAG_FORM) || !isText(next))
        return 0;
    // The source piece still spans the end tag that the kept text has lost, which is how the two
    // parts can be told apart.
    const GumboStringPiece& source = next->v.text.original_text;
    const QByteArray written(source.data, qsizetype(source.length));
    const qsizetype end = asciiLower(written).indexOf("</form");
    const qsizetype tagEnd = end < 0 ? -1 : written.indexOf('>', end);
    // An end tag at 0 has no text before it, and one without its ">" is not a whole tag; in both
    // cases the form is owed nothing.
    if (end <= 0 || tagEnd < 0)
        return 0;
    // The text as the parser keeps it, for a piece of source without
    // character references: line breaks made line feeds.
    const auto asKept = [](QByteArray piece) -> std::optional<QString> {
        // A character reference or a null byte is not kept as it was written, so the length of
        // such a piece says nothing about the length of the text.
        if (piece.contains('&') || piece.contains('\0'))
            return std::nullopt;
        return QString::fromUtf8(piece.replace("\r\n", "\n").replace('\r', '\n'));
    };
    const QString text = QString::fromUtf8(next->v.text.text);
    if (const auto before = asKept(written.left(end)); before && text.startsWith(*before))
        return before->size();
    // References before the end tag: count back from the plain text after it.
    if (const auto after = asKept(written.mid(tagEnd + 1)); after && text.endsWith(*after))
        return text.size() - after->size();
    // With references on both sides the border cannot be found, and the text stays after the form.
    return 0;
}

void appendStartTag(const Node* node, const QString& name, QString& out)
{
    out += u'<';
    out += name;
    // The attributes go out in the order the parser holds them, each with quotes, so one without a
    // value is written as name="".
    const GumboVector& attrs = node->v.element.attributes;
    for (unsigned i = 0; i < attrs.length; ++i) {
        const auto* attr = static_cast<const GumboAttribute*>(attrs.data[i]);
        out += u' ';
        out += attributeName(attr);
        out += QLatin1String("=\"");
        appendEscaped(out, QString::fromUtf8(attr->value), true);
        out += u'"';
    }
    out += u'>';
}

// The children of `parent` as the engine's innerHTML writes them (a
// template's children are its contents). No recursion: a page may nest as
// deep as it likes.
void serializeChildren(const Node* parent, QString& out)
{
    struct Frame {
        const Node* node;
        unsigned next;
        QString name;
        QString tail;       // text written before the end tag
        qsizetype skip = 0; // characters of the next child's text written already
    };
    std::vector<Frame> stack;
    stack.push_back({parent, 0, {}, {}});
    while (!stack.empty()) {
        const GumboVector& children = childrenOf(stack.back().node);
        if (stack.back().next >= children.length) {
            // The bottom frame is `parent` itself, whose own tags are not part of its inner
            // markup. Any other frame is closed here once its children are done, with the text
            // owed to a form put in just before the end tag.
            if (stack.size() > 1) {
                appendEscaped(out, stack.back().tail, false);
                out += QLatin1String("</");
                out += stack.back().name;
                out += u'>';
            }
            stack.pop_back();
            continue;
        }
        // Taken before a push can move the frames; the node it points to stays where it is.
        const Node* holder = stack.back().node;
        const auto* node = static_cast<const Node*>(children.data[stack.back().next++]);
        switch (node->type) {
        // A template is gone into here, unlike in walk(), since its contents are part of the
        // written markup.
        case GUMBO_NODE_ELEMENT:
        case GUMBO_NODE_TEMPLATE: {
            QString name = elementName(node);
            appendStartTag(node, name, out);
            if (!isVoid(node)) {
                // The index has already moved past this node, so it now names the following
                // sibling, the one place where text owed to a form can stand.
                const unsigned after = stack.back().next;
                const auto* next = after < children.length ? static_cast<const Node*>(children.data[after]) : nullptr;
                const qsizetype owed = textOwedToForm(node, next);
                // The debt is noted on the parent's frame before the new frame is pushed. The form
                // writes these characters as its tail, and the sibling text then leaves out the
                // same number, so none is lost or written twice.
                stack.back().skip = owed;
                stack.push_back(
                    {node, 0, std::move(name), owed > 0 ? QString::fromUtf8(next->v.text.text).left(owed) : QString()});
            }
            break;
        }
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_WHITESPACE:
        case GUMBO_NODE_CDATA: {
            // The skip is used up by this one text and set back to 0, so later siblings are
            // written whole.
            const QString text = QString::fromUtf8(node->v.text.text).mid(std::exchange(stack.back().skip, 0));
            if (holdsRawText(holder))
                out += text;
            else
                appendEscaped(out, text, false);
            break;
        }
        case GUMBO_NODE_COMMENT:
            out += QLatin1String("<!--");
            out += QString::fromUtf8(node->v.text.text);
            out += QLatin1String("-->");
            break;
        case GUMBO_NODE_DOCUMENT: break;
        }
    }
}

// Text from every depth below the node, in tree order; comments and the contents of templates
// inside it add nothing.
QString textContent(const Node* node)
{
    QString out;
    walk(node, [&](Node* child) {
        if (child->type == GUMBO_NODE_TEXT || child->type == GUMBO_NODE_WHITESPACE || child->type == GUMBO_NODE_CDATA)
            out += QString::fromUtf8(child->v.text.text);
        return true;
    });
    return out;
}

// Only the node's own text children count, which is enough for a title, whose content the parser
// keeps as text and not as elements.
QString childText(const Node* node)
{
    QString out;
    const GumboVector& children = childrenOf(node);
    for (unsigned i = 0; i < children.length; ++i) {
        const auto* child = static_cast<const Node*>(children.data[i]);
        if (child->type == GUMBO_NODE_TEXT || child->type == GUMBO_NODE_WHITESPACE || child->type == GUMBO_NODE_CDATA)
            out += QString::fromUtf8(child->v.text.text);
    }
    return out;
}

// The input types whose value loses its line breaks.
bool stripsLineBreaks(const QByteArray& type)
{
    return type == "text" || type == "search" || type == "tel" || type == "password" || type == "url"
        || type == "email";
}

QByteArray inputType(const Node* node)
{
    // An absent or unknown type counts as "text", as does one spelled wrongly. The result is one
    // of the known names in lower case, so callers can compare it with ==: "SUBMIT" gives
    // "submit", "foo" gives "text".
    const QByteArray type = asciiLower(QByteArray(attribute(node, "type") ? attribute(node, "type") : "")).trimmed();
    static const QByteArray known[] = {"hidden",   "text",  "search", "tel",      "url",   "email",
                                       "password", "date",  "month",  "week",     "time",  "datetime-local",
                                       "number",   "range", "color",  "checkbox", "radio", "file",
                                       "submit",   "image", "reset",  "button"};
    for (const QByteArray& k : known)
        if (type == k)
            return type;
    return "text";
}

QString withoutLineBreaks(QString value)
{
    value.remove(u'\r');
    value.remove(u'\n');
    return value;
}

// The order matters: all breaks are first made single line feeds and only then pairs. Without
// that, the line feed of an existing pair would be expanded again. "a\r\nb\rc" becomes
// "a\r\nb\r\nc".
QString crlf(QString text)
{
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(u'\r', u'\n');
    text.replace(QLatin1String("\n"), QLatin1String("\r\n"));
    return text;
}

bool isDisabled(const Node* control)
{
    if (attribute(control, "disabled"))
        return true;
    // A disabled fieldset disables what it holds, but for its first legend.
    const Node* child = control;
    // `child` follows one step behind `up`, so at a fieldset it is the direct child through which
    // the control is reached. That is what has to be compared with the legend, however deep the
    // control lies inside it.
    for (const Node* up = control->parent; up && isElement(up); child = up, up = up->parent) {
        if (!isHtml(up, GUMBO_TAG_FIELDSET) || !attribute(up, "disabled"))
            continue;
        const Node* firstLegend = nullptr;
        const GumboVector& children = up->v.element.children;
        for (unsigned i = 0; i < children.length && !firstLegend; ++i)
            if (isHtml(static_cast<const Node*>(children.data[i]), GUMBO_TAG_LEGEND))
                firstLegend = static_cast<const Node*>(children.data[i]);
        // Without a legend this is a comparison with null and always disables. A control spared by
        // its legend goes on upwards, since a fieldset further out may still disable it.
        if (child != firstLegend)
            return true;
    }
    return false;
}

// The name stands between quotes in a part's header: a quote would end it early and a line break
// would end the header line. As names pass through crlf() first, a break in one goes out as
// "%0D%0A".
QByteArray multipartName(const QByteArray& name)
{
    QByteArray out = name;
    out.replace("\"", "%22").replace("\r", "%0D").replace("\n", "%0A");
    return out;
}

// The parser reads a <noscript> in the head as a browser with scripts off
// does, its contents as markup (which may then end the head and land in the
// body); the full engine runs scripts and reads them as raw text that
// nothing sees. Returns the source with those contents taken out, or an
// empty array when there are none.
QByteArray withoutHeadNoscripts(const QByteArray& source, const GumboOutput* output)
{
    // Where the noscripts start, as offsets into `source`; the tree must therefore have been
    // parsed from exactly these bytes.
    QList<unsigned> starts;
    walk(output->document, [&](Node* node) {
        // An element the parser made up itself has no tag in the source, and so no place to cut
        // at.
        if (isHtml(node, GUMBO_TAG_NOSCRIPT) && node->parent && isHtml(node->parent, GUMBO_TAG_HEAD)
            && node->v.element.original_tag.length > 0)
            starts.append(node->v.element.start_pos.offset);
        return true;
    });
    if (starts.isEmpty())
        return {};
    // The copying below only moves forward, so the places must come in source order.
    std::sort(starts.begin(), starts.end());
    QByteArray out;
    out.reserve(source.size());
    qsizetype copied = 0;
    for (const unsigned start : starts) {
        // This one lies inside a stretch already cut out with an earlier noscript.
        if (qsizetype(start) < copied)
            continue;
        const qsizetype tagEnd = source.indexOf('>', qsizetype(start));
        if (tagEnd < 0)
            break;
        qsizetype close = tagEnd + 1;
        while (close < source.size()) {
            // Looks for the next "</noscript" in any case, passing over other end tags. When there
            // is none the contents run to the end of the source.
            close = source.indexOf("</", close);
            if (close < 0) {
                close = source.size();
                break;
            }
            if (asciiLower(source.mid(close + 2, 8)) == "noscript")
                break;
            close += 2;
        }
        // Both tags stay and only what is between them goes: "<noscript><p>x</p></noscript>"
        // becomes "<noscript></noscript>". `copied` is left at the end tag, so the next copy
        // starts with it.
        out.append(source.constData() + copied, tagEnd + 1 - copied);
        copied = close;
    }
    out.append(source.constData() + copied, source.size() - copied);
    return out;
}

} // namespace

// Every allocation of the parser for one document: counted against the
// page's limit, and freed at once with the document (the parser frees its
// tree by recursion, as deep as the page nests). The parser cannot be told to
// stop; an allocation over the limit, or after a cancel, leaves it by a jump
// back to where it was called, and its memory is freed from this list.
struct ParserArena {
    // Stands directly before the memory handed to the parser. Its alignment of 16 makes its size a
    // multiple of 16, so what follows the header is aligned as well.
    struct alignas(16) Block {
        Block* prev;
        Block* next;
        std::size_t size;
    };
    // The list is a ring through this empty block, so adding and removing need no case for an
    // empty list. It points at itself, which is why the arena must not be copied.
    Block head{&head, &head, 0};
    // The cost() of all blocks now in the list, headers included; this is what is held against the
    // budget.
    std::size_t live = 0;
    // The highest `live` has been. freeAll() leaves it alone, so it covers both parses of a page
    // whose head had noscripts.
    std::size_t peak = 0;
    std::size_t budget = SIZE_MAX;
    const std::atomic<bool>* cancel = nullptr;
    // Set only while the parser runs in parseWithin(). While it is null, an allocation is neither
    // checked against the limits nor able to jump.
    std::jmp_buf* escape = nullptr;
    // Why the parser was left: this one, or `cancelled`. parse() chooses its message by the
    // latter.
    bool overBudget = false;
    bool cancelled = false;

    ParserArena() = default;
    ParserArena(const ParserArena&) = delete;
    ParserArena& operator=(const ParserArena&) = delete;
    ~ParserArena() { freeAll(); }

    // Frees whatever the parser took, its output object included, so any GumboOutput from this
    // arena is dead afterwards. It goes along the list and not down the tree, so deep nesting
    // costs no stack.
    void freeAll()
    {
        for (Block* b = head.next; b != &head;) {
            Block* next = b->next;
            std::free(b);
            b = next;
        }
        head.next = head.prev = &head;
        live = 0;
    }

    // What an allocation takes from the machine: its block's header and the
    // C library's own, rounded to its 16 bytes.
    static std::size_t cost(std::size_t size) { return (sizeof(Block) + size + 8 + 15) / 16 * 16; }

    static void* allocate(void* userdata, size_t size)
    {
        // A longjmp runs no destructors, so no object that needs one may be alive in this function
        // when it jumps.
        auto* arena = static_cast<ParserArena*>(userdata);
        if (arena->escape) {
            // An allocation is the parser's way back into this code, so a cancel takes effect at
            // the next one.
            if (arena->cancel && arena->cancel->load(std::memory_order_relaxed)) {
                arena->cancelled = true;
                std::longjmp(*arena->escape, 1);
            }
            // Checked before memory is taken, so `live` stays within the budget while the parser
            // runs. With a 32-byte header, 1 byte costs (32 + 1 + 8 + 15) / 16 * 16 = 48.
            if (arena->live + cost(size) > arena->budget) {
                arena->overBudget = true;
                std::longjmp(*arena->escape, 1);
            }
        }
        auto* block = static_cast<Block*>(std::malloc(sizeof(Block) + size));
        // When the machine has no memory left, the parser is left as if over its limit. Outside a
        // parse there is nowhere to jump to, and the program ends.
        if (!block) {
            if (arena->escape) {
                arena->overBudget = true;
                std::longjmp(*arena->escape, 1);
            }
            std::abort();
        }
        block->size = size;
        block->prev = arena->head.prev;
        block->next = &arena->head;
        arena->head.prev->next = block;
        arena->head.prev = block;
        arena->live += cost(size);
        arena->peak = std::max(arena->peak, arena->live);
        // The caller gets the memory after the header; release() steps one block back to find the
        // header again.
        return block + 1;
    }

    // Takes only pointers that allocate() gave out for the same arena, or null, which does
    // nothing.
    static void release(void* userdata, void* pointer)
    {
        if (!pointer)
            return;
        auto* arena = static_cast<ParserArena*>(userdata);
        Block* block = static_cast<Block*>(pointer) - 1;
        block->prev->next = block->next;
        block->next->prev = block->prev;
        arena->live -= cost(block->size);
        std::free(block);
    }
};

namespace {

GumboOptions optionsFor(ParserArena* arena)
{
    GumboOptions options = kGumboDefaultOptions;
    options.allocator = &ParserArena::allocate;
    options.deallocator = &ParserArena::release;
    options.userdata = arena;
    // No list of parse errors: the parser copies its stack of open elements
    // into each one, which costs the square of the depth.
    options.max_errors = 0;
    options.stop_on_first_error = false;
    return options;
}

// The parser run within the arena's limits; null when it left early.
GumboOutput* parseWithin(ParserArena& arena, const char* data, std::size_t size)
{
    const GumboOptions options = optionsFor(&arena);
    std::jmp_buf escape;
    // The jump target lives in this call's frame, so the arena must forget it before the function
    // returns, on both ways out.
    arena.escape = &escape;
    // setjmp gives 0 when first called and 1 when allocate() jumps back. The parser then stopped
    // halfway, so its partly built tree is thrown away through the arena's list.
    if (setjmp(escape) != 0) {
        arena.escape = nullptr;
        arena.freeAll();
        return nullptr;
    }
    // The result belongs to the arena and is not to be given to gumbo_destroy_output: it goes with
    // freeAll() or with the arena.
    GumboOutput* output = gumbo_parse_with_options(&options, data, size);
    arena.escape = nullptr;
    return output;
}

} // namespace

HtmlDocument::HtmlDocument(const QString& text, const QUrl& url, const QByteArray& charset, const ReadLimits& limits)
    : HtmlDocument(text.toUtf8(), url, charset, limits)
{
}

HtmlDocument::HtmlDocument(QByteArray&& utf8, const QUrl& url, const QByteArray& charset, const ReadLimits& limits)
    : url_(url), charset_(charset)
{
    {
        // The markup is bounded before the parser sees it, and the bounded bytes become utf8_: the
        // offsets in the tree count in these, not in the page as it was sent.
        BoundedMarkup bounded = BoundMarkup(utf8, limits.cancel);
        // Lets go of the caller's bytes before the parser starts, so the page as sent is not held
        // through the parse as well.
        utf8 = QByteArray();
        utf8_ = std::move(bounded.bytes);
        figures_.attributesDropped = bounded.attributesDropped;
        figures_.tagsClosedAtOnce = bounded.tagsClosedAtOnce;
        figures_.noscriptsAsText = bounded.noscriptsAsText;
        // With a failure already set, parse() leaves these bytes unread and goes straight to the
        // empty document.
        if (!bounded.complete)
            failure_ = QStringLiteral("reading it was given up");
    }
    parse(limits);
}

void HtmlDocument::parse(const ReadLimits& limits)
{
    arena_ = std::make_unique<ParserArena>();
    // Counted from the bounded bytes, and kept for the second parse even if that one has less to
    // read.
    const std::size_t budget = limits.ParserBytesFor(utf8_.size());
    arena_->budget = budget;
    arena_->cancel = limits.cancel;
    if (failure_.isEmpty()) {
        output_ = parseWithin(*arena_, utf8_.constData(), size_t(utf8_.size()));
        if (output_) {
            // The first tree is needed only to find the noscripts. What they held may have changed
            // the structure around them, ending the head for one, so the page is parsed anew
            // without it.
            QByteArray trimmed = withoutHeadNoscripts(utf8_, output_);
            if (!trimmed.isEmpty()) {
                // The old tree goes first: it points into the bytes replaced on the next line, and
                // its memory would count against the second parse.
                arena_->freeAll();
                utf8_ = std::move(trimmed);
                output_ = parseWithin(*arena_, utf8_.constData(), size_t(utf8_.size()));
            }
        }
        if (!output_)
            failure_ = arena_->cancelled ? QStringLiteral("reading it was given up")
                                         : QStringLiteral("its markup needs more than %1 MiB to read")
                                               .arg(double(budget) / (1024 * 1024), 0, 'f', 1);
    }
    // Taken before the empty document below is parsed, so the figure is the page's own, failed or
    // not.
    figures_.parserPeakBytes = arena_->peak;
    if (!output_) {
        // An unread page reads as an empty document.
        utf8_.clear();
        // The limits are lifted, since a cancel that is still set would cut this parse short too.
        // The tree it gives lets the queries run after a failure without checks of their own.
        arena_->freeAll();
        arena_->cancel = nullptr;
        arena_->budget = SIZE_MAX;
        output_ = parseWithin(*arena_, "", 0);
        return;
    }
    attachAtDepthLimit();
}

// The full engine's parser attaches an element (or comment) that would be
// nested deeper than kMaxTreeDepth + 1 to the parent of the element it
// would have gone into, which is then the ancestor at kMaxTreeDepth: every
// deeper one lands there as its child, in the order the page opened them;
// text stays in the element it was written in.
void HtmlDocument::attachAtDepthLimit()
{
    // What moves when it is too deep; text is not among it.
    const auto movable = [](const Node* node) {
        return node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE
            || node->type == GUMBO_NODE_COMMENT;
    };
    // The elements at the limit with elements below their children.
    std::vector<Node*> atLimit;
    struct Frame {
        Node* node;
        int depth;
    };
    // The document has depth 0, so the html element has 1.
    std::vector<Frame> stack{{output_->document, 0}};
    while (!stack.empty()) {
        const Frame frame = stack.back();
        stack.pop_back();
        figures_.parsedDepth = std::max(figures_.parsedDepth, frame.depth);
        // An element one step past the limit with elements or comments of its own has content that
        // is too deep. Its parent, right at the limit, is the one that will take them in.
        if (frame.depth == kMaxTreeDepth + 1 && isElement(frame.node)) {
            const GumboVector& children = frame.node->v.element.children;
            for (unsigned c = 0; c < children.length; ++c)
                if (movable(static_cast<Node*>(children.data[c]))) {
                    atLimit.push_back(frame.node->parent);
                    break;
                }
        }
        if (frame.node->type != GUMBO_NODE_DOCUMENT && !isElement(frame.node))
            continue;
        const GumboVector& children = childrenOf(frame.node);
        // Pushed last to first, so that they are popped in page order.
        for (unsigned c = children.length; c-- > 0;)
            stack.push_back({static_cast<Node*>(children.data[c]), frame.depth + 1});
    }
    // Moved nodes end up one step below the limit, so the finished tree counts as no deeper than
    // that.
    figures_.treeDepth = std::min(figures_.parsedDepth, kMaxTreeDepth + 1);
    if (atLimit.empty())
        return;
    // A parent is noted once for each of its children with deep content. Those children are met in
    // page order, with no other parent's in between, so equal entries stand side by side and
    // dropping neighbours is enough.
    atLimit.erase(std::unique(atLimit.begin(), atLimit.end()), atLimit.end());
    // Keeps a node's text and hands back its elements and comments, in order.
    const auto takeMovable = [&](Node* node, std::vector<Node*>& taken) {
        // Works in place: the text that stays closes up to the front and gets its new index, and
        // the list is then cut to that length.
        GumboVector& children = node->v.element.children;
        unsigned kept = 0;
        for (unsigned c = 0; c < children.length; ++c) {
            auto* child = static_cast<Node*>(children.data[c]);
            if (movable(child)) {
                taken.push_back(child);
            } else {
                child->index_within_parent = kept;
                children.data[kept++] = child;
            }
        }
        children.length = kept;
    };
    for (Node* holder : atLimit) {
        GumboVector& children = holder->v.element.children;
        std::vector<Node*> flat;
        for (unsigned c = 0; c < children.length; ++c) {
            auto* child = static_cast<Node*>(children.data[c]);
            // Example: a holder has the child A, A holds text and B, and B holds C. The holder
            // ends with A, B, C side by side, and the text is still in A.
            flat.push_back(child);
            if (!isElement(child))
                continue;
            // Tree order below the child: each element, then what it holds.
            std::vector<Node*> pending;
            std::vector<Node*> taken;
            takeMovable(child, taken);
            // The stack is read from its back, so the nodes go in reversed and the first one comes
            // out first.
            pending.assign(taken.rbegin(), taken.rend());
            while (!pending.empty()) {
                Node* node = pending.back();
                pending.pop_back();
                flat.push_back(node);
                ++figures_.elementsMoved;
                if (!isElement(node))
                    continue;
                taken.clear();
                takeMovable(node, taken);
                // A node's own children go on top of its waiting siblings, so they come right
                // after it, in the order the page opened them.
                pending.insert(pending.end(), taken.rbegin(), taken.rend());
            }
        }
        // The longer list must come from the arena to be freed with the tree. No parse is running,
        // so the budget does not apply; the old list stays in the arena until that is freed.
        void** data = static_cast<void**>(ParserArena::allocate(arena_.get(), flat.size() * sizeof(void*)));
        for (size_t c = 0; c < flat.size(); ++c) {
            data[c] = flat[c];
            // The parent links must follow the move, as isDisabled() and controlsOf() climb by
            // them.
            flat[c]->parent = holder;
            flat[c]->index_within_parent = unsigned(c);
        }
        children.data = data;
        children.length = unsigned(flat.size());
        children.capacity = unsigned(flat.size());
    }
}

// ParserArena is complete here, as deleting arena_ requires. Its destructor frees the tree along
// with it.
HtmlDocument::~HtmlDocument() = default;

void HtmlDocument::visit(const Node* root, const std::function<bool(Node*)>& fn) const
{
    walk(root, [&](Node* node) {
        ++visited_;
        return fn(node);
    });
}

QString HtmlDocument::Title() const
{
    QString title;
    bool found = false;
    visit(output_->document, [&](Node* node) {
        // The first title ends the search even when it is empty, hence the flag beside the text.
        if (isHtml(node, GUMBO_TAG_TITLE)) {
            title = childText(node);
            found = true;
        }
        return !found;
    });
    return stripAndCollapse(title);
}

std::optional<QString> HtmlDocument::BodyHtml() const
{
    const Node* root = output_->root;
    if (!root || !isHtml(root, GUMBO_TAG_HTML))
        return std::nullopt;
    const GumboVector& children = root->v.element.children;
    for (unsigned i = 0; i < children.length; ++i) {
        const auto* child = static_cast<const Node*>(children.data[i]);
        // A frameset stands in the place of the body. Its own tag is not written, only what it
        // holds.
        if (isHtml(child, GUMBO_TAG_BODY) || isHtml(child, GUMBO_TAG_FRAMESET)) {
            QString out;
            serializeChildren(child, out);
            return out;
        }
    }
    return std::nullopt;
}

HtmlDocument::Node* HtmlDocument::ElementById(const QString& id) const
{
    // An empty id finds nothing, even if some element carries an empty id attribute.
    if (id.isEmpty())
        return nullptr;
    const QByteArray wanted = id.toUtf8();
    Node* found = nullptr;
    visit(output_->document, [&](Node* node) {
        const char* value = attribute(node, "id");
        if (value && wanted == value)
            found = node;
        return !found;
    });
    return found;
}

bool HtmlDocument::IsForm(const Node* node) const
{
    return node && isHtml(node, GUMBO_TAG_FORM);
}

bool HtmlDocument::SetFieldValue(const QString& name, const QString& value)
{
    if (name.isEmpty())
        return false;
    const QByteArray wanted = name.toUtf8();
    Node* found = nullptr;
    visit(output_->document, [&](Node* node) {
        const char* id = attribute(node, "id");
        const char* nameAttr = attribute(node, "name");
        // The first element in tree order with this id or name decides, whatever its kind. When it
        // is not an input, nothing is written and the answer is false.
        if ((id && wanted == id) || (nameAttr && wanted == nameAttr))
            found = node;
        return !found;
    });
    if (!found || !isHtml(found, GUMBO_TAG_INPUT))
        return false;
    // Stored beside the tree, so BodyHtml() still shows the page's own value while valueOf()
    // prefers this one. Line breaks are taken out here because valueOf() returns a stored value as
    // it is.
    values_.insert(found, stripsLineBreaks(inputType(found)) ? withoutLineBreaks(value) : value);
    return true;
}

QString HtmlDocument::valueOf(const Node* control) const
{
    // A textarea's value is its content, not an attribute, and SetFieldValue() never stores one
    // for it.
    if (isHtml(control, GUMBO_TAG_TEXTAREA))
        return textContent(control);
    const auto written = values_.constFind(control);
    if (written != values_.constEnd())
        return *written;
    const QByteArray type = inputType(control);
    // A checkbox or radio button without a value attribute sends "on"; one with an empty value
    // sends the empty value.
    if (type == "checkbox" || type == "radio")
        return attribute(control, "value") ? attributeText(control, "value") : QStringLiteral("on");
    const QString value = attributeText(control, "value");
    return stripsLineBreaks(type) ? withoutLineBreaks(value) : value;
}

namespace {

// Where `lower` (lower case ASCII) first stands in `text` from `from`, in
// any case; no lower-cased copy of the page.
qsizetype indexOfAsciiCaseless(QByteArrayView text, QByteArrayView lower, qsizetype from)
{
    // Negative when the text is shorter than what is sought: the loop then does not run, and the
    // answer is -1.
    const qsizetype last = text.size() - lower.size();
    for (qsizetype i = std::max<qsizetype>(from, 0); i <= last; ++i) {
        qsizetype k = 0;
        while (k < lower.size()) {
            const char c = text[i + k];
            if ((c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c) != lower[k])
                break;
            ++k;
        }
        if (k == lower.size())
            return i;
    }
    return -1;
}

} // namespace

QList<HtmlDocument::Node*> HtmlDocument::controlsOf(Node* form) const
{
    const QString formId = attributeText(form, "id");
    // A form the parser closed at once (one between a table's rows) still
    // owns the controls that follow it, up to its end tag or the next form.
    const qsizetype formStart = qsizetype(form->v.element.start_pos.offset);
    // The end of the stretch of source in which the form owns loose controls; -1 means there is
    // none.
    qsizetype ownsUpTo = -1;
    if (form->v.element.original_tag.length > 0) {
        const qsizetype close = indexOfAsciiCaseless(utf8_, "</form", formStart);
        // Starts one byte further on, so that the form does not find its own tag.
        const qsizetype next = indexOfAsciiCaseless(utf8_, "<form", formStart + 1);
        // Whichever comes first. A form at 100 with "</form" at 400 and another "<form" at 300
        // owns loose controls up to 300; with neither after it, to the end of the page.
        ownsUpTo = std::min(close < 0 ? utf8_.size() : close, next < 0 ? utf8_.size() : next);
    }
    // Whether a form= attribute can name this form: the first element with
    // its id must be this form. Asked once, not for every control.
    const bool namedById = !formId.isEmpty() && ElementById(formId) == form;
    QList<Node*> controls;
    visit(output_->document, [&](Node* node) {
        if (!isElement(node) || node->v.element.tag_namespace != GUMBO_NAMESPACE_HTML)
            return true;
        const GumboTag tag = node->v.element.tag;
        if (tag != GUMBO_TAG_INPUT && tag != GUMBO_TAG_SELECT && tag != GUMBO_TAG_TEXTAREA)
            return true;
        // A form= attribute names the owner, whatever holds the control.
        if (const char* owner = attribute(node, "form")) {
            // A control whose form= names another form, or none, is not this form's, even when it
            // stands inside it.
            if (namedById && formId == QString::fromUtf8(owner))
                controls.append(node);
            return true;
        }
        const Node* up = node->parent;
        while (up && !isHtml(up, GUMBO_TAG_FORM))
            up = up->parent;
        // Inside a form, the nearest one around the control owns it; position in the source counts
        // only for controls in no form at all.
        if (up) {
            if (up == form)
                controls.append(node);
            return true;
        }
        const qsizetype at = qsizetype(node->v.element.start_pos.offset);
        if (node->v.element.original_tag.length > 0 && at > formStart && at < ownsUpTo)
            controls.append(node);
        return true;
    });
    return controls;
}

QUrl HtmlDocument::baseUrl() const
{
    QUrl base = url_;
    visit(output_->document, [&](Node* node) {
        // The first base with an href settles it. If its address is not valid, the page's own
        // address stays the base and later ones are not tried.
        if (isHtml(node, GUMBO_TAG_BASE) && attribute(node, "href")) {
            const QUrl href = url_.resolved(UrlFromMarkup(attributeText(node, "href")));
            if (href.isValid())
                base = href;
            return false;
        }
        return true;
    });
    return base;
}

std::optional<FormRequest> HtmlDocument::Submission(Node* form) const
{
    if (!IsForm(form))
        return std::nullopt;
    const QByteArray method =
        asciiLower(QByteArray(attribute(form, "method") ? attribute(form, "method") : "")).trimmed();
    // A dialog form sends nothing, so there is no request to build.
    if (method == "dialog")
        return std::nullopt;

    // The fields go out in the page's own charset unless accept-charset lists one this program can
    // handle; the first such label wins and unknown ones are passed over.
    QByteArray charset = charset_;
    if (const char* accept = attribute(form, "accept-charset")) {
        for (const QByteArray& label : QByteArray(accept).simplified().split(' ')) {
            const QByteArray canonical = CanonicalCharset(label);
            if (!canonical.isEmpty()) {
                charset = canonical;
                break;
            }
        }
    }

    // Names and values are gathered as text, in the tree order of the controls, and encoded only
    // once the way of sending is known.
    QList<std::pair<QString, QString>> entries;
    for (Node* control : controlsOf(form)) {
        if (isDisabled(control))
            continue;
        const QString name = attributeText(control, "name");
        if (name.isEmpty())
            continue;
        if (isHtml(control, GUMBO_TAG_INPUT)) {
            const QByteArray type = inputType(control);
            // The request is built without any button having been pressed, so no button adds its
            // name.
            if (type == "submit" || type == "image" || type == "reset" || type == "button")
                continue;
            // Only the checked attribute counts here: giving a checkbox a value with
            // SetFieldValue() does not tick it.
            if ((type == "checkbox" || type == "radio") && !attribute(control, "checked"))
                continue;
            // Goes with an empty value, whatever SetFieldValue() stored for it.
            if (type == "file") {
                entries.append({name, QString()});
                continue;
            }
            // A hidden field of this name tells the server the charset of the fields. It is filled
            // in only when neither the page nor SetFieldValue() gave it a value.
            if (type == "hidden" && name.compare(QLatin1String("_charset_"), Qt::CaseInsensitive) == 0
                && !values_.contains(control) && !attribute(control, "value")) {
                entries.append({name, QString::fromLatin1(charset.startsWith("UTF-") ? "UTF-8" : charset)});
                continue;
            }
            entries.append({name, valueOf(control)});
        } else if (isHtml(control, GUMBO_TAG_TEXTAREA)) {
            entries.append({name, valueOf(control)});
        } else if (isHtml(control, GUMBO_TAG_SELECT)) {
            QList<Node*> options;
            // Looks at every depth, so options inside an optgroup are found too.
            visit(control, [&](Node* node) {
                if (isHtml(node, GUMBO_TAG_OPTION))
                    options.append(node);
                return true;
            });
            const bool multiple = attribute(control, "multiple") != nullptr;
            const int size = attribute(control, "size") ? QString::fromUtf8(attribute(control, "size")).toInt() : 0;
            const auto optionDisabled = [](const Node* option) {
                return attribute(option, "disabled")
                    || (option->parent && isHtml(option->parent, GUMBO_TAG_OPTGROUP)
                        && attribute(option->parent, "disabled"));
            };
            QList<Node*> selected;
            for (Node* option : options)
                if (attribute(option, "selected")) {
                    // In a select for one choice, a later selected option takes the place of an
                    // earlier one.
                    if (!multiple)
                        selected.clear();
                    selected.append(option);
                }
            // A drop-down always shows something, so its first enabled option counts when none is
            // marked. A list with more than one row, or a multiple one, may have no choice and
            // then sends nothing.
            if (selected.isEmpty() && !multiple && size <= 1) {
                for (Node* option : options)
                    if (!optionDisabled(option)) {
                        selected.append(option);
                        break;
                    }
            }
            for (Node* option : selected) {
                // A marked but disabled option is not sent, and no other takes its place, since
                // the fallback above ran only when none was marked.
                if (optionDisabled(option))
                    continue;
                const QString value =
                    attribute(option, "value") ? attributeText(option, "value") : stripAndCollapse(textContent(option));
                entries.append({name, value});
            }
        }
    }

    FormRequest request;
    // An unknown or absent method counts as GET.
    request.method = method == "post" ? "POST" : "GET";
    const QString action = attributeText(form, "action").trimmed();
    // An absent or empty action means the page's own address, whatever its base element says; any
    // other is resolved against the base.
    request.url = action.isEmpty() ? url_ : baseUrl().resolved(UrlFromMarkup(action));

    const QByteArray enctype =
        asciiLower(QByteArray(attribute(form, "enctype") ? attribute(form, "enctype") : "")).trimmed();
    if (request.method == "POST" && enctype == "multipart/form-data") {
        QByteArray boundary = "----WebKitFormBoundary";
        // 64 characters for an index from 0 to 63: the 62 letters and digits, with A and B again
        // at the end, so the draw cannot reach the closing null.
        static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789AB";
        for (int i = 0; i < 16; ++i)
            boundary += alphabet[QRandomGenerator::global()->bounded(64)];
        for (const auto& [name, value] : entries) {
            request.body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\""
                + multipartName(EncodeForForm(crlf(name), charset)) + "\"\r\n\r\n" + EncodeForForm(crlf(value), charset)
                + "\r\n";
        }
        // The closing line is written even when there are no entries.
        request.body += "--" + boundary + "--\r\n";
        request.contentType = "multipart/form-data; boundary=" + boundary;
        return request;
    }
    // One "name=value" line for each entry, with nothing escaped beyond what EncodeForForm() does.
    if (request.method == "POST" && enctype == "text/plain") {
        for (const auto& [name, value] : entries)
            request.body += EncodeForForm(crlf(name), charset) + '=' + EncodeForForm(crlf(value), charset) + "\r\n";
        request.contentType = "text/plain";
        return request;
    }
    // The form for GET and for a POST with any other enctype. The name "q" with the value "a b&c"
    // gives "q=a+b%26c".
    QByteArray encoded;
    for (const auto& [name, value] : entries) {
        if (!encoded.isEmpty())
            encoded += '&';
        encoded += UrlEncodeFormBytes(EncodeForForm(crlf(name), charset)) + '='
            + UrlEncodeFormBytes(EncodeForForm(crlf(value), charset));
    }
    // A POST carries the fields in its body; for GET they become the address's query, and body and
    // content type stay empty.
    if (request.method == "POST") {
        request.body = encoded;
        request.contentType = "application/x-www-form-urlencoded";
    } else {
        // The form's fields replace whatever query the action had.
        request.url.setQuery(QString::fromLatin1(encoded), QUrl::StrictMode);
    }
    return request;
}

bool HtmlDocument::HoldsScripts() const
{
    const auto scripted = [](QString value, bool address) {
        value = value.trimmed();
        if (address) {
            // An ordinary address is no script. For the others the 11 characters of "javascript:"
            // are cut off, and the rest is judged like an event handler's code.
            if (!value.startsWith(QLatin1String("javascript:"), Qt::CaseInsensitive))
                return false;
            value = value.mid(11).trimmed();
        }
        // Code from which PlainSubmitId() reads an id does not count as a script here.
        return PlainSubmitId(value).isEmpty();
    };
    bool found = false;
    visit(output_->document, [&](Node* node) {
        if (!isElement(node))
            return true;
        // The namespace is not asked, so a script element inside SVG counts as well.
        if (node->v.element.tag == GUMBO_TAG_SCRIPT) {
            found = true;
            return false;
        }
        const GumboVector& attrs = node->v.element.attributes;
        for (unsigned i = 0; i < attrs.length && !found; ++i) {
            const auto* attr = static_cast<const GumboAttribute*>(attrs.data[i]);
            const QByteArray name = attr->name;
            const QString value = QString::fromUtf8(attr->value);
            // An event handler's name has something after the "on"; an attribute called just "on"
            // is passed over.
            if (name.startsWith("on") && name.size() > 2)
                found = scripted(value, false);
            else if (name == "href" || name == "action" || name == "src" || name == "formaction")
                found = scripted(value, true);
        }
        return !found;
    });
    return found;
}

QStringList HtmlDocument::FormIds() const
{
    QStringList ids;
    visit(output_->document, [&](Node* node) {
        // A form without an id adds an empty string, so the list has one entry for each form, in
        // tree order.
        if (isHtml(node, GUMBO_TAG_FORM))
            ids.append(attributeText(node, "id"));
        return true;
    });
    return ids;
}

std::optional<HtmlDocument::Refresh> HtmlDocument::MetaRefresh() const
{
    std::optional<Refresh> refresh;
    visit(output_->document, [&](Node* node) {
        if (isHtml(node, GUMBO_TAG_META)
            && attributeText(node, "http-equiv").trimmed().compare(QLatin1String("refresh"), Qt::CaseInsensitive) == 0
            && attribute(node, "content"))
            refresh = ParseRefresh(attributeText(node, "content"), baseUrl());
        // A meta whose content cannot be read leaves this empty, and the search goes on to the
        // next one.
        return !refresh;
    });
    // A refresh that names no address loads the page itself again.
    if (refresh && refresh->url.isEmpty())
        refresh->url = url_;
    return refresh;
}

// Example: "5; url='a.html'" gives 5 seconds; the semicolon, the spaces, "url=" and the quotes are
// passed over, and "a.html" is resolved against `base`.
std::optional<HtmlDocument::Refresh> ParseRefresh(const QString& content, const QUrl& base)
{
    qsizetype i = 0;
    const qsizetype n = content.size();
    while (i < n && isAsciiSpace(content[i]))
        ++i;
    const qsizetype digitsAt = i;
    // isDigit() also accepts the digits of other scripts, so the range is checked too.
    while (i < n && content[i].isDigit() && content[i].unicode() < 128)
        ++i;
    // Without a leading digit the content is no refresh, except when it starts with a dot: ".5"
    // counts as 0 seconds.
    if (i == digitsAt && (i >= n || content[i] != u'.'))
        return std::nullopt;
    HtmlDocument::Refresh refresh;
    refresh.seconds = content.mid(digitsAt, i - digitsAt).toInt();
    // Passes over the fraction, which is dropped: "2.7" waits 2 seconds.
    while (i < n && (content[i].isDigit() || content[i] == u'.'))
        ++i;
    while (i < n && isAsciiSpace(content[i]))
        ++i;
    // The separator may be missing: "5 a.html" reads like "5;a.html".
    if (i < n && (content[i] == u';' || content[i] == u','))
        ++i;
    while (i < n && isAsciiSpace(content[i]))
        ++i;
    if (i >= n)
        return refresh;
    QString rest = content.mid(i);
    if (rest.startsWith(QLatin1String("url"), Qt::CaseInsensitive)) {
        qsizetype j = 3;
        while (j < rest.size() && isAsciiSpace(rest[j]))
            ++j;
        // Only "url" followed by "=" is a prefix. In "5;urls.html" there is no "=", so the whole
        // of "urls.html" is the address.
        if (j < rest.size() && rest[j] == u'=') {
            ++j;
            while (j < rest.size() && isAsciiSpace(rest[j]))
                ++j;
            rest = rest.mid(j);
        }
    }
    if (!rest.isEmpty() && (rest[0] == u'"' || rest[0] == u'\'')) {
        const QChar quote = rest[0];
        // What follows the closing quote is dropped; without a closing quote the address runs to
        // the end.
        const qsizetype end = rest.indexOf(quote, 1);
        rest = end < 0 ? rest.mid(1) : rest.mid(1, end - 1);
    }
    rest = rest.trimmed();
    if (!rest.isEmpty())
        refresh.url = base.resolved(UrlFromMarkup(rest));
    return refresh;
}

QUrl UrlFromMarkup(QString text)
{
    // Browsers drop tabs and line breaks anywhere in an address, and the
    // white space around it.
    text.remove(u'\t').remove(u'\n').remove(u'\r');
    return QUrl(text.trimmed());
}

QByteArray UrlEncodeFormBytes(const QByteArray& bytes)
{
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    // Room for the worst case, in which each byte becomes three.
    out.reserve(bytes.size() * 3);
    for (const char ch : bytes) {
        // Made unsigned because a char from 0x80 up may be negative, and its shifted value would
        // then index outside the table.
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' || c == '-'
            || c == '.' || c == '_')
            out += char(c);
        else if (c == ' ')
            out += '+';
        else {
            // Upper half first: the byte 0xE9 gives 14 and 9, so "%E9". A character of several
            // bytes becomes one such group for each byte.
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

} // namespace kv
