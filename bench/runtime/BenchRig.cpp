/*
 * Reads memory, thread and CPU figures from /proc for one process or for its whole tree, reads
 * times from log lines, and writes the scenario and settings for a bot with its actions on. The
 * Tree functions take a fresh process list from ProcessTree on each call and add up the
 * per-process figure. A process that ends between the listing and the reading adds 0 instead of
 * failing the sum. CPU is a running count, so callers take two readings and divide the difference
 * by TicksPerSecond.
 */
#include "BenchRig.h"

#include <QDir>

#include <QDateTime>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <functional>
#include <unistd.h>

namespace kv::bench {

namespace {

QByteArray ReadProc(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened gives empty bytes, which the parsers below turn into an empty
    // list or 0.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The fields of /proc/<pid>/stat after the process name, which may hold
// spaces and brackets.
QList<QByteArray> StatFields(qint64 pid)
{
    const QByteArray stat = ReadProc(QStringLiteral("/proc/%1/stat").arg(pid));
    // The last bracket ends the name even when the name holds brackets itself: in "7 (a) b) S 1"
    // the fields start at S.
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return {};
    // Skips the bracket and the space after it, so [0] is field 3 of the line and field n is at [n
    // - 3].
    return stat.mid(close + 2).split(' ');
}

// The field is passed with its colon, so "Pss:" does not also match a line such as "Pss_Anon:".
// From "Pss:   1234 kB" the result is 1234.
qint64 RollupKb(qint64 pid, const QByteArray& field)
{
    const QByteArray rollup = ReadProc(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    for (const QByteArray& line : rollup.split('\n'))
        if (line.startsWith(field))
            return line.mid(field.size()).trimmed().split(' ').value(0).toLongLong();
    return 0;
}
} // namespace

qint64 PssKb(qint64 pid)
{
    return RollupKb(pid, "Pss:");
}

qint64 RssKb(qint64 pid)
{
    return RollupKb(pid, "Rss:");
}

qint64 AnonKb(qint64 pid)
{
    return RollupKb(pid, "Anonymous:");
}

qint64 TreeAnonKb(qint64 pid)
{
    qint64 sum = 0;
    for (qint64 p : ProcessTree(pid))
        sum += AnonKb(p);
    return sum;
}

qint64 UssKb(qint64 pid)
{
    return RollupKb(pid, "Private_Clean:") + RollupKb(pid, "Private_Dirty:");
}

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

int TreeThreads(qint64 pid)
{
    int sum = 0;
    for (qint64 p : ProcessTree(pid))
        sum += int(QDir(QStringLiteral("/proc/%1/task").arg(p)).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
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

// Only processes alive at the call are counted, so the total can drop when one of them ends.
qint64 TreeCpuTicks(qint64 pid)
{
    qint64 sum = 0;
    for (qint64 p : ProcessTree(pid))
        sum += CpuTicks(p);
    return sum;
}

qint64 TicksPerSecond()
{
    return ::sysconf(_SC_CLK_TCK);
}

qint64 LogLineMs(const QString& line)
{
    if (line.size() < 23)
        return -1;
    // The stamp is 23 characters long and is read as local time, which makes the result comparable
    // with the clock's milliseconds since the epoch.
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

QString AllActionsScenarioJson(int scale, const QString& login, const QString& password)
{
    // Rounds to the nearest whole second but never below 1. At scale 60, 86400 becomes 1440; at
    // scale 1000, 300 gives 0.3, which rounds to 0 and is raised to 1. The scale must not be 0.
    auto real = [scale](double simulated) { return qMax(1, int(simulated / scale + 0.5)); };
    QJsonObject o{
        {"comment", "Written by a benchmark for its time scale."},
        {"login", login},
        {"password", password},
        {"daily_bonus_due", true},
        {"daily_bonus_refresh_seconds", real(86400)},
        {"club_bonus_available", true},
        {"club_bonus_refresh_seconds", real(3000)},
        {"cash", 2000},
        {"cash_per_minute", 50},
        {"cash_per_hit", 40},
        {"health", 100},
        {"health_per_hit", 4},
        {"ammo", 30},
        {"ammo_per_hit", 1},
        {"ammo_refill_seconds", real(600)},
        {"damage", 25},
        {"respawn_seconds", real(300)},
    };
    QJsonArray applicants;
    const char* ranks[] = {"Завсегдатай", "Новобранец", "Завсегдатай", "Рядовой", "Завсегдатай", "Завсегдатай"};
    for (int i = 0; i < 6; ++i)
        applicants.append(QJsonObject{{"id", QStringLiteral("S%1").arg(i + 1)},
                                      {"name", QStringLiteral("Боец %1").arg(i + 1)},
                                      {"rank", QString::fromUtf8(ranks[i])}});
    o.insert("applicants", applicants);
    o.insert("terrorists",
             QJsonArray{QJsonObject{{"id", "1"}, {"name", "Шакал"}, {"hp", 200}},
                        QJsonObject{{"id", "2"}, {"name", "Кобра"}, {"hp", 300}},
                        QJsonObject{{"id", "3"}, {"name", "Барракуда"}, {"hp", 400}}});
    return QString::fromUtf8(QJsonDocument(o).toJson());
}

QString AllActionsSettingsIni(const QString& login, const QString& password)
{
    // Both values go in through one arg call, so a "%2" inside the login is left as it is and not
    // replaced by the password.
    return QStringLiteral("[Options]\nDBox=0\nAttackBox=0\nPause=0\nMoney=1\nKolMessages=3\nSwitchMessages=1\n"
                          "Message1=Набираем в альянс!\nMessage2=Приму только ЗАВСЕГДАТОВ.\n"
                          "Message3=Альянс ищет бойцов\nMessage4=Вступайте к нам\nAllowZavs=1\nDiplomats=1\n"
                          "[Auth]\nType=1\nLogin=%1\nPass=%2\n")
        .arg(login, password);
}

bool WaitFor(const std::function<bool()>& done, int timeoutMs, int stepMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (done())
            return true;
        QThread::msleep(quint32(stepMs));
    }
    // One last look, since the condition may have come true during the final sleep; a timeout of 0
    // thus still checks once.
    return done();
}

} // namespace kv::bench
