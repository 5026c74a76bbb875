#include "engine/WebEngineBrowser.h"

#include "core/Endpoints.h"
#include "core/Log.h"
#include "engine/PageScripts.h"
#include "markup/LegacyMarkup.h"

#include <QCoreApplication>
#include <QMetaEnum>
#include <QSet>
#include <QTimer>
#include <QWebEngineClientCertificateSelection>
#include <QWebEngineFileSystemAccessRequest>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineRegisterProtocolHandlerRequest>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>
#include <utility>

#include <chrono>
#include <functional>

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
    return url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo).toString(QUrl::FullyEncoded);
}

// The origins a list of endpoints names ("http://host:port"); an entry that
// names none allows nothing.
QSet<QString> originsOf(const QStringList& endpoints)
{
    QSet<QString> origins;
    for (const QString& endpoint : endpoints) {
        const QString key = OriginKey(QUrl(endpoint.trimmed()));
        if (key.isEmpty())
            qCWarning(lcBrowser).noquote() << QStringLiteral("Not an origin, nothing allowed by it: %1").arg(endpoint);
        else
            origins.insert(key);
    }
    return origins;
}

template <typename E> QString enumName(E value)
{
    const char* key = QMetaEnum::fromType<E>().valueToKey(int(value));
    return key ? QString::fromLatin1(key) : QString::number(int(value));
}

// The engine puts a page's leave-page question to javaScriptConfirm() in
// these words (the page's own text is not shown by browsers any more).
QString leavePageQuestion()
{
    return QCoreApplication::translate(
        "QWebEnginePage", "Are you sure you want to leave this page? Changes that you made may not be saved.");
}

// The engine takes an empty Referer for no referrer at all.
void sendNoReferrer(QWebEngineUrlRequestInfo& info)
{
    info.setHttpHeader(QByteArrayLiteral("Referer"), QByteArray());
}

// Every request made under one profile, whichever page or worker makes it,
// goes to the allowed origins only (scheme, host and port: the game's host on
// another port is another server) and names no page it came from: a referrer
// would carry the portal login URL, password and all.
class RequestGate : public QWebEngineUrlRequestInterceptor {
public:
    static RequestGate* On(QWebEngineProfile* profile)
    {
        // Not a Q_OBJECT class: found by name, and only we give it that name.
        const QString name = QStringLiteral("kv-request-gate");
        auto* gate = static_cast<RequestGate*>(
            profile->findChild<QWebEngineUrlRequestInterceptor*>(name, Qt::FindDirectChildrenOnly));
        if (!gate) {
            gate = new RequestGate(profile);
            gate->setObjectName(name);
            profile->setUrlRequestInterceptor(gate);
        }
        return gate;
    }

    void allow(const QStringList& origins) { origins_.unite(originsOf(origins)); }

    void interceptRequest(QWebEngineUrlRequestInfo& info) override
    {
        const QUrl url = info.requestUrl();
        if (!allows(url)) {
            info.block(true);
            // A page may ask for the same foreign origin hundreds of times.
            QString where = OriginKey(url);
            if (where.isEmpty())
                where = url.scheme() + QStringLiteral("://") + url.host().toLower();
            if (!logged_.contains(where) && logged_.size() < kMaxLoggedOrigins) {
                logged_.insert(where);
                qCInfo(lcBrowser).noquote()
                    << QStringLiteral("Request blocked, not a game origin: %1 (logged once an origin)").arg(where);
            }
            return;
        }
        // The engine asks a page's own interceptor only about a request that
        // this one left as it was, and the page has to see its top-level
        // requests (MainFrameRequests): those lose their referrer there. Only
        // a page makes them, and every page on a game profile is a GamePage.
        if (info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeMainFrame)
            return;
        sendNoReferrer(info);
    }

private:
    explicit RequestGate(QObject* parent) : QWebEngineUrlRequestInterceptor(parent) { }

    bool allows(const QUrl& url) const
    {
        const QString scheme = url.scheme();
        // Made from what the page already holds, never fetched.
        if (scheme == QLatin1String("data") || scheme == QLatin1String("blob"))
            return true;
        const bool network = isWebScheme(url) || scheme == QLatin1String("ws") || scheme == QLatin1String("wss");
        return network && origins_.contains(OriginKey(url));
    }

