#pragma once
// The scripts the browser layer runs in pages. Every text that goes into one
// of them arrives as a JSON string literal, never spliced in raw.
#include <QString>

namespace kv {

// The snapshot script, read once from the library's resources. Its value is
// an object {title, html}: the document's title and its body as the engine
// serializes it (LegacyMarkup() turns that into the legacy form); html is
// null when the document has no body.
const QString& PageSnapshotScript();

// text as a JavaScript string literal: quotes, backslashes, line breaks,
// U+2028/2029 and "</script>" survive exactly and end nothing.
QString JsStringLiteral(const QString& text);

// Writes value into the first element whose name or id is name, when that
// element is an input element. Its value is true when something was written.
QString FieldWriteScript(const QString& name, const QString& value);

} // namespace kv
