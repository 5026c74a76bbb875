#pragma once
// The practice server and the program as child processes of a test or a
// benchmark. Both get folders of their own, are tied to this process (the
// server stops by itself when it is gone; the program is stopped by the
// owner's destructor) and never outlive the run that started them.
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <optional>

namespace kv::launch {

// The executables of this build; empty when one was not built.
QString SimBinary();
QString AppBinary();
QString HeadlessBinary(); // korvalen-headless

// A whole file's bytes, or none when it cannot be read.
QByteArray ReadFile(const QString& path);
// Replaces the file with these bytes; false when any of them was not written.
bool WriteFile(const QString& path, const QByteArray& bytes);

struct SimOptions {
    // The world to play: a scenario file, or the JSON text of one (kept in
    // a file of the launcher's own). Neither: the built-in world.
    QString scenarioPath;
    QString scenarioText;
    // The server stops by itself after this long, or as soon as this
    // process is gone, so a crashed test leaves nothing behind. 0 or less:
    // only when this process is gone.
    double maxSeconds = 900;
    // Passed after the launcher's own arguments, so a repeated option such
    // as --max-seconds or --parent-pid overrides them.
    QStringList extraArgs;
    // Empty: SimBinary().
    QString binary;
};

class SimProcess {
public:
    SimProcess() = default;
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;
    ~SimProcess();

    // Starts it and waits up to 10 s for its "listening on" line. False
    // when it never listened: Output() and WaitExit() then say why.
    bool Start(const SimOptions& options);

    // http://127.0.0.1:PORT; empty until it listens.
    const QString& Url() const { return url_; }
    int Port() const { return port_; }
    // Kept after it ended, so a late look at /proc finds nothing rather
    // than every process on the machine.
    qint64 Pid() const { return pid_; }
    bool Running() const;
    // Everything it printed so far, stdout and stderr together.
    QString Output() const;

    // The token its control paths take, from the line after "listening on".
    const QString& ControlToken() const { return token_; }
    // What the server saw (POST /__sim/events); empty when it did not answer.
    QJsonObject Events(int readTimeoutSeconds = 30) const;
    // POST to a control path such as "/__sim/fault?maintenance=on" with the
    // token; true on 200.
    bool Control(const QString& pathAndQuery, int readTimeoutSeconds = 5) const;

    // The exit code once it has ended; -1 while it still runs after
    // `timeoutMs`, when a signal ended it or when it never started.
    int WaitExit(int timeoutMs);
    // SIGTERM, then SIGKILL if it is still there 3 s later.
    void Stop();

private:
    QTemporaryDir dir_;
    // Polling the child from a const accessor only updates QProcess's view.
    mutable QProcess proc_;
    QString url_;
    QString token_;
    int port_ = 0;
    qint64 pid_ = 0;
    bool started_ = false;
};

struct AppOptions {
    // Every endpoint of the game (its site, the portal's game, the portal)
    // points here; the program's own when empty.
    QString url;
    // A fresh settings folder gets this settings.ini (UTF-8 with a byte
    // order mark, which the program reads as UTF-8) and an empty data
    // folder...
    QString settingsIni;
    // ...unless this names a folder of the caller's, used as it is: the
    // caller may have prepared or damaged it on purpose.
    QString settingsDir;
    QStringList extraArgs;
    int timeScale = 60;
    // QTWEBENGINE_CHROMIUM_FLAGS for this run. Not set: this process's own
    // is passed on; an empty value removes it, so the program picks its own.
    std::optional<QString> chromiumFlags;
    // Empty: AppBinary().
    QString binary;
};

class AppProcess {
public:
    AppProcess() = default;
    AppProcess(const AppProcess&) = delete;
    AppProcess& operator=(const AppProcess&) = delete;
    ~AppProcess();

    // Headless and offscreen, its data folder inside the settings folder,
    // so nothing of the user's is read or written. False when the folder
    // could not be written or the process did not start within 10 s.
    bool Start(const AppOptions& options);

    // Kept after it ended, like SimProcess::Pid().
    qint64 Pid() const { return pid_; }
    bool Running() const;
    QString SettingsDir() const { return settingsDir_; }
    QString LogPath() const { return logPath_; }
    QString Log() const;
    int LogCount(const QString& text) const { return int(Log().count(text)); }
    // Wall-clock milliseconds since the epoch at which it was started.
    qint64 StartedAtMs() const { return startedAtMs_; }

    // SIGTERM, then up to `graceMs` for it to end. The exit code, or -1
    // when it had to be killed or a signal ended it.
    int Stop(int graceMs = 20000);

private:
    std::unique_ptr<QTemporaryDir> ownDir_;
    mutable QProcess proc_;
    QString settingsDir_;
    QString logPath_;
    qint64 startedAtMs_ = 0;
    qint64 pid_ = 0;
    bool started_ = false;
};

// The process and all its descendants, the process first; empty for a
// pid of 0 or less.
QList<qint64> ProcessTree(qint64 pid);
// The engine's renderer processes under the program: forked from the
// engine's zygote (an engine process whose parent is an engine process too)
// or started with --type=renderer.
QList<qint64> Renderers(qint64 appPid);
// SIGKILLs them; how many there were.
int KillRenderers(qint64 appPid);

} // namespace kv::launch
