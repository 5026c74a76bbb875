#include "WebEngineBrowser.h"

#include "LegacyMarkup.h"
#include "Log.h"
#include "PageScripts.h"

#include <QTimer>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineView>

namespace kv {

namespace {

const QString kScriptPrefix = QStringLiteral("javascript:");

bool isWebScheme(const QUrl& url)
{
    const QString scheme = url.scheme();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// What goes to the log of a URL: no query, no fragment, no user info, since
// the portal login URL carries the password in its query.
QString loggable(const QUrl& url)
{
    return url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo)
        .toString(QUrl::FullyEncoded);
}

} // namespace

// The page keeps the browser's rules about where it may go.
class GamePage : public QWebEnginePage {
public:
    GamePage(QWebEngineProfile* profile, const QStringList& allowedHosts, QObject* parent)
        : QWebEnginePage(profile, parent)
    {
        for (const QString& host : allowedHosts)
            allowedHosts_.append(host.trimmed().toLower());
    }

    bool allows(const QUrl& url) const
    {
        return isWebScheme(url) && allowedHosts_.contains(url.host().toLower());
    }

    // The engine reports a refused navigation as an aborted load of that URL;
    // true (once) when the URL is one that was refused here.
    bool takeRefused(const QUrl& url)
    {
        return refused_.removeOne(url);
    }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override
    {
        if (!isMainFrame || allows(url))
            return true;
        Log::Write(QStringLiteral("Navigation refused, host not allowed: %1").arg(loggable(url)));
        refused_.append(url);
        while (refused_.size() > 16)
            refused_.removeFirst();
        return false;
    }

    QWebEnginePage* createWindow(WebWindowType) override
    {
        Log::Write(QStringLiteral("The page tried to open a new window; refused"));
        return nullptr;
    }

private:
    QStringList allowedHosts_;
    QList<QUrl> refused_;
};

WebEngineBrowser::WebEngineBrowser(QWebEngineProfile* profile, const QStringList& allowedHosts,
                                   QWidget* viewParent)
    : page_(new GamePage(profile, allowedHosts, this))
    , view_(new QWebEngineView(viewParent))
    , actionTimeout_(new QTimer(this))
{
    view_->setPage(page_);

    actionTimeout_->setSingleShot(true);
    actionTimeout_->setInterval(kActionTimeoutMs);
    connect(actionTimeout_, &QTimer::timeout, this, [this] {
        Log::Write(QStringLiteral("A page script did not answer; going on with the next action"));
        finishAction(actionToken_);
    });

    connect(page_, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
        switch (info.status()) {
        case QWebEngineLoadingInfo::LoadStartedStatus:
            // A load brings up a new renderer if the old one died.
            rendererDead_ = false;
            return;
        case QWebEngineLoadingInfo::LoadSucceededStatus:
            onLoadFinished(true);
            return;
        case QWebEngineLoadingInfo::LoadFailedStatus:
        case QWebEngineLoadingInfo::LoadStoppedStatus:
            // A refused navigation loads nothing and the page stays as it
            // was: no completion, or the handler would act on the same page
            // again (and, likely, be refused again).
            if (page_->takeRefused(info.url()))
                return;
            Log::Write(QStringLiteral("Page load failed: %1 (%2 %3)")
                           .arg(loggable(info.url()), info.errorString())
                           .arg(info.errorCode()));
            onLoadFinished(false);
            return;
        }
    });
    connect(page_, &QWebEnginePage::renderProcessTerminated, this,
            [this](QWebEnginePage::RenderProcessTerminationStatus status, int exitCode) {
                onRendererTerminated(int(status), exitCode);
            });
}

WebEngineBrowser::~WebEngineBrowser()
{
    // The engine may answer pending scripts while the page goes; those
    // answers must find nothing to act on.
    shuttingDown_ = true;
    actions_.clear();
    delete view_.data();
    delete page_;
}

QWebEngineView* WebEngineBrowser::view() const { return view_.data(); }

void WebEngineBrowser::Navigate(const QString& url)
{
    try {
        const QString text = url.trimmed();
        if (text.startsWith(kScriptPrefix, Qt::CaseInsensitive)) {
            enqueue({Action::Kind::Script, {}, text.mid(kScriptPrefix.size()),
                     QWebEngineScript::MainWorld});
            return;
        }
        const QUrl target(text, QUrl::StrictMode);
        if (!target.isValid() || !isWebScheme(target) || target.host().isEmpty()) {
            Log::Write(QStringLiteral("Navigation ignored, not a web address: %1")
                           .arg(target.isValid() ? loggable(target) : QStringLiteral("(malformed)")));
            return;
        }
        enqueue({Action::Kind::Load, target, {}, 0});
    } catch (const std::exception& e) {
        Log::Write(QStringLiteral("Navigation failed: %1").arg(QString::fromUtf8(e.what())));
    } catch (...) {
        Log::Write(QStringLiteral("Navigation failed"));
    }
}

void WebEngineBrowser::Refresh() { enqueue({Action::Kind::Reload, {}, {}, 0}); }

QString WebEngineBrowser::LocationURL() const { return location_; }

QString WebEngineBrowser::Title() const { return title_; }

QString WebEngineBrowser::BodyMarkup() const
{
    if (!hasBody_)
        throw PageReadError(QStringLiteral("The page has no readable body: %1").arg(location_));
    return body_;
}

