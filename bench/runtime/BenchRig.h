#pragma once
// What the soak and runtime benchmarks share beside the launcher: figures
// read from /proc about the program's whole process tree (the program and
// its engine processes), times read from its log, and the world and
// settings of a bot with all its actions on.
#include "Launcher.h"

#include <QList>
#include <QString>
#include <functional>

namespace kv::bench {

using launch::KillRenderers;
using launch::ProcessTree;
using launch::Renderers;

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
// Threads of the living processes of the tree (what systemd's TasksMax
// counts).
int TreeThreads(qint64 pid);
// User plus system CPU time in clock ticks of the living processes.
qint64 CpuTicks(qint64 pid);
qint64 TreeCpuTicks(qint64 pid);
qint64 TicksPerSecond();
// Milliseconds since the epoch of a log line's "yyyy-MM-dd hh:mm:ss.zzz"
// stamp; -1 when the line has none.
qint64 LogLineMs(const QString& line);
// The stamp of the first log line holding `text`; -1 when there is none.
qint64 FirstLogMs(const QString& log, const QString& text);

// A world for the bot with all its actions on: the daily and the club bonus,
// six applicants (four of the rank the bot accepts), cash to deposit, three
// terrorists for the invasion. The server keeps real time, so every period
// is divided by `scale` and the world moves as fast as the bot's clock.
QString AllActionsScenarioJson(int scale, const QString& login, const QString& password);
// The settings that turn every action on against that world: recruiting
// posts in the chat (three, switched), applicants accepted, deposits, the
// invasion at terrorists.
QString AllActionsSettingsIni(const QString& login, const QString& password);

// Waits until `done` holds, polling every `stepMs`.
bool WaitFor(const std::function<bool()>& done, int timeoutMs, int stepMs = 100);

} // namespace kv::bench
