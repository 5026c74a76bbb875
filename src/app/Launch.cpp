/*
 * Carries one run of the program from its parsed options to its exit code. RunProgram opens the
 * log, calls PrepareRun to lock the settings folder and resolve the endpoints, then hands over to
 * a front end's `run`; RunWithoutWindow is such a front end and passes its Host to RunHost, which
 * holds the event loop. The order matters: Sink() has nothing to return until Open has succeeded,
 * and settings.ini is read only once the lock is held. Failures before the loop travel back
 * through `error` and `fail`, later ones through QCoreApplication::exit.
 */
#include "app/Launch.h"

#include "app/StopSignals.h"
#include "core/PrivateFiles.h"
#include "headless/HeadlessFront.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

namespace kv {

namespace {

// Returns an empty string when the lock was taken, otherwise the message to show. The caller owns
// the lock object and must keep it for as long as the folder is in use, since its destructor
// releases the lock.
QString LockSettingsFolder(QLockFile& lock, const QString& dir)
{
    // Zero means a lock never counts as stale by its age alone. A run may last for days, and with
    // Qt's default of 30 seconds its lock could be taken for a leftover.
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

// --clean --dry-run: the list on standard output, then the end: 0 with the
// list, 1 when the run ended without one (the login refused, say).
void EndWithTheCleanupList(Host& host)
{
    // The exit is posted through a zero timer, so the host's callback returns before the event
    // loop ends. Both callbacks must be set before the cleanup is started, or its result could
    // pass unheard.
    host.OnCleanupListed = [](const QString& summary, const QStringList& lines) {
        // Names and ranks are the game's text: no escapes reach the terminal.
        const QByteArray out = ForTerminal(QStringList{summary} + lines);
        fwrite(out.constData(), 1, size_t(out.size()), stdout);
        fflush(stdout);
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
    };
    host.OnRunChanged = [](const RunState& state) {
        if (state.run == RunKind::Stopped) {
            qCCritical(lcApp).noquote() << "The cleanup's preview ended without a list.";
            QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(1); });
        }
    };
}

} // namespace

