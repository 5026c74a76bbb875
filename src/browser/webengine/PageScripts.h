#pragma once
// The scripts the browser layer runs in pages. Every text that goes into one
// of them arrives as a JSON string literal, never spliced in raw.
#include <QString>

namespace kv {

// The snapshot script (title and legacy body markup), read once from the
// library's resources. Its value is an object {title, body}; body is null
// when the document has none.
const QString& LegacyMarkupScript();

// text as a JavaScript string literal: quotes, backslashes, line breaks,
// U+2028/2029 and "</script>" survive exactly and end nothing.
QString JsStringLiteral(const QString& text);

// Writes value into the first element whose name or id is name, when that
// element is an input element. Its value is true when something was written.
QString FieldWriteScript(const QString& name, const QString& value);

} // namespace kv
