#pragma once
// The body markup in the legacy form the bot's page markers are written
// against: element names in upper case; attribute values without quotes when
// they are plain words (ASCII letters, digits, "_", "-", "."), otherwise in
// double quotes with " and & escaped; text with &, <, > and U+00A0 escaped;
// no end tags on void elements; comments, script and style contents and the
// page's own line breaks kept as they are.
//
// It is made from the engine's own serialization of the body (innerHTML),
// which is regular: text has &, <, > and U+00A0 escaped exactly as wanted
// here; every attribute is written name="value" with &, " and U+00A0 escaped,
// so a value never holds a double quote (it may hold < and >); the raw-text
// elements (script, style, ...) hold their text unescaped up to their end
// tag; void elements have no end tag. Only the tags change. Walking the DOM
// from a script instead costs an engine call and a wrapper object per node,
// several times the engine's own serializer.
#include <QString>

namespace kv {

// engineHtml: an element's innerHTML as the engine writes it. Linear in its
// length; `tagCharactersRead`, when given, is set to the characters the tag
// reader looked at (for the tests of that).
QString LegacyMarkup(const QString& engineHtml, qsizetype* tagCharactersRead = nullptr);

} // namespace kv
