#pragma once
// The scripts the browser layer runs in pages. Every text that goes into one
// of them arrives as a JSON string literal, never spliced in raw.
#include <QString>

namespace kv {

// The snapshot script, read once from the library's resources. Its value is
// an object {title, html, href, state, mark}: the document's title and its
// body as the engine serializes it (LegacyMarkup() turns that into the legacy
// form; html is null when the document has no body), its location, its
// readyState, and a mark that is the same on every read of one document and
// differs between documents.
const QString& PageSnapshotScript();

// The cheap look at the document: {href, state, mark} as above, no body.
const QString& PageProbeScript();

// text as a JavaScript string literal: quotes, backslashes, line breaks,
// U+2028/2029 and "</script>" survive exactly and end nothing.
QString JsStringLiteral(const QString& text);

// Writes value into the first element whose name or id is name, when that
// element is an input element. Its value is true when something was written.
QString FieldWriteScript(const QString& name, const QString& value);

// The three looks that tell whether a script of the page's own world set off
// a navigation. A form sent from a script leaves the page only from a task of
// its own, after the script has returned and its value has been reported, so
// the script's return says nothing; a task queued behind that one does.
//
// LeaveWatchScript, run before the page's script: from then on the document
// notes, under this token, that it is being left (a document is asked whether
// it may be left before a navigation away from it begins).
QString LeaveWatchScript(quint64 token);
// SettleMarkScript, run right after it: queues a task behind whatever the
// page's script queued.
QString SettleMarkScript(quint64 token);
// SettleProbeScript: {settled, leaving}, whether that task has run and
// whether the document was left meanwhile.
QString SettleProbeScript(quint64 token);

} // namespace kv
