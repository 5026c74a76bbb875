#pragma once
// A parsed document of the light engine: the HTML5 parser's tree over the
// document's text, read the way the full engine's page snapshot reads it
// (document.title, the body's innerHTML), with the field values written on it
// and the forms it can submit.
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

struct GumboInternalNode;
struct GumboInternalOutput;

namespace kv {

struct ParserArena;

// What reading one page may take.
struct ReadLimits {
    // Raised by whoever waits for the page when it no longer does: the
    // parser stops at its next allocation.
    const std::atomic<bool>* cancel = nullptr;
    // The most memory the HTML5 parser may hold at once for the page (what
    // the C library gives it, headers included); past it the page is not
    // read. The parser takes about 27 bytes for each byte of dense markup (a
    // table of links), 2 or 3 for text: this reads such a table up to about
    // 1.4 MiB, and text up to the body cap, and keeps the program's peak
    // near 64 MB.
    std::size_t parserBytes = std::size_t(40) * 1024 * 1024;
    // The most the whole read may hold at once beside the program: the
    // page's bytes, the parser's tree, and the body twice over in UTF-16 as
    // it is written out and split into lines (about five times the page
    // beside the tree). The parser gets what is left of it after the page,
    // up to parserBytes: all of it for a small page, a few MiB at the body
    // cap, so that any answer keeps the program under 64 MB.
    std::size_t readBytes = std::size_t(44) * 1024 * 1024;

    // What the parser may take for a page of `size` bytes.
    std::size_t ParserBytesFor(qsizetype size) const
    {
        const std::size_t beside = std::size_t(size) * 5;
        return std::min(parserBytes, readBytes > beside ? readBytes - beside : 0);
    }
};

// How a page was read, for the log and the tests.
struct ReadFigures {
    qsizetype attributesDropped = 0; // past the limit per tag
    qsizetype tagsClosedAtOnce = 0;  // past the open-element limit
    qsizetype noscriptsAsText = 0;
    qsizetype elementsMoved = 0; // attached at the full engine's depth limit
    int parsedDepth = 0;         // the deepest element the parser made, <html> at 1
    int treeDepth = 0;           // the deepest element read
    std::size_t parserPeakBytes = 0;
};

// What a form sends: the request a browser builds from it.
struct FormRequest {
    QByteArray method; // "GET" or "POST"
    QUrl url;
    QByteArray contentType; // for POST
    QByteArray body;        // for POST
};

class HtmlDocument {
public:
    using Node = GumboInternalNode;

    // `text`: the document's text; `url`: where it came from (forms and the
    // base of relative addresses); `charset`: what its forms are sent in.
    HtmlDocument(const QString& text, const QUrl& url, const QByteArray& charset, const ReadLimits& limits = {});
    // The same from the text in UTF-8, taken over (a big page is then held
    // once, not as text and as bytes at the same time).
    HtmlDocument(QByteArray&& utf8, const QUrl& url, const QByteArray& charset, const ReadLimits& limits = {});
    ~HtmlDocument();
    HtmlDocument(const HtmlDocument&) = delete;
    HtmlDocument& operator=(const HtmlDocument&) = delete;

    // The elements a page nests deeper are attached to their ancestor at
    // this depth (<html> at 1), as the full engine's parser does.
    static constexpr int kMaxTreeDepth = 512;

    // Why the page was not read (cancelled, or more than the parser may
    // hold); empty when it was. An unread page reads as an empty document.
    const QString& ReadFailure() const { return failure_; }
    const ReadFigures& Figures() const { return figures_; }
    // The nodes its queries (title, fields, forms, ...) have visited so far.
    qsizetype NodesVisited() const { return visited_; }

    const QUrl& Url() const { return url_; }
    const QByteArray& Charset() const { return charset_; }

    // document.title: the first title element's text, white space stripped
    // and collapsed.
    QString Title() const;
    // document.body.innerHTML as the full engine writes it; empty when the
    // document has no body.
    std::optional<QString> BodyHtml() const;

    // The first element in tree order whose id is `id`, or null.
    Node* ElementById(const QString& id) const;
    bool IsForm(const Node* node) const;

    // Writes the value of the first element whose id or name equals `name`
    // when that element is an input element; false when there is none.
    bool SetFieldValue(const QString& name, const QString& value);

    // The request form.submit() sends for this form (no submit button is
    // taken); nullopt for a form that sends nothing (method "dialog").
    std::optional<FormRequest> Submission(Node* form) const;

    // The page's scripts, as this engine would leave them unrun: true when
    // it holds a script element, an "on..." attribute or a "javascript:"
    // address other than the game's plain form submissions.
    bool HoldsScripts() const;
    // The ids of its forms, in tree order.
    QStringList FormIds() const;

    // The refresh the document asks for (<meta http-equiv="refresh">):
    // seconds and the address (empty: the document itself); nullopt when
    // none.
    struct Refresh {
        int seconds = 0;
        QUrl url;
    };
    std::optional<Refresh> MetaRefresh() const;

private:
    QString valueOf(const Node* control) const;
    QList<Node*> controlsOf(Node* form) const;
    QUrl baseUrl() const;
    void parse(const ReadLimits& limits);
    void visit(const Node* root, const std::function<bool(Node*)>& fn) const;
    void attachAtDepthLimit();

    QUrl url_;
    QByteArray charset_;
    QByteArray utf8_;
    std::unique_ptr<ParserArena> arena_;
    GumboInternalOutput* output_ = nullptr;
    QString failure_;
    ReadFigures figures_;
    mutable qsizetype visited_ = 0;
    // The values written since the document was parsed (the control's dirty
    // value; the markup keeps its attribute).
    QHash<const Node*, QString> values_;
};

// Parses a Refresh header's (or meta's) content: "5", "5; url=/next".
std::optional<HtmlDocument::Refresh> ParseRefresh(const QString& content, const QUrl& base);

// An address as a page writes it (an attribute, a header), read as browsers
// read it.
QUrl UrlFromMarkup(QString text);

// application/x-www-form-urlencoded: bytes as they are for ASCII letters,
// digits and "*-._", space as "+", everything else %XX.
QByteArray UrlEncodeFormBytes(const QByteArray& bytes);

} // namespace kv
