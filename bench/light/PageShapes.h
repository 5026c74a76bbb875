#pragma once
// Pages of a hostile or careless shape, of about a given size: what a
// server, or anyone on the path, can send the light engine.
#include <QByteArray>
#include <QStringList>

namespace kv::bench {

// The shapes' names, the plain page first.
QStringList PageShapeNames();
// The shape `name` of about `bytes` bytes (never more); empty for an
// unknown name.
QByteArray PageShape(const QString& name, qsizetype bytes);

} // namespace kv::bench
