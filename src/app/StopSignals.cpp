/*
 * Turns process signals into plain calls on the event loop. BlockStopSignals masks them and opens
 * a descriptor, which a StopSignalWatcher then watches to run the matching action. One shared set
 * keeps blocking, reading and unblocking in step.
 */
#include "app/StopSignals.h"

#include "core/Log.h"

#include <QSocketNotifier>

#include <csignal>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace kv {

namespace {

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

} // namespace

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
    // Left blocked with no descriptor, the signals would stay pending and do nothing.
    if (fd < 0)
        ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    return fd;
}

StopSignalWatcher::StopSignalWatcher(int fd, StopSignalActions actions, QObject* parent)
    : QObject(parent), fd_(fd), actions_(std::move(actions))
{
    auto* notifier = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this] { ReadAll(); });
}

void StopSignalWatcher::ReadAll()
{
    signalfd_siginfo info;
    bool end = false;
    // The descriptor is non-blocking, so once the queue is empty read returns -1 and the loop
    // ends.
    while (::read(fd_, &info, sizeof info) == ssize_t(sizeof info)) {
        if (info.ssi_signo == SIGUSR1) {
            qCInfo(lcApp).noquote() << "SIGUSR1: pause or resume.";
            actions_.togglePause();
        } else if (info.ssi_signo == SIGUSR2) {
            qCInfo(lcApp).noquote() << "SIGUSR2: stop the bot.";
            actions_.stopBot();
        } else {
            end = true;
        }
    }
    // Acting after the loop runs end once: SIGINT and SIGTERM read together give one call.
    if (end) {
        qCInfo(lcApp).noquote() << "Stopped by a signal.";
        actions_.end();
    }
}

} // namespace kv
