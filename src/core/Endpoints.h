#pragma once
// The fixed addresses of the game: its own site, the game as the partner
// portal serves it, the portal itself and the discussion page.
#include <QString>
#include <QStringList>

class QUrl;

namespace kv {

struct Page;

struct Endpoints {
    QString GameSiteUrl = QStringLiteral("http://tarvesta.example");
    QString PortalGameUrl = QStringLiteral("http://game.pelluna.example");
    QString PortalUrl = QStringLiteral("http://pelluna.example");
    QString ForumUrl = QStringLiteral("http://forum.tarvesta.example");

    // The hosts the browsers may open (forum excluded: it opens in the
    // user's own browser).
    QStringList GameHosts() const;
    // The same endpoints as origins (OriginKey): the browsers open these
    // only, each with its own scheme and port, never another port of the
    // same host nor the same host over the other scheme.
    QStringList GameOrigins() const;
};

// The origin of a web address as the browsers' gates compare them:
// "scheme://host:port", scheme and host in lower case, the port always
// written (none is the scheme's own: http 80, https 443); a socket address
// (ws, wss) counts as its web scheme (http, https). Empty for any other
// scheme or an address without a host.
QString OriginKey(const QUrl& url);

// An endpoint is a scheme (http or https) and a host, with an optional port,
// and nothing after it: no path, no trailing slash, no query. Returns an
// empty text when fine, else a message naming the endpoint.
QString ValidateEndpoint(const QString& name, const QString& value);

// A valid endpoint as the engine writes the addresses it shows: the scheme
// and host in lower case, no port when it is the scheme's own.
QString NormalizeEndpoint(const QString& value);

// Whether two addresses name the same page: scheme and host without regard
// to case, a default port the same as none, the same path and query.
bool SamePage(const QString& a, const QString& b);

// A page that asks for a login: the game's own login form, the portal's
// login page, or a redirect to the portal's registration.
bool IsLoginPage(const Page& page, const Endpoints& urls);

} // namespace kv
