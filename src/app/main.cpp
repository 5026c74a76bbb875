// Korvalen: start-up, the log, the command line and clean shutdown.
#include "app/Options.h"
#include "app/ProgramLook.h"
#include "app/TForm1.h"
#include "control/ControlServer.h"
#include "control/LogRing.h"
#include "core/Log.h"
#include "core/Version.h"
#include "room/Journal.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QLockFile>
#include <QMessageBox>
#include <QPalette>
#include <QScreen>
#include <QSocketNotifier>
#include <QStyleFactory>
#include <QTextStream>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <memory>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {

// SIGTERM, SIGINT and SIGHUP (stop the program), SIGUSR1 (pause or resume
// the bot) and SIGUSR2 (stop the bot) are blocked in every thread (before any
// is started) and read from a signalfd on the event loop, so the engine's own
// handlers cannot take them over and shutdown always runs through the same
// clean path. Without a signalfd they are unblocked again: the default action
// then ends the program, which is better than a program that cannot be stopped.
sigset_t StopSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    sigaddset(&set, SIGUSR1);
    sigaddset(&set, SIGUSR2);
    return set;
}

void UnblockStopSignals()
{
    const sigset_t set = StopSignals();
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

int BlockStopSignals()
{
    const sigset_t set = StopSignals();
    if (::pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0)
        return -1;
    const int fd = ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    if (fd < 0)
        ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    return fd;
}

// What the control page shows and does: the room's state and commands, the
// window's status line.
class FormControl : public kv::ControlSource {
public:
    explicit FormControl(kv::TForm1& form) : form_(form) { }
    QString StatusText() const override { return form_.StatusText(); }
    bool Running() const override { return form_.Room().Running(); }
    bool Paused() const override { return form_.Room().Paused(); }
    bool Resting() const override { return form_.Room().Resting(); }
    const kv::Statistics& Stats() const override { return form_.Room().Stats(); }
    QDate Today() const override { return form_.Room().Today(); }
    bool Pause() override { return form_.Room().Pause(); }
    bool Resume() override { return form_.Room().Resume(); }
    bool Stop() override { return form_.Room().Stop(); }

private:
    kv::TForm1& form_;
};

} // namespace

