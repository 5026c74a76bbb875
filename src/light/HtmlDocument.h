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

#include <memory>
#include <optional>

struct GumboInternalNode;
struct GumboInternalOutput;

namespace kv {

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
    HtmlDocument(const QString& text, const QUrl& url, const QByteArray& charset);
    ~HtmlDocument();
    HtmlDocument(const HtmlDocument&) = delete;
    HtmlDocument& operator=(const HtmlDocument&) = delete;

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

    QUrl url_;
    QByteArray charset_;
    QByteArray utf8_;
    GumboInternalOutput* output_ = nullptr;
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
