#pragma once
// What both programs do around the host: the log, the settings folder's lock,
// the endpoints, the stop signals, the commands of the command line, and the
// run without a window. QtCore only, so the program without a window links
// no widget and no web engine.
#include "app/Options.h"
#include "control/LogRing.h"
#include "core/BrowserEngine.h"
#include "core/Log.h"
#include "host/Host.h"
#include "room/BotRoom.h"

#include <QFile>
#include <QLockFile>
#include <QProcessEnvironment>
#include <functional>
#include <memory>

namespace kv {

// The program's log: the --log file, standard output without a window (with
// priorities when it goes to the systemd journal), the last lines for the
// control page.
class ProgramLog {
public:
    explicit ProgramLog(const Options& opt) : opt_(opt), file_(opt.logFile) { }
    bool Open(QString& error);
    LogSink& Sink() { return *sink_; }
    // The program's one list of passwords, which the log masks.
    SecretRegistry& Secrets() { return sink_->Secrets(); }
    const LogRing& Recent() const { return recent_; }

private:
    const Options& opt_;
    QFile file_;
    LogRing recent_{100};
    std::unique_ptr<LogSink> sink_;
};

// Writes a line to standard error, with its priority when that goes to the
// systemd journal.
void ToStderr(QtMsgType type, const QString& line);

// What is known before the host is built.
struct Prepared {
    Endpoints endpoints;
    // Said on the status line once the front end shows it.
    QStringList statusLines;
    // The environment the user started the program with, before the
    // program added to it: the alert command's.
    QProcessEnvironment userEnvironment;
};

// The settings folder made and locked (one program per folder: a second
// would share the cookies and race on settings.ini), the endpoints read and
// said. False with `error` when the run cannot go on.
bool PrepareRun(const Options& opt, QLockFile& lock, Prepared& prepared, QString& error);

// What the run asks of its front end: told whether the host opened (the
// window shows itself either way), the command line's --start and --clean,
// the end a stop signal asks for, and a last word before the host shuts down.
struct FrontCommands {
    std::function<void(bool opened)> opened;
    std::function<void()> start;
    // --check-game: the check begun; the program ends with its exit code.
    std::function<void()> check;
    std::function<void(BotRoom::CleanMode)> clean;
    std::function<void()> quit;
    std::function<void()> ending;
};

// Opens the host on the front end, runs the event loop until the program is
// told to end, and shuts the host down; the exit code. `fail` reports a start
// that cannot go on and gives the exit code.
int RunHost(Host& host, FrontEnd& front, const Options& opt, const QStringList& statusLines, int stopFd,
            const FrontCommands& commands, const std::function<int(const QString&)>& fail);

// What both programs do once their options are read: the log opened, the
// stop signals' and the engine's lines said (`sayEngine` says what the
// program alone knows of its engine and gives the status lines it said),
// the settings folder locked and the endpoints read; then the front end
// (`run`), and "Korvalen ended.". The exit code.
int RunProgram(const Options& opt, int stopFd, const QProcessEnvironment& userEnvironment,
               const std::function<QStringList()>& sayEngine, const std::function<int(const QString&)>& fail,
               const std::function<int(const Prepared&, ProgramLog&)>& run);

// The run without a window on the engine the factory makes: the front end
// that writes to the log, its summary every hour of the bot's clock and at
// the end.
int RunWithoutWindow(const Options& opt, const Prepared& prepared, ProgramLog& log, int stopFd, EngineFactory engine,
                     const std::function<int(const QString&)>& fail);

// The check's report where --check-game sends it: the table on standard
// output, the JSON to --json's file. The exit code (2 too when the file
// cannot be written).
int SendCheckReport(const Options& opt, const check::CheckReport& report);

// Builds the host's options from the command line's.
HostOptions HostOptionsFrom(const Options& opt, const Prepared& prepared, const LogRing& recent, LogSink& log);

} // namespace kv
