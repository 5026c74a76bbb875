#pragma once
// The two game browsers of a run and what they share (cookies, the engine's
// processes): made for one settings folder and the game's hosts, shut down as
// one. The host owns it and hands the browsers to the room; a window may show
// the pages when the engine has views.
#include "core/Browser.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QObject;

namespace kv {

class BrowserEngine {
public:
    virtual ~BrowserEngine() = default;
    // The main browser and the invasion's.
    virtual Browser& Web() = 0;
    virtual Browser& Web2() = 0;
    // The widget that shows a browser's page (0: Web, 1: Web2), or null for
    // an engine that draws nothing. It stays the engine's.
    virtual QObject* View(int browser) const = 0;
    // A browser of the light engine on the main browser's session, for a
    // page read by both engines side by side (the check of the game); null
    // where there is none.
    virtual Browser* Twin() { return nullptr; }
    // Ends both browsers the clean way (cookies written); nothing is used after.
    virtual void ShutDown() = 0;
};

// Makes the engine for a settings folder; every request its browsers make
// goes to these origins only ("http://host:port", as OriginKey writes them).
using EngineFactory =
    std::function<std::unique_ptr<BrowserEngine>(const QString& settingsDir, const QStringList& gameOrigins)>;

} // namespace kv
