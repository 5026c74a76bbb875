// korvalen-practice: the practice server for a shell script. It starts
// korvalen-sim through the launcher, which reads the server's start-up lines,
// and prints what a script needs of them as two plain lines on stdout: the
// server's address, then its control token. It then stays with the server
// and stops it when the script's process is gone or a signal comes.
#include "Launcher.h"

#include <QCoreApplication>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <signal.h>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t g_signalled = 0;

extern "C" void OnSignal(int)
{
    g_signalled = 1;
}

void Usage(std::FILE* to)
{
    std::fprintf(to,
                 "usage: korvalen-practice [--scenario FILE] [--parent-pid PID] [--max-seconds N]\n"
                 "Starts the practice server and prints two lines once it listens: its address\n"
                 "(http://127.0.0.1:PORT), then its control token. It stops the server and ends\n"
                 "when PID is gone (default: this program's parent), on SIGINT or SIGTERM, or\n"
                 "when the server ends by itself.\n"
                 "  --scenario FILE   the world to play (default: the built-in world)\n"
                 "  --parent-pid PID  stop with that process\n"
                 "  --max-seconds N   the server stops by itself after N seconds (default: none)\n");
}

bool ParentGone(long pid)
{
    return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    kv::launch::SimOptions sim;
    sim.maxSeconds = 0;
    long parentPid = long(::getppid());
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            Usage(stdout);
            return 0;
        }
        const char* value = i + 1 < argc ? argv[++i] : "";
        char* end = nullptr;
        bool ok = false;
        if (arg == "--scenario") {
            sim.scenarioPath = QString::fromLocal8Bit(value);
            ok = !sim.scenarioPath.isEmpty();
        } else if (arg == "--parent-pid") {
            parentPid = std::strtol(value, &end, 10);
            ok = parentPid > 0 && *end == '\0';
        } else if (arg == "--max-seconds") {
            sim.maxSeconds = std::strtod(value, &end);
            ok = sim.maxSeconds > 0 && *end == '\0';
        }
        if (!ok) {
            std::fprintf(stderr, "korvalen-practice: bad option %s %s\n", arg.c_str(), value);
            Usage(stderr);
            return 2;
        }
    }

    struct sigaction action { };
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // A script may close its end once it has read what it needed.
    std::signal(SIGPIPE, SIG_IGN);

    kv::launch::SimProcess server;
    if (!server.Start(sim)) {
        std::fprintf(stderr, "korvalen-practice: the practice server did not start:\n%s",
                     server.Output().toLocal8Bit().constData());
        return 1;
    }
    std::printf("%s\n%s\n", server.Url().toLatin1().constData(), server.ControlToken().toLatin1().constData());
    std::fflush(stdout);

    while (!g_signalled && !ParentGone(parentPid) && server.Running())
        QThread::msleep(100);
    if (!server.Running())
        return server.WaitExit(0) == 0 ? 0 : 1;
    server.Stop();
    return 0;
}