int main(int argc, char* argv[])
{
    bool headless = false;
    for (int i = 1; i < argc; ++i)
        if (qstrcmp(argv[i], "--headless") == 0)
            headless = true;
    // --help and --version print and end: they need no display (a man page
    // is made from --help on a build machine without one).
    bool onlyPrint = false;
    for (int i = 1; i < argc; ++i)
        for (const char* printing : {"--help", "-h", "-?", "--help-all", "--version", "-v"})
            if (qstrcmp(argv[i], printing) == 0)
                onlyPrint = true;
    if ((headless || onlyPrint) && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const bool asRoot = ::geteuid() == 0;
    if (asRoot && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");

    // Both browsers show the same site: one renderer process serves them,
    // which saves a process and about a fifth of the tree's resident memory.
    // The script engine sized for memory rather than speed: the game's pages
    // run next to no script, and left to grow, the renderer's heap swings by
    // some 30 MB between collections and more than doubles the renderer's own
    // memory over a day of page loads.
    static const char kEngineFlags[] = "--renderer-process-limit=1 --js-flags=--optimize-for-size";
    const bool ownEngineFlags = qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS");
    if (ownEngineFlags)
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", kEngineFlags);
    const int stopFd = BlockStopSignals();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Korvalen"));
    QApplication::setApplicationVersion(kv::Version());
    QApplication::setApplicationDisplayName(kv::AppTitle());
    QApplication::setQuitOnLastWindowClosed(false);

    // Run by systemd, a stream may go to the journal: each line then carries
    // its priority, so errors and warnings are told from the status lines.
    const bool stdoutToJournal = kv::IsJournalStream(STDOUT_FILENO);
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
            UnblockStopSignals();
            QMessageBox::critical(nullptr, kv::AppTitle(), text);
        }
        return 2;
    };
    if (!error.isEmpty())
        return fail(error);

    QFile logFile(opt.logFile);
    if (!opt.logFile.isEmpty() && !logFile.open(QIODevice::Append | QIODevice::Text))
        return fail(QStringLiteral("Cannot open the log file %1: %2").arg(opt.logFile, logFile.errorString()));
    // The last lines, for the control page.
    kv::LogRing recent(100);
    kv::LogSink log([&](QtMsgType type, const QString& line) {
        recent.Append(line);
        const QByteArray bytes = line.toUtf8() + '\n';
        if (opt.headless) {
            const QByteArray shown = stdoutToJournal ? kv::ForJournal(type, line) : bytes;
            fwrite(shown.constData(), 1, size_t(shown.size()), stdout);
            fflush(stdout);
        }
        if (logFile.isOpen()) {
            logFile.write(bytes);
            logFile.flush();
        }
    });

    // Qt's and the engine's messages go to standard error; for the journal
    // with their priority too.
    if (stderrToJournal)
        log.SetOthersOut(toStderr);

    if (stopFd < 0)
        qCWarning(lcApp) << "The stop signals cannot be read on the event loop; they end the program at once.";
    const QString rootWarning = QStringLiteral("Запуск от имени root: песочница браузера отключена. Запускайте бота от "
                                               "имени обычного пользователя.");
    if (asRoot) {
        // Possible (CI runs as root), but never quietly.
        toStderr(QtWarningMsg, QStringLiteral("korvalen: ") + rootWarning);
        qCWarning(lcStatus).noquote() << rootWarning;
    }
    if (ownEngineFlags)
        qCInfo(lcApp).noquote() << QStringLiteral("Engine switches: %1").arg(QLatin1String(kEngineFlags));
    if (opt.timeScale != 1)
        qCInfo(lcApp).noquote()
            << (QStringLiteral("Time scale %1: every timer and pause runs %1 times faster.").arg(opt.timeScale));

    // One program per settings folder: a second would share the browser
    // profile and race on settings.ini.
    QDir().mkpath(opt.settingsDir);
    QLockFile lock(opt.settingsDir + QStringLiteral("/korvalen.lock"));
    lock.setStaleLockTime(0);
    if (!lock.tryLock(0)) {
        qint64 pid = 0;
        QString host, appName;
        lock.getLockInfo(&pid, &host, &appName);
        const QString why = lock.error() == QLockFile::LockFailedError
            ? QStringLiteral("Another Korvalen (process %1 on %2) uses the settings folder %3.")
                  .arg(pid)
                  .arg(host, opt.settingsDir)
            : QStringLiteral("Cannot lock the settings folder %1.").arg(opt.settingsDir);
        qCCritical(lcApp).noquote() << why;
        return fail(why);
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
    const bool builtInHosts = endpoints.GameHosts() == kv::Endpoints{}.GameHosts();

    kv::ApplyProgramLook(app);

    int rc = 0;
    {
        kv::TForm1 form(opt, endpoints, &log);
        // Centred on the desktop.
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            form.move(screen->availableGeometry().center() - form.rect().center());
        form.show();
        if (asRoot)
            form.SetStatus(rootWarning);
        if (!builtInHosts) {
            const QString text =
                QStringLiteral("Внимание: адреса игры изменены (%1). Логин и пароль уйдут на эти адреса.")
                    .arg(endpoints.GameHosts().join(QStringLiteral(", ")));
            qCWarning(lcStatus).noquote() << text;
            form.SetStatus(text);
        }
        // SIGTERM and SIGINT end the program the same way the tray menu does, so
        // the browser profile is shut down cleanly.
        if (stopFd >= 0) {
            auto* notifier = new QSocketNotifier(stopFd, QSocketNotifier::Read, &form);
            QObject::connect(notifier, &QSocketNotifier::activated, &form, [stopFd, &form] {
                signalfd_siginfo info;
                bool end = false;
                while (::read(stopFd, &info, sizeof info) == ssize_t(sizeof info)) {
                    if (info.ssi_signo == SIGUSR1) {
                        qCInfo(lcApp).noquote() << "SIGUSR1: pause or resume.";
                        form.TogglePause();
                    } else if (info.ssi_signo == SIGUSR2) {
                        qCInfo(lcApp).noquote() << "SIGUSR2: stop the bot.";
                        if (!form.Room().Stop())
                            qCInfo(lcApp).noquote() << "Nothing to stop: the bot is not running.";
                    } else {
                        end = true;
                    }
                }
                if (end) {
                    qCInfo(lcApp).noquote() << (QStringLiteral("Stopped by a signal."));
                    form.N1Click();
                }
            });
        }

        std::unique_ptr<kv::Journal> journal;
        if (!opt.journalFile.isEmpty()) {
            journal = std::make_unique<kv::Journal>(opt.journalFile, opt.journalPagesDir,
                                                    qint64(opt.journalPagesMb) * 1024 * 1024,
                                                    [&form](const QString& text) { return form.Room().Masked(text); });
            QString why;
            if (!journal->Open(why)) {
                qCCritical(lcApp).noquote() << why;
                form.ShutDown();
                return fail(why);
            }
            form.Room().SetJournal(journal.get());
            qCInfo(lcApp).noquote() << "Decision journal:" << opt.journalFile
                                    << (opt.journalPagesDir.isEmpty()
                                            ? QString()
                                            : QStringLiteral("(pages in %1)").arg(opt.journalPagesDir));
        }
        if (opt.dryRun) {
            // The list on standard output, then the end: 0 with the list, 1
            // when the run ended without one (the login refused, say).
            form.Room().OnCleanupPreview = [](const QString& summary, const QStringList& lines) {
                QByteArray out = summary.toUtf8() + '\n';
                for (const QString& line : lines)
                    out += line.toUtf8() + '\n';
                fwrite(out.constData(), 1, size_t(out.size()), stdout);
                fflush(stdout);
                QTimer::singleShot(0, qApp, [] { QApplication::exit(0); });
            };
            form.Room().OnRunChanged = [&form, previous = form.Room().OnRunChanged] {
                if (previous)
                    previous();
                if (form.Room().CurrentRun() == kv::BotRoom::Run::Stopped) {
                    qCCritical(lcApp).noquote() << "The cleanup's preview ended without a list.";
                    QTimer::singleShot(0, qApp, [] { QApplication::exit(1); });
                }
            };
        }
        // The control page, when asked for. Without it nobody could reach a
        // headless bot the user wanted to reach, so a port that cannot be
        // had ends the start.
        FormControl controlSource(form);
        std::unique_ptr<kv::ControlServer> control;
        if (opt.controlPort > 0) {
            const QString tokenFile = opt.settingsDir + QStringLiteral("/control.token");
            control = std::make_unique<kv::ControlServer>(
                controlSource, kv::ControlPageOptions{quint16(opt.controlPort), tokenFile, opt.journalFile, &recent});
            QString why;
            if (!control->Start(why)) {
                qCCritical(lcApp).noquote() << why;
                control.reset();
                form.ShutDown();
                return fail(why);
            }
            qCInfo(lcApp).noquote() << "Control page:" << control->Address()
                                    << "- open it once with ?token= and the token in" << tokenFile;
        }

        if (opt.start || opt.clean) {
            QTimer::singleShot(0, &form, [&form, &opt] {
                using Mode = kv::BotRoom::CleanMode;
                if (opt.start)
                    form.StartButtonClick(false);
                else
                    form.ClearButtonClick(false,
                                          opt.dryRun        ? Mode::DryRun
                                              : opt.preview ? Mode::PreviewFirst
                                                            : Mode::Remove);
                if (opt.dryRun && !form.Room().Running())
                    QApplication::exit(1); // refused at once (no login given)
            });
        }
        // A headless bot says what it did every hour (of its clock) and at the end.
        QTimer summary;
        if (opt.headless) {
            summary.setInterval(qMax(1000, 3600 * 1000 / qMax(1, opt.timeScale)));
            QObject::connect(&summary, &QTimer::timeout, &form,
                             [&form] { qCInfo(lcApp).noquote() << form.StatsSummary(); });
            summary.start();
        }
        rc = QApplication::exec();
        if (opt.headless)
            qCInfo(lcApp).noquote() << form.StatsSummary();
        form.ShutDown();
        form.Room().SetJournal(nullptr);
    }
    qCInfo(lcApp).noquote() << (QStringLiteral("Korvalen ended."));
    return rc == 0 ? 0 : rc;
}
