/*
 * Starts the two child processes with QProcess, follows them through files, local HTTP requests
 * and /proc, and ends them again. SimProcess::Start takes the address and the token from the
 * server's captured output; Events and Control need both, so they yield nothing before that start
 * has succeeded. AppProcess::Start first lays out a settings folder and an environment, and the
 * log file there is what its callers read afterwards. No event loop is needed: a child's end is
 * noticed inside the short or zero waits. The process-tree functions use neither class, just a
 * pid, and read /proc afresh on each call.
 */
#include "Launcher.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <httplib.h>

#include <atomic>
#include <csignal>
#include <unistd.h>

namespace kv::launch {

QString SimBinary()
{
#ifdef KV_SIM_BIN
    return QStringLiteral(KV_SIM_BIN);
#else
    return {};
#endif
}

QString AppBinary()
{
#ifdef KV_APP_BIN
    return QStringLiteral(KV_APP_BIN);
#else
    return {};
#endif
}

QString HeadlessBinary()
{
#ifdef KV_HEADLESS_BIN
    return QStringLiteral(KV_HEADLESS_BIN);
#else
    return {};
#endif
}

QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    // An unreadable file and an empty one give the same result, so a caller cannot tell them
    // apart.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

namespace {

// Without an event loop QProcess learns that its child ended only inside a
// wait; a zero wait lets the accessors tell a dead child from a live one.
bool StillRunning(QProcess& proc)
{
    // The state has to be tested first: waitForFinished() also returns false for a process that is
    // not running, which alone would read as alive.
    return proc.state() == QProcess::Running && !proc.waitForFinished(0);
}

// A process that never started or that a signal ended has no exit code of
// its own; -1 keeps it apart from every code a process can return.
int ExitCodeOf(const QProcess& proc, bool started)
{
    // A QProcess that never started still reports a normal exit with code 0, so without `started`
    // a failed start would look like success.
    if (!started || proc.exitStatus() != QProcess::NormalExit)
        return -1;
    return proc.exitCode();
}

// The server's control paths take POST and the token it printed at start.
std::optional<httplib::Result> Ask(int port, const QString& token, const QString& pathAndQuery, int readTimeoutSeconds)
{
    // The port stays 0 until Start has parsed the output. The empty optional means that no request
    // was made, unlike a Result that holds a connection error.
    if (port <= 0)
        return std::nullopt;
    httplib::Client cli("127.0.0.1", port);
    cli.set_read_timeout(readTimeoutSeconds, 0);
    return cli.Post(pathAndQuery.toStdString(), httplib::Headers{{"X-Sim-Token", token.toStdString()}}, std::string(),
                    "application/x-www-form-urlencoded");
}

} // namespace

// --- the practice server ----------------------------------------------------

SimProcess::~SimProcess()
{
    // The child has to end before the members go, because dir_ deletes the folder that holds its
    // output file.
    Stop();
}

bool SimProcess::Start(const SimOptions& options)
{
    if (!dir_.isValid())
        return false;
    QString scenario = options.scenarioPath;
    // A path wins over the text when both are given.
    if (scenario.isEmpty() && !options.scenarioText.isEmpty()) {
        scenario = dir_.path() + QStringLiteral("/scenario.json");
        if (!WriteFile(scenario, options.scenarioText.toUtf8()))
            return false;
    }
    QStringList args{QStringLiteral("--parent-pid"), QString::number(::getpid())};
    // Three decimals are sent, so 900 goes out as 900.000. The server accepts 0.001 and up; a
    // positive value that rounds to 0.000 is refused there and the start fails.
    if (options.maxSeconds > 0)
        args += {QStringLiteral("--max-seconds"), QString::number(options.maxSeconds, 'f', 3)};
    if (!scenario.isEmpty())
        args += {QStringLiteral("--scenario"), scenario};
    args += options.extraArgs;

    // A file rather than a pipe: nobody has to keep reading it for the
    // server not to block on a full pipe, and it is all there afterwards.
    proc_.setProcessChannelMode(QProcess::MergedChannels);
    proc_.setStandardOutputFile(dir_.path() + QStringLiteral("/output.txt"));
    proc_.start(options.binary.isEmpty() ? SimBinary() : options.binary, args);
    started_ = proc_.waitForStarted(5000);
    if (!started_)
        return false;
    pid_ = proc_.processId();

    static const QRegularExpression listening(QStringLiteral("listening on (http://127\\.0\\.0\\.1:(\\d+))\n"));
    static const QRegularExpression tokenLine(QStringLiteral("control token: ([0-9a-f]+)\n"));
    const QDeadlineTimer deadline(10000);
    for (;;) {
        // The end is checked before the output is read. A child that printed its lines and then
        // ended is thus still read completely, and the 20 ms wait doubles as the polling pause.
        const bool ended = proc_.state() == QProcess::NotRunning || proc_.waitForFinished(20);
        const QString output = Output();
        const QRegularExpressionMatch m = listening.match(output);
        const QRegularExpressionMatch t = tokenLine.match(output);
        if (m.hasMatch() && t.hasMatch()) {
            url_ = m.captured(1);
            port_ = m.captured(2).toInt();
            token_ = t.captured(1);
            return true;
        }
        // After the deadline the child may still be running; it is left to Stop() or the
        // destructor.
        if (ended || deadline.hasExpired())
            return false;
    }
}

bool SimProcess::Running() const
{
    return StillRunning(proc_);
}

QString SimProcess::Output() const
{
    return dir_.isValid() ? QString::fromUtf8(ReadFile(dir_.path() + QStringLiteral("/output.txt"))) : QString();
}

QJsonObject SimProcess::Events(int readTimeoutSeconds) const
{
    const auto res = Ask(port_, token_, QStringLiteral("/__sim/events"), readTimeoutSeconds);
    // Three failures are told apart in this order: no request made, no response received, and a
    // status other than 200. Each test guards the dereference in the next.
    if (!res || !*res || (*res)->status != 200)
        return {};
    // A body that is not a JSON object also gives an empty object, just like no answer.
    return QJsonDocument::fromJson(QByteArray::fromStdString((*res)->body)).object();
}

bool SimProcess::Control(const QString& pathAndQuery, int readTimeoutSeconds) const
{
    const auto res = Ask(port_, token_, pathAndQuery, readTimeoutSeconds);
    return res && *res && (*res)->status == 200;
}

int SimProcess::WaitExit(int timeoutMs)
{
    // An ended child skips the wait, which would return false and be mistaken for a timeout. With
    // a timeout of 0 this is a mere poll.
    if (proc_.state() != QProcess::NotRunning && !proc_.waitForFinished(timeoutMs))
        return -1;
    return ExitCodeOf(proc_, started_);
}

void SimProcess::Stop()
{
    if (proc_.state() == QProcess::NotRunning)
        return;
    proc_.terminate();
    if (!proc_.waitForFinished(3000)) {
        proc_.kill();
        // The second wait collects the killed child, so that its state becomes NotRunning.
        proc_.waitForFinished(3000);
    }
}

// --- the program --------------------------------------------------------------

AppProcess::~AppProcess()
{
    // With the default grace this can block for about 25 s: 20 s after SIGTERM, then 5 s after
    // SIGKILL.
    Stop();
}

bool AppProcess::Start(const AppOptions& options)
{
    if (options.settingsDir.isEmpty()) {
        ownDir_ = std::make_unique<QTemporaryDir>();
        if (!ownDir_->isValid())
            return false;
        settingsDir_ = ownDir_->path();
        logPath_ = settingsDir_ + QStringLiteral("/korvalen.log");
        if (!QDir().mkpath(settingsDir_ + QStringLiteral("/data"))
            || !WriteFile(settingsDir_ + QStringLiteral("/settings.ini"),
                          QByteArray("\xEF\xBB\xBF") + options.settingsIni.toUtf8()))
            return false;
        proc_.setStandardOutputFile(settingsDir_ + QStringLiteral("/stdout.txt"));
    } else {
        // Several runs may share a folder of the caller's: each keeps a log
        // of its own, and nothing else is added to the folder.
        static std::atomic<int> runs{0};
        settingsDir_ = options.settingsDir;
        // The counter is shared by all AppProcess objects of this process, whatever their folder:
        // the first such run writes korvalen-1.log, the next korvalen-2.log.
        logPath_ = settingsDir_ + QStringLiteral("/korvalen-%1.log").arg(++runs);
        proc_.setStandardOutputFile(QProcess::nullDevice());
    }
    proc_.setProcessChannelMode(QProcess::MergedChannels);

    // This is a copy, so the changes below reach the child and leave this process's environment
    // alone.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), settingsDir_ + QStringLiteral("/data"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // The engine refuses to run its sandbox as root.
    if (::geteuid() == 0 && !env.contains(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX")))
        env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
    if (options.chromiumFlags) {
        if (options.chromiumFlags->isEmpty())
            env.remove(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"));
        else
            env.insert(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"), *options.chromiumFlags);
    }
    proc_.setProcessEnvironment(env);

    QStringList args{QStringLiteral("--headless"), QStringLiteral("--settings"), settingsDir_, QStringLiteral("--log"),
                     logPath_};
    if (!options.url.isEmpty())
        args += {QStringLiteral("--game-site-url"), options.url, QStringLiteral("--portal-game-url"), options.url,
                 QStringLiteral("--portal-url"),    options.url};
    args += {QStringLiteral("--time-scale"), QString::number(options.timeScale)};
    args += options.extraArgs;

    // Taken before the start, so that it does not fall after anything the child does.
    startedAtMs_ = QDateTime::currentMSecsSinceEpoch();
    proc_.start(options.binary.isEmpty() ? AppBinary() : options.binary, args);
    started_ = proc_.waitForStarted(10000);
    // A failed start leaves 0, for which ProcessTree and Renderers return empty lists.
    pid_ = started_ ? proc_.processId() : 0;
    return started_;
}

bool AppProcess::Running() const
{
    return StillRunning(proc_);
}

QString AppProcess::Log() const
{
    return QString::fromUtf8(ReadFile(logPath_));
}

int AppProcess::Stop(int graceMs)
{
    if (proc_.state() != QProcess::NotRunning) {
        proc_.terminate();
        if (!proc_.waitForFinished(graceMs)) {
            proc_.kill();
            proc_.waitForFinished(5000);
            return -1;
        }
    }
    // A program that ended by itself gets here without a wait, so Stop() also serves to fetch its
    // exit code, even repeatedly.
    return ExitCodeOf(proc_, started_);
}

// --- process trees ------------------------------------------------------------

namespace {

// The fields of /proc/<pid>/stat after the process name, which may hold
// spaces and brackets: [0] is the state, [1] the parent.
QList<QByteArray> StatFields(qint64 pid)
{
    const QByteArray stat = ReadFile(QStringLiteral("/proc/%1/stat").arg(pid));
    // The last bracket is the one that closes the name. "4711 (my (odd) app) S 4700 1" is cut
    // after ") ", which leaves S as [0] and 4700 as [1].
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return {};
    return stat.mid(close + 2).split(' ');
}

QHash<qint64, qint64> Parents()
{
    QHash<qint64, qint64> parent;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        // Entries such as "self" or "sys" are not processes.
        if (!number)
            continue;
        const QList<QByteArray> f = StatFields(pid);
        // A process that ended after the listing has no fields left and is skipped.
        if (f.size() > 1)
            parent.insert(pid, f[1].toLongLong());
    }
    return parent;
}

QByteArray CommandLine(qint64 pid)
{
    return ReadFile(QStringLiteral("/proc/%1/cmdline").arg(pid)).replace('\0', ' ');
}

} // namespace

QList<qint64> ProcessTree(qint64 pid)
{
    // Every process descends from 0: never the whole machine.
    if (pid <= 0)
        return {};
    const QHash<qint64, qint64> parent = Parents();
    QList<qint64> tree{pid};
    // The list is its own work queue: children appended here are visited in later rounds. With 20
    // and 40 under 10 and 30 under 20, the result starts with 10, then holds 20 and 40 in either
    // order, then 30. The contains() test keeps a pid from being queued twice.
    for (qsizetype i = 0; i < tree.size(); ++i)
        for (auto it = parent.cbegin(); it != parent.cend(); ++it)
            if (it.value() == tree[i] && !tree.contains(it.key()))
                tree.append(it.key());
    return tree;
}

QList<qint64> Renderers(qint64 appPid)
{
    QList<qint64> out;
    const QList<qint64> tree = ProcessTree(appPid);
    if (tree.isEmpty())
        return out;
    const QHash<qint64, qint64> parent = Parents();
    for (qint64 pid : tree) {
        if (pid == appPid)
            continue;
        const QByteArray cmd = CommandLine(pid);
        if (!cmd.contains("QtWebEngineProcess"))
            continue;
        // This is a second snapshot, so a process from the tree may be missing by now; -1 then
        // leads to an empty command line and no match.
        const qint64 up = parent.value(pid, -1);
        // With the program as 100, a zygote 110 under it and a process 120 under 110, 120 counts
        // because its parent is an engine process. 110 does not, as its parent is the program
        // itself, unless it carries the renderer option.
        if (cmd.contains("--type=renderer") || (up != appPid && CommandLine(up).contains("QtWebEngineProcess")))
            out.append(pid);
    }
    return out;
}

int KillRenderers(qint64 appPid)
{
    const QList<qint64> pids = Renderers(appPid);
    for (qint64 pid : pids)
        ::kill(pid_t(pid), SIGKILL);
    // This counts the processes found, including one that ended before its signal arrived.
    return int(pids.size());
}

} // namespace kv::launch
