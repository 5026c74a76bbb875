#pragma once
// Both game browsers on the embedded engine, on one profile per settings
// folder (see GameProfile.h): the engine the program runs by default.
#include "core/BrowserEngine.h"

class QWebEngineProfile;

namespace kv {

class WebEngineBrowser;

class WebEngineSet : public BrowserEngine {
public:
    WebEngineSet(const QString& settingsDir, const QStringList& gameOrigins);
    ~WebEngineSet() override;
    WebEngineSet(const WebEngineSet&) = delete;
    WebEngineSet& operator=(const WebEngineSet&) = delete;

    Browser& Web() override;
    Browser& Web2() override;
    QObject* View(int browser) const override;
    void ShutDown() override;

    // The factory the host takes.
    static EngineFactory Factory();
    // The profile both browsers share (its cookies, for a browser beside them).
    QWebEngineProfile* Profile() const { return profile_; }

private:
    QWebEngineProfile* profile_ = nullptr;
    WebEngineBrowser* web_ = nullptr;
    WebEngineBrowser* web2_ = nullptr;
};

} // namespace kv
