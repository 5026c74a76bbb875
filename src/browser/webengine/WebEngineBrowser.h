#pragma once
// The game browser on the embedded engine. The engine is asynchronous, the
// state machines are not: when a top-level load ends, one snapshot of the page
// (location, title, body in legacy markup) is taken and only then is
// pageComplete raised, so every read in its handler sees that snapshot.
//
// Navigations, refreshes, field writes and script URLs run one after another
// in the order they were issued. Our own scripts run in an isolated world,
// out of reach of the page's scripts; a "javascript:" URL runs in the page's
// own world, as a click on the page would.
//
// Only top-level navigations to the allowed hosts load, and pages open no
// windows. A renderer that dies is replaced and the page reloaded, a bounded
// number of times in a row.
//
// Delete the browser before its profile (see GameProfile.h).
#include "Browser.h"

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
    // allowedHosts: the hosts a top-level navigation may go to (compared
    // without regard to case). viewParent: the widget that shows the page.
    WebEngineBrowser(QWebEngineProfile* profile, const QStringList& allowedHosts,
                     QWidget* viewParent = nullptr);
    ~WebEngineBrowser() override;

    QWebEngineView* view() const;

    void Navigate(const QString& url) override;
    void Refresh() override;
    QString LocationURL() const override;
    QString Title() const override;
    QString BodyMarkup() const override;
    void SetFieldValue(const QString& name, const QString& value) override;

    // Renderer deaths in a row that are answered by a reload.
    static constexpr int kMaxCrashReloads = 5;
    // Delay before that reload, in milliseconds.
    static constexpr int kCrashReloadDelayMs = 1000;
    // How long an action may wait for the engine before the next one runs.
    static constexpr int kActionTimeoutMs = 10000;

Q_SIGNALS:
    // Raised once after every top-level load that ends, failed ones included.
    void pageComplete();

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
    void dropPendingActions(const QString& why);

    void onLoadFinished(bool ok);
    void takeSnapshot(const QUrl& location);
    void onSnapshot(quint64 generation, const QUrl& location, const QVariant& result);
    void onRendererTerminated(int status, int exitCode);
    void reloadAfterCrash();

    GamePage* page_ = nullptr;
    QPointer<QWebEngineView> view_;

    std::deque<Action> actions_;
    bool actionRunning_ = false;
    quint64 actionToken_ = 0;
    QTimer* actionTimeout_ = nullptr;

    quint64 rendererGeneration_ = 0;
    bool rendererDead_ = false;
    bool shuttingDown_ = false;
    int crashReloads_ = 0;
    QUrl lastLoadedUrl_;

    QString location_;
    QString title_;
    QString body_;
    bool hasBody_ = false;
};

} // namespace kv
