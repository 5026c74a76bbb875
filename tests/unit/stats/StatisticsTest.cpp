// The counts of what the bot did, and statistics.json that keeps them.
#include "stats/Statistics.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace kv {
namespace {

// Saving and loading go through separate StatisticsFile and Statistics objects, so what is read
// back can only have come from the disk.
TEST(StatisticsFile, KeepsTheCountsAndSetsADamagedOneAside)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.path() + QStringLiteral("/statistics.json");
    const QDate day(2026, 12, 16);
    Statistics written;
    written.Add(Stat::Deposits, day, 2);
    // The hit falls a day after the deposits: asked for the 17th, Today gives 1 hit and 0
    // deposits, while AllTime still holds the 2.
    written.Add(Stat::Hits, day.addDays(1));
    QString error;
    ASSERT_TRUE(StatisticsFile(path).Save(written, error)) << error.toStdString();

    Statistics read;
    QString problem;
    StatisticsFile(path).Load(read, problem);
    EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();
    EXPECT_EQ(read.AllTime()[Stat::Deposits], 2);
    EXPECT_EQ(read.Today(day.addDays(1))[Stat::Hits], 1);
    EXPECT_EQ(read.Today(day.addDays(1))[Stat::Deposits], 0) << "yesterday's deposits are not today's";
    EXPECT_EQ(read.Run()[Stat::Hits], 0) << "a run begins at 0";

    struct Damage {
        const char* name;
        QByteArray bytes;
    };
    for (const Damage& d :
         {Damage{"cut short", QByteArray("{\"version\":1,\"today\":{")},
          Damage{"a count below 0", QByteArray("{\"version\":1,\"today\":{},\"all_time\":{\"hits\":-1}}")},
          Damage{"another version", QByteArray("{\"version\":7,\"today\":{},\"all_time\":{}}")}}) {
        // Written anew each round, since the Load of the round before has moved the file away.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(d.bytes);
        f.close();
        Statistics s;
        // A count made before the load: it must still be 1 afterwards, neither cleared nor added
        // to.
        s.Add(Stat::Hits, day);
        StatisticsFile(path).Load(s, problem);
        EXPECT_TRUE(problem.contains(QStringLiteral("moved to"))) << d.name << ": " << problem.toStdString();
        EXPECT_FALSE(QFile::exists(path)) << d.name;
        EXPECT_EQ(s.AllTime()[Stat::Hits], 1) << d.name << ": nothing read into the counts";
        const QStringList aside = QDir(dir.path()).entryList({QStringLiteral("statistics.json.damaged-*")});
        ASSERT_FALSE(aside.isEmpty()) << d.name;
        // Cleared so that the next round's search cannot be satisfied by this round's file.
        for (const QString& name : aside)
            QFile::remove(dir.path() + u'/' + name);
    }
}

TEST(StatisticsFile, IsTheOwnersAloneWhateverTheUmask)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.path() + QStringLiteral("/statistics.json");
    // Under 022 a file created with 0666 would end as 0644, readable by others, so 0600 cannot
    // come from the umask.
    const mode_t old = ::umask(022);
    QString error;
    // Kept and asserted only after the umask is restored: a failing ASSERT returns at once and
    // would leave the whole process with the changed one.
    const bool saved = StatisticsFile(path).Save(Statistics(), error);
    ::umask(old);
    ASSERT_TRUE(saved) << error.toStdString();
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    // The mask drops the file type bits from st_mode and keeps the permission, setuid, setgid and
    // sticky bits.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

} // namespace
} // namespace kv
