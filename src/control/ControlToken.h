#pragma once
// The control page's secret: made fresh at every start, kept in a file only
// its owner can read, and compared so that the time taken does not tell how
// much of a guess was right.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace kv {

// 32 bytes of the system's generator as 64 lowercase hex digits.
QByteArray NewControlToken();

// Writes `token` and a line break to `path`, readable and writable by the
// owner only: a new file beside it is created with mode 0600 before a byte
// is written, then renamed over `path`, so a reader finds the old token or
// the new one whole, and never a file others could read. False with the
// reason in `error`.
bool WriteTokenFile(const QString& path, const QByteArray& token, QString& error);

// True when `given` equals `expected`; the time taken depends only on the
// length of `expected`.
bool SameSecret(QByteArrayView expected, QByteArrayView given);

} // namespace kv
