/*
 * Builds two browsers on one shared profile and owns all three. ShutDown tears them down and the
 * destructor runs it too, so an explicit early call is allowed. After it View returns null, while
 * Web and Web2 dereference their pointers and so may only be called before it.
 */
#include "engine/WebEngineSet.h"

#include "engine/GameProfile.h"
#include "engine/WebEngineBrowser.h"

#include <QUrl>
#include <QWebEngineProfile>
#include <QWebEngineView>

namespace kv {

namespace {
// The engine's switches name hosts; the browsers' gate takes whole origins.
QStringList HostsOf(const QStringList& origins)
{
    QStringList hosts;
    for (const QString& origin : origins) {
        // The port and scheme fall away here, so two origins on one host give one entry. An origin
        // that parses to no host is skipped.
        const QString host = QUrl(origin).host();
        if (!host.isEmpty() && !hosts.contains(host))
            hosts << host;
    }
    return hosts;
}
} // namespace

WebEngineSet::WebEngineSet(const QString& settingsDir, const QStringList& gameOrigins)
    : profile_(CreateGameProfile(settingsDir, HostsOf(gameOrigins), nullptr)),
      web_(new WebEngineBrowser(profile_, gameOrigins)), web2_(new WebEngineBrowser(profile_, gameOrigins))
{
    web_->view()->setObjectName(QStringLiteral("Web"));
    web2_->view()->setObjectName(QStringLiteral("Web2"));
}

WebEngineSet::~WebEngineSet()
{
    ShutDown();
}

Browser& WebEngineSet::Web()
{
    return *web_;
}

Browser& WebEngineSet::Web2()
{
    return *web2_;
}

QObject* WebEngineSet::View(int browser) const
{
    // Only 0 selects the first browser; every other number selects the second.
    const WebEngineBrowser* b = browser == 0 ? web_ : web2_;
    return b ? b->view() : nullptr;
}

void WebEngineSet::ShutDown()
{
    // A null profile marks a finished shutdown, which makes a second call harmless.
    if (!profile_)
        return;
    // Pages go before their profile, or the profile cannot flush its cookies.
    delete web_;
    delete web2_;
    web_ = web2_ = nullptr;
    delete profile_;
    profile_ = nullptr;
}

EngineFactory WebEngineSet::Factory()
{
    return [](const QString& settingsDir, const QStringList& gameOrigins) -> std::unique_ptr<BrowserEngine> {
        return std::make_unique<WebEngineSet>(settingsDir, gameOrigins);
    };
}

} // namespace kv