    // A page can name any number of origins; the notices stop at this many.
    static constexpr int kMaxLoggedOrigins = 256;
    QSet<QString> origins_;
    QSet<QString> logged_;
};

// The page's own top-level requests as they go out, redirects included. The
// engine keeps the body of a posted form with the document it brought and
// sends it again on a reload; which document came so is known only here.
// Called on the UI thread after the profile's gate, and not at all for a
// request the gate blocked.
class MainFrameRequests : public QWebEngineUrlRequestInterceptor {
public:
    explicit MainFrameRequests(QObject* parent) : QWebEngineUrlRequestInterceptor(parent) { }

    void interceptRequest(QWebEngineUrlRequestInfo& info) override
    {
        if (info.resourceType() != QWebEngineUrlRequestInfo::ResourceTypeMainFrame)
            return;
        sendNoReferrer(info); // left to the page by the profile's gate
        lastUrl_ = info.requestUrl();
        lastMethod_ = info.requestMethod();
    }

    // Only a document that the last top-level request fetched with a GET is
    // known to have come without a body. Anything else (a post, a request
    // that went elsewhere: a download, a redirect) leaves a doubt, and a
    // doubt must cost a GET of the address, never a second post.
    bool mayHaveComeFromAPost(const QUrl& document) const
    {
        if (!isWebScheme(document))
            return false;
        const auto plain = [](const QUrl& url) {
            return url.adjusted(QUrl::RemoveFragment).toString(QUrl::FullyEncoded);
        };
        return lastMethod_.compare("GET", Qt::CaseInsensitive) != 0 || plain(document) != plain(lastUrl_);
    }

private:
    QUrl lastUrl_;
    QByteArray lastMethod_;
};

} // namespace

// The page keeps the browser's rules about where it may go, and answers
// whatever it would otherwise put to a person.
class GamePage : public QWebEnginePage {
public:
    GamePage(QWebEngineProfile* profile, const QStringList& allowedOrigins, QObject* parent)
        : QWebEnginePage(profile, parent), allowedOrigins_(originsOf(allowedOrigins))
    {
        // A child, so that it outlives the page's own teardown.
        requests_ = new MainFrameRequests(this);
        setUrlRequestInterceptor(requests_);
    }

    // Called when the page's leave-page question has been declined: the
    // navigation that asked is off.
    std::function<void()> onLeaveDeclined;

    bool allows(const QUrl& url) const { return isWebScheme(url) && allowedOrigins_.contains(OriginKey(url)); }

    // The engine reports a refused navigation as an aborted load of that URL;
    // true (once) when the URL is one that was refused here.
    bool takeRefused(const QUrl& url) { return refused_.removeOne(url); }

    // Whether a reload of the document now shown could send a form again.
    bool reloadMayResend() const { return requests_->mayHaveComeFromAPost(url()); }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override
    {
        if (!isMainFrame || allows(url))
            return true;
        qCInfo(lcBrowser).noquote() << (QStringLiteral("Navigation refused, not a game origin: %1").arg(loggable(url)));
        refused_.append(url);
        while (refused_.size() > 16)
            refused_.removeFirst();
        return false;
    }

    QWebEnginePage* createWindow(WebWindowType) override
    {
        qCInfo(lcBrowser).noquote() << (QStringLiteral("The page tried to open a new window; refused"));
        return nullptr;
    }

    // Nobody is there to answer, and a guess could act for the player: an
    // alert is dismissed, a question declined, a prompt cancelled.
    void javaScriptAlert(const QUrl&, const QString& msg) override
    {
        qCInfo(lcBrowser).noquote() << QStringLiteral("The page showed an alert; dismissed: %1").arg(msg);
    }

    bool javaScriptConfirm(const QUrl&, const QString& msg) override
    {
        if (msg == leavePageQuestion()) {
            qCInfo(lcBrowser).noquote()
                << QStringLiteral("The page asked not to be left; declined, the page stays: %1").arg(msg);
            if (onLeaveDeclined)
                onLeaveDeclined();
            return false;
        }
        qCInfo(lcBrowser).noquote() << QStringLiteral("The page asked to confirm; declined: %1").arg(msg);
        return false;
    }

