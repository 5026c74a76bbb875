// The user's hand on a run (pause, resume, stop) and the statistics the room
// counts from what the machines did and what the game answered.
#include "RoomRig.h"

#include <QDateTime>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace kv::test {
namespace {

// A portal run up to the chat room with two posts wanted.
struct ChatRun : RoomRig {
    QString Portal(const char* path) const { return urls.PortalUrl + QString::fromUtf8(path); }
    QString GamePage(const char* path) const { return urls.PortalGameUrl + QString::fromUtf8(path); }
    QString LoginPage() const { return Portal("/registration/?r=reg/loginform"); }
    const QString chatRoom = GamePage("/chat/room");

    ChatRun()
    {
        values.Type = 1;
        values.DBox = 1;
        values.SwitchMessages = true;
        values.Message1 = QStringLiteral("one");
        values.Message2 = QStringLiteral("two");
        Start();
        Complete(LoginPage(), {}, QStringLiteral("Вход на портал"));
        Complete(Portal("/mysite/"), {}, QStringLiteral("Моя страница"));
        Complete(GamePage("/game/index"));
        settings.KolMessages = 2;
        Complete(GamePage("/officersclub/index"));
        Complete(GamePage("/chat/index"));
        Complete(chatRoom);
    }
    void LogInAgain()
    {
        Complete(LoginPage(), {}, QStringLiteral("Вход на портал"));
        Complete(Portal("/mysite/"), {}, QStringLiteral("Моя страница"));
        Complete(GamePage("/game/index"));
    }
};

TEST(Control, PauseHoldsEverythingAndResumeGoesOnFromTheStep)
{
    ChatRun rig;
    rig.Fire(TimerId::Chat);   // the first post is on its way
    ASSERT_TRUE(rig.chatTimer.Enabled());
    rig.web.navigations.clear();

    ASSERT_TRUE(rig.room.Pause());
    EXPECT_FALSE(rig.room.Pause()) << "already paused";
    for (TimerId id : {TimerId::Chat, TimerId::Watchdog})
        EXPECT_FALSE(rig.room.Timer(id).Enabled());
    // The post's page comes while paused: it counts (the post was made), but
    // the bot does nothing with it yet.
    rig.Complete(rig.chatRoom);
    EXPECT_TRUE(rig.web.navigations.isEmpty());
    EXPECT_EQ(rig.room.Stats().Run()[Stat::ChatPosts], 1);
    // A long pause is no stall.
    rig.clock.now += 10 * rig.room.StallSeconds();

    ASSERT_TRUE(rig.room.Resume());
    EXPECT_FALSE(rig.room.Resume());
    EXPECT_TRUE(rig.chatTimer.Enabled());
    EXPECT_TRUE(rig.watchdog.Enabled());
    EXPECT_TRUE(rig.web.navigations.isEmpty()) << "the held page was the fresh one: no reload";
    rig.Fire(TimerId::Watchdog);
    EXPECT_TRUE(rig.web.navigations.isEmpty()) << "the pause did not count as a stall";

    rig.Fire(TimerId::Chat);
    EXPECT_EQ(rig.web.fieldWrites.last(), QStringLiteral("message=two")) << "the rotation went on";
    rig.Complete(rig.chatRoom);
    EXPECT_FALSE(rig.chatTimer.Enabled()) << "two posts: the phase is over";
    EXPECT_EQ(rig.room.Stats().Run()[Stat::ChatPosts], 2);
}

TEST(Control, ResumeAfterALongPauseLoadsTheStalePageAgain)
{
    ChatRun rig;
    rig.web.navigations.clear();
    ASSERT_TRUE(rig.room.Pause());
    rig.clock.now += rig.room.StallSeconds();
    ASSERT_TRUE(rig.room.Resume());
    EXPECT_EQ(rig.web.navigations, QStringList{rig.chatRoom}) << "the page stood past the watchdog's wait";

    ChatRun quick;
    quick.web.navigations.clear();
    ASSERT_TRUE(quick.room.Pause());
    quick.clock.now += 5;
    ASSERT_TRUE(quick.room.Resume());
    EXPECT_TRUE(quick.web.navigations.isEmpty()) << "a short pause leaves the page as it is";
}

TEST(Control, StopEndsTheRunAndStartWorksAgain)
{
    ChatRun rig;
    rig.Fire(TimerId::Chat);
    rig.web.navigations.clear();
    ASSERT_TRUE(rig.room.Pause());
    ASSERT_TRUE(rig.room.Stop()) << "a paused run can be stopped";
    EXPECT_FALSE(rig.room.Stop());
    EXPECT_FALSE(rig.room.Running());
    EXPECT_FALSE(rig.room.Paused());
    for (TimerId id : {TimerId::Chat, TimerId::Hour, TimerId::Active, TimerId::Error, TimerId::Pause, TimerId::US,
                       TimerId::Watchdog})
        EXPECT_FALSE(rig.room.Timer(id).Enabled());
    EXPECT_TRUE(rig.ui.startEnabled);
    EXPECT_TRUE(rig.ui.settingsEnabled);
    EXPECT_EQ(rig.ui.LastStatus(), QStringLiteral("Бот остановлен. Нажмите «Старт», чтобы начать заново."));
    // The post that was under way lands: it was made, so it counts; nothing follows.
    rig.Complete(rig.chatRoom);
    EXPECT_TRUE(rig.web.navigations.isEmpty());
    EXPECT_EQ(rig.room.Stats().Run()[Stat::ChatPosts], 1);
    EXPECT_FALSE(rig.room.Resume());

    rig.Start();
    EXPECT_TRUE(rig.room.Running());
    EXPECT_EQ(rig.web.LastNavigation(), rig.LoginPage());
}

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
    for (const Damage& d : {Damage{"cut short", QByteArray("{\"version\":1,\"today\":{")},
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

// --- quiet hours ----------------------------------------------------------------

qint64 At(QDate day, int h, int m, int sec = 0)
{
    return QDateTime(day, QTime(h, m, sec)).toSecsSinceEpoch();
}

TEST(QuietHours, ReadsWindowsAndRefusesWhatItCannotRead)
{
    struct Case {
        const char* windows;
        const char* shift;
        bool ok;
        QList<QuietWindow> read;
        int shiftRead;
    };
    const Case cases[] = {
        {"", "", true, {}, 0},
        {"01:00-07:30", "15", true, {{60, 450}}, 15},
        {" 23:00-1:00 ; 14:00-14:20,", "0", true, {{1380, 60}, {840, 860}}, 0},
        {"7-8", "0", false, {}, 0},
        {"25:00-01:00", "0", false, {}, 0},
        {"01:00-01:00", "0", false, {}, 0},
        {"01:00-02:00-03:00", "0", false, {}, 0},
        {"01:00-02:00", "abc", false, {}, 0},
        {"01:00-02:00", "121", false, {}, 0},
        {"01:00-02:00", "-1", false, {}, 0},
    };
    for (const Case& c : cases) {
        QuietHours q;
        QString error;
        const bool ok = QuietHours::Parse(QString::fromUtf8(c.windows), QString::fromUtf8(c.shift), q, error);
        EXPECT_EQ(ok, c.ok) << c.windows << " / " << c.shift;
        if (ok) {
            EXPECT_EQ(q.windows, c.read) << c.windows;
            EXPECT_EQ(q.shiftMinutes, c.shiftRead) << c.windows;
        } else {
            EXPECT_TRUE(error.startsWith(QStringLiteral("Тихие часы"))) << error.toStdString();
        }
    }
}

TEST(QuietHours, TheBotRestsAcrossMidnightAndBeginsAgainFromTheEntrance)
{
    const QDate day(2026, 12, 16);
    ChatRun rig;   // started before the window
    rig.values.QuietHours = QStringLiteral("23:00-01:00");
    rig.values.QuietShift = QStringLiteral("0");
    rig.clock.now = At(day, 22, 59, 50);
    rig.Start();
    rig.LogInAgain();
    ASSERT_FALSE(rig.room.Resting());
    rig.Fire(TimerId::Watchdog);
    EXPECT_FALSE(rig.room.Resting()) << "not before the window";

    rig.clock.now = At(day, 23, 0);
    rig.Fire(TimerId::Watchdog);
    ASSERT_TRUE(rig.room.Resting());
    EXPECT_EQ(rig.ui.LastStatus(), QStringLiteral("Тихие часы: бот отдыхает до 01:00."));
    for (TimerId id : {TimerId::Chat, TimerId::Hour, TimerId::Active, TimerId::Error, TimerId::Pause, TimerId::US})
        EXPECT_FALSE(rig.room.Timer(id).Enabled());
    EXPECT_TRUE(rig.watchdog.Enabled()) << "the watchdog wakes the bot";
    rig.web.navigations.clear();
    rig.Complete(rig.GamePage("/officersclub/index"));   // a load that was under way
    for (int minutes = 0; minutes < 119; ++minutes) {
        rig.clock.now += 60;
        rig.Fire(TimerId::Watchdog);
    }
    EXPECT_TRUE(rig.room.Resting()) << "00:59, the next day";
    EXPECT_TRUE(rig.web.navigations.isEmpty()) << "no page loads while resting";

    rig.clock.now = At(day.addDays(1), 1, 0);
    rig.Fire(TimerId::Watchdog);
    EXPECT_FALSE(rig.room.Resting());
    EXPECT_EQ(rig.web.navigations, QStringList{rig.LoginPage()}) << "begun again from the entrance";
    rig.LogInAgain();
    EXPECT_EQ(rig.web.LastNavigation(), rig.GamePage("/officersclub/index"));

    // Started inside the window: it rests at once, without loading a page.
    ChatRun late;
    late.values.QuietHours = QStringLiteral("23:00-01:00");
    late.values.QuietShift = QStringLiteral("0");
    late.clock.now = At(day, 0, 30);
    late.web.navigations.clear();
    late.Start();
    EXPECT_TRUE(late.room.Resting());
    EXPECT_TRUE(late.web.navigations.isEmpty());
}

TEST(QuietHours, TheRandomShiftOfEachEdgeStaysInBounds)
{
    const QDate first(2026, 12, 1);
    ChatRun rig;
    rig.values.QuietHours = QStringLiteral("23:00-01:00");
    rig.values.QuietShift = QStringLiteral("30");
    rig.clock.now = At(first, 12, 0);
    rig.Start();
    QSet<qint64> starts;
    for (int d = 0; d < 12; ++d) {
        const QDate day = first.addDays(d);
        qint64 began = -1, ended = -1;
        for (qint64 t = At(day, 22, 20); t <= At(day.addDays(1), 1, 40); t += 60) {
            rig.clock.now = t;
            rig.Fire(TimerId::Watchdog);
            if (rig.room.Resting() && began < 0)
                began = t;
            if (!rig.room.Resting() && began >= 0 && ended < 0)
                ended = t;
        }
        ASSERT_GE(began, 0) << "day " << d;
        ASSERT_GE(ended, 0) << "day " << d;
        EXPECT_GE(began, At(day, 22, 30)) << "day " << d;
        EXPECT_LE(began, At(day, 23, 30)) << "day " << d;
        EXPECT_GE(ended, At(day.addDays(1), 0, 30)) << "day " << d;
        EXPECT_LE(ended, At(day.addDays(1), 1, 31)) << "day " << d;
        starts.insert(began);
        rig.LogInAgain();
    }
    EXPECT_GT(starts.size(), 6) << "the start moves from day to day";
}

// --- the decision journal ----------------------------------------------------------

TEST(Journal, LinesParseAndAPageReplayedThroughTheMachineReachesTheSameDecision)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.path() + QStringLiteral("/journal.jsonl");
    const QString pages = dir.path() + QStringLiteral("/pages");
    QString error;
    {
        Journal journal(file, pages, 1 << 20, {});
        ASSERT_TRUE(journal.Open(error)) << error.toStdString();
        ChatRun rig;
        rig.room.SetJournal(&journal);
        rig.Fire(TimerId::Chat);
        rig.Complete(rig.chatRoom, QStringLiteral("<DIV>one</DIV>"));
        rig.Fire(TimerId::Chat);
        rig.Complete(rig.chatRoom, QStringLiteral("<DIV>two</DIV>"));   // the last post: on to the applications
        rig.room.SetJournal(nullptr);
    }

    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QList<QJsonObject> lines;
    for (const QByteArray& raw : f.readAll().split('\n')) {
        if (raw.isEmpty())
            continue;
        QJsonParseError e{};
        const QJsonDocument doc = QJsonDocument::fromJson(raw, &e);
        ASSERT_EQ(e.error, QJsonParseError::NoError) << raw.toStdString();
        lines << doc.object();
    }
    ASSERT_EQ(lines.size(), 4) << "two ticks and two pages";
    for (qsizetype i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i][QStringLiteral("n")].toInt(), i + 1);
        for (const char* key : {"time", "browser", "taken_for", "before", "actions", "after"})
            EXPECT_TRUE(lines[i].contains(QLatin1String(key))) << key;
    }
    EXPECT_EQ(lines[0][QStringLiteral("taken_for")].toString(), QStringLiteral("tick of ChatTimer"));
    const QJsonObject last = lines[3];
    EXPECT_EQ(last[QStringLiteral("taken_for")].toString(), QStringLiteral("chat, step 3"));
    EXPECT_EQ(last[QStringLiteral("after")][QStringLiteral("phases")].toArray(), QJsonArray{QStringLiteral("Requests")});
    ASSERT_TRUE(last.contains(QStringLiteral("page_file")));

