// The page side of a snapshot: the document's title and the engine's own
// serialization of its body (innerHTML), or null when it has none. The text
// is rewritten into the legacy form by the program (LegacyMarkup.h).
//
// It runs in an isolated world, so nothing the page's own scripts do to the
// prototypes or globals of the main world (a redefined innerHTML or title
// getter, say) reaches it.
(function () {
  'use strict';
  var body = document.body;
  return { title: String(document.title), html: body ? body.innerHTML : null };
})()
