#pragma once
// The fixed addresses of the game: its own site, the game as the partner
// portal serves it, the portal itself and the discussion page.
#include <QString>
#include <QStringList>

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
};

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
