// Coverage-guided fuzzing of the light engine's whole reading of an answer:
// its Content-Type and bytes, the charset decided and the text decoded, the
// bounding pass, the parser's tree, the body written as the full engine
// writes it and rewritten into legacy markup, the title and the refresh, a
// field written and each form's submission built.
//
// An input is "<Content-Type>\n<body>" when its first line is short and
// holds a '/', else a body served as text/html. Beyond ending without a
// fault within the RSS and time limits, what must hold for any page: the
// tree nests no deeper than the full engine's, the parser's own stack stays
// within a few times the bounding pass's limit, and reading is repeatable.
#include "FuzzCheck.h"
#include "light/Charset.h"
#include "light/HtmlDocument.h"
#include "light/MarkupBounds.h"
#include "markup/LegacyMarkup.h"

#include <QUrl>

#include <cstdint>

namespace {

using kv::fuzz::Show;

void Check(bool ok, const char* what, const QString& detail = {})
{
    if (!ok) {
        std::fprintf(stderr, "light path: %s %s\n", what, qPrintable(Show(detail.left(400))));
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    QByteArray contentType = "text/html";
    QByteArray bytes = input;
    const qsizetype lineEnd = input.indexOf('\n');
    if (lineEnd >= 0 && lineEnd < 200 && input.left(lineEnd).contains('/') && !input.startsWith('<')) {
        contentType = input.left(lineEnd).trimmed();
        bytes = input.mid(lineEnd + 1);
    }
    const kv::CharsetDecision charset = kv::DecideCharset(contentType, bytes);
    const QString text = kv::DecodeDocument(bytes, charset.charset);
    const QUrl url(QStringLiteral("http://game.test/dir/page?x=1"));
    kv::ReadLimits limits;
    limits.parserBytes = std::size_t(64) * 1024 * 1024;
    kv::HtmlDocument document(text, url, charset.charset, limits);
    const kv::ReadFigures& figures = document.Figures();
    Check(figures.treeDepth <= kv::HtmlDocument::kMaxTreeDepth + 1, "tree deeper than the limit");
    Check(figures.parsedDepth <= 3 * kv::kMaxOpenElements, "parser's stack past three times the bound");

    const std::optional<QString> body = document.BodyHtml();
    Check(body == document.BodyHtml(), "body read twice differs");
    const QString markup = body ? kv::LegacyMarkup(*body) : QString();
    (void)document.Title();
    (void)document.MetaRefresh();
    (void)document.HoldsScripts();
    // The first few forms: each submission walks the whole tree, and the
    // program sends one form a page.
    const QStringList forms = document.FormIds().mid(0, 4);
    for (const QString& id : forms) {
        kv::HtmlDocument::Node* form = document.ElementById(id);
        if (!form || !document.IsForm(form))
            continue;
        (void)document.SetFieldValue(QStringLiteral("login"), QStringLiteral("игрок\r\n&<>\""));
        (void)document.SetFieldValue(id, QStringLiteral("x"));
        const auto request = document.Submission(form);
        if (request)
            Check(request->method == "GET" || request->method == "POST", "method",
                  QString::fromLatin1(request->method));
    }
    (void)markup;
    return 0;
}