    bool javaScriptPrompt(const QUrl&, const QString& msg, const QString&, QString*) override
    {
        qCInfo(lcBrowser).noquote() << QStringLiteral("The page asked for text; cancelled: %1").arg(msg);
        return false;
    }

    QStringList chooseFiles(FileSelectionMode, const QStringList&, const QStringList&) override
    {
        qCInfo(lcBrowser).noquote() << QStringLiteral("The page asked for files; none given");
        return {};
    }

    // The engine's default writes the console to the "js" category, and so
    // to the terminal; here it goes through our log, at debug level.
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int lineNumber,
                                  const QString& sourceID) override
    {
        qCDebug(lcBrowser).noquote() << QStringLiteral("Page console, %1 at %2:%3: %4")
                                            .arg(enumName(level), loggable(QUrl(sourceID)))
                                            .arg(lineNumber)
                                            .arg(message);
    }

private:
    QSet<QString> allowedOrigins_;
    QList<QUrl> refused_;
    MainFrameRequests* requests_ = nullptr;
};

WebEngineBrowser::WebEngineBrowser(QWebEngineProfile* profile, const QStringList& allowedOrigins, QWidget* viewParent,
                                   RendererRecovery recovery)
    : page_(new GamePage(profile, allowedOrigins, this)), view_(new QWebEngineView(viewParent)),
      actionTimeout_(new QTimer(this)), deaths_(recovery), crashReloadTimer_(new QTimer(this)),
      watchTimer_(new QTimer(this))
{
    RequestGate::On(profile)->allow(allowedOrigins);
    view_->setPage(page_);
    clock_.start();

    page_->settings()->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    page_->settings()->setAttribute(QWebEngineSettings::JavascriptCanPaste, false);
    page_->onLeaveDeclined = [this] { onLeaveDeclined(); };
    connect(page_, &QWebEnginePage::featurePermissionRequested, this,
            [this](const QUrl& origin, QWebEnginePage::Feature feature) {
                qCInfo(lcBrowser).noquote() << QStringLiteral("Permission denied to the page: %1 (%2)")
                                                   .arg(enumName(feature), loggable(origin));
                page_->setFeaturePermission(origin, feature, QWebEnginePage::PermissionDeniedByUser);
            });
    connect(page_, &QWebEnginePage::fullScreenRequested, this, [](QWebEngineFullScreenRequest request) {
        qCInfo(lcBrowser).noquote() << QStringLiteral("Full screen refused to the page");
        request.reject();
    });
    connect(page_, &QWebEnginePage::registerProtocolHandlerRequested, this,
            [](QWebEngineRegisterProtocolHandlerRequest request) {
                qCInfo(lcBrowser).noquote()
                    << QStringLiteral("Protocol handler refused to the page: %1").arg(request.scheme());
                request.reject();
            });
    connect(page_, &QWebEnginePage::fileSystemAccessRequested, this, [](QWebEngineFileSystemAccessRequest request) {
        qCInfo(lcBrowser).noquote() << QStringLiteral("File system access refused to the page");
        request.reject();
    });
    connect(page_, &QWebEnginePage::selectClientCertificate, this, [](QWebEngineClientCertificateSelection selection) {
        qCInfo(lcBrowser).noquote() << QStringLiteral("The site asked for a client certificate; none given");
        selection.selectNone();
    });

    crashReloadTimer_->setSingleShot(true);
    connect(crashReloadTimer_, &QTimer::timeout, this, [this] { reloadAfterCrash(); });

    connect(watchTimer_, &QTimer::timeout, this, [this] { onWatchTick(); });
    connect(page_, &QWebEnginePage::urlChanged, this, [this] { watch(); });

    actionTimeout_->setSingleShot(true);
    actionTimeout_->setInterval(kActionTimeoutMs);
    connect(actionTimeout_, &QTimer::timeout, this, [this] {
        qCInfo(lcBrowser).noquote() << (QStringLiteral("A page script did not answer; going on with the next action"));
        finishAction(actionToken_);
    });

    connect(page_, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
        switch (info.status()) {
        case QWebEngineLoadingInfo::LoadStartedStatus:
            // A load brings up a new renderer if the old one died.
            rendererDead_ = false;
            // The page's own navigations (a form sent) count as much as ours.
            ++navigations_;
            watch();
            return;
        case QWebEngineLoadingInfo::LoadSucceededStatus: onLoadFinished(true); return;
        case QWebEngineLoadingInfo::LoadFailedStatus:
        case QWebEngineLoadingInfo::LoadStoppedStatus:
            // A refused navigation loads nothing and the page stays as it
            // was: no completion, or the handler would act on the same page
            // again (and, likely, be refused again).
            if (page_->takeRefused(info.url())) {
                settleNavigations();
                return;
            }
            qCInfo(lcBrowser).noquote() << (QStringLiteral("Page load failed: %1 (%2 %3)")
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
    watchTimer_->stop();
    crashReloadTimer_->stop();
    delete view_.data();
    delete page_;
}

QWebEngineView* WebEngineBrowser::view() const
{
    return view_.data();
}

void WebEngineBrowser::Navigate(const QString& url)
{
    try {
        const QString text = url.trimmed();
        if (text.startsWith(kScriptPrefix, Qt::CaseInsensitive)) {
            enqueue({Action::Kind::Script, {}, text.mid(kScriptPrefix.size()), QWebEngineScript::MainWorld});
            return;
        }
        const QUrl target(text, QUrl::StrictMode);
        if (!target.isValid() || !isWebScheme(target) || target.host().isEmpty()) {
            qCInfo(lcBrowser).noquote() << (QStringLiteral("Navigation ignored, not a web address: %1")
                                                .arg(target.isValid() ? loggable(target)
                                                                      : QStringLiteral("(malformed)")));
            return;
        }
        enqueue({Action::Kind::Load, target, {}, 0});
    } catch (const std::exception& e) {
        qCInfo(lcBrowser).noquote() << (QStringLiteral("Navigation failed: %1").arg(QString::fromUtf8(e.what())));
    } catch (...) {
        qCInfo(lcBrowser).noquote() << (QStringLiteral("Navigation failed"));
    }
}

void WebEngineBrowser::Refresh()
{
    enqueue({Action::Kind::Reload, {}, {}, 0});
}

bool WebEngineBrowser::LoadInProgress() const
{
    // Begun and not yet ended, or about to begin: a load or reload waiting
    // its turn, a script of the page's world that may yet send a form (until
    // the settle probe has seen that it sent none), the reload that brings a
    // dead renderer back. Field writes load nothing.
    if (pageOnItsWay() || rendererDead_ || !undelivered_.empty())
        return true;
    if (actionRunning_ && running_.world == QWebEngineScript::MainWorld)
        return true;
    for (const Action& action : actions_)
        if (action.kind != Action::Kind::Script || action.world == QWebEngineScript::MainWorld)
            return true;
    return false;
}

QString WebEngineBrowser::BodyMarkup() const
{
    current_.Lines(); // throws when there is no body
    return body_;
}

void WebEngineBrowser::SetFieldValue(const QString& name, const QString& value)
{
    enqueue({Action::Kind::Script, {}, FieldWriteScript(name, value), QWebEngineScript::ApplicationWorld});
}

void WebEngineBrowser::enqueue(Action action)
{
    // A new navigation replaces the page the held scripts were meant for.
    if (holding_ && action.kind != Action::Kind::Script) {
        qCInfo(lcBrowser).noquote() << (QStringLiteral(
                                            "%1 page action(s) held since the renderer ended are dropped: a new "
                                            "navigation replaces the page")
                                            .arg(actions_.size()));
        actions_.clear();
        holding_ = false;
    }
    actions_.push_back(std::move(action));
    dropOverflow();
    if (!actionRunning_)
        runNextAction();
}

// A renderer that stays dead for minutes, or a page that never comes, must
// not let the machines' actions pile up for ever; the newest are the ones
// that still fit what the machines expect.
void WebEngineBrowser::dropOverflow()
{
    if (actions_.size() <= size_t(kMaxPendingActions))
        return;
    const size_t dropped = actions_.size() - size_t(kMaxPendingActions);
    actions_.erase(actions_.begin(), actions_.begin() + std::ptrdiff_t(dropped));
    qCInfo(lcBrowser).noquote() << QStringLiteral(
                                       "%1 waiting page action(s) dropped, the oldest: no more than %2 are kept")
                                       .arg(dropped)
                                       .arg(kMaxPendingActions);
}

// Loads start at once, replacing whatever page was on its way; a script
// waits for that page, and holds the queue until the engine reports that it
// ran, so the next action sees what it did.
void WebEngineBrowser::runNextAction()
{
    while (!actions_.empty() && !actionRunning_) {
        if (actions_.front().kind == Action::Kind::Script) {
            // A dead renderer answers nothing: the script waits for the
            // reloaded page, where it runs as it would have on the old one.
            if (rendererDead_ || holding_) {
                holding_ = true;
                return;
            }
            // Meant for the page an earlier action brings, not for the one
            // being left.
            if (pageOnItsWay())
                return;
        }
        Action action = std::move(actions_.front());
        actions_.pop_front();
        switch (action.kind) {
        case Action::Kind::Load:
            navigationIssued();
            crashReloadUnderWay_ = false; // the bot's own load answers the bot
            page_->load(action.url);
            break;
        case Action::Kind::Reload:
            navigationIssued();
            // A refresh means the page again, fresh. The reload of a page
            // that a form brought would post the form again: a second attack
            // or deposit nobody asked for. Its address asked for anew is the
            // same page without that; without its fragment too, or the engine
            // takes it for a jump within the page and asks for nothing.
            if (page_->reloadMayResend()) {
                const QUrl address = page_->url().adjusted(QUrl::RemoveFragment);
                qCDebug(lcBrowser).noquote()
                    << QStringLiteral("Refresh by a new request of %1: the page may have come from a posted form")
                           .arg(loggable(address));
                page_->load(address);
            } else {
                page_->triggerAction(QWebEnginePage::Reload);
            }
            break;
        case Action::Kind::Script: {
            running_ = action;
            actionRunning_ = true;
            const quint64 token = ++actionToken_;
            actionTimeout_->start();
            runPageScript(running_, token);
            break;
        }
        }
    }
}

void WebEngineBrowser::runPageScript(const Action& action, quint64 token)
{
    if (action.world != QWebEngineScript::MainWorld) {
        page_->runJavaScript(action.script, action.world, [this, token](const QVariant&) { finishAction(token); });
        return;
    }
    // The page's own script may send a form, and the form leaves the page
    // only after the script has returned: the three run back to back, so the
    // last one's task is queued behind whatever the page's script queued.
    navigationsAtScript_ = navigations_;
    leavesDeclinedAtScript_ = leavesDeclined_;
    loadingAtScript_ = page_->isLoading();
    page_->runJavaScript(LeaveWatchScript(token), QWebEngineScript::ApplicationWorld);
    page_->runJavaScript(action.script, QWebEngineScript::MainWorld);
    page_->runJavaScript(SettleMarkScript(token), QWebEngineScript::ApplicationWorld,
                         [this, token](const QVariant&) { checkSettled(token); });
}

void WebEngineBrowser::checkSettled(quint64 token)
{
    if (shuttingDown_ || token != actionToken_ || !actionRunning_)
        return;
    page_->runJavaScript(SettleProbeScript(token), QWebEngineScript::ApplicationWorld,
                         [this, token](const QVariant& result) { onSettleProbe(token, result); });
}

void WebEngineBrowser::onSettleProbe(quint64 token, const QVariant& result)
{
    if (shuttingDown_ || token != actionToken_ || !actionRunning_)
        return;
    const QVariantMap probe = result.toMap();
    // The engine's own report of a navigation comes a turn of the event loop
    // late; the page's word and the engine's loading state come first.
    const bool reported = navigations_ != navigationsAtScript_;
    const bool declined = leavesDeclined_ != leavesDeclinedAtScript_;
    const bool navigating =
        reported || probe.value(QStringLiteral("leaving")).toBool() || (!loadingAtScript_ && page_->isLoading());
    if (navigating || probe.value(QStringLiteral("settled")).toBool()) {
        if (navigating && !reported && !declined)
            navigationIssued();
        finishAction(token);
        return;
    }
    QTimer::singleShot(kSettlePollMs, this, [this, token] { checkSettled(token); });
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

void WebEngineBrowser::holdActionsForReload()
{
    // The script that was running when the renderer died may not have run:
    // it goes back to the head of the queue (a submit that did run has
    // started a load, and that load's page replaces the held ones anyway).
    if (actionRunning_)
        actions_.push_front(running_);
    actionRunning_ = false;
    ++actionToken_;
    actionTimeout_->stop();
    holding_ = !actions_.empty();
    if (holding_)
        qCInfo(lcBrowser).noquote()
            << (QStringLiteral("%1 page action(s) held until the page is reloaded").arg(actions_.size()));
}

void WebEngineBrowser::releaseHeldActions()
{
    if (!holding_)
        return;
    holding_ = false;
    qCInfo(lcBrowser).noquote()
        << (QStringLiteral("The page is back; running %1 held page action(s)").arg(actions_.size()));
    resumeActions();
}

// No newer document is on its way any more: the scripts that waited for it
// run on the page as it is.
void WebEngineBrowser::settleNavigations()
{
    settledNavigations_ = navigations_;
    resumeActions();
}

void WebEngineBrowser::resumeActions()
{
    if (shuttingDown_ || actions_.empty() || actionRunning_)
        return;
    QTimer::singleShot(0, this, [this] { runNextAction(); });
}

// The engine starts no navigation after a declined leave-page question, and
// so reports none: nothing is on its way.
void WebEngineBrowser::onLeaveDeclined()
{
    if (shuttingDown_)
        return;
    ++leavesDeclined_;
    settleNavigations();
}

void WebEngineBrowser::onLoadFinished(bool ok)
{
    // A load cut short by the renderer's death completes with the reload.
    if (shuttingDown_ || rendererDead_)
        return;
    takeSnapshot(ok ? Trigger::Finished : Trigger::Failed);
}

void WebEngineBrowser::takeSnapshot(Trigger trigger)
{
    const quint64 generation = rendererGeneration_;
    page_->runJavaScript(
        PageSnapshotScript(), QWebEngineScript::ApplicationWorld,
        [this, generation, trigger](const QVariant& result) { onSnapshot(generation, trigger, result); });
}

void WebEngineBrowser::onSnapshot(quint64 generation, Trigger trigger, const QVariant& result)
{
    // A snapshot asked of a renderer that has since died is not reported:
    // the reload that follows completes on its own.
    if (shuttingDown_ || generation != rendererGeneration_)
        return;
    const QVariantMap snapshot = result.toMap();
    const QString mark = snapshot.value(QStringLiteral("mark")).toString();
    const QString href = snapshot.value(QStringLiteral("href")).toString();

    // A failed load completes as it always has, where it failed, with an
    // empty body: the engine's own error page is not a page of the game, and
    // its scripts must not be read for the game's markers (a refused club
    // page would otherwise pass for a bonus offer).
    if (trigger == Trigger::Failed) {
        QVariantMap failed = snapshot;
        failed.insert(QStringLiteral("html"), QString(QLatin1String("")));
        complete(page_->url(), failed, true);
        return;
    }
    if (snapshot.isEmpty()) {
        if (trigger == Trigger::Deadline)
            settleNavigations();
        if (trigger != Trigger::Finished)
            return;
        qCInfo(lcBrowser).noquote() << (QStringLiteral("The page could not be read: %1").arg(loggable(page_->url())));
        complete(page_->url(), snapshot, false);
        return;
    }
    const QUrl location(href);
    if (reported(mark) || !isWebScheme(location)) {
        if (trigger == Trigger::Deadline) {
            qCInfo(lcBrowser).noquote()
                << (QStringLiteral("Load watchdog: no new page within %1 s; gave up waiting").arg(kWatchdogMs / 1000));
            settleNavigations();
        } else if (!reported(mark))
            watch();
        return;
    }
    const bool ready = snapshot.value(QStringLiteral("state")).toString() == QLatin1String("complete");
    const bool current = isCurrent(href);
    if (trigger == Trigger::Deadline) {
        qCInfo(lcBrowser).noquote()
            << (QStringLiteral(
                    "Load watchdog: no end of the load reported within %1 s; completing the page as it stands "
                    "(%2, %3)")
                    .arg(kWatchdogMs / 1000)
                    .arg(loggable(location), snapshot.value(QStringLiteral("state")).toString()));
        lastLoadedUrl_ = current ? page_->url() : location;
        complete(lastLoadedUrl_, snapshot, true);
        return;
    }
    // The engine's report may belong to a load that a newer one has replaced,
    // read in a document that is still arriving: the watchdog waits for it.
    if (!ready || !current) {
        watch();
        return;
    }
    if (trigger == Trigger::Watchdog)
        qCInfo(lcBrowser).noquote() << (QStringLiteral(
                                            "Load watchdog: the engine reported no end of the load; page completed: %1")
                                            .arg(loggable(location)));
    lastLoadedUrl_ = page_->url();
    complete(page_->url(), snapshot, true);
}

void WebEngineBrowser::complete(const QUrl& location, const QVariantMap& snapshot, bool readable)
{
    const QString mark = snapshot.value(QStringLiteral("mark")).toString();
    if (!mark.isEmpty()) {
        reportedMarks_.append(mark);
        while (reportedMarks_.size() > 16)
            reportedMarks_.removeFirst();
    }
    settledNavigations_ = navigations_;
    readyMark_.clear();
    stopWatching();

    const QString url = location.toString(QUrl::FullyEncoded);
    const QVariant html = readable ? snapshot.value(QStringLiteral("html")) : QVariant();
    Delivery delivery;
    if (html.typeId() == QMetaType::QString) {
        delivery.body = LegacyMarkup(html.toString());
        delivery.page = Page::FromBody(url, snapshot.value(QStringLiteral("title")).toString(), delivery.body);
    } else {
        delivery.page =
            Page::Unreadable(url, readable ? snapshot.value(QStringLiteral("title")).toString() : page_->title());
    }
    delivery.page.reloadedByBrowser = std::exchange(crashReloadUnderWay_, false);
    // We are inside the engine's answer to our snapshot script. A handler
    // that opens a box runs a nested event loop, and inside this answer the
    // engine hands nothing to any page (this browser's or the other's) until
    // the box closes. So the page is handed over from the event loop.
    undelivered_.push_back(std::move(delivery));
    QMetaObject::invokeMethod(this, &WebEngineBrowser::deliver, Qt::QueuedConnection);
}

void WebEngineBrowser::deliver()
{
    if (undelivered_.empty() || shuttingDown_)
        return;
    Delivery delivery = std::move(undelivered_.front());
    undelivered_.pop_front();
    current_ = std::move(delivery.page);
    body_ = std::move(delivery.body);
    if (handler_)
        handler_(current_);
    // The page is live again: what waited for it runs now, after the
    // handler has seen the new (or reloaded) page.
    if (!undelivered_.empty())
        return;
    if (!rendererDead_)
        releaseHeldActions();
    resumeActions();
}

bool WebEngineBrowser::reported(const QString& mark) const
{
    return !mark.isEmpty() && reportedMarks_.contains(mark);
}

// The document is the one the page is showing, not one a newer navigation is
// about to replace.
bool WebEngineBrowser::isCurrent(const QString& href) const
{
    const QUrl shown = page_->url();
    const QUrl document(href);
    return document.matches(shown, QUrl::RemoveFragment)
        || document.adjusted(QUrl::RemoveFragment).toString(QUrl::FullyEncoded)
        == shown.adjusted(QUrl::RemoveFragment).toString(QUrl::FullyEncoded);
}

void WebEngineBrowser::navigationIssued()
{
    ++navigations_;
    watch();
}

// Starts the watchdog, or gives it its full time again.
void WebEngineBrowser::watch()
{
    if (shuttingDown_)
        return;
    watchStartedMs_ = clock_.elapsed();
    if (!watchTimer_->isActive())
        watchTimer_->start(kWatchdogFastPollMs);
}

void WebEngineBrowser::stopWatching()
{
    watchTimer_->stop();
    readyMark_.clear();
}

void WebEngineBrowser::onWatchTick()
{
    if (shuttingDown_)
        return;
    const qint64 watched = clock_.elapsed() - watchStartedMs_;
    if (watched >= kWatchdogMs) {
        stopWatching();
        if (rendererDead_)
            return;
        // Whatever is on the page now, if it was never reported.
        takeSnapshot(Trigger::Deadline);
        return;
    }
    watchTimer_->setInterval(watched < kWatchdogFastSpanMs ? kWatchdogFastPollMs : kWatchdogSlowPollMs);
    // The reload after a crash starts the watch again.
    if (rendererDead_)
        return;
    // A look the engine never answered (the document went meanwhile) does
    // not hold up the next one.
    if (probeRunning_ && clock_.elapsed() - probeStartedMs_ < 2000)
        return;
    probeRunning_ = true;
    probeStartedMs_ = clock_.elapsed();
    const quint64 serial = ++probeSerial_;
    const quint64 generation = rendererGeneration_;
    page_->runJavaScript(PageProbeScript(), QWebEngineScript::ApplicationWorld,
                         [this, generation, serial](const QVariant& result) { onProbe(generation, serial, result); });
}

void WebEngineBrowser::onProbe(quint64 generation, quint64 serial, const QVariant& result)
{
    if (shuttingDown_ || generation != rendererGeneration_ || serial != probeSerial_)
        return;
    probeRunning_ = false;
    if (!watchTimer_->isActive())
        return;
    const QVariantMap probe = result.toMap();
    const QString mark = probe.value(QStringLiteral("mark")).toString();
    const QString href = probe.value(QStringLiteral("href")).toString();
    if (mark.isEmpty() || !isWebScheme(QUrl(href)))
        return;
    if (reported(mark)) {
        // Nothing newer on its way: the watch is over.
        if (settledNavigations_ == navigations_)
            stopWatching();
        return;
    }
    if (probe.value(QStringLiteral("state")).toString() != QLatin1String("complete") || !isCurrent(href)) {
        readyMark_.clear();
        return;
    }
    // Fully loaded on two looks in a row: the engine has had its chance to
    // report the end itself.
    if (readyMark_ != mark) {
        readyMark_ = mark;
        return;
    }
    takeSnapshot(Trigger::Watchdog);
}

void WebEngineBrowser::onRendererTerminated(int status, int exitCode)
{
    if (shuttingDown_)
        return;
    qCInfo(lcBrowser).noquote()
        << (QStringLiteral("The page's renderer process ended (status %1, exit code %2)").arg(status).arg(exitCode));
    // What was asked of the dead renderer waits for the reloaded page.
    rendererDead_ = true;
    ++rendererGeneration_;
    probeRunning_ = false;
    holdActionsForReload();
    const qint64 delayMs = deaths_.Record(clock_.elapsed());
    qCInfo(lcBrowser).noquote() << QStringLiteral("Reloading the page in %1 ms (%2 renderer death(s) within %3 min)")
                                       .arg(delayMs)
                                       .arg(deaths_.Recent())
                                       .arg(deaths_.Policy().windowMs / 60000.0);
    crashReloadTimer_->start(std::chrono::milliseconds(delayMs));
}

void WebEngineBrowser::reloadAfterCrash()
{
    // A navigation since the death has brought up a renderer already.
    if (!rendererDead_)
        return;
    const QUrl url = page_->url().isValid() && isWebScheme(page_->url()) ? page_->url() : lastLoadedUrl_;
    if (!url.isValid()) {
        qCInfo(lcBrowser).noquote() << (QStringLiteral("No page to reload after the renderer ended"));
        return;
    }
    qCInfo(lcBrowser).noquote() << (QStringLiteral("Reloading %1 after the renderer ended").arg(loggable(url)));
    navigationIssued();
    crashReloadUnderWay_ = true;
    // A new request for the address, not the engine's reload: the page may
    // have come from a posted form, which a reload would post again.
    page_->load(url);
}

} // namespace kv
