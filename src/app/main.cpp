// Korvalen: start-up, the log, the command line, one front end on the host,
// and clean shutdown.
#include "app/Options.h"
#include "control/LogRing.h"
#include "core/Log.h"
#include "core/PrivateFiles.h"
#include "core/Version.h"
#include "engine/WebEngineSet.h"
#include "headless/HeadlessFront.h"
#include "host/Host.h"
#include "host/StopSignals.h"
#include "window/ProgramLook.h"
#include "window/TForm1.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QMessageBox>
#include <QProcessEnvironment>
#include <QScreen>
#include <QTimer>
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

// One program per settings folder: a second would share the browser
// profile and race on settings.ini. Empty when the folder is ours.
QString LockSettingsFolder(QLockFile& lock, const QString& dir)
{
    lock.setStaleLockTime(0);
    if (lock.tryLock(0))
        return {};
    qint64 pid = 0;
    QString host, appName;
    lock.getLockInfo(&pid, &host, &appName);
    return lock.error() == QLockFile::LockFailedError
        ? QStringLiteral("Another Korvalen (process %1 on %2) uses the settings folder %3.").arg(pid).arg(host, dir)
        : QStringLiteral("Cannot lock the settings folder %1.").arg(dir);
}

kv::HostOptions HostOptionsFrom(const kv::Options& opt, const kv::Endpoints& endpoints, const kv::LogRing& recent,
                                kv::LogSink& log, const QProcessEnvironment& userEnvironment)
{
    kv::HostOptions h;
    h.settingsDir = opt.settingsDir;
    h.endpoints = endpoints;
    h.timeScale = opt.timeScale;
    h.attended = !opt.headless;
    h.notifyCommand = opt.notifyCommand;
    h.userEnvironment = userEnvironment;
    h.journalFile = opt.journalFile;
    h.journalPagesDir = opt.journalPagesDir;
    h.journalPagesMb = opt.journalPagesMb;
    h.controlPort = opt.controlPort;
    h.recentLog = &recent;
    h.log = &log;
    return h;
}

// --clean --dry-run: the list on standard output, then the end: 0 with the
// list, 1 when the run ended without one (the login refused, say).
void EndWithTheCleanupList(kv::BotRoom& room)
{
    room.OnCleanupPreview = [](const QString& summary, const QStringList& lines) {
        // Names and ranks are the game's text: no escapes reach the terminal.
        const QByteArray out = kv::ForTerminal(QStringList{summary} + lines);
        fwrite(out.constData(), 1, size_t(out.size()), stdout);
        fflush(stdout);
        QTimer::singleShot(0, qApp, [] { QApplication::exit(0); });
    };
    room.OnRunChanged = [&room, previous = room.OnRunChanged] {
        if (previous)
            previous();
        if (room.CurrentRun() == kv::BotRoom::Run::Stopped) {
            qCCritical(lcApp).noquote() << "The cleanup's preview ended without a list.";
            QTimer::singleShot(0, qApp, [] { QApplication::exit(1); });
        }
    };
}

// The program's log: the --log file, standard output without a window (with
// priorities when it goes to the systemd journal), the last lines for the
// control page.
class ProgramLog {
public:
    explicit ProgramLog(const kv::Options& opt) : opt_(opt), file_(opt.logFile) { }
    bool Open(QString& error)
    {
        QString why;
        if (!opt_.logFile.isEmpty() && !kv::OpenPrivate(file_, QIODevice::Append | QIODevice::Text, why)) {
            error = QStringLiteral("Cannot open the log file %1: %2").arg(opt_.logFile, why);
            return false;
        }
        const bool stdoutToJournal = kv::IsJournalStream(STDOUT_FILENO);
        sink_ = std::make_unique<kv::LogSink>([this, stdoutToJournal](QtMsgType type, const QString& line) {
            recent_.Append(line);
            const QByteArray bytes = line.toUtf8() + '\n';
            if (opt_.headless) {
                const QByteArray shown = stdoutToJournal ? kv::ForJournal(type, line) : bytes;
                fwrite(shown.constData(), 1, size_t(shown.size()), stdout);
                fflush(stdout);
            }
            if (file_.isOpen()) {
                file_.write(bytes);
                file_.flush();
            }
        });
        return true;
    }
    kv::LogSink& Sink() { return *sink_; }
    const kv::LogRing& Recent() const { return recent_; }

private:
    const kv::Options& opt_;
    QFile file_;
    kv::LogRing recent_{100};
    std::unique_ptr<kv::LogSink> sink_;
};

