#pragma once
// What the control page reads from outside, as plain functions of the
// bytes: the fields of a request it decides on (the Host, the Origin and
// Sec-Fetch-Site, the code in the login's form) and
// the tail of the journal file. The server takes its answers from these.
#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

namespace kv {

// The values of the header `name` (any case) among `headers`, each trimmed.
QList<QByteArray> HeaderValues(const QList<std::pair<QByteArray, QByteArray>>& headers, QByteArrayView name);

// Whether the Host header values name this server: exactly one, and that one
// 127.0.0.1 or localhost (any case) with `port` (or without a port when it
// is 80). A rebound DNS name never does.
bool HostIsLoopback(const QList<QByteArray>& hosts, quint16 port);

// Whether a browser's word on where a request comes from (its Origin and
// Sec-Fetch-Site values) allows it to be the control page on `port`: each
// given one must say so; none given (curl) is allowed. An Origin of "null"
// (what a browser sends for a form under a no-referrer policy) passes only
// with Sec-Fetch-Site saying same-origin.
bool FromPageOn(const QList<QByteArray>& origins, const QList<QByteArray>& fetchSites, quint16 port);

// The field `name` of an application/x-www-form-urlencoded body, decoded
// (+ is a space), with white space at its ends (a pasted line break) taken
// off. Empty when there is none.
QByteArray FormField(const QByteArray& body, const QString& name);

// The last lines of the journal's text `bytes`, which began `cutFrom` bytes
// into the file (its first, partial line goes when that is not 0): at most
// `most` lines, a CR before each line break dropped, no empty lines at the
// end.
QStringList JournalTailLines(const QByteArray& bytes, qint64 cutFrom, int most);

} // namespace kv
