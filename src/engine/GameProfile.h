#pragma once
// The browser profile both game browsers share: one persistent, named profile
// per settings folder, so a player who logged in once stays logged in after a
// restart, and so that nothing secret lands on disk. The portal login URL
// carries the password in its query; the profile therefore keeps the HTTP
// cache, the visited links and the page icons in memory only and stores
// nothing under the page URL except cookies.
//
// Shutdown: delete every page (every WebEngineBrowser) that uses the profile
// before the profile itself; the engine flushes the cookie store when the
// profile goes.
#include <QString>
#include <QStringList>

class QObject;
class QWebEngineProfile;

namespace kv {

// The profile's name: the same folder always gives the same name, two
// folders two names.
QString GameProfileName(const QString& settingsDir);

// Where the profile keeps its files: settingsDir + "/browser-profile", a
// folder only its owner may open (it holds the session cookies).
QString GameProfileStoragePath(const QString& settingsDir);

// Creates the profile for settingsDir. Call it once per folder and process
// and hand the result to both browsers. gameHosts: the hosts the browsers
// may open; before the process's first profile the engine's switches are
// set for them (see EngineSwitches.h), so make every profile here.
QWebEngineProfile* CreateGameProfile(const QString& settingsDir, const QStringList& gameHosts, QObject* parent);

} // namespace kv
