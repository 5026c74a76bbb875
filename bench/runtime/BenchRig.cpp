#include "BenchRig.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QThread>
#include <httplib.h>

#include <csignal>
#include <functional>
#include <unistd.h>

namespace kv::bench {

namespace {

QByteArray ReadProc(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The fields of /proc/<pid>/stat after the process name, which may hold
// spaces and brackets: [0] is the state, [1] the parent.
QList<QByteArray> StatFields(qint64 pid)
{
    const QByteArray stat = ReadProc(QStringLiteral("/proc/%1/stat").arg(pid));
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
        if (!number)
            continue;
        const QList<QByteArray> f = StatFields(pid);
        if (f.size() > 1)
            parent.insert(pid, f[1].toLongLong());
    }
    return parent;
}

QByteArray CommandLine(qint64 pid)
{
    return ReadProc(QStringLiteral("/proc/%1/cmdline").arg(pid)).replace('\0', ' ');
}

} // namespace

// --- the practice server ----------------------------------------------------

SimProcess::~SimProcess() { Quit(); }

bool SimProcess::Start(const QString& scenarioPath, double maxSeconds)
{
    QStringList args{QStringLiteral("--parent-pid"), QString::number(::getpid()), QStringLiteral("--max-seconds"),
                     QString::number(maxSeconds, 'f', 0)};
    if (!scenarioPath.isEmpty())
        args += {QStringLiteral("--scenario"), scenarioPath};
    proc_.setProcessChannelMode(QProcess::MergedChannels);
    proc_.start(QStringLiteral(KV_SIM_BIN), args);
    if (!proc_.waitForStarted(5000))
        return false;
    const QRegularExpression re(QStringLiteral("listening on (http://127\\.0\\.0\\.1:(\\d+))"));
    QString seen;
    QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired() && url_.isEmpty() && proc_.state() == QProcess::Running) {
        proc_.waitForReadyRead(200);
        seen += QString::fromUtf8(proc_.readAll());
        const auto m = re.match(seen);
        if (m.hasMatch()) {
            url_ = m.captured(1);
            port_ = m.captured(2).toInt();
        }
    }
    if (url_.isEmpty())
        fprintf(stderr, "The practice server did not start: %s\n", qPrintable(seen));
    return !url_.isEmpty();
}

QJsonObject SimProcess::Events() const
{
    httplib::Client cli("127.0.0.1", port_);
    cli.set_read_timeout(30, 0);
    auto res = cli.Get("/__sim/events");
    if (!res || res->status != 200)
        return {};
    return QJsonDocument::fromJson(QByteArray::fromStdString(res->body)).object();
}

bool SimProcess::Control(const QString& pathAndQuery) const
{
    httplib::Client cli("127.0.0.1", port_);
    cli.set_read_timeout(5, 0);
    auto res = cli.Get(pathAndQuery.toStdString());
    return res && res->status == 200;
}

void SimProcess::Quit()
{
    if (proc_.state() != QProcess::Running)
        return;
    Control(QStringLiteral("/__sim/quit"));
    if (!proc_.waitForFinished(3000)) {
        proc_.kill();
        proc_.waitForFinished(3000);
    }
}

// --- the program ------------------------------------------------------------

AppProcess::~AppProcess() { Stop(); }

