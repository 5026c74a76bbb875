#include "control/ControlInput.h"

#include <QUrl>
#include <QUrlQuery>

namespace kv {

QList<QByteArray> HeaderValues(const QList<std::pair<QByteArray, QByteArray>>& headers, QByteArrayView name)
{
    QList<QByteArray> out;
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            out.append(value.trimmed());
    return out;
}

bool HostIsLoopback(const QList<QByteArray>& hosts, quint16 port)
{
    if (hosts.size() != 1)
        return false;
    const QByteArray host = hosts.first().toLower();
    const QByteArray number = QByteArray::number(port);
    for (const QByteArray& name : {QByteArrayLiteral("127.0.0.1"), QByteArrayLiteral("localhost")}) {
        if (host == name + ':' + number)
            return true;
        if (port == 80 && host == name)
            return true;
    }
    return false;
}

bool FromPageOn(const QList<QByteArray>& origins, const QList<QByteArray>& fetchSites, quint16 port)
{
    const QByteArray number = QByteArray::number(port);
    bool sameOrigin = !fetchSites.isEmpty();
    for (const QByteArray& site : fetchSites)
        if (site != "same-origin")
            return false;
    // The page's policy sends no referrer, and so a browser names the
    // origin of a form it sends as "null": that passes only when the
    // browser also says the request comes from the page's own origin.
    for (const QByteArray& origin : origins)
        if (origin != "http://127.0.0.1:" + number && origin != "http://localhost:" + number
            && !(origin == "null" && sameOrigin))
            return false;
    return true;
}

QByteArray FormField(const QByteArray& body, const QString& name)
{
    QString text = QString::fromUtf8(body);
    text.replace(u'+', u' ');
    return QUrlQuery(text).queryItemValue(name, QUrl::FullyDecoded).trimmed().toUtf8();
}

QStringList JournalTailLines(const QByteArray& bytes, qint64 cutFrom, int most)
{
    QByteArray text = bytes;
    if (cutFrom > 0) {
        // The first line is cut short: it goes.
        const qsizetype nl = text.indexOf('\n');
        text = nl < 0 ? QByteArray() : text.mid(nl + 1);
    }
    QStringList lines = QString::fromUtf8(text).split(u'\n');
    for (QString& line : lines)
        if (line.endsWith(u'\r'))
            line.chop(1);
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    if (lines.size() > most)
        lines = lines.mid(lines.size() - most);
    return lines;
}

} // namespace kv