// On failure the sink is not created, so Sink() and Secrets() may be used only after a true
// result. With no log file named, file_ stays closed and the sink skips it.
bool ProgramLog::Open(QString& error)
{
    QString why;
    if (!opt_.logFile.isEmpty() && !OpenPrivate(file_, QIODevice::Append | QIODevice::Text, why)) {
        error = QStringLiteral("Cannot open the log file %1: %2").arg(opt_.logFile, why);
        return false;
    }
    const bool stdoutToJournal = IsJournalStream(STDOUT_FILENO);
    // The sink keeps `this`, so it writes to the ring and the file of this very object. The
    // journal form is used for standard output alone; the ring and the log file get the plain
    // line. Each write is flushed, because standard output into a pipe or file would otherwise
    // hold lines back until its buffer fills.
    sink_ = std::make_unique<LogSink>([this, stdoutToJournal](QtMsgType type, const QString& line) {
        recent_.Append(line);
        const QByteArray bytes = line.toUtf8() + '\n';
        if (opt_.headless) {
            const QByteArray shown = stdoutToJournal ? ForJournal(type, line) : bytes;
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

void ToStderr(QtMsgType type, const QString& line)
{
    // Asked once, at the first call, and kept for the rest of the process.
    static const bool toJournal = IsJournalStream(STDERR_FILENO);
    const QByteArray bytes = toJournal ? ForJournal(type, line) : line.toUtf8() + '\n';
    fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    fflush(stderr);
}

// `error` must come in empty: after the endpoints are resolved, any text in it counts as a
// failure. The folder is made before it is locked, because the lock file lies inside it.
bool PrepareRun(const Options& opt, QLockFile& lock, Prepared& prepared, QString& error)
{
    if (opt.timeScale != 1)
        qCInfo(lcApp).noquote()
            << (QStringLiteral("Time scale %1: every timer and pause runs %1 times faster.").arg(opt.timeScale));

    // A folder that could not be made is reported by the lock below.
    QString folderError;
    MakePrivateFolder(opt.settingsDir, folderError);
    const QString locked = LockSettingsFolder(lock, opt.settingsDir);
    if (!locked.isEmpty()) {
        qCCritical(lcApp).noquote() << locked;
        error = locked;
        return false;
    }
    qCInfo(lcApp).noquote() << "Settings folder:" << opt.settingsDir;
    if (QFileInfo(opt.settingsDir).permissions() & QFileDevice::WriteOther)
        qCWarning(lcApp).noquote() << "The settings folder" << opt.settingsDir
                                   << "can be written by other users: they could change the settings or the "
                                      "browser profile.";

    prepared.endpoints = ResolveEndpoints(opt, opt.settingsDir + QStringLiteral("/settings.ini"), error);
    if (!error.isEmpty())
        return false;
    // Where the login and password are sent, said at every start.
    const QStringList hosts = prepared.endpoints.GameHosts();
    qCInfo(lcApp).noquote() << "Game hosts:" << hosts.join(QStringLiteral(", "));
    // Compared with the hosts of a default Endpoints, so an override that repeats the defaults
    // gives no warning. The text goes to the log now and into statusLines for later, as no front
    // end exists yet to show it.
    if (hosts != Endpoints{}.GameHosts()) {
        const QString text = QStringLiteral("Внимание: адреса игры изменены (%1). Логин и пароль уйдут на эти адреса.")
                                 .arg(hosts.join(QStringLiteral(", ")));
        qCWarning(lcStatus).noquote() << text;
        prepared.statusLines << text;
    }
    return true;
}

// The table loses its last character before it is split, since a closing newline would add an
// empty line at the end. The table is printed first, so it is seen even when the JSON file cannot
// be written.
int SendCheckReport(const Options& opt, const check::CheckReport& report)
{
    // The game's texts go to a terminal: no escapes reach it.
    const QByteArray out = ForTerminal(report.Table().chopped(1).split(u'\n'));
    fwrite(out.constData(), 1, size_t(out.size()), stdout);
    fflush(stdout);
    int code = report.ExitCode();
    if (!opt.checkJson.isEmpty()) {
        QFile file(opt.checkJson);
        QString why;
        // `why` is filled when opening fails; for a failed write or flush it stays empty and the
        // file's own error text is used. Either failure replaces the report's code with 2, even
        // when that was 0.
        if (!OpenPrivate(file, QIODevice::WriteOnly | QIODevice::Truncate, why)
            || file.write(QJsonDocument(report.ToJson()).toJson()) < 0 || !file.flush()) {
            qCCritical(lcApp).noquote() << QStringLiteral("Cannot write the check's report to %1: %2")
                                               .arg(opt.checkJson, why.isEmpty() ? file.errorString() : why);
            code = 2;
        }
    }
    return code;
}

// The log ring and the secrets are passed as pointers, not copies, so the ProgramLog behind them
// must outlive the Host. It does here, because RunProgram owns the log for the whole call of
// `run`.
HostOptions HostOptionsFrom(const Options& opt, const Prepared& prepared, const LogRing& recent, LogSink& log)
{
    HostOptions h;
    h.settingsDir = opt.settingsDir;
    h.endpoints = prepared.endpoints;
    h.userEnvironment = prepared.userEnvironment;
    h.timeScale = opt.timeScale;
    h.attended = !opt.headless;
    h.launchStart = opt.start;
    h.notifyCommand = opt.notifyCommand;
    h.journalFile = opt.journalFile;
    h.journalPagesDir = opt.journalPagesDir;
    h.journalPagesMb = opt.journalPagesMb;
    h.controlPort = opt.controlPort;
    h.recentLog = &recent;
    h.secrets = &log.Secrets();
    return h;
}

int RunHost(Host& host, FrontEnd& front, const Options& opt, const QStringList& statusLines, int stopFd,
            const FrontCommands& commands, const std::function<int(const QString&)>& fail)
{
    QString error;
    // The front end hears of the result before a failure is handled, so it can react to either
    // outcome. After a failed Open the host is still shut down before `fail` gives the exit code.
    const bool opened = host.Open(front, error);
    if (commands.opened)
        commands.opened(opened);
    if (!opened) {
        host.ShutDown();
        return fail(error);
    }
    for (const QString& line : statusLines)
        host.ShowStatus(line);
    // The stop signals end the program the same way the tray menu does, so
    // the browsers are shut down cleanly.
    std::unique_ptr<StopSignalWatcher> signals;
    if (stopFd >= 0)
        signals = std::make_unique<StopSignalWatcher>(
            stopFd,
            StopSignalActions{[&host] { host.TogglePause(); },
                              [&host] {
                                  if (!host.Stop())
                                      qCInfo(lcApp).noquote() << "Nothing to stop: the bot is not running.";
                              },
                              commands.quit});
    // Set up ahead of the timer below, so the callbacks are in place when the cleanup begins.
    if (opt.dryRun)
        EndWithTheCleanupList(host);
    if (opt.checkGame && commands.check)
        QTimer::singleShot(0, &host, [&] { commands.check(); });
    // The commands wait for a zero timer because QCoreApplication::exit does nothing before exec()
    // runs. Capturing by reference works, as this function stays inside exec() while they run. The
    // front end must supply `start` or `clean` when its option is given; neither is tested for
    // being empty.
    if (opt.start || opt.clean) {
        QTimer::singleShot(0, &host, [&] {
            using Mode = BotRoom::CleanMode;
            // A dry run outranks a preview: with --clean --preview --dry-run the mode is DryRun
            // and nobody is removed.
            const Mode mode = opt.dryRun ? Mode::DryRun : opt.preview ? Mode::PreviewFirst : Mode::Remove;
            if (opt.start)
                commands.start();
            else
                commands.clean(mode);
            if (opt.dryRun && !host.Running())
                QCoreApplication::exit(1); // refused at once (no login given)
        });
    }
    const int rc = QCoreApplication::exec();
    // The last word comes while the host is still up, before ShutDown.
    if (commands.ending)
        commands.ending();
    host.ShutDown();
    return rc;
}

int RunProgram(const Options& opt, int stopFd, const QProcessEnvironment& userEnvironment,
               const std::function<QStringList()>& sayEngine, const std::function<int(const QString&)>& fail,
               const std::function<int(const Prepared&, ProgramLog&)>& run)
{
    QString error;
    ProgramLog log(opt);
    if (!log.Open(error))
        return fail(error);
    // Qt's and the engine's messages go to standard error; for the journal
    // with their priority too.
    if (IsJournalStream(STDERR_FILENO))
        log.Sink().SetOthersOut(ToStderr);
    if (stopFd < 0)
        qCWarning(lcApp) << "The stop signals cannot be read on the event loop; they end the program at once.";
    QStringList engineLines = sayEngine ? sayEngine() : QStringList();
    if (opt.engine == Engine::Light)
        qCInfo(lcApp).noquote() << "Engine: light (the pages are fetched and read; no page script runs).";

    // Lives until this function returns, so the folder stays locked through the whole of `run`.
    // The log is declared earlier and therefore outlives the lock.
    QLockFile lock(opt.settingsDir + QStringLiteral("/korvalen.lock"));
    Prepared prepared;
    prepared.userEnvironment = userEnvironment;
    if (!PrepareRun(opt, lock, prepared, error))
        return fail(error);
    prepared.statusLines = engineLines + prepared.statusLines;
    const int rc = run(prepared, log);
    qCInfo(lcApp).noquote() << (QStringLiteral("Korvalen ended."));
    return rc;
}

// The summary interval is an hour divided by the time scale, but at least one second: scale 60
// gives 60000 ms, while 7200 would give 500 ms and is raised to 1000. The front end and the
// commands hold references to the host and to each other's locals, which works because RunHost
// returns before any of them is destroyed.
int RunWithoutWindow(const Options& opt, const Prepared& prepared, ProgramLog& log, int stopFd, EngineFactory engine,
                     const std::function<int(const QString&)>& fail)
{
    Host host(HostOptionsFrom(opt, prepared, log.Recent(), log.Sink()), std::move(engine));
    // What it did, every hour of its clock and at the end.
    HeadlessFront front(host, qMax(1000, 3600 * 1000 / qMax(1, opt.timeScale)));
    FrontCommands commands;
    commands.opened = [&front](bool opened) {
        if (opened)
            front.Begin();
    };
    commands.start = [&front] { front.Start(); };
    commands.check = [&host, &opt] {
        // CheckGame answers at once whether the check began, and the report arrives later in the
        // callback. Each way must end the loop itself: a begun check exits with the report's code,
        // one that did not begin with 2.
        const bool begun = host.CheckGame(host.LoadSettings(), [&opt](const check::CheckReport& report) {
            const int code = SendCheckReport(opt, report);
            QCoreApplication::exit(code);
        });
        if (!begun)
            QCoreApplication::exit(2);
    };
    commands.clean = [&front](BotRoom::CleanMode mode) { front.Clean(mode); };
    commands.quit = [] { QCoreApplication::quit(); };
    commands.ending = [&front] { front.End(); };
    return RunHost(host, front, opt, prepared.statusLines, stopFd, commands, fail);
}

} // namespace kv