    // The same state, the same page: the same decision.
    QFile page(pages + u'/' + last[QStringLiteral("page_file")].toString());
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    ChatRun replay;
    replay.room.RestoreState(last[QStringLiteral("before")].toObject());
    replay.web.navigations.clear();
    replay.Complete(last[QStringLiteral("location")].toString(), QString::fromUtf8(page.readAll()));
    QStringList recorded;
    for (const QJsonValue& a : last[QStringLiteral("actions")].toArray())
        recorded << a[QStringLiteral("what")].toString();
    ASSERT_FALSE(recorded.isEmpty());
    EXPECT_EQ(replay.web.navigations, recorded);
    EXPECT_EQ(replay.room.StateJson(), last[QStringLiteral("after")].toObject());
}

TEST(Journal, PagesStayUnderTheirCapNewestKept)
{
    QTemporaryDir dir;
    const QString pages = dir.path() + QStringLiteral("/pages");
    QString error;
    Journal journal(dir.path() + QStringLiteral("/j.jsonl"), pages, 3000, {});
    ASSERT_TRUE(journal.Open(error));
    const Page page = Page::FromBody(QStringLiteral("http://g/x"), {}, QString(1000, u'x'));
    for (int i = 0; i < 10; ++i)
        journal.Write({}, &page);
    const QStringList kept = QDir(pages).entryList({QStringLiteral("*.html")}, QDir::Files, QDir::Name);
    EXPECT_EQ(kept, (QStringList{Journal::PageFileName(8), Journal::PageFileName(9), Journal::PageFileName(10)}));
}

} // namespace
} // namespace kv::test
