/*
 * Stamps each line with the local time, masks the registered secret and passes the line to one
 * replaceable sink.
 */
#include "Log.h"

#include <QDateTime>
#include <QUrl>

namespace kv::Log {
namespace {
std::function<void(const QString&)>& sink()
{
    // Built on the first call, so it is ready even for static objects that log during startup.
    static std::function<void(const QString&)> s;
    return s;
}
QStringList& secrets()
{
    static QStringList s;
    return s;
}
} // namespace

void SetSink(std::function<void(const QString& line)> s) { sink() = std::move(s); }

void SetSecret(const QString& secret)
{
    // A new secret replaces the old one, and an empty text just ends the masking.
    secrets().clear();
    if (secret.isEmpty())
        return;
    secrets().append(secret);
    const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(secret));
    // "a b" is also listed as "a%20b"; a secret that encoding leaves unchanged needs one entry.
    if (encoded != secret)
        secrets().append(encoded);
}

QString Mask(const QString& text)
{
    QString out = text;
    for (const QString& s : secrets())
        out.replace(s, QStringLiteral("******"));
    return out;
}

void Write(const QString& text)
{
    if (!sink())
        return;
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
    sink()(stamp + QStringLiteral("  ") + Mask(text));
}

} // namespace kv::Log
