// korvalen-sim: the practice game server. See README.md in this folder.
#include "Scenario.h"
#include "SimServer.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <signal.h>
#include <unistd.h>

namespace {

// The handler does no more than set this flag, since very little is allowed inside a signal
// handler. The watcher thread in main polls it and makes the actual Quit() call.
volatile std::sig_atomic_t g_signalled = 0;

extern "C" void OnSignal(int)
{
    g_signalled = 1;
}

// Zero or empty means "not given": a free port, the built-in world, no process to watch, no time
// limit. The parser refuses 0 for the last two, but accepts it for the port.
struct Options {
    int port = 0;
    std::string scenario;
    long parentPid = 0;
    double maxSeconds = 0;
};

void Usage(std::FILE* to)
{
    std::fprintf(to,
                 "usage: korvalen-sim [--port N] [--scenario FILE] [--parent-pid PID] [--max-seconds N]\n"
                 "  --port N          listen on 127.0.0.1:N (default: a free port)\n"
                 "  --scenario FILE   the world to play, as JSON (default: the built-in world)\n"
                 "  --parent-pid PID  exit when that process is gone\n"
                 "  --max-seconds N   exit after N seconds\n");
}

// Accepts the text only when all of it is one number, so "80x" and an empty string fail. `out` is
// left untouched on failure.
bool ParseNumber(const char* text, double min, double max, double& out)
{
    char* end = nullptr;
    // strtod sets errno on a range error but never clears it, so an older value would reject a
    // good number.
    errno = 0;
    const double v = std::strtod(text, &end);
    if (errno != 0 || end == text || *end != '\0' || v < min || v > max)
        return false;
    out = v;
    return true;
}

// Returns 0 when fine, else the exit code.
int ParseOptions(int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            Usage(stdout);
            // main turns the negative value into exit code 0; returning 0 here would start the
            // server after the help text.
            return -1;
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "korvalen-sim: %s needs a value\n", arg.c_str());
            Usage(stderr);
            return 2;
        }
        const char* value = argv[++i];
        double number = 0;
        // A known option with a bad value falls through to the last branch: 8080.5 is in range but
        // differs from int(8080.5), so it is reported as a bad option.
        if (arg == "--port" && ParseNumber(value, 0, 65535, number) && number == int(number)) {
            o.port = int(number);
        } else if (arg == "--scenario") {
            o.scenario = value;
        } else if (arg == "--parent-pid" && ParseNumber(value, 1, 4194304, number) && number == long(number)) {
            o.parentPid = long(number);
        } else if (arg == "--max-seconds" && ParseNumber(value, 0.001, 31536000, number)) {
            o.maxSeconds = number;
        } else {
            std::fprintf(stderr, "korvalen-sim: bad option %s %s\n", arg.c_str(), value);
            Usage(stderr);
            return 2;
        }
    }
    return 0;
}

bool ParentGone(long pid)
{
    // Signal 0 only tests for existence. A failure with EPERM means that the process exists under
    // another user, so ESRCH alone counts as gone. A pid of 0 must not get through, as kill()
    // would take it for the caller's own process group.
    return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (const int rc = ParseOptions(argc, argv, options); rc != 0)
        return rc < 0 ? 0 : rc;

    sim::Scenario scenario;
    try {
        scenario = options.scenario.empty() ? sim::DefaultScenario() : sim::LoadScenario(options.scenario);
    } catch (const sim::ScenarioError& e) {
        std::fprintf(stderr, "korvalen-sim: scenario: %s\n", e.what());
        return 2;
    }

    // Installed before the address is printed, so a caller that stops the server right after
    // reading it still gets an orderly stop.
    struct sigaction action { };
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // Writing to a connection the peer has closed then returns an error instead of ending the
    // process.
    std::signal(SIGPIPE, SIG_IGN);

    sim::SimServer server(std::move(scenario));
    const int port = server.Bind(options.port);
    if (port <= 0) {
        std::fprintf(stderr, "korvalen-sim: cannot listen on 127.0.0.1:%d\n", options.port);
        return 1;
    }
    // SimProcess::Start matches this line and the next by their wording and their newline;
    // changing either makes it give up after its deadline.
    std::printf("korvalen-sim listening on http://127.0.0.1:%d\n", port);
    std::printf("korvalen-sim control token: %s\n", server.ControlToken().c_str());
    // Output to a file is buffered in full, so without the flush the launcher would not see these
    // lines in time.
    std::fflush(stdout);

    std::atomic<bool> done{false};
    std::thread watcher([&] {
        // A steady clock keeps the time limit independent of changes to the system time.
        const auto start = std::chrono::steady_clock::now();
        while (!done) {
            const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (g_signalled || ParentGone(options.parentPid)
                || (options.maxSeconds > 0 && elapsed >= options.maxSeconds)) {
                // Repeated until the server has really stopped: a stop that
                // lands between two listening rounds would otherwise be lost.
                server.Quit();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    const bool ok = server.Run();
    // Must come before the join: the watcher loops until it sees this, also when Run() returned
    // without any Quit().
    done = true;
    watcher.join();
    return ok ? 0 : 1;
}
