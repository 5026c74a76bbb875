// Korvalen: start-up, the log, the command line, one front end on the host,
// and clean shutdown.
#include "app/Launch.h"
#include "app/StopSignals.h"
#include "core/Log.h"
#include "core/Version.h"
#include "engine/WebEngineSet.h"
#include "light/LightEngineSet.h"
#include "window/ProgramLook.h"
#include "window/TForm1.h"

#include "light/LightBrowser.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QProcessEnvironment>
#include <QScreen>
#include <QTimer>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>
#include <functional>

#include <cstdio>
#include <memory>
#include <unistd.h>

namespace {

// Both browsers show the same site: one renderer process serves them,
// which saves a process and about a fifth of the tree's resident memory.
// The script engine sized for memory rather than speed: the game's pages
// run next to no script, and left to grow, the renderer's heap swings by
// some 30 MB between collections and more than doubles the renderer's own
// memory over a day of page loads.
const char kEngineFlags[] = "--renderer-process-limit=1 --js-flags=--optimize-for-size";

bool HasArgument(int argc, char* argv[], std::initializer_list<const char*> names)
{
    for (int i = 1; i < argc; ++i)
        for (const char* name : names)
            if (qstrcmp(argv[i], name) == 0)
                return true;
    return false;
}

// The process's environment before anything is made: no display needed
// without a window (or only to print), the engine's switches.
struct Environment {
    bool asRoot = false;
    bool ownEngineFlags = false;
    // As the user started the program: what the alert command gets, so
    // that it neither loses its display nor runs a browser of its own
    // without a sandbox.
    QProcessEnvironment user;
};

Environment PrepareEnvironment(bool headless, bool onlyPrint)
{
    Environment env;
    env.user = QProcessEnvironment::systemEnvironment();
    if ((headless || onlyPrint) && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    env.asRoot = ::geteuid() == 0;
    if (env.asRoot && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    env.ownEngineFlags = qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS");
    if (env.ownEngineFlags)
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", kEngineFlags);
    return env;
}

// The light browser beside the full engine, on the profile's cookies. The
// profile tells the cookies it loads from disk only when asked, and its
// answer comes later: before its first page the light browser asks for them
// and waits for the first one (or a moment, when there are none), so that
// it goes with the session the full engine already has.
class TwinBrowser : public QObject, public kv::Browser {
public:
    static constexpr int kCookieWaitMs = 2000;

    TwinBrowser(QWebEngineCookieStore* store, const QStringList& gameOrigins) : store_(store)
    {
        auto* jar = new QNetworkCookieJar(&network_);
        network_.setCookieJar(jar);
        QObject::connect(store_, &QWebEngineCookieStore::cookieAdded, this, [this, jar](const QNetworkCookie& cookie) {
            jar->insertCookie(cookie);
            Release();
        });
        QObject::connect(store_, &QWebEngineCookieStore::cookieRemoved, jar,
                         [jar](const QNetworkCookie& cookie) { jar->deleteCookie(cookie); });
        light_ = std::make_unique<kv::LightBrowser>(&network_, gameOrigins);
        wait_.setSingleShot(true);
        QObject::connect(&wait_, &QTimer::timeout, this, [this] { Release(); });
    }
    void Navigate(const QString& url) override
    {
        if (asked_) {
            light_->Navigate(url);
            return;
        }
        asked_ = true;
        pending_ = url;
        store_->loadAllCookies();
        wait_.start(kCookieWaitMs);
    }
    void Refresh() override { light_->Refresh(); }
    void SetFieldValue(const QString& name, const QString& value) override { light_->SetFieldValue(name, value); }
    const kv::Page& CurrentPage() const override { return light_->CurrentPage(); }
    bool LoadInProgress() const override { return !pending_.isEmpty() || light_->LoadInProgress(); }
    void SetPageHandler(PageHandler handler) override { light_->SetPageHandler(std::move(handler)); }
    void ShutDown()
    {
        wait_.stop();
        pending_.clear();
        light_->ShutDown();
    }

private:
    void Release()
    {
        if (pending_.isEmpty())
            return;
        wait_.stop();
        // The rest of a burst of cookies comes in the same turn of the loop.
        QTimer::singleShot(0, this, [this] {
            const QString url = std::exchange(pending_, QString());
            if (!url.isEmpty())
                light_->Navigate(url);
        });
    }

    QWebEngineCookieStore* store_;
    QNetworkAccessManager network_;
    std::unique_ptr<kv::LightBrowser> light_;
    QTimer wait_;
    QString pending_;
    bool asked_ = false;
};

// The full engine with the light browser beside it on the same session: the
// check of the game reads each page with both.
class EnginesSideBySide : public kv::BrowserEngine {
public:
    EnginesSideBySide(const QString& settingsDir, const QStringList& gameOrigins)
        : full_(settingsDir, gameOrigins), twin_(full_.Profile()->cookieStore(), gameOrigins)
    {
    }
    kv::Browser& Web() override { return full_.Web(); }
    kv::Browser& Web2() override { return full_.Web2(); }
    QObject* View(int browser) const override { return full_.View(browser); }
    kv::Browser* Twin() override { return &twin_; }
    void ShutDown() override
    {
        twin_.ShutDown();
        full_.ShutDown();
    }

private:
    kv::WebEngineSet full_;
    TwinBrowser twin_;
};

// The host on the engine the options ask for (the light one only without a
// window); the full one with the light one beside it where a check may run.
kv::EngineFactory EngineFor(const kv::Options& opt)
{
    if (opt.engine == kv::Engine::Light)
        return kv::LightEngineSet::Factory();
    if (opt.headless && !opt.checkGame)
        return kv::WebEngineSet::Factory();
    return [](const QString& settingsDir, const QStringList& gameOrigins) -> std::unique_ptr<kv::BrowserEngine> {
        return std::make_unique<EnginesSideBySide>(settingsDir, gameOrigins);
    };
}

// The window on the host, until the program is told to end; its exit code.
int RunWindow(const kv::Options& opt, const kv::Prepared& prepared, kv::ProgramLog& log, int stopFd,
              const std::function<int(const QString&)>& fail)
{
    kv::Host host(kv::HostOptionsFrom(opt, prepared, log.Recent(), log.Sink()), EngineFor(opt));
    kv::TForm1 form(host);
    kv::FrontCommands commands;
    commands.opened = [&form](bool) {
        // Centred on the desktop.
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            form.move(screen->availableGeometry().center() - form.rect().center());
        form.show();
    };
    commands.start = [&form] { form.StartButtonClick(false); };
    commands.check = [&form] { form.CheckButtonClick(); };
    // --check-game: the program ends when the report's window is closed.
    if (opt.checkGame)
        form.CheckFinished = [&opt](const kv::check::CheckReport& report) {
            QCoreApplication::exit(kv::SendCheckReport(opt, report));
        };
    commands.clean = [&form](kv::BotRoom::CleanMode mode) { form.ClearButtonClick(false, mode); };
    commands.quit = [&form] { form.N1Click(); };
    return kv::RunHost(host, form, opt, prepared.statusLines, stopFd, commands, fail);
}

} // namespace

int main(int argc, char* argv[])
{
    const bool headless = HasArgument(argc, argv, {"--headless"});
    // --help and --version print and end: they need no display (a man page
    // is made from --help on a build machine without one).
    const bool onlyPrint = HasArgument(argc, argv, {"--help", "-h", "-?", "--help-all", "--version", "-v"});
    const Environment env = PrepareEnvironment(headless, onlyPrint);
    const int stopFd = kv::BlockStopSignals();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Korvalen"));
    QApplication::setApplicationVersion(kv::Version());
    QApplication::setApplicationDisplayName(kv::AppTitle());
    QApplication::setQuitOnLastWindowClosed(false);

    bool exitNow = false;
    QString error;
    const kv::Options opt = kv::ParseOptions(QApplication::arguments(), exitNow, error);
    if (exitNow)
        return 0;
    auto fail = [&](const QString& text) {
        kv::ToStderr(QtCriticalMsg, QStringLiteral("korvalen: ") + text);
        if (!opt.headless && !headless) {
            // Nothing reads the stop signals yet: while the box waits, they
            // end the program the default way rather than not at all.
            kv::UnblockStopSignals();
            QMessageBox::critical(nullptr, kv::AppTitle(), text);
        }
        return 2;
    };
    if (!error.isEmpty())
        return fail(error);

    const bool fullEngine = opt.engine == kv::Engine::Full;
    auto sayEngine = [&] {
        QStringList rootLines;
        if (env.asRoot && fullEngine) {
            // Possible (CI runs as root), but never quietly.
            const QString rootWarning = QStringLiteral("Запуск от имени root: песочница браузера отключена. "
                                                       "Запускайте бота от имени обычного пользователя.");
            kv::ToStderr(QtWarningMsg, QStringLiteral("korvalen: ") + rootWarning);
            qCWarning(lcStatus).noquote() << rootWarning;
            rootLines << rootWarning;
        }
        if (env.ownEngineFlags && fullEngine)
            qCInfo(lcApp).noquote() << QStringLiteral("Engine switches: %1").arg(QLatin1String(kEngineFlags));
        return rootLines;
    };
    return kv::RunProgram(opt, stopFd, env.user, sayEngine, fail,
                          [&](const kv::Prepared& prepared, kv::ProgramLog& log) {
                              if (opt.headless)
                                  return kv::RunWithoutWindow(opt, prepared, log, stopFd, EngineFor(opt), fail);
                              kv::ApplyProgramLook(app);
                              return RunWindow(opt, prepared, log, stopFd, fail);
                          });
}