// The host on the full engine with the front end the options ask for, until
// the program is told to end; its exit code.
int Run(const kv::Options& opt, const kv::Endpoints& endpoints, ProgramLog& log, int stopFd,
        const QStringList& statusLines, const QProcessEnvironment& userEnvironment,
        const std::function<int(const QString&)>& fail)
{
    kv::Host host(HostOptionsFrom(opt, endpoints, log.Recent(), log.Sink(), userEnvironment),
                  kv::WebEngineSet::Factory());
    std::unique_ptr<kv::TForm1> form;
    std::unique_ptr<kv::HeadlessFront> bare;
    kv::FrontEnd* front = nullptr;
    if (opt.headless) {
        // What it did, every hour of its clock and at the end.
        bare = std::make_unique<kv::HeadlessFront>(host, qMax(1000, 3600 * 1000 / qMax(1, opt.timeScale)));
        front = bare.get();
    } else {
        form = std::make_unique<kv::TForm1>(host);
        front = form.get();
    }
    QString error;
    const bool opened = host.Open(*front, error);
    if (form) {
        // Centred on the desktop.
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            form->move(screen->availableGeometry().center() - form->rect().center());
        form->show();
    }
    if (!opened) {
        host.ShutDown();
        return fail(error);
    }
    if (bare)
        bare->Begin();
    for (const QString& line : statusLines)
        host.ShowStatus(line);
    // The stop signals end the program the same way the tray menu does, so
    // the browser profile is shut down cleanly.
    std::unique_ptr<kv::StopSignalWatcher> signals;
    if (stopFd >= 0)
        signals = std::make_unique<kv::StopSignalWatcher>(
            stopFd,
            kv::StopSignalActions{[&host] { host.TogglePause(); },
                                  [&host] {
                                      if (!host.Stop())
                                          qCInfo(lcApp).noquote() << "Nothing to stop: the bot is not running.";
                                  },
                                  [&form] {
                                      if (form)
                                          form->N1Click();
                                      else
                                          QApplication::quit();
                                  }});
    if (opt.dryRun)
        EndWithTheCleanupList(host.Room());
    if (opt.start || opt.clean) {
        QTimer::singleShot(0, &host, [&] {
            using Mode = kv::BotRoom::CleanMode;
            const Mode mode = opt.dryRun ? Mode::DryRun : opt.preview ? Mode::PreviewFirst : Mode::Remove;
            if (opt.start)
                form ? form->StartButtonClick(false) : bare->Start();
            else
                form ? form->ClearButtonClick(false, mode) : bare->Clean(mode);
            if (opt.dryRun && !host.Running())
                QApplication::exit(1); // refused at once (no login given)
        });
    }
    const int rc = QApplication::exec();
    if (bare)
        bare->End();
    host.ShutDown();
    return rc;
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

    // Run by systemd, a stream may go to the journal: each line then carries
    // its priority, so errors and warnings are told from the status lines.
    const bool stderrToJournal = kv::IsJournalStream(STDERR_FILENO);
    auto toStderr = [stderrToJournal](QtMsgType type, const QString& line) {
        const QByteArray bytes = stderrToJournal ? kv::ForJournal(type, line) : line.toUtf8() + '\n';
        fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
        fflush(stderr);
    };

    bool exitNow = false;
    QString error;
    const kv::Options opt = kv::ParseOptions(QApplication::arguments(), exitNow, error);
    if (exitNow)
        return 0;
    auto fail = [&](const QString& text) {
        toStderr(QtCriticalMsg, QStringLiteral("korvalen: ") + text);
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

    ProgramLog log(opt);
    if (!log.Open(error))
        return fail(error);
    // Qt's and the engine's messages go to standard error; for the journal
    // with their priority too.
    if (stderrToJournal)
        log.Sink().SetOthersOut(toStderr);

    if (stopFd < 0)
        qCWarning(lcApp) << "The stop signals cannot be read on the event loop; they end the program at once.";
    QStringList statusLines;
    if (env.asRoot) {
        // Possible (CI runs as root), but never quietly.
        const QString rootWarning = QStringLiteral("Запуск от имени root: песочница браузера отключена. Запускайте "
                                                   "бота от имени обычного пользователя.");
        toStderr(QtWarningMsg, QStringLiteral("korvalen: ") + rootWarning);
        qCWarning(lcStatus).noquote() << rootWarning;
        statusLines << rootWarning;
    }
    if (env.ownEngineFlags)
        qCInfo(lcApp).noquote() << QStringLiteral("Engine switches: %1").arg(QLatin1String(kEngineFlags));
    if (opt.timeScale != 1)
        qCInfo(lcApp).noquote()
            << (QStringLiteral("Time scale %1: every timer and pause runs %1 times faster.").arg(opt.timeScale));

    // A folder that could not be made is reported by the lock below.
    QString folderError;
    kv::MakePrivateFolder(opt.settingsDir, folderError);
    QLockFile lock(opt.settingsDir + QStringLiteral("/korvalen.lock"));
    const QString locked = LockSettingsFolder(lock, opt.settingsDir);
    if (!locked.isEmpty()) {
        qCCritical(lcApp).noquote() << locked;
        return fail(locked);
    }
    qCInfo(lcApp).noquote() << "Settings folder:" << opt.settingsDir;
    if (QFileInfo(opt.settingsDir).permissions() & QFileDevice::WriteOther)
        qCWarning(lcApp).noquote() << "The settings folder" << opt.settingsDir
                                   << "can be written by other users: they could change the settings or the "
                                      "browser profile.";

    const kv::Endpoints endpoints = kv::ResolveEndpoints(opt, opt.settingsDir + QStringLiteral("/settings.ini"), error);
    if (!error.isEmpty())
        return fail(error);
    // Where the login and password are sent, said at every start.
    qCInfo(lcApp).noquote() << "Game hosts:" << endpoints.GameHosts().join(QStringLiteral(", "));
    if (endpoints.GameHosts() != kv::Endpoints{}.GameHosts()) {
        const QString text = QStringLiteral("Внимание: адреса игры изменены (%1). Логин и пароль уйдут на эти адреса.")
                                 .arg(endpoints.GameHosts().join(QStringLiteral(", ")));
        qCWarning(lcStatus).noquote() << text;
        statusLines << text;
    }

    if (!opt.headless)
        kv::ApplyProgramLook(app);
    const int rc = Run(opt, endpoints, log, stopFd, statusLines, env.user, fail);
    qCInfo(lcApp).noquote() << (QStringLiteral("Korvalen ended."));
    return rc;
}
