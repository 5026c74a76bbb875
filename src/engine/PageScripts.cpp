#include "engine/PageScripts.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

namespace kv {

const QString& PageSnapshotScript()
{
    static const QString script = [] {
        QFile file(QStringLiteral(":/kv/webengine/PageSnapshot.js"));
        if (!file.open(QIODevice::ReadOnly))
            qFatal("the page snapshot script is missing from the resources");
        return QString::fromUtf8(file.readAll());
    }();
    return script;
}

const QString& PageProbeScript()
{
    // Marks the document the way the snapshot does, so either may come first.
    static const QString script = QStringLiteral(
        "(function () {\n"
        "  'use strict';\n"
        "  if (!document.kvDocumentMark)\n"
        "    document.kvDocumentMark = String(performance.timeOrigin) + '/' + Math.random().toString(36).slice(2);\n"
        "  return {href: String(location.href), state: String(document.readyState), mark: document.kvDocumentMark};\n"
        "})()");
    return script;
}

QString JsStringLiteral(const QString& text)
{
    // A one-element JSON array is the shortest way to get QJsonDocument to
    // encode a bare string; the brackets are then dropped.
    const QByteArray json = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(json.mid(1, json.size() - 2));
}

QString FieldWriteScript(const QString& name, const QString& value)
{
    // The first element in document order whose id or name matches: the
    // earlier of the first id match and the first name match.
    return QStringLiteral("(function (name, value) {\n"
                          "  var byId = document.getElementById(name);\n"
                          "  var byName = document.getElementsByName(name)[0] || null;\n"
                          "  var el = byId || byName;\n"
                          "  if (byId && byName && byId !== byName &&\n"
                          "      (byId.compareDocumentPosition(byName) & Node.DOCUMENT_POSITION_PRECEDING))\n"
                          "    el = byName;\n"
                          "  if (!el || !(el instanceof HTMLInputElement)) return false;\n"
                          "  el.value = value;\n"
                          "  return true;\n"
                          "})(%1, %2)")
        .arg(JsStringLiteral(name), JsStringLiteral(value));
}

QString LeaveWatchScript(quint64 token)
{
    // One listener a document; the token says which script is watched.
    return QStringLiteral(
               "(function (token) {\n"
               "  var d = document;\n"
               "  if (!d.kvLeaveWatched) {\n"
               "    d.kvLeaveWatched = true;\n"
               "    window.addEventListener('beforeunload', function () { d.kvLeftUnder = d.kvWatchToken; });\n"
               "  }\n"
               "  d.kvWatchToken = token;\n"
               "  return true;\n"
               "})(%1)")
        .arg(token);
}

QString SettleMarkScript(quint64 token)
{
    // A message task: unlike a timer it is not held back in a hidden page.
    return QStringLiteral("(function (token) {\n"
                          "  var d = document;\n"
                          "  var channel = new MessageChannel();\n"
                          "  channel.port1.onmessage = function () { d.kvSettled = token; channel.port1.close(); };\n"
                          "  channel.port2.postMessage(null);\n"
                          "  return true;\n"
                          "})(%1)")
        .arg(token);
}

QString SettleProbeScript(quint64 token)
{
    return QStringLiteral("(function (token) {\n"
                          "  return {settled: document.kvSettled === token, leaving: document.kvLeftUnder === token};\n"
                          "})(%1)")
        .arg(token);
}

} // namespace kv
