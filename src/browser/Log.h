#pragma once
// The program's log: every status line and notable event, with a timestamp.
// Secrets registered with AddSecret() are masked in every line written.
#include <QString>
#include <functional>

namespace kv::Log {

// Where lines go (stdout, a file); set once by the application. Without a
// sink lines are dropped.
void SetSink(std::function<void(const QString& line)> sink);
// Registers a text that must never appear in the log (the password, also in
// its percent-encoded form). An empty text is ignored.
void SetSecret(const QString& secret);
// Writes "yyyy-MM-dd hh:mm:ss.zzz  text" to the sink, secrets masked.
void Write(const QString& text);
QString Mask(const QString& text);

} // namespace kv::Log
