// The page side of a snapshot: the document's title and the engine's own
// serialization of its body (innerHTML), or null when it has none. The text
// is rewritten into the legacy form by the program (LegacyMarkup.h).
//
// It runs in an isolated world, so nothing the page's own scripts do to the
// prototypes or globals of the main world (a redefined innerHTML or title
// getter, say) reaches it.
//
// Where and how far along the document is comes with it, and a mark that
// tells this document from every other one: the engine may report a load as
// ended while the page already shows a newer document. The mark lives on our
// world's view of the document, out of the page's sight (PageProbeScript()
// reads and sets the same one).
(function () {
  'use strict';
  var body = document.body;
  if (!document.kvDocumentMark)
    document.kvDocumentMark = String(performance.timeOrigin) + '/' + Math.random().toString(36).slice(2);
  return {
    title: String(document.title),
    html: body ? body.innerHTML : null,
    href: String(location.href),
    state: String(document.readyState),
    mark: document.kvDocumentMark
  };
})()
