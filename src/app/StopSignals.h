#pragma once
// SIGTERM, SIGINT and SIGHUP (end the program), SIGUSR1 (pause or resume
// the bot) and SIGUSR2 (stop the bot) are blocked in every thread (before any
// is started) and read from a signalfd on the event loop, so the engine's own
// handlers cannot take them over and shutdown always runs through the same
// clean path. Without a signalfd they are unblocked again: the default action
// then ends the program, which is better than a program that cannot be stopped.
#include <QObject>
#include <functional>

namespace kv {

// Blocks the signals and opens their signalfd: call it before any thread
// starts (before the application object). -1 when there is no signalfd.
int BlockStopSignals();
// Lets the signals act the default way again (while a box waits before the
// event loop reads them).
void UnblockStopSignals();

struct StopSignalActions {
    std::function<void()> togglePause; // SIGUSR1
    std::function<void()> stopBot;     // SIGUSR2
    std::function<void()> end;         // SIGTERM, SIGINT, SIGHUP
};

// Reads the signalfd on the event loop and acts on what it finds.
class StopSignalWatcher : public QObject {
public:
    StopSignalWatcher(int fd, StopSignalActions actions, QObject* parent = nullptr);

private:
    void ReadAll();
    int fd_;
    StopSignalActions actions_;
};

} // namespace kv
