// The cycle's times on disk: a chain keeps where its cycle stands in the
// settings folder, the program's own start after a run that ended without a
// stop (killed, crashed) goes on from there instead of posting again, and a
// file that cannot be trusted is ignored.
#include "Fakes.h"
#include "room/BotRoom.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace kv::test {
namespace {

// One program's room on a portal site where everything is as the bot knows
// it: two posts a pass, the deposit at the end of the cycle, no applicants.
struct Program {
    Program(const QString& cyclePath, bool launchStart, qint64 now)
        : room(RoomPorts{web, web2, ui, logo, registry, saver, &pause, &clock, &random, &alerts},
               RoomOptions{urls, 1, false, false, cyclePath, launchStart})
    {
        clock.now = now;
        values.Login = QStringLiteral("player");
        values.Pass = QStringLiteral("secret");
        values.Type = 1;
        values.DBox = 1;
        values.KolMessages = QStringLiteral("2");
        values.Money = true;
    }
    QString Portal(const char* path) const { return urls.PortalUrl + QString::fromUtf8(path); }
    QString GamePage(const char* path) const { return urls.PortalGameUrl + QString::fromUtf8(path); }

    void Serve()
    {
        for (int guard = 0; guard < 20 && web.loading; ++guard) {
            const QStringList navs = web.TakeNavigations();
            asked += navs;
            const QString nav = navs.isEmpty() ? QString() : navs.last();
            const auto has = [&](const char* form) { return nav.contains(QLatin1String(form)); };
            if (nav == Portal("/registration/?r=reg/loginform"))
                web.Complete(nav, {}, QStringLiteral("Вход на портал"));
            else if (nav.startsWith(Portal("/mysite/?name=")))
                web.Complete(Portal("/mysite/"), {}, QStringLiteral("Моя страница"));
            else if (nav == Portal("/app/?r=app/enter&enter=77"))
                web.Complete(GamePage("/game/index"), {});
            else if (nav == GamePage("/chat/index"))
                web.Complete(nav, QStringLiteral("<FORM id=alliance_room method=post></FORM>"));
            else if (has("'alliance_room'") || has("'send_message'"))
                web.Complete(GamePage("/chat/room"),
                             QStringLiteral("<FORM id=send_message method=post><INPUT name=message></FORM>"));
            else if (nav == GamePage("/bank/main/storage") || has("'money_to_deposit'"))
                web.Complete(GamePage("/bank/main/storage"),
                             QStringLiteral("<FORM id=money_to_deposit method=post><INPUT name=money></FORM>"));
            else
                web.Complete(nav.startsWith(QStringLiteral("javascript:")) ? web.CurrentPage().url : nav, {});
        }
        asked += web.TakeNavigations();
    }
    // Seconds of play: the chat timer every 12 s, the watchdog every 10 s.
    void Play(qint64 seconds)
    {
        for (qint64 t = 1; t <= seconds; ++t) {
            clock.now += 1;
            if (room.Timer(TimerId::Chat).Enabled() && t % 12 == 0)
                room.TimerFired(TimerId::Chat);
            if (t % 10 == 0)
                room.TimerFired(TimerId::Watchdog);
            Serve();
        }
    }
    qsizetype Posts() const
    {
        return std::count_if(asked.cbegin(), asked.cend(),
                             [](const QString& n) { return n.contains(QLatin1String("'send_message'")); });
    }
    bool Walking() const { return room.Timer(TimerId::Active).Enabled() && room.Timer(TimerId::Hour).Enabled(); }

