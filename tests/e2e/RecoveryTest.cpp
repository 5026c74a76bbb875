// What a game left running for weeks does to a session and to its pages:
// every session dropped, a password that stops working, page dialogs,
// renderer processes dying in a storm, a form missing from its page and a
// redirect off the game's hosts. Each test checks, on what the practice
// server saw and on the program's log, that the bot got back into the game by
// itself and finished its cycle, or stopped and said why when it could not.

#include "E2e.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <gtest/gtest.h>

using namespace kv::e2e;

namespace {

const QString kSessionLost = QStringLiteral("Сессия в игре потеряна: входим заново...");
const QString kPasswordRefused =
    QStringLiteral("Игра не приняла логин или пароль: бот остановлен. Проверьте их и нажмите «Старт».");
const QString kReloading = QStringLiteral("No progress; reloading");

// Page requests in the busiest second of the run.
int BusiestSecond(const QList<Page>& pages)
{
    QHash<qint64, int> perSecond;
    int most = 0;
    for (const Page& p : pages)
        most = qMax(most, ++perSecond[p.time / 1000]);
    return most;
}

qsizetype IndexOf(const QList<Page>& pages, const QString& method, const QString& path, qsizetype from = 0)
{
    for (qsizetype i = from; i < pages.size(); ++i)
        if (pages[i].method == method && pages[i].path == path)
            return i;
    return -1;
}

// Every post in rotation order from the first message: nothing skipped,
// nothing sent twice.
void ExpectRotation(const QStringList& posts)
{
    QStringList rotation;
    for (int i = 0; i < posts.size(); ++i)
        rotation.append(kRecruitMessages[i % 4]);
    EXPECT_TRUE(posts == rotation) << "posts:       " << posts.join(u',').toStdString()
                                   << "\nin rotation: " << rotation.join(u',').toStdString();
}

// The applicants of the first cycle decided and its cash stored before the
// bot went walking: the cycle was finished, not cut short.
void ExpectFirstCycleFinished(const QJsonObject& events)
{
    EXPECT_EQ(Strings(events, QStringLiteral("accepted")), QStringList{"A1"});
    EXPECT_EQ(Strings(events, QStringLiteral("rejected")), QStringList{"B2"});
    const QList<Page> pages = Pages(events);
    const qsizetype deposit = IndexOf(pages, QStringLiteral("POST"), QStringLiteral("/bank/main/deposit"));
    ASSERT_GE(deposit, 0) << "no deposit";
    // The walker's second page; the first is also the hourly pass's.
    const qsizetype walking = IndexOf(pages, QStringLiteral("GET"), QStringLiteral("/bank/main/gold"));
    EXPECT_TRUE(walking < 0 || walking > deposit)
        << "walked before the deposit: " << Describe(pages.mid(qMax<qsizetype>(0, walking - 10), 12)).toStdString();
}

// When the log lines that hold `text` were written (ms since the epoch).
QList<qint64> LogTimes(const QString& log, const QString& text)
{
    QList<qint64> times;
    for (const QString& line : log.split(u'\n')) {
        if (!line.contains(text))
            continue;
        const QDateTime at = QDateTime::fromString(line.left(23), QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
        if (at.isValid())
            times.append(at.toMSecsSinceEpoch());
    }
    return times;
}

// A notify command that writes each alert as a line "EVENT reason" to a file.
struct AlertFile {
    QTemporaryDir dir;
    QString script = dir.path() + QStringLiteral("/alert.sh");
    QString path = dir.path() + QStringLiteral("/alerts.txt");
    bool ready = dir.isValid()
        && WriteFile(script, "#!/bin/sh\nprintf '%s %s\\n' \"$KORVALEN_EVENT\" \"$1\" >> '" + path.toUtf8() + "'\n")
        && QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QString Text() const { return QString::fromUtf8(ReadFile(path)); }
};

} // namespace

// --- the session ------------------------------------------------------------

TEST(Recovery, DroppedSessionsAreLoggedInAgainAndTheCycleGoesOn)
{
    Sim sim(QStringLiteral("faults.json"));
    ASSERT_FALSE(sim.Url().isEmpty()) << sim.Output().toStdString();
    // 4 times faster: 2.5 s between posts, so the sessions are dropped while
    // the bot waits to send its second post, and that post meets the login.
    App app(sim, RecruitIni(), {QStringLiteral("--start")}, 4);

    ASSERT_TRUE(WaitUntil(
        [&] {
            const QJsonObject ev = sim.Events();
            const QList<Page> pages = Pages(ev);
            return Count(ev, QStringLiteral("chat")) == 1 && !pages.isEmpty()
                && pages.last().path == QStringLiteral("/chat/room");
        },
        60000))
        << Describe(Pages(sim.Events())).toStdString();
    ASSERT_TRUE(sim.Control(QStringLiteral("/__sim/fault?drop_sessions=1")));
    const qsizetype dropped = Pages(sim.Events()).size();

    ASSERT_TRUE(WaitForCount(sim, QStringLiteral("deposits"), 1, 90000)) << app.Log().toStdString();
    const QJsonObject events = sim.Events();
    const QList<Page> pages = Pages(events);
    const QList<Page> after = pages.mid(dropped);
    ASSERT_FALSE(after.isEmpty());
    EXPECT_EQ(QStringLiteral("%1 %2 %3").arg(after[0].method, after[0].path).arg(after[0].status),
              QStringLiteral("POST /chat/send 302"))
        << "the second post should have met the lost session: " << Describe(after).toStdString();

    // A second login, in a session of its own, and only one.
    const QJsonArray logins = events.value(QStringLiteral("logins")).toArray();
    EXPECT_EQ(Strings(events, QStringLiteral("logins"), QStringLiteral("entrance")),
              QStringList({"portal", "portal_game", "portal", "portal_game"}));
    if (logins.size() == 4) {
        EXPECT_NE(logins[1][QStringLiteral("session")].toInt(), logins[3][QStringLiteral("session")].toInt());
    }
    EXPECT_EQ(Count(events, QStringLiteral("login_failures")), 0);
    EXPECT_EQ(app.LogCount(kSessionLost), 1);

    // The cycle went on from the chat: the post the lost session swallowed
    // is not skipped, the one the game answered is not sent again (the pass
    // goes on with the post it still owes), the rotation carries on, the
    // applicants and the cash are dealt with once.
    const QStringList posts = Strings(events, QStringLiteral("chat"), QStringLiteral("text"));
    EXPECT_EQ(posts.size(), 2) << posts.join(u',').toStdString();
    ExpectRotation(posts);
    ExpectFirstCycleFinished(events);
    EXPECT_EQ(Count(events, QStringLiteral("deposits")), 1);
    EXPECT_LE(BusiestSecond(pages), 10) << Describe(after).toStdString();
    EXPECT_EQ(app.Stop(), 0);
}

TEST(Recovery, RefusedPasswordStopsTheBotAndRunsTheAlertCommand)
{
    const AlertFile alerts;
    ASSERT_TRUE(alerts.ready);

    Sim sim(QStringLiteral("faults.json"));
    ASSERT_FALSE(sim.Url().isEmpty()) << sim.Output().toStdString();
    App app(sim, RecruitIni(), {QStringLiteral("--start"), QStringLiteral("--notify-command"), alerts.script}, 20);
    ASSERT_TRUE(WaitForCount(sim, QStringLiteral("deposits"), 1, 60000)) << app.Log().toStdString();

    // The password stops working, then the game drops the session.
    ASSERT_TRUE(sim.Control(QStringLiteral("/__sim/fault?reject_logins=on")));
    ASSERT_TRUE(sim.Control(QStringLiteral("/__sim/fault?drop_sessions=1")));
    ASSERT_TRUE(WaitForLog(app, kPasswordRefused, 30000)) << app.Log().toStdString();
    ASSERT_TRUE(WaitUntil([&] { return alerts.Text().contains(u'\n'); }, 10000)) << "the alert command did not run";
    const QJsonObject stopped = sim.Events();

    // One login tried with the refused password, then nothing at all.
    QThread::msleep(5000);
    const QJsonObject later = sim.Events();
    EXPECT_EQ(Strings(later, QStringLiteral("login_failures"), QStringLiteral("entrance")), QStringList{"portal"});
    EXPECT_EQ(Count(later, QStringLiteral("logins")), 2);
    EXPECT_EQ(Describe(Pages(later).mid(Count(stopped, QStringLiteral("pages")))), QString())
        << "pages requested after the stop";
    EXPECT_EQ(alerts.Text(), QStringLiteral("password-refused ") + kPasswordRefused + u'\n');
    EXPECT_EQ(app.Stop(), 0);
}

// --- the pages --------------------------------------------------------------

// The applications page carries the page's own dialog; whatever the engine
// answers, the bot reads the page and accepts the applicant.
struct DialogCase {
    const char* kind;
    bool textLogged; // a leave-page question is put in the browser's own words
};

void PrintTo(const DialogCase& c, std::ostream* os)
{
    *os << c.kind;
}

class PageDialog : public ::testing::TestWithParam<DialogCase> { };

TEST_P(PageDialog, IsAnsweredAndTheBotGoesOn)
{
    const DialogCase& c = GetParam();
    Sim sim(QStringLiteral("faults.json"));
    ASSERT_FALSE(sim.Url().isEmpty()) << sim.Output().toStdString();
    const QString text = QStringLiteral("Штаб на связи, окно %1").arg(QLatin1String(c.kind));
    ASSERT_TRUE(sim.Control(QStringLiteral("/__sim/fault?dialog=%1&dialog_path=/alliance/index/requests&dialog_text=%2")
                                .arg(QLatin1String(c.kind), QString::fromLatin1(QUrl::toPercentEncoding(text)))));
    App app(sim, RecruitIni(), {QStringLiteral("--start")}, 20);

    ASSERT_TRUE(WaitForCount(sim, QStringLiteral("deposits"), 1, 60000)) << app.Log().toStdString();
    const QJsonObject events = sim.Events();
    EXPECT_EQ(events[QStringLiteral("faults")][QStringLiteral("dialog_pages")].toInt(), 0) << "served";
    const QList<Page> pages = Pages(events);
    const qsizetype at = IndexOf(pages, QStringLiteral("GET"), QStringLiteral("/alliance/index/requests"));
    ASSERT_GE(at, 0);
    ASSERT_LT(at + 1, pages.size());
    EXPECT_EQ(pages[at + 1].method + u' ' + pages[at + 1].path, QStringLiteral("POST /alliance/requests/accept/A1"))
        << Describe(pages.mid(at)).toStdString();
    ExpectFirstCycleFinished(events);
    if (LightEngine()) {
        // No script runs, so no dialog opens; the page is named as one that
        // holds scripts.
        EXPECT_FALSE(app.LogContains(text)) << app.Log().toStdString();
        EXPECT_TRUE(app.LogContains(QStringLiteral("/alliance/index/requests"))) << app.Log().toStdString();
    } else if (c.textLogged) {
        EXPECT_TRUE(app.LogContains(text)) << app.Log().toStdString();
    }
    EXPECT_EQ(app.Stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(Recovery, PageDialog,
                         ::testing::Values(DialogCase{"alert", true}, DialogCase{"confirm", true},
                                           DialogCase{"prompt", true}, DialogCase{"beforeunload", false}),
                         [](const auto& info) { return std::string(info.param.kind); });

// The renderer dies again as soon as it is back, four times, while the bot
// posts to the chat. 4 times faster: 2.5 s between posts, and a post's
// scripts wait for a live page, so only the engine's own reloads bring a
// renderer back in the storm.
TEST(Recovery, RendererCrashStormIsRiddenOutWithSpacedReloads)
{
    if (LightEngine())
        GTEST_SKIP() << "the light engine has no renderer";
    Sim sim(QStringLiteral("faults.json"));
    ASSERT_FALSE(sim.Url().isEmpty()) << sim.Output().toStdString();
    App app(sim, RecruitIni(), {QStringLiteral("--start")}, 4);
    ASSERT_TRUE(WaitForCount(sim, QStringLiteral("chat"), 1, 60000)) << app.Log().toStdString();

    // Four deaths, each renderer killed as soon as it is back: the browser's
    // own reloads then come 1, 2, 4 and 8 s after them, well inside the
    // watchdog's wait (37 s at this scale). A storm of a fixed length would
    // kill a number of renderers that depends on the machine's speed, and
    // after six deaths the browser's next reload (32 s) would come after the
    // watchdog's own: that reload counts the post in flight as unanswered and
    // sends it again, by design, which is another path than this one.
    const qint64 stormFrom = QDateTime::currentMSecsSinceEpoch();
    int killed = 0;
    QElapsedTimer storm;
    storm.start();
    while (killed < 4 && storm.elapsed() < 30000) {
        killed += kv::launch::KillRenderers(app.Pid());
        QThread::msleep(50);
    }
    const qint64 stormTo = QDateTime::currentMSecsSinceEpoch();
    EXPECT_EQ(killed, 4) << "the renderer did not come back in the storm";

    // The bot plays again: the cycle ends with the applicants and the deposit.
    ASSERT_TRUE(WaitForCount(sim, QStringLiteral("deposits"), 1, 120000)) << app.Log().toStdString();
    const QJsonObject events = sim.Events();
    ExpectFirstCycleFinished(events);
    ExpectRotation(Strings(events, QStringLiteral("chat"), QStringLiteral("text")));

    // A reload of the page the renderer died under, later each time.
    QList<qint64> reloads;
    for (qint64 t : LogTimes(app.Log(), QStringLiteral("after the renderer ended")))
        if (t >= stormFrom && t <= stormTo)
            reloads.append(t);
    ASSERT_GE(reloads.size(), 2) << app.Log().toStdString();
    for (qsizetype i = 1; i < reloads.size(); ++i)
        EXPECT_GE(reloads[i] - reloads[i - 1], 1800) << "reloads " << i - 1 << " and " << i << " of " << reloads.size();
    EXPECT_EQ(app.Stop(), 0);
}

// A form the bot submits is missing from its page: the submission goes
// nowhere and no page comes. The watchdog (20 s at 60 times faster) loads the
// page the form was on again, and the submission is made on the page that
// comes: the post with the same text, the deposit.
struct MissingFormCase {
    const char* name;
    const char* form;
    const char* rung; // what the log says the watchdog did
    int timeoutMs;
};

void PrintTo(const MissingFormCase& c, std::ostream* os)
{
    *os << c.form;
}

class MissingForm : public ::testing::TestWithParam<MissingFormCase> { };

TEST_P(MissingForm, WatchdogRecoversAndTheCycleIsFinished)
{
    const MissingFormCase& c = GetParam();
    Sim sim(QStringLiteral("faults.json"));
    ASSERT_FALSE(sim.Url().isEmpty()) << sim.Output().toStdString();
    ASSERT_TRUE(sim.Control(QStringLiteral("/__sim/fault?no_form=") + QLatin1String(c.form)));
    App app(sim, RecruitIni(), {QStringLiteral("--start")}, 60);

    ASSERT_TRUE(WaitUntil(
        [&] { return sim.Events()[QStringLiteral("faults")][QStringLiteral("no_form_pages")].toInt() == 0; }, 60000))
        << "the page without the form was never served";
    ASSERT_TRUE(WaitForCount(sim, QStringLiteral("deposits"), 1, c.timeoutMs)) << app.Log().toStdString();
    EXPECT_TRUE(app.LogContains(QLatin1String(c.rung))) << app.Log().toStdString();
    ExpectFirstCycleFinished(sim.Events());
    EXPECT_EQ(app.Stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Recovery, MissingForm,
    ::testing::Values(MissingFormCase{"Storage", "money_to_deposit", "No progress; reloading", 150000},
                      MissingFormCase{"ChatRoom", "send_message", "No progress; reloading", 150000}),
    [](const auto& info) { return std::string(info.param.name); });

// The game has changed its chat page for good: the form that enters the room
// is gone. Every chat tick still tries to post, and the log says what is
// missing where; the chat page the watchdog reloads is no progress, so the
// watchdog climbs its own rungs (a reload, the entrance twice) to an alert
// that names the form, and never loops below it.
TEST(Recovery, AChatPageThatLostItsRoomFormEndsInAnAlertNamingIt)
{
    const AlertFile alerts;
    ASSERT_TRUE(alerts.ready);

    Sim sim(QStringLiteral("faults.json"));
    ASSERT_FALSE(sim.Url().isEmpty()) << sim.Output().toStdString();
    ASSERT_TRUE(sim.Control(QStringLiteral("/__sim/fault?no_form=alliance_room&no_form_pages=100000")));
    App app(sim, RecruitIni(), {QStringLiteral("--start"), QStringLiteral("--notify-command"), alerts.script}, 60);

    // 20 s to the reload, 20 s to the entrance, 40 s to the entrance with the alert.
    ASSERT_TRUE(WaitUntil([&] { return alerts.Text().startsWith(QStringLiteral("stuck ")); }, 150000))
        << alerts.Text().toStdString();
    const QString alert = alerts.Text();
    EXPECT_TRUE(alert.contains(QStringLiteral("форма alliance_room (chat.form.room, страница «Чат», /chat/index)")))
        << alert.toStdString();
    EXPECT_TRUE(
        app.LogContains(QStringLiteral("Missing on /chat/index: the form alliance_room (chat.form.room, page chat)")));
    EXPECT_TRUE(app.LogContains(
        QStringLiteral("Missing on /chat/index: the input message (chat_room.field.message, page chat_room), "
                       "the form send_message (chat_room.form.send, page chat_room)")))
        << "the chat ticks do not try";
    EXPECT_EQ(app.LogCount(kReloading), 1);
    EXPECT_EQ(app.LogCount(QStringLiteral("beginning again from the entrance")), 2);
    EXPECT_EQ(Count(sim.Events(), QStringLiteral("chat")), 0);
    EXPECT_EQ(app.Stop(), 0);
}

// The storage page redirects to another host once. The browser does not go
// there; the watchdog's reload brings the storage back and the deposit is made.
TEST(Recovery, RedirectOffTheGameIsNotFollowedAndTheWatchdogGoesOn)
{
    Sim sim(QStringLiteral("faults.json"));
    ASSERT_FALSE(sim.Url().isEmpty()) << sim.Output().toStdString();
    ASSERT_TRUE(sim.Control(QStringLiteral("/__sim/fault?offhost=1&offhost_path=/bank/main/storage")));
    App app(sim, RecruitIni(), {QStringLiteral("--start")}, 60);

    ASSERT_TRUE(WaitForCount(sim, QStringLiteral("deposits"), 1, 150000)) << app.Log().toStdString();
    const QJsonObject events = sim.Events();
    const QList<Page> pages = Pages(events);
    const qsizetype away = IndexOf(pages, QStringLiteral("GET"), QStringLiteral("/bank/main/storage"));
    ASSERT_GE(away, 0);
    EXPECT_EQ(pages[away].status, 302);
    const QString log = app.Log();
    EXPECT_TRUE(log.contains(QStringLiteral("offsite.invalid/bank/main/storage"))) << log.toStdString();
    EXPECT_TRUE(log.contains(kReloading)) << log.toStdString();
    ExpectFirstCycleFinished(events);
    EXPECT_EQ(app.Stop(), 0);
}
