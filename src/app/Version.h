/*
 * Supplies the program's name and version together as one string.
 */
#pragma once
#include <QString>

namespace kv {
inline QString AppTitle() { return QStringLiteral("Korvalen v1.5.1"); }
} // namespace kv
