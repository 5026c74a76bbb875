/*
 * Turns the endpoints into the hosts and origins the browsers may open, checks and normalizes
 * endpoint texts, and tells whether addresses or pages match. OriginKey gives an address one
 * spelling, so that origins can be compared as plain text. DefaultPort supplies the port an
 * address leaves out, for OriginKey and SamePage alike. The one thing kept between calls is the
 * portal's login folder, worked out at the first call of IsLoginPage.
 */
#include "core/Endpoints.h"

#include "core/Page.h"
#include "game/GameContract.h"

#include <QUrl>

namespace kv {

QStringList Endpoints::GameHosts() const
{
    QStringList hosts;
    for (const QString& u : {GameSiteUrl, PortalGameUrl, PortalUrl}) {
        const QString h = QUrl(u).host().toLower();
        // Endpoints on the same host are listed once; an address without a host is left out.
        if (!h.isEmpty() && !hosts.contains(h))
            hosts.append(h);
    }
    return hosts;
}

QStringList Endpoints::GameOrigins() const
{
    QStringList origins;
    for (const QString& u : {GameSiteUrl, PortalGameUrl, PortalUrl}) {
        const QString origin = OriginKey(QUrl(u));
        if (!origin.isEmpty() && !origins.contains(origin))
            origins.append(origin);
    }
    return origins;
}

QString ValidateEndpoint(const QString& name, const QString& value)
{
    const QString why = QStringLiteral("Invalid endpoint %1 \"%2\": ").arg(name, value);
    // StrictMode refuses malformed text that QUrl's default mode would quietly repair.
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

namespace {
// -1 marks a scheme other than http and https; QUrl uses the same number for "no port".
int DefaultPort(const QString& scheme)
{
    return scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("http") ? 80 : -1;
}
} // namespace

QString OriginKey(const QUrl& url)
{
    QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("ws"))
        scheme = QStringLiteral("http");
    else if (scheme == QLatin1String("wss"))
        scheme = QStringLiteral("https");
    const QString host = url.host().toLower();
    // ws and wss have been mapped by now, so a negative port means a scheme that gets no origin.
    if (!url.isValid() || host.isEmpty() || DefaultPort(scheme) < 0)
        return {};
    // port() returns its argument when the address names none: wss without a port ends as https
    // with 443, while http with 8080 keeps 8080.
    return scheme + QStringLiteral("://") + host + u':' + QString::number(url.port(DefaultPort(scheme)));
}

QString NormalizeEndpoint(const QString& value)
{
    QUrl url(value);
    url.setScheme(url.scheme().toLower());
    url.setHost(url.host().toLower());
    // http with 80 or https with 443 loses its port; http with 443 keeps it, since there it is not
    // the default.
    if (url.port() == DefaultPort(url.scheme()))
        url.setPort(-1);
    return url.toString(QUrl::FullyEncoded);
}

bool SamePage(const QString& a, const QString& b)
{
    // Equal texts match before any parsing, so two empty or two invalid addresses count as the
    // same page.
    if (a == b)
        return true;
    const QUrl ua(a), ub(b);
    if (!ua.isValid() || !ub.isValid())
        return false;
    // The scheme's default fills in a missing port, so http without one equals http with 80. The
    // fragment is not compared: a jump within a page stays on that page.
    const QString scheme = ua.scheme().toLower();
    return scheme == ub.scheme().toLower() && ua.host().compare(ub.host(), Qt::CaseInsensitive) == 0
        && ua.port(DefaultPort(scheme)) == ub.port(DefaultPort(scheme))
        && ua.path(QUrl::FullyEncoded) == ub.path(QUrl::FullyEncoded)
        && ua.query(QUrl::FullyEncoded) == ub.query(QUrl::FullyEncoded);
}

bool IsLoginPage(const Page& page, const Endpoints& urls)
{
    using game::EntryId;
    // The portal's login pages all lie under its login form's folder.
    static const QString portalLoginFolder = [] {
        QString path = QUrl(game::Text(EntryId::PortalLoginPage)).path();
        // Without its trailing slashes the folder also matches an address that names it without
        // one: "/a/b/" becomes "/a/b".
        while (path.endsWith(u'/'))
            path.chop(1);
        return path;
    }();
    // This piece of the address is enough on whatever host; the title and the folder below count
    // only on the portal's host.
    if (page.url.contains(game::Text(EntryId::GameLoginAddress)))
        return true;
    const QUrl at(page.url);
    const QUrl portal(urls.PortalUrl);
    if (at.host().isEmpty() || at.host().compare(portal.host(), Qt::CaseInsensitive) != 0)
        return false;
    return page.title.contains(game::Text(EntryId::PortalLoginTitle)) || at.path().startsWith(portalLoginFolder);
}

} // namespace kv
