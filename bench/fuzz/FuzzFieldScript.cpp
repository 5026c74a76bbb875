// Coverage-guided fuzzing of the script that writes a field's value
// (FieldWriteScript, what SetFieldValue runs) and the string literal in it
// (JsStringLiteral).
//
// Input: UTF-16 code units (two bytes each, little-endian), any of them:
// NUL, quotes, backslashes, line breaks, U+2028/2029, lone surrogates. The
// first byte's low bits say how many of them are the field's name; the rest
// is the value.
//
// The literal is read back as JSON, which ECMAScript 2019 made a subset of
// the language's own string literals (the engine's V8 reads U+2028/2029 in a
// literal as characters, not line ends): what the JSON reader gets is what
// the page's script gets. Every text comes back exactly, lone surrogates
// included: they are written as \uXXXX escapes, never raw, so no conversion
// of the script to UTF-8 on its way to the renderer can replace them.
// The whole script is checked too: after the function's text come exactly
// the two literals, so nothing in a name or value (a "%1" included) ends a
// literal, adds an argument or is spliced into the code.
#include "FuzzCheck.h"
#include "engine/PageScripts.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cstdint>

namespace {

using kv::fuzz::Show;

// The array the text parses as, with what went wrong. Qt's JSON reader
// drops a raw U+FEFF that opens a string (JSON and JavaScript both keep it
// as a character), so every raw one is handed to it as its escape, which
// means the same inside a string and is refused outside one.
QJsonArray ParseArray(const QString& items, QString& error)
{
    QString json = u'[' + items + u']';
    json.replace(QChar(0xFEFF), QStringLiteral("\\ufeff"));
    QJsonParseError e{};
    const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8(), &e);
    if (e.error != QJsonParseError::NoError || !doc.isArray())
        error = e.errorString() + QStringLiteral(" at %1").arg(e.offset);
    return doc.array();
}

void CheckLiteral(const QString& text)
{
    const QString literal = kv::JsStringLiteral(text);
    const auto why = [&] { return Show(text) + QStringLiteral(" -> ") + Show(literal); };
    KV_FUZZ_CHECK(literal.size() >= 2 && literal.startsWith(u'"') && literal.endsWith(u'"'), why());
    for (qsizetype i = 0; i < literal.size(); ++i) {
        const QChar c = literal[i];
        // No raw control character (a line break would end the literal in
        // any engine) and no raw surrogate that is not half of a pair.
        KV_FUZZ_CHECK(c.unicode() >= 0x20, why());
        if (c.isHighSurrogate())
            KV_FUZZ_CHECK(i + 1 < literal.size() && literal[i + 1].isLowSurrogate(), why());
        if (c.isLowSurrogate())
            KV_FUZZ_CHECK(i > 0 && literal[i - 1].isHighSurrogate(), why());
    }
    QString error;
    const QJsonArray items = ParseArray(literal, error);
    KV_FUZZ_CHECK(error.isEmpty(), why() + QStringLiteral(": ") + error);
    KV_FUZZ_CHECK(items.size() == 1 && items.at(0).isString(), why());
    KV_FUZZ_CHECK(items.at(0).toString() == text, why() + QStringLiteral(" reads ") + Show(items.at(0).toString()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The function's text: the script for two empty texts, less its two
    // empty literals and the closing parenthesis.
    static const QString head = [] {
        const QString bare = kv::FieldWriteScript(QString(), QString());
        const QString tail = QStringLiteral("\"\", \"\")");
        if (!bare.endsWith(tail))
            kv::fuzz::Fail("the field script no longer ends with its two arguments", Show(bare, 4000));
        return bare.left(bare.size() - tail.size());
    }();

    if (size == 0)
        return 0;
    QString units;
    for (std::size_t i = 1; i + 1 < size; i += 2)
        units += QChar(char16_t(data[i] | data[i + 1] << 8));
    const qsizetype nameLength = qMin<qsizetype>(data[0] & 0x0F, units.size());
    const QString name = units.left(nameLength);
    const QString value = units.mid(nameLength);

    CheckLiteral(value);
    CheckLiteral(name);

    const QString script = kv::FieldWriteScript(name, value);
    const auto why = [&] { return Show(name) + QStringLiteral(", ") + Show(value); };
    KV_FUZZ_CHECK(script.startsWith(head) && script.endsWith(u')'),
                  why() + QStringLiteral("\n*** ") + Show(script, 4000));
    const QString arguments = script.mid(head.size(), script.size() - head.size() - 1);
    QString error;
    const QJsonArray items = ParseArray(arguments, error);
    KV_FUZZ_CHECK(error.isEmpty(),
                  why() + QStringLiteral("\n*** arguments ") + Show(arguments) + QStringLiteral(": ") + error);
    KV_FUZZ_CHECK(items.size() == 2 && items.at(0).toString() == name && items.at(1).toString() == value,
                  why() + QStringLiteral("\n*** arguments ") + Show(arguments));
    return 0;
}