bool AppProcess::Start(const QString& url, const QString& ini, int timeScale, const QStringList& extraArgs,
                       const QString& chromiumFlags)
{
    QDir().mkpath(dir_.path() + QStringLiteral("/data"));
    QFile file(dir_.path() + QStringLiteral("/settings.ini"));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write("\xEF\xBB\xBF");
    file.write(ini.toUtf8());
    file.close();
    logPath_ = dir_.path() + QStringLiteral("/korvalen.log");

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), dir_.path() + QStringLiteral("/data"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    if (chromiumFlags.isEmpty())
        env.remove(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"));
    else
        env.insert(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"), chromiumFlags);
    proc_.setProcessEnvironment(env);
    proc_.setProcessChannelMode(QProcess::MergedChannels);
    proc_.setStandardOutputFile(dir_.path() + QStringLiteral("/stdout.txt"));
    QStringList args{QStringLiteral("--headless"), QStringLiteral("--settings"), dir_.path(), QStringLiteral("--log"),
                     logPath_, QStringLiteral("--time-scale"), QString::number(timeScale)};
    if (!url.isEmpty())
        args += {QStringLiteral("--game-site-url"), url, QStringLiteral("--portal-game-url"), url,
                 QStringLiteral("--portal-url"), url};
    args += extraArgs;
    startedAtMs_ = QDateTime::currentMSecsSinceEpoch();
    proc_.start(QStringLiteral(KV_APP_BIN), args);
    return proc_.waitForStarted(10000);
}

QString AppProcess::Log() const
{
    QFile f(logPath_);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

int AppProcess::Stop()
{
    if (proc_.state() != QProcess::Running)
        return proc_.exitCode();
    ::kill(pid_t(proc_.processId()), SIGTERM);
    if (!proc_.waitForFinished(20000)) {
        proc_.kill();
        proc_.waitForFinished(5000);
        return -1;
    }
    return proc_.exitStatus() == QProcess::NormalExit ? proc_.exitCode() : -1;
}

// --- /proc --------------------------------------------------------------------

QList<qint64> ProcessTree(qint64 pid)
{
    const QHash<qint64, qint64> parent = Parents();
    QList<qint64> tree{pid};
    for (qsizetype i = 0; i < tree.size(); ++i)
        for (auto it = parent.cbegin(); it != parent.cend(); ++it)
            if (it.value() == tree[i] && !tree.contains(it.key()))
                tree.append(it.key());
    return tree;
}

namespace {
qint64 RollupKb(qint64 pid, const QByteArray& field)
{
    const QByteArray rollup = ReadProc(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    for (const QByteArray& line : rollup.split('\n'))
        if (line.startsWith(field))
            return line.mid(field.size()).trimmed().split(' ').value(0).toLongLong();
    return 0;
}
} // namespace

qint64 PssKb(qint64 pid) { return RollupKb(pid, "Pss:"); }

qint64 RssKb(qint64 pid) { return RollupKb(pid, "Rss:"); }

qint64 AnonKb(qint64 pid) { return RollupKb(pid, "Anonymous:"); }

qint64 TreeAnonKb(qint64 pid)
{
    qint64 sum = 0;
    for (qint64 p : ProcessTree(pid))
        sum += AnonKb(p);
    return sum;
}

qint64 UssKb(qint64 pid) { return RollupKb(pid, "Private_Clean:") + RollupKb(pid, "Private_Dirty:"); }

qint64 TreeUssKb(qint64 pid)
{
    qint64 sum = 0;
    for (qint64 p : ProcessTree(pid))
        sum += UssKb(p);
    return sum;
}

qint64 TreeRssKb(qint64 pid)
{
    qint64 sum = 0;
    for (qint64 p : ProcessTree(pid))
        sum += RssKb(p);
    return sum;
}

qint64 TreePssKb(qint64 pid)
{
    qint64 sum = 0;
    for (qint64 p : ProcessTree(pid))
        sum += PssKb(p);
    return sum;
}

qint64 CpuTicks(qint64 pid)
{
    // utime and stime are fields 14 and 15 of the stat line, [11] and [12]
    // after the name.
    const QList<QByteArray> f = StatFields(pid);
    return f.size() > 12 ? f[11].toLongLong() + f[12].toLongLong() : 0;
}

qint64 TreeCpuTicks(qint64 pid)
{
    qint64 sum = 0;
    for (qint64 p : ProcessTree(pid))
        sum += CpuTicks(p);
    return sum;
}

qint64 TicksPerSecond() { return ::sysconf(_SC_CLK_TCK); }

QList<qint64> Renderers(qint64 appPid)
{
    QList<qint64> out;
    const QList<qint64> tree = ProcessTree(appPid);
    const QHash<qint64, qint64> parent = Parents();
    for (qint64 pid : tree) {
        if (pid == appPid)
            continue;
        const QByteArray cmd = CommandLine(pid);
        if (!cmd.contains("QtWebEngineProcess"))
            continue;
        const qint64 up = parent.value(pid, -1);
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
    return int(pids.size());
}

qint64 LogLineMs(const QString& line)
{
    if (line.size() < 23)
        return -1;
    const QDateTime t = QDateTime::fromString(line.left(23), QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
    return t.isValid() ? t.toMSecsSinceEpoch() : -1;
}

qint64 FirstLogMs(const QString& log, const QString& text)
{
    for (const QString& line : log.split(u'\n'))
        if (line.contains(text))
            return LogLineMs(line);
    return -1;
}

bool WaitFor(const std::function<bool()>& done, int timeoutMs, int stepMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (done())
            return true;
        QThread::msleep(quint32(stepMs));
    }
    return done();
}

} // namespace kv::bench