void WebEngineBrowser::SetFieldValue(const QString& name, const QString& value)
{
    enqueue({Action::Kind::Script, {}, FieldWriteScript(name, value),
             QWebEngineScript::ApplicationWorld});
}

void WebEngineBrowser::enqueue(Action action)
{
    actions_.push_back(std::move(action));
    if (!actionRunning_)
        runNextAction();
}

// Loads start at once; a script holds the queue until the engine reports
// that it ran, so the next action sees what it did.
void WebEngineBrowser::runNextAction()
{
    while (!actions_.empty() && !actionRunning_) {
        Action action = std::move(actions_.front());
        actions_.pop_front();
        switch (action.kind) {
        case Action::Kind::Load:
            page_->load(action.url);
            break;
        case Action::Kind::Reload:
            page_->triggerAction(QWebEnginePage::Reload);
            break;
        case Action::Kind::Script: {
            // A dead renderer answers nothing; the reload replaces the page.
            if (rendererDead_) {
                Log::Write(QStringLiteral("Page action dropped: the renderer has ended"));
                break;
            }
            actionRunning_ = true;
            const quint64 token = ++actionToken_;
            actionTimeout_->start();
            page_->runJavaScript(action.script, action.world,
                                 [this, token](const QVariant&) { finishAction(token); });
            break;
        }
        }
    }
}

void WebEngineBrowser::finishAction(quint64 token)
{
    if (shuttingDown_ || token != actionToken_ || !actionRunning_)
        return;
    actionRunning_ = false;
    actionTimeout_->stop();
    // Runs from the engine's callback: start the next action from the event
    // loop, not from inside the engine.
    QTimer::singleShot(0, this, [this] { runNextAction(); });
}

void WebEngineBrowser::dropPendingActions(const QString& why)
{
    if (!actions_.empty() || actionRunning_)
        Log::Write(QStringLiteral("%1 page action(s) dropped: %2")
                       .arg(actions_.size() + (actionRunning_ ? 1 : 0))
                       .arg(why));
    actions_.clear();
    actionRunning_ = false;
    ++actionToken_;
    actionTimeout_->stop();
}

void WebEngineBrowser::onLoadFinished(bool ok)
{
    // A load cut short by the renderer's death completes with the reload.
    if (shuttingDown_ || rendererDead_)
        return;
    const QUrl location = page_->url();
    if (ok) {
        crashReloads_ = 0;
        lastLoadedUrl_ = location;
    }
    takeSnapshot(location);
}

void WebEngineBrowser::takeSnapshot(const QUrl& location)
{
    const quint64 generation = rendererGeneration_;
    page_->runJavaScript(PageSnapshotScript(), QWebEngineScript::ApplicationWorld,
                         [this, generation, location](const QVariant& result) {
                             onSnapshot(generation, location, result);
                         });
}

void WebEngineBrowser::onSnapshot(quint64 generation, const QUrl& location, const QVariant& result)
{
    // A snapshot asked of a renderer that has since died is not reported:
    // the reload that follows completes on its own.
    if (shuttingDown_ || generation != rendererGeneration_)
        return;
    const QVariantMap snapshot = result.toMap();
    location_ = location.toString(QUrl::FullyEncoded);
    if (snapshot.isEmpty()) {
        Log::Write(QStringLiteral("The page could not be read: %1").arg(loggable(location)));
        title_ = page_->title();
        body_.clear();
        hasBody_ = false;
    } else {
        title_ = snapshot.value(QStringLiteral("title")).toString();
        const QVariant html = snapshot.value(QStringLiteral("html"));
        hasBody_ = html.typeId() == QMetaType::QString;
        body_ = hasBody_ ? LegacyMarkup(html.toString()) : QString();
    }
    Q_EMIT pageComplete();
}

void WebEngineBrowser::onRendererTerminated(int status, int exitCode)
{
    if (shuttingDown_)
        return;
    Log::Write(QStringLiteral("The page's renderer process ended (status %1, exit code %2)")
                   .arg(status)
                   .arg(exitCode));
    // Whatever was asked of the dead renderer is gone with it.
    rendererDead_ = true;
    ++rendererGeneration_;
    dropPendingActions(QStringLiteral("the renderer ended"));
    if (crashReloads_ >= kMaxCrashReloads) {
        Log::Write(QStringLiteral("The renderer ended %1 times in a row; the page is not reloaded again")
                       .arg(crashReloads_));
        return;
    }
    ++crashReloads_;
    Log::Write(QStringLiteral("Reloading the page in %1 ms (attempt %2 of %3)")
                   .arg(kCrashReloadDelayMs)
                   .arg(crashReloads_)
                   .arg(kMaxCrashReloads));
    QTimer::singleShot(kCrashReloadDelayMs, this, [this] { reloadAfterCrash(); });
}

void WebEngineBrowser::reloadAfterCrash()
{
    // A navigation since the death has brought up a renderer already.
    if (!rendererDead_)
        return;
    const QUrl url = page_->url().isValid() && isWebScheme(page_->url()) ? page_->url() : lastLoadedUrl_;
    if (!url.isValid()) {
        Log::Write(QStringLiteral("No page to reload after the renderer ended"));
        return;
    }
    Log::Write(QStringLiteral("Reloading %1 after the renderer ended").arg(loggable(url)));
    page_->load(url);
}

} // namespace kv
