#pragma once
// Both game browsers without a browser engine: the documents are fetched with
// QtNetwork and parsed into a tree, the page is read from that tree by the
// same legacy-markup rules as the full engine's, and field writes and the
// game's plain form submissions are done on the tree. No page script runs.
// The browsers share one cookie jar, kept in the settings folder between runs.
// Only for a run without a window: it has no views.
#include "core/BrowserEngine.h"

#include <memory>

namespace kv {

class LightEngineSet : public BrowserEngine {
public:
    LightEngineSet(const QString& settingsDir, const QStringList& gameOrigins);
    ~LightEngineSet() override;
    LightEngineSet(const LightEngineSet&) = delete;
    LightEngineSet& operator=(const LightEngineSet&) = delete;

    Browser& Web() override;
    Browser& Web2() override;
    QObject* View(int browser) const override; // always null: nothing is drawn
    void ShutDown() override;

    // The factory the host takes.
    static EngineFactory Factory();

    // The cookie file in the settings folder.
    static constexpr char kCookieFileName[] = "light-cookies.txt";
    static QString CookieFilePath(const QString& settingsDir);

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

} // namespace kv
