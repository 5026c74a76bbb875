#include "Endpoints.h"

#include <QUrl>

namespace kv {

QStringList Endpoints::GameHosts() const
{
    QStringList hosts;
    for (const QString& u : {GameSiteUrl, PortalGameUrl, PortalUrl}) {
        const QString h = QUrl(u).host().toLower();
        if (!h.isEmpty() && !hosts.contains(h))
            hosts.append(h);
    }
    return hosts;
}

QString ValidateEndpoint(const QString& name, const QString& value)
{
    const QString why = QStringLiteral("Invalid endpoint %1 \"%2\": ").arg(name, value);
    const QUrl url(value, QUrl::StrictMode);
    if (value.isEmpty() || !url.isValid())
        return why + QStringLiteral("not a valid URL");
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return why + QStringLiteral("the scheme must be http or https");
    if (url.host().isEmpty())
        return why + QStringLiteral("no host");
    if (!url.path().isEmpty() || value.endsWith(u'/'))
        return why + QStringLiteral("it must have no path and no trailing slash");
    if (url.hasQuery() || url.hasFragment() || !url.userInfo().isEmpty())
        return why + QStringLiteral("it must be only a scheme, a host and a port");
    return {};
}

} // namespace kv
