#pragma once
// What the soak and runtime benchmarks share: the practice server and the
// program as child processes, and figures read from /proc about the
// program's whole process tree (the program and its engine processes).
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>

namespace kv::bench {

class SimProcess {
public:
    ~SimProcess();
    // scenarioPath empty: the built-in world. Stops by itself after
    // maxSeconds or when this process is gone.
    bool Start(const QString& scenarioPath, double maxSeconds);
    const QString& Url() const { return url_; }
    QJsonObject Events() const;
    bool Control(const QString& pathAndQuery) const;
    void Quit();

private:
    QProcess proc_;
    QString url_;
    int port_ = 0;
};

class AppProcess {
public:
    ~AppProcess();
    // A fresh settings folder holding `ini`; every endpoint points at `url`
    // (none when empty). `chromiumFlags` set QTWEBENGINE_CHROMIUM_FLAGS for
    // this run only (unset when empty: the program then picks its own).
    bool Start(const QString& url, const QString& ini, int timeScale, const QStringList& extraArgs,
               const QString& chromiumFlags = {});
    qint64 Pid() const { return proc_.processId(); }
    bool Running() const { return proc_.state() == QProcess::Running; }
    QString Log() const;
    int LogCount(const QString& text) const { return int(Log().count(text)); }
    QString LogPath() const { return logPath_; }
    // Wall-clock milliseconds since the epoch at which the process was started.
    qint64 StartedAtMs() const { return startedAtMs_; }
    // SIGTERM, then wait; the exit code, or -1 when it had to be killed.
    int Stop();

private:
    QTemporaryDir dir_;
    QProcess proc_;
    QString logPath_;
    qint64 startedAtMs_ = 0;
};

// The process and all its descendants, the process first.
QList<qint64> ProcessTree(qint64 pid);
// Proportional set size in KiB from /proc/<pid>/smaps_rollup; 0 when gone.
qint64 PssKb(qint64 pid);
qint64 TreePssKb(qint64 pid);
// Unique set size in KiB: the pages no other process maps (private clean
// and dirty).
qint64 UssKb(qint64 pid);
qint64 TreeUssKb(qint64 pid);
// Anonymous memory in KiB (heaps, the script engine, caches): what grows
// when a program leaks, and the one figure here that no other program on
// the machine changes.
qint64 AnonKb(qint64 pid);
qint64 TreeAnonKb(qint64 pid);
// Resident set size in KiB, and its plain sum over the tree (shared pages
// counted once per process, as a task manager adds them up).
qint64 RssKb(qint64 pid);
qint64 TreeRssKb(qint64 pid);
// User plus system CPU time in clock ticks of the living processes.
qint64 CpuTicks(qint64 pid);
qint64 TreeCpuTicks(qint64 pid);
qint64 TicksPerSecond();
// Renderer processes under the program (zygote-forked engine processes, or
// ones started with --type=renderer).
QList<qint64> Renderers(qint64 appPid);
int KillRenderers(qint64 appPid);

// Milliseconds since the epoch of a log line's "yyyy-MM-dd hh:mm:ss.zzz"
// stamp; -1 when the line has none.
qint64 LogLineMs(const QString& line);
// The stamp of the first log line holding `text`; -1 when there is none.
qint64 FirstLogMs(const QString& log, const QString& text);

// Waits until `done` holds, polling every `stepMs`.
bool WaitFor(const std::function<bool()>& done, int timeoutMs, int stepMs = 100);

} // namespace kv::bench
