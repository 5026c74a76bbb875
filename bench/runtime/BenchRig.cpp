#include "BenchRig.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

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
// spaces and brackets.
QList<QByteArray> StatFields(qint64 pid)
{
    const QByteArray stat = ReadProc(QStringLiteral("/proc/%1/stat").arg(pid));
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return {};
    return stat.mid(close + 2).split(' ');
}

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
