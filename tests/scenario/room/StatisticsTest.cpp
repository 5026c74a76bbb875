// The statistics the room counts from what the game answered, and the file
// that keeps them.
#include "ChatRun.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace kv::test {
namespace {

TEST(Control, OnlyAnsweredSubmissionsAreCounted)
{
    ChatRun rig;
    rig.Fire(TimerId::Chat);
    rig.Complete(rig.chatRoom);
    EXPECT_EQ(rig.room.Stats().Run()[Stat::ChatPosts], 1);
    EXPECT_EQ(rig.room.Stats().Run()[Stat::Logins], 1);
    // The second post meets a lost session: the login page is no answer.
    rig.Fire(TimerId::Chat);
    rig.Complete(rig.LoginPage(), {}, QStringLiteral("Вход на портал"));
    const StatCounts& run = rig.room.Stats().Run();
    EXPECT_EQ(run[Stat::ChatPosts], 1);
    EXPECT_EQ(run[Stat::Relogins], 1);
    // Today and all time count the same; a new day starts today at 0.
    const QDate today = rig.room.Today();
    EXPECT_EQ(rig.room.Stats().Today(today)[Stat::ChatPosts], 1);
    EXPECT_EQ(rig.room.Stats().Today(today.addDays(1))[Stat::ChatPosts], 0);
    rig.clock.now += 86400;
    rig.LogInAgain();
    EXPECT_EQ(rig.room.Stats().Today(rig.room.Today())[Stat::Logins], 1);
    EXPECT_EQ(rig.room.Stats().AllTime()[Stat::Logins], 2);
}

TEST(Control, StatisticsFileKeepsTheCountsAndSetsADamagedOneAside)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.path() + QStringLiteral("/statistics.json");
    const QDate day(2026, 12, 16);
    Statistics written;
    written.Add(Stat::Deposits, day, 2);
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
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(d.bytes);
        f.close();
        Statistics s;
        s.Add(Stat::Hits, day);
        StatisticsFile(path).Load(s, problem);
        EXPECT_TRUE(problem.contains(QStringLiteral("moved to"))) << d.name << ": " << problem.toStdString();
        EXPECT_FALSE(QFile::exists(path)) << d.name;
        EXPECT_EQ(s.AllTime()[Stat::Hits], 1) << d.name << ": nothing read into the counts";
        const QStringList aside = QDir(dir.path()).entryList({QStringLiteral("statistics.json.damaged-*")});
        ASSERT_FALSE(aside.isEmpty()) << d.name;
        for (const QString& name : aside)
            QFile::remove(dir.path() + u'/' + name);
    }
}

} // namespace
} // namespace kv::test