    FakeBrowser web;
    FakeBrowser web2;
    FakeUi ui;
    FakePause pause;
    FakeClock clock;
    FakeRandom random;
    FakeLogo logo;
    FakeSaver saver;
    FakeRegistry registry;
    FakeAlerts alerts;
    Endpoints urls;
    SettingsValues values;
    BotRoom room;
    QStringList asked;
};

constexpr qint64 kT0 = 1'700'000'000;

class CycleOnDisk : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path() const { return dir.filePath(QStringLiteral("cycle.json")); }
    QByteArray Read() const
    {
        QFile f(path());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void Write(const QByteArray& bytes) const
    {
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    // A first program runs `seconds` and is killed: the file as it was then
    // stays behind (a kill runs no destructor).
    QByteArray KilledAfter(qint64 seconds)
    {
        QByteArray left;
        {
            Program first(path(), true, kT0);
            first.room.Start(first.values, false);
            first.Serve();
            first.Play(seconds);
            left = Read();
        }
        Write(left);
        return left;
    }
};

TEST_F(CycleOnDisk, TheServicesStartAfterAKillGoesOnFromTheCyclesTimes)
{
    // Killed in the walker, the cycle over: the restart posts nothing and
    // waits for the hourly pass the rest of its interval.
    {
        const QByteArray left = KilledAfter(120);
        ASSERT_TRUE(left.contains("\"stage\":\"ended\"")) << left.toStdString();
        Program again(path(), true, kT0 + 600);
        again.room.Start(again.values, false);
        again.Serve();
        EXPECT_TRUE(again.Walking());
        EXPECT_EQ(again.Posts(), 0);
        const int rest = again.room.Timer(TimerId::Hour).Interval();
        // The cycle ended within the first 120 s of the killed run.
        EXPECT_GE(rest, BotMachine::kHourPassMs - 600 * 1000);
        EXPECT_LE(rest, BotMachine::kHourPassMs - 480 * 1000);
    }
    // Killed after the first post of two: the restart posts the second only.
    {
        const QByteArray left = KilledAfter(14);
        ASSERT_TRUE(left.contains("\"stage\":\"posting\"")) << left.toStdString();
        ASSERT_TRUE(left.contains("\"posts\":1")) << left.toStdString();
        Program again(path(), true, kT0 + 60);
        again.room.Start(again.values, false);
        again.Serve();
        again.Play(120);
        EXPECT_EQ(again.Posts(), 1);
        EXPECT_TRUE(again.Walking()) << "the rest of the cycle as usual";
    }
    // An hour after the last step of the cycle, a new cycle is due.
    {
        KilledAfter(120);
        Program again(path(), true, kT0 + BotMachine::kHourPassMs / 1000 + 120);
        again.room.Start(again.values, false);
        again.Serve();
        again.Play(60);
        EXPECT_EQ(again.Posts(), 2);
    }
}

// The player's Start, a run stopped by the user and a program that ends
// cleanly all leave nothing for a start to go on from.
TEST_F(CycleOnDisk, ThePlayersStartBeginsAnewAndACleanEndLeavesNothing)
{
    KilledAfter(120);
    {
        Program player(path(), false, kT0 + 600);
        player.room.Start(player.values, false);
        player.Serve();
        player.Play(60);
        EXPECT_EQ(player.Posts(), 2) << "a cycle from its start";
        EXPECT_TRUE(QFile::exists(path())) << "kept while the run is live";
        EXPECT_TRUE(player.room.Stop());
        EXPECT_FALSE(QFile::exists(path()));
    }
    {
        Program running(path(), true, kT0 + 600);
        running.room.Start(running.values, false);
        running.Serve();
        EXPECT_TRUE(QFile::exists(path()));
    }
    EXPECT_FALSE(QFile::exists(path())) << "the program ended as it should";
}

// A file that cannot be trusted is ignored with a line in the log and the
// cycle begins anew; a time ahead of the clock is taken as now.
TEST_F(CycleOnDisk, ACorruptOrHostileFileIsIgnoredAndAFutureTimeClamps)
{
    const QString ended = QStringLiteral(R"({"version":1,"stage":"ended","since":%1,"posts":0})");
    const struct {
        const char* what;
        QByteArray bytes;
        qsizetype posts; // of the restart's first minute
    } cases[] = {
        {"not JSON", "\x01\xff{{{", 2},
        {"a list", "[1,2,3]", 2},
        {"too big", ended.arg(kT0).toUtf8() + QByteArray(5000, ' '), 2},
        {"another version", R"({"version":2,"stage":"ended","since":1700000000,"posts":0})", 2},
        {"an unknown stage", R"({"version":1,"stage":"later","since":1700000000,"posts":0})", 2},
        {"a time that is text", R"({"version":1,"stage":"ended","since":"soon","posts":0})", 2},
        {"a negative time", R"({"version":1,"stage":"ended","since":-5,"posts":0})", 2},
        {"a fraction of a post", R"({"version":1,"stage":"posting","since":1700000000,"posts":0.5})", 2},
        {"too many posts", R"({"version":1,"stage":"posting","since":1700000000,"posts":100000})", 2},
        {"a time far ahead", ended.arg(kT0 + 10LL * 365 * 86400).toUtf8(), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Write(c.bytes);
        Program again(path(), true, kT0 + 600);
        again.room.Start(again.values, false);
        again.Serve();
        again.Play(60);
        EXPECT_EQ(again.Posts(), c.posts);
        if (c.posts == 0) {
            EXPECT_TRUE(again.Walking());
            EXPECT_EQ(again.room.Timer(TimerId::Hour).Interval(), BotMachine::kHourPassMs) << "a whole hour from now";
        }
    }
    // Not a file at all: a pipe would keep its reader waiting.
    QFile::remove(path());
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("cycle.json")));
    Program again(path(), true, kT0 + 600);
    again.room.Start(again.values, false);
    again.Serve();
    again.Play(60);
    EXPECT_EQ(again.Posts(), 2);
}

} // namespace
} // namespace kv::test
