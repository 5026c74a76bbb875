#pragma once
// The game browser on the embedded engine. The engine is asynchronous, the
// state machines are not: when a top-level load ends, one snapshot of the page
// (location, title, body in legacy markup) is taken and only then is the page
// handed to the page handler, from the event loop (never from inside the
// engine's own callbacks), so every read in the handler sees that snapshot.
//
// Navigations, refreshes, field writes and script URLs run one after another
// in the order they were issued. Our own scripts run in an isolated world,
// out of reach of the page's scripts; a "javascript:" URL runs in the page's
// own world, as a click on the page would. A field write or script URL waits
// for the page that an earlier action brings: after a navigation of ours, and
// after a script URL that has set one off (a form it sent), the next script
// runs on the new page, not on the one being left. A refresh reloads a page
// that came from a GET; one that may have come from a posted form is asked
// for again by its address, so that the form is not sent twice.
//
// The engine is not trusted to report every load: when loads overlap it may
// report the end of an earlier one only, or none at all. So a completion is
// raised for a document, not for an engine event: the current document, once
// fully loaded, completes exactly once, whether the engine's report of its
// end or the load watchdog's look at the page finds it first.
//
// Nothing is allowed to wait for a person (the program runs for weeks with
// nobody at the screen): page dialogs are answered at once (an alert is
// dismissed, a confirm or a leave-page question declined, a prompt cancelled),
// permissions are denied, file choosers get no file; each is logged. The
// page's console goes to the log at debug level only.
//
// Every request of the page, not only its navigations, goes to the allowed
// hosts only, and without a referrer (the portal login URL carries the
// password in its query). A page's peer connections (WebRTC) reach nobody:
// the engine's own switches keep them off the network (EngineSwitches.h).
// Pages open no windows. A renderer that dies is
// replaced and the page reloaded, later and later while it keeps dying (see
// RendererRecovery.h), for as long as the program runs.
//
// Delete the browser before its profile (see GameProfile.h).
#include "core/Browser.h"
#include "engine/RendererRecovery.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <deque>

class QTimer;
class QWebEngineProfile;
class QWebEngineView;
class QWidget;

namespace kv {

class GamePage;

class WebEngineBrowser : public QObject, public Browser {
    Q_OBJECT
public:
    // allowedOrigins: where the page may navigate to and load anything from,
    // "http://host:port" as OriginKey writes them (scheme, host and port; a
    // default port may be left out, case does not count); every browser on
    // one profile adds its origins to the profile's list. viewParent: the
    // widget that shows the page.
    WebEngineBrowser(QWebEngineProfile* profile, const QStringList& allowedOrigins, QWidget* viewParent = nullptr,
                     RendererRecovery recovery = {});
    ~WebEngineBrowser() override;

    QWebEngineView* view() const;

    void Navigate(const QString& url) override;
    void Refresh() override;
    void SetFieldValue(const QString& name, const QString& value) override;
    const Page& CurrentPage() const override { return current_; }
    bool LoadInProgress() const override;
    void SetPageHandler(PageHandler handler) override { handler_ = std::move(handler); }

    // The last page's body in legacy markup as one text, line breaks as the
    // page had them (for the serializer's golden tests and the benchmark);
    // throws PageReadError when there is no body.
    QString BodyMarkup() const;

    // Page actions kept waiting (for a page, or for a renderer to replace a
    // dead one) at most; beyond that the oldest are dropped.
    static constexpr int kMaxPendingActions = 64;
    // How long an action may wait for the engine before the next one runs.
    static constexpr int kActionTimeoutMs = 10000;
    // How often a script of the page's own world is looked at for a
    // navigation it set off.
    static constexpr int kSettlePollMs = 5;
    // How long the load watchdog keeps looking at a page whose load has not
    // been reported, and how often: briskly at first, then at leisure.
    static constexpr int kWatchdogMs = kPageLoadLimitMs;
    static constexpr int kWatchdogFastPollMs = 150;
    static constexpr int kWatchdogSlowPollMs = 500;
    static constexpr int kWatchdogFastSpanMs = 3000;

private:
    struct Action {
        enum class Kind { Load, Reload, Script };
        Kind kind;
        QUrl url;
        QString script;
        quint32 world = 0;
    };

    void enqueue(Action action);
    void runNextAction();
    void finishAction(quint64 token);
    void runPageScript(const Action& action, quint64 token);
    void checkSettled(quint64 token);
    void onSettleProbe(quint64 token, const QVariant& result);
    void holdActionsForReload();
    void releaseHeldActions();
    void dropOverflow();
    bool pageOnItsWay() const { return navigations_ != settledNavigations_; }
    void settleNavigations();
    void resumeActions();
    void onLeaveDeclined();

    // What asked for a snapshot.
    enum class Trigger { Finished, Failed, Watchdog, Deadline };

    void onLoadFinished(bool ok);
    void takeSnapshot(Trigger trigger);
    void onSnapshot(quint64 generation, Trigger trigger, const QVariant& result);
    void complete(const QUrl& location, const QVariantMap& snapshot, bool readable);
    void deliver();
    bool reported(const QString& mark) const;
    bool isCurrent(const QString& href) const;

    void navigationIssued();
    void watch();
    void stopWatching();
    void onWatchTick();
    void onProbe(quint64 generation, quint64 serial, const QVariant& result);
    void onRendererTerminated(int status, int exitCode);
    void reloadAfterCrash();

    GamePage* page_ = nullptr;
    QPointer<QWebEngineView> view_;

    std::deque<Action> actions_;
    Action running_{Action::Kind::Script, {}, {}, 0};
    bool actionRunning_ = false;
    // Scripts asked of a renderer that died wait for the page to be back.
    bool holding_ = false;
    quint64 actionToken_ = 0;
    QTimer* actionTimeout_ = nullptr;
    // What was known when the running script of the page's world started,
    // to tell a navigation it set off from none.
    quint64 navigationsAtScript_ = 0;
    quint64 leavesDeclinedAtScript_ = 0;
    bool loadingAtScript_ = false;
    quint64 leavesDeclined_ = 0;

    quint64 rendererGeneration_ = 0;
    bool rendererDead_ = false;
    bool crashReloadUnderWay_ = false; // the next completion is our own reload
    bool shuttingDown_ = false;
    RendererDeaths deaths_;
    QTimer* crashReloadTimer_ = nullptr;
    QUrl lastLoadedUrl_;

    // Navigations begun (ours and the page's) and how many of them had been
    // begun when the last one ended (a completion, a refusal, a declined
    // leave, the watchdog giving up): while they differ, a newer document is
    // on its way, and scripts wait for it.
    quint64 navigations_ = 0;
    quint64 settledNavigations_ = 0;
    // The marks of the documents last reported, newest last.
    QStringList reportedMarks_;

    QElapsedTimer clock_;
    QTimer* watchTimer_ = nullptr;
    qint64 watchStartedMs_ = 0;
    bool probeRunning_ = false;
    quint64 probeSerial_ = 0;
    qint64 probeStartedMs_ = 0;
    // A document seen fully loaded by the previous look and not yet reported.
    QString readyMark_;

    // Pages completed and not yet handed to the handler, oldest first.
    struct Delivery {
        Page page;
        QString body;
    };
    std::deque<Delivery> undelivered_;
    Page current_;
    QString body_;
    PageHandler handler_;
};

} // namespace kv
