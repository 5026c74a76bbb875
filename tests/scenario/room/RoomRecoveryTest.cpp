// Supervision: a lost session is logged in again, a refused password stops
// the bot with a reason, and a bot that stops moving on climbs a bounded
// ladder of recoveries, backing off and telling the user.
#include "RoomRig.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace kv::test {
namespace {

// A portal run brought into the game: the login page, the portal's own page,
// then the game's home page (no club bonus) and the club page.
struct PortalRun : RoomRig {
    QString Portal(const char* path) const { return urls.PortalUrl + QString::fromUtf8(path); }
    QString GamePage(const char* path) const { return urls.PortalGameUrl + QString::fromUtf8(path); }
    QString LoginPage() const { return Portal("/registration/?r=reg/loginform"); }

    explicit PortalRun(int timeScale = 1) : RoomRig(true, timeScale)
    {
        values.Type = 1;
        values.DBox = 1; // recruiting only: the chain and the walker
    }
    void LogIn()
    {
        Complete(LoginPage(), {}, QStringLiteral("Вход на портал"));
        Complete(Portal("/mysite/"), {}, QStringLiteral("Моя страница"));
        Complete(GamePage("/game/index"));
    }
    void ToTheWalker()
    {
        Start();
        LogIn();
        // Club without a bonus, the chat with no posts wanted, no applications.
        settings.KolMessages = 0;
        Complete(GamePage("/officersclub/index"));
        Complete(GamePage("/chat/index"));
        Complete(GamePage("/chat/room"));
        Complete(GamePage("/alliance/index/requests"));
        Complete(GamePage("/alliance/index/requests"));
    }
};

TEST(Recovery, LostSessionLogsInAgainAndTheCycleBeginsAnew)
{
    PortalRun rig;
    rig.ToTheWalker();
    ASSERT_TRUE(rig.activeTimer.Enabled()) << "the cycle ended and the walker runs";
    rig.SetBot({{"MessageNo", 3}});
    rig.web.navigations.clear();
    rig.ui.statuses.clear();

    // A walker page comes back as the portal's login page.
    rig.Fire(TimerId::Active);
    rig.Complete(rig.LoginPage(), {}, QStringLiteral("Вход на портал"));
    EXPECT_EQ(rig.ui.statuses.mid(1, 2),
              (QStringList{QStringLiteral("Сессия в игре потеряна: входим заново..."),
                           QStringLiteral("Начинаем авторизацию...")}));
    EXPECT_EQ(rig.web.LastNavigation(), rig.LoginPage());
    EXPECT_FALSE(rig.activeTimer.Enabled()) << "the walker waits for the new login";
    EXPECT_EQ(rig.room.Relogins(), 1);

    // Logged in again: the chain starts over at the club; the rotation goes on.
    rig.LogIn();
    EXPECT_EQ(rig.web.LastNavigation(), rig.GamePage("/officersclub/index"));
    EXPECT_EQ(rig.BotValue("MessageNo"), QStringLiteral("3"));
    EXPECT_TRUE(rig.alerts.events.isEmpty()) << "the portal needs nobody";
    EXPECT_EQ(rig.room.CurrentRun(), BotRoom::Run::Chain);
}

TEST(Recovery, RefusedPasswordStopsWithAReasonNeverALoop)
{
    PortalRun rig;
    rig.Start();
    rig.Complete(rig.LoginPage(), {}, QStringLiteral("Вход на портал"));
    rig.Complete(rig.Portal("/mysite/"), {}, QStringLiteral("Вход на портал")); // refused: the form again
    rig.web.navigations.clear();
    // The entry leads back to the login page: the password was not taken.
    rig.Complete(rig.LoginPage(), {}, QStringLiteral("Вход на портал"));
    EXPECT_TRUE(rig.web.navigations.isEmpty());
    EXPECT_EQ(rig.room.CurrentRun(), BotRoom::Run::Stopped);
    const QString why =
        QStringLiteral("Игра не приняла логин или пароль: бот остановлен. Проверьте их и нажмите «Старт».");
    EXPECT_EQ(rig.ui.LastStatus(), why);
    ASSERT_EQ(rig.ui.boxes.size(), 1u);
    EXPECT_EQ(rig.ui.boxes[0].text, why);
    EXPECT_EQ(rig.alerts.events, QStringList{QStringLiteral("password-refused: ") + why});
    EXPECT_TRUE(rig.ui.startEnabled);
    EXPECT_TRUE(rig.ui.settingsEnabled);
    EXPECT_FALSE(rig.watchdog.Enabled());
    // Later pages move nothing.
    rig.Complete(rig.LoginPage(), {}, QStringLiteral("Вход на портал"));
    EXPECT_TRUE(rig.web.navigations.isEmpty());
}

TEST(Recovery, SessionsLostAgainAndAgainBackOff)
{
    PortalRun rig;
    rig.ToTheWalker();
    rig.Complete(rig.LoginPage(), {}, QStringLiteral("Вход на портал")); // lost: logs in at once
    rig.LogIn();
    rig.Complete(rig.GamePage("/officersclub/index"));
    rig.web.navigations.clear();

    // Lost again a minute later: the next login waits.
    rig.clock.now += 60;
    rig.Complete(rig.LoginPage(), {}, QStringLiteral("Вход на портал"));
    EXPECT_TRUE(rig.web.navigations.isEmpty());
    EXPECT_TRUE(rig.ui.LastStatus().startsWith(QStringLiteral("Сессия снова потеряна: новый вход через")))
        << rig.ui.LastStatus().toStdString();
    // The first wait is one stall period.
    rig.clock.now += kStall - 1;
    rig.Fire(TimerId::Watchdog);
    EXPECT_TRUE(rig.web.navigations.isEmpty());
    rig.clock.now += 1;
    rig.Fire(TimerId::Watchdog);
    EXPECT_EQ(rig.web.navigations, QStringList{rig.LoginPage()});
}

TEST(Recovery, NoProgressReloadsThenBeginsAgainThenBacksOffAndAlerts)
{
    PortalRun rig;
    rig.ToTheWalker();
    rig.Fire(TimerId::Active); // the walker asks for a page that never comes
    const QString asked = rig.BotValue("LastUrl");
    rig.web.navigations.clear();

    rig.clock.now += kStall - 1;
    rig.Fire(TimerId::Watchdog);
    EXPECT_TRUE(rig.web.navigations.isEmpty()) << "not before the bot's own longest wait and a margin";
    rig.clock.now += 1;
    rig.Fire(TimerId::Watchdog);
    EXPECT_EQ(rig.web.navigations, QStringList{asked});

    rig.clock.now += kStall;
    rig.Fire(TimerId::Watchdog);
    EXPECT_EQ(rig.web.LastNavigation(), rig.LoginPage()) << "then from the entrance";
    EXPECT_EQ(rig.ui.LastStatus(), QStringLiteral("Начинаем авторизацию..."));
    EXPECT_TRUE(rig.alerts.events.isEmpty());

    // Nothing again: the next tries come later and later, and the user hears of it once.
    rig.web.navigations.clear();
    rig.clock.now += kStall;
    rig.Fire(TimerId::Watchdog);
    EXPECT_TRUE(rig.web.navigations.isEmpty()) << "backing off";
    rig.clock.now += kStall;
    rig.Fire(TimerId::Watchdog);
    EXPECT_EQ(rig.web.navigations, QStringList{rig.LoginPage()});
    ASSERT_EQ(rig.alerts.events.size(), 1);
    EXPECT_TRUE(rig.alerts.events[0].startsWith(QStringLiteral("stuck: ")));
    rig.web.navigations.clear();
    rig.clock.now += 4 * kStall - 1;
    rig.Fire(TimerId::Watchdog);
    EXPECT_TRUE(rig.web.navigations.isEmpty());
    rig.clock.now += 1;
    rig.Fire(TimerId::Watchdog);
    EXPECT_EQ(rig.web.navigations, QStringList{rig.LoginPage()});
    EXPECT_EQ(rig.alerts.events.size(), 1) << "not repeated so soon";

    // Progress puts the ladder back at its foot.
    rig.LogIn();
    rig.Complete(rig.GamePage("/officersclub/index"));
    rig.web.navigations.clear();
    rig.clock.now += kStall;
    rig.Fire(TimerId::Watchdog);
    EXPECT_EQ(rig.web.navigations, QStringList{rig.BotValue("LastUrl")}) << "a reload first again";
}

// An alert leaves the program (the tray, the alert command): the program's
// own words in it come out whole whatever the password spells, as the
// status line's do.
TEST(Recovery, AnAlertKeepsTheProgramsWordsWholeWhateverThePassword)
{
    PortalRun rig;
    rig.values.Pass = QStringLiteral("ход"); // spelled in "после входа заново"
    rig.ToTheWalker();
    rig.Fire(TimerId::Active);
    for (int i = 0; i < 4; ++i) { // a reload, from the entrance, a wait, from the entrance again
        rig.clock.now += kStall;
        rig.Fire(TimerId::Watchdog);
    }
    ASSERT_EQ(rig.alerts.events.size(), 1);
    EXPECT_TRUE(rig.alerts.events[0].startsWith(
        QStringLiteral("stuck: Бот не продвигается и после входа заново; следующая попытка через")))
        << rig.alerts.events[0].toStdString();
    EXPECT_FALSE(rig.alerts.events[0].contains(kMaskText)) << rig.alerts.events[0].toStdString();
}

// Clean pressed while the chain runs, then the session lost during the
// cleanup: the new login clears both machines and goes on with the cleanup;
// when it ends, the chain it interrupted sets out again from the entrance,
// and Stop still stops it.
TEST(Recovery, AChainInterruptedByACleanupGoesOnAfterASessionLostDuringIt)
{
    PortalRun rig;
    rig.ToTheWalker();
    rig.Clean();
    rig.LogIn();
    ASSERT_EQ(rig.web.LastNavigation(), rig.GamePage("/alliance/index"));
    // The game lost the session: its login page comes instead of the alliance.
    rig.Complete(rig.LoginPage(), {}, QStringLiteral("Вход на портал"));
    rig.LogIn();
    ASSERT_EQ(rig.web.LastNavigation(), rig.GamePage("/alliance/index"));
    rig.web.navigations.clear();
    // Nobody to remove: the cleanup ends with its message.
    rig.Complete(rig.GamePage("/alliance/index"));
    rig.Complete(rig.web.LastNavigation());
    ASSERT_FALSE(rig.ui.boxes.empty());
    EXPECT_EQ(rig.ui.boxes.back().text, QStringLiteral("Все игроки, ниже Недремлющих удалены."));

    EXPECT_EQ(rig.web.LastNavigation(), rig.LoginPage()) << rig.web.navigations.join(" ").toStdString();
    EXPECT_FALSE(rig.ui.startEnabled);
    EXPECT_TRUE(rig.room.Stop()) << "the chain runs: Stop stops it";
    EXPECT_TRUE(rig.ui.startEnabled);
}

// The waits between the rungs of the ladder, each met a second early and on
// time: a reload and the entrance after one stall each, then the entrance
// again after twice the last wait, up to half an hour. A time-scaled run
// divides them all, but never waits less than 20 s for a stall (a loaded
// machine may take that long for a page), and its cap is never below one
// stall period.
TEST(Recovery, TheLaddersWaitsDoubleFromOneStallUpToTheirCapAndFollowTheTimeScale)
{
    struct Case {
        int timeScale;
        QList<qint64> waits;
    };
    const Case cases[] = {
        {1, {kStall, kStall, 300, 600, 1200, 1800, 1800}},
        {2, {75, 75, 150, 300, 600, 900, 900}}, // 150 / 2, the cap 1800 / 2
        {10, {20, 20, 40, 80, 160, 180, 180}},  // 150 / 10 = 15 is below the floor
        {100, {20, 20, 20, 20}},                // 1800 / 100 = 18 is below one period
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.timeScale);
        PortalRun rig(c.timeScale);
        rig.ToTheWalker();
        rig.Fire(TimerId::Active); // the walker asks for a page that never comes
        const QString asked = rig.BotValue("LastUrl");
        for (qsizetype rung = 0; rung < c.waits.size(); ++rung) {
            SCOPED_TRACE(rung + 1);
            rig.web.navigations.clear();
            rig.clock.now += c.waits[rung] - 1;
            rig.Fire(TimerId::Watchdog);
            EXPECT_TRUE(rig.web.navigations.isEmpty()) << "a second early";
            rig.clock.now += 1;
            rig.Fire(TimerId::Watchdog);
            EXPECT_EQ(rig.web.navigations, QStringList{rung == 0 ? asked : rig.LoginPage()});
        }
    }
}

// A submission that brings no page (its form missing, its answer lost): the
// watchdog loads the page it was sent from again, and that page is not taken
// for the answer. The post is sent again with the same text, the deposit is
// made.
TEST(Recovery, ASubmissionWithoutAnAnswerIsSentAgainAfterTheReload)
{
    {
        PortalRun rig;
        rig.values.Money = true;
        rig.ToTheWalker(); // the first cycle: nothing to post, no applicants
        const QString storage = rig.GamePage("/bank/main/storage");
        ASSERT_EQ(rig.web.LastNavigation(), storage);
        rig.web.navigations.clear();
        rig.Complete(storage);
        const QString deposit = rig.web.LastNavigation();
        ASSERT_TRUE(deposit.startsWith(QStringLiteral("javascript:"))) << deposit.toStdString();
        rig.web.navigations.clear();

        rig.clock.now += kStall;
        rig.Fire(TimerId::Watchdog);
        EXPECT_EQ(rig.web.navigations, QStringList{storage}) << "the storage page, not the script again";
        rig.Complete(storage);
        EXPECT_EQ(rig.web.LastNavigation(), deposit) << "the reloaded storage page is no deposit's answer";
        EXPECT_FALSE(rig.activeTimer.Enabled()) << "the cycle waits for the deposit";
        rig.Complete(storage);
        EXPECT_TRUE(rig.activeTimer.Enabled()) << "deposited: the walker runs";
    }
    {
        PortalRun rig;
        rig.values.SwitchMessages = true;
        rig.values.Message1 = QStringLiteral("one");
        rig.values.Message2 = QStringLiteral("two");
        rig.Start();
        rig.LogIn();
        rig.settings.KolMessages = 2;
        rig.Complete(rig.GamePage("/officersclub/index"));
        rig.Complete(rig.GamePage("/chat/index"));
        const QString room = rig.GamePage("/chat/room");
        rig.Complete(room);
        rig.Fire(TimerId::Chat);
        rig.Complete(room);
        rig.Fire(TimerId::Chat); // the second post's page never comes
        rig.web.navigations.clear();
        rig.web.fieldWrites.clear();

        rig.clock.now += kStall;
        rig.Fire(TimerId::Watchdog);
        EXPECT_EQ(rig.web.navigations, QStringList{room});
        rig.Complete(room);
        rig.Fire(TimerId::Chat);
        EXPECT_EQ(rig.web.fieldWrites, QStringList{QStringLiteral("message=two")}) << "not skipped";
        EXPECT_TRUE(rig.chatTimer.Enabled()) << "two posts sent, the phase is not over before its page";
        rig.Complete(room);
        EXPECT_FALSE(rig.chatTimer.Enabled()) << "two posts: the phase is over";
        EXPECT_EQ(rig.web.LastNavigation(), rig.GamePage("/alliance/index/requests"));
    }
}

TEST(Recovery, WaitingForThePlayersPressOrForMaintenanceIsNoStall)
{
    RoomRig rig; // the game's own site
    rig.values.DBox = 1;
    rig.Start();
    rig.Complete(rig.Game("/login.html"));
    ASSERT_EQ(rig.ui.boxes.size(), 1u);
    rig.web.navigations.clear();
    rig.clock.now += 10 * kStall;
    rig.Fire(TimerId::Watchdog);
    EXPECT_TRUE(rig.web.navigations.isEmpty());

    // The player pressed the button and got the form back: refused.
    rig.Complete(rig.Game("/login.html"));
    EXPECT_EQ(rig.room.CurrentRun(), BotRoom::Run::Stopped);
}

TEST(Recovery, LostSessionOnTheGamesOwnSiteAsksThePlayerAndAlerts)
{
    RoomRig rig;
    rig.values.DBox = 2; // only the invasion: the walker runs beside it
    rig.values.AttackBox = 0;
    rig.Start();
    rig.Complete(rig.Game("/game/index")); // already logged in
    rig.Complete(rig.Game("/officersclub/index"));
    ASSERT_TRUE(rig.activeTimer.Enabled());
    rig.web2.navigations.clear();

    // The invasion's browser is the first to see the login page.
    rig.Complete2(rig.Game("/login.html"));
    EXPECT_EQ(rig.web.LastNavigation(), rig.Game("/authorization/login"));
    EXPECT_TRUE(rig.web2.navigations.isEmpty()) << "no fight on a login page";
    rig.Complete(rig.Game("/login.html"));
    EXPECT_EQ(rig.ui.boxes.back().text, QStringLiteral("Для входа в игру, нажмите кнопку \"Войти\" на странице игры."));
    // The player is told once the wait has lasted as long as a stall would.
    rig.Fire(TimerId::Watchdog);
    EXPECT_TRUE(rig.alerts.events.isEmpty());
    rig.clock.now += kStall;
    rig.Fire(TimerId::Watchdog);
    ASSERT_EQ(rig.alerts.events.size(), 1);
    EXPECT_TRUE(rig.alerts.events[0].startsWith(QStringLiteral("login-needed: ")));
}

TEST(Recovery, AnInvasionWithoutFightsIsOpenedAgainLessAndLessOften)
{
    RoomRig rig;
    rig.values.DBox = 2;
    rig.values.AttackBox = 0;
    rig.Start();
    rig.Complete(rig.Game("/game/index"));
    rig.Complete(rig.Game("/officersclub/index"));
    const QString invasion = rig.Game("/battles/in_battle");
    rig.Complete2(invasion);
    rig.Complete2(invasion); // every terrorist dead: nothing to attack, nothing asked
    rig.web2.navigations.clear();
    int opened = 0;
    qint64 waited = 0;
    for (qint64 t = 0; t < 16 * kStall; t += 10) {
        rig.clock.now += 10;
        waited += 10;
        // The walker keeps the main browser moving meanwhile.
        rig.Fire(TimerId::Active);
        rig.Complete(rig.BotValue("LastUrl"));
        rig.Fire(TimerId::Watchdog);
        if (!rig.web2.navigations.isEmpty()) {
            EXPECT_EQ(rig.web2.navigations, QStringList{invasion});
            EXPECT_GE(waited, kStall) << rig.web2.navigations.join(" ").toStdString() << " step "
                                      << rig.InvasionValue("AttackStep").toStdString();
            rig.Complete2(invasion);
            rig.Complete2(invasion);
            rig.web2.navigations.clear();
            ++opened;
            waited = 0;
        }
    }
    // After 1, 2, 4, 8 stall periods: 4 times in 16, not 16.
    EXPECT_EQ(opened, 4);
    EXPECT_EQ(rig.alerts.events.size(), 1);
}

TEST(Recovery, TheWindowNeverShowsTheRunsPassword)
{
    // Page text can carry anything, the password included (an address the
    // bot was sent to, a link): the status line and the boxes mask it.
    RoomRig rig;
    rig.values.Pass = QStringLiteral("s3 cr&t");
    rig.Clean();
    rig.Complete(rig.Game("/game/index"));
    rig.Complete(rig.Game("/alliance/index"),
                 QStringLiteral("<A href=\"/alliance/index/s3 cr&t s3%20cr%26t\">&gt;</A>"));
    ASSERT_FALSE(rig.ui.boxes.empty());
    for (const QString& shown : rig.ui.statuses + QStringList{rig.ui.boxes.back().text}) {
        EXPECT_FALSE(shown.contains(QStringLiteral("s3 cr&t"))) << shown.toStdString();
        EXPECT_FALSE(shown.contains(QStringLiteral("s3%20cr%26t"))) << shown.toStdString();
    }
    EXPECT_TRUE(rig.ui.boxes.back().text.contains(QStringLiteral("****** ******")))
        << rig.ui.boxes.back().text.toStdString();
}

} // namespace
} // namespace kv::test

namespace kv::test {
namespace {

const QString kGameLoginForm =
    QStringLiteral("<FORM id=login_form method=post action=/authorization/login.html>\r\n<INPUT name=login>\r\n"
                   "<INPUT type=password name=password>\r\n</FORM>");

// The game's own site: the bot fills the form and asks the player to press
// "Войти". However long that takes, with the box open or closed, nothing is
// reloaded and no new login begins; the person is told once: at a window
// when the wait has lasted as long as a stall would, without one at once.
TEST(Recovery, WaitingForThePlayersPressIsAnnouncedOnceAndNeverClimbsTheLadder)
{
    for (const bool attended : {true, false}) {
        SCOPED_TRACE(attended ? "at a window" : "without a window");
        RoomRig rig(attended);
        rig.values.DBox = 1;
        qint64 waited = 0;
        qint64 alertedAfter = -1;
        const auto wait = [&](qint64 span) {
            for (qint64 t = 0; t < span; t += 10) {
                rig.clock.now += 10;
                waited += 10;
                rig.Fire(TimerId::Watchdog);
                if (alertedAfter < 0 && !rig.alerts.events.isEmpty())
                    alertedAfter = waited;
            }
        };
        // A window's box runs the event loop while it is open; a bot
        // without one writes the box to the log and goes on at once.
        if (attended)
            rig.ui.onBox = [&] { wait(3 * kStall); };
        rig.Start();
        rig.web.navigations.clear();
        rig.Complete(rig.Game("/login.html"), kGameLoginForm);
        ASSERT_EQ(rig.ui.boxes.size(), 1u);
        EXPECT_EQ(rig.web.fieldWrites,
                  (QStringList{QStringLiteral("login=player"), QStringLiteral("password=secret")}));
        if (!attended && alertedAfter < 0 && !rig.alerts.events.isEmpty())
            alertedAfter = 0;
        rig.ui.onBox = nullptr;
        wait(10 * kStall); // the box is closed and the press not yet made

        EXPECT_TRUE(rig.web.navigations.isEmpty())
            << "reloaded or logged in again: " << rig.web.navigations.join(u' ').toStdString();
        for (const QString& status : rig.ui.statuses)
            EXPECT_FALSE(status.startsWith(QStringLiteral("Бот не продвигается"))) << status.toStdString();
        EXPECT_EQ(rig.ui.boxes.size(), 1u);
        ASSERT_EQ(rig.alerts.events.size(), 1) << rig.alerts.events.join(u'\n').toStdString();
        EXPECT_TRUE(rig.alerts.events[0].startsWith(QStringLiteral("login-needed: ")));
        if (attended) {
            EXPECT_GE(alertedAfter, kStall);
            EXPECT_LE(alertedAfter, kStall + 10);
        } else {
            EXPECT_EQ(alertedAfter, 0);
        }
        EXPECT_EQ(rig.room.CurrentRun(), BotRoom::Run::Chain);

        // The press brings the game: the chain goes on, and from here on a
        // stall is one again.
        rig.Complete(rig.Game("/game/index"));
        EXPECT_EQ(rig.web.LastNavigation(), rig.Game("/officersclub/index"));
        rig.web.navigations.clear();
        rig.clock.now += kStall;
        rig.Fire(TimerId::Watchdog);
        EXPECT_EQ(rig.web.navigations, QStringList{rig.Game("/officersclub/index")});
    }
}

// A password is judged only by the answer to the bot's own login. Here the
// answer to the portal login never comes; the watchdog's reload of it lands
// on the login page, which is no refusal: the bot goes on, and when the
// portal turns out not to be logged in, it logs in again itself.
TEST(Recovery, ARecoveryLoadThatLandsOnTheLoginPageIsNoRefusal)
{
    PortalRun rig;
    rig.Start();
    rig.Complete(rig.LoginPage(), {}, QStringLiteral("Вход на портал"));
    const QString login = rig.web.LastNavigation();
    ASSERT_TRUE(login.startsWith(rig.Portal("/mysite/?name="))) << login.toStdString();
    rig.web.navigations.clear();
    rig.clock.now += kStall;
    rig.Fire(TimerId::Watchdog);
    ASSERT_EQ(rig.web.navigations, QStringList{login});

    rig.Complete(rig.LoginPage(), {}, QStringLiteral("Вход на портал"));
    EXPECT_EQ(rig.room.CurrentRun(), BotRoom::Run::Chain);
    EXPECT_EQ(rig.web.LastNavigation(), rig.Portal("/app/?r=app/enter&enter=77"));
    rig.Complete(rig.LoginPage(), {}, QStringLiteral("Вход на портал"));
    EXPECT_EQ(rig.room.CurrentRun(), BotRoom::Run::Chain);
    EXPECT_EQ(rig.room.Relogins(), 1);
    rig.LogIn();
    EXPECT_EQ(rig.web.LastNavigation(), rig.GamePage("/officersclub/index"));
    EXPECT_TRUE(rig.alerts.events.isEmpty()) << rig.alerts.events.join(u'\n').toStdString();
}

// The renderer ends while the player is awaited: the browser loads the login
// form again by itself. That page answers nobody's login: no refusal, and the
// wait for the press goes on.
TEST(Recovery, TheBrowsersOwnReloadWhileThePlayerIsAwaitedIsNoRefusal)
{
    RoomRig rig;
    rig.values.DBox = 1;
    rig.Start();
    rig.Complete(rig.Game("/authorization/login.html"));
    ASSERT_EQ(rig.ui.boxes.size(), 1u);
    rig.web.navigations.clear();
    rig.web.CompleteOwnReload(rig.Game("/authorization/login.html"), {});
    EXPECT_EQ(rig.room.CurrentRun(), BotRoom::Run::Chain);
    EXPECT_TRUE(rig.web.navigations.isEmpty());
    EXPECT_EQ(rig.ui.boxes.size(), 1u);
    // The press: the game's page, and the chain goes on.
    rig.Complete(rig.Game("/game/index"));
    EXPECT_EQ(rig.room.CurrentRun(), BotRoom::Run::Chain);
    EXPECT_TRUE(rig.alerts.events.isEmpty()) << rig.alerts.events.join(u'\n').toStdString();
    EXPECT_EQ(rig.web.LastNavigation(), rig.Game("/officersclub/index"));
}

// The messages of the program while a test runs.
class LogLines {
public:
    LogLines() : previous_(qInstallMessageHandler(&Take)) { Lines().clear(); }
    ~LogLines() { qInstallMessageHandler(previous_); }
    LogLines(const LogLines&) = delete;
    LogLines& operator=(const LogLines&) = delete;
    qsizetype Count(const QString& text) const
    {
        return std::count_if(Lines().cbegin(), Lines().cend(), [&](const QString& l) { return l.contains(text); });
    }

private:
    static QStringList& Lines()
    {
        static QStringList lines;
        return lines;
    }
    static void Take(QtMsgType, const QMessageLogContext&, const QString& text) { Lines().append(text); }
    QtMessageHandler previous_;
};

// The game has changed its chat page: the form that enters the room is gone
// (renamed), so the chat page is all the bot ever gets. Every page the bot
// or the room asks for comes back at once; a script whose form is not on the
// page brings nothing.
struct ChangedChatSite : PortalRun {
    QStringList asked; // every navigation, in order
    void Serve()
    {
        for (int guard = 0; guard < 20 && web.loading; ++guard) {
            const QStringList navs = web.TakeNavigations();
            asked += navs;
            QString url;
            for (const QString& nav : navs)
                if (!nav.startsWith(QStringLiteral("javascript:")))
                    url = nav;
            if (url == LoginPage())
                Complete(LoginPage(), {}, QStringLiteral("Вход на портал"));
            else if (url.startsWith(Portal("/mysite/?name=")))
                Complete(Portal("/mysite/"), {}, QStringLiteral("Моя страница"));
            else if (url == Portal("/app/?r=app/enter&enter=77"))
                Complete(GamePage("/game/index"));
            else if (url == GamePage("/chat/index"))
                Complete(url, QStringLiteral("<DIV>Чат</DIV>\r\n<FORM id=alliance_room_v2 method=post></FORM>"));
            else
                Complete(url.isEmpty() ? web.CurrentPage().url : url);
        }
        asked += web.TakeNavigations();
    }
    qsizetype StatusCount(const QString& start) const
    {
        return std::count_if(ui.statuses.cbegin(), ui.statuses.cend(),
                             [&](const QString& s) { return s.startsWith(start); });
    }
};

// Each chat tick acts (the post finds no form and sends nothing, the next
// tries again), and the reloaded chat page taken for the room is no
// progress: the ladder climbs its own rungs to the "stuck" alert, which
// names what is missing.
TEST(Recovery, AChatPageWithoutItsRoomFormClimbsTheLadderToAnAlertThatNamesIt)
{
    LogLines log;
    ChangedChatSite rig;
    rig.values.KolMessages = QStringLiteral("2");
    rig.Start();
    rig.Serve();
    ASSERT_EQ(rig.BotState({"phases", "Step"}), (QStringList{"phases: Chat", "Step: 3"}));
    EXPECT_EQ(log.Count(QStringLiteral("Missing on /chat/index: the form alliance_room (chat.form.room, page chat)")),
              1);

    const qint64 start = rig.clock.now;
    qint64 firstRungAt = -1;
    qsizetype postsBeforeTheFirstRung = 0;
    for (qint64 t = 1; t <= 8 * kStall && rig.alerts.events.isEmpty(); ++t) {
        rig.clock.now += 1;
        if (rig.chatTimer.Enabled() && t % 12 == 0)
            rig.Fire(TimerId::Chat);
        if (t % 10 == 0)
            rig.Fire(TimerId::Watchdog);
        if (firstRungAt < 0 && rig.StatusCount(QStringLiteral("Бот не продвигается")) > 0) {
            firstRungAt = t;
            postsBeforeTheFirstRung = rig.web.fieldWrites.count(QStringLiteral("message=") + rig.values.Message1);
        }
        rig.Serve();
    }
    // A post every 12 s until the watchdog's time, each logged as going nowhere.
    EXPECT_GE(firstRungAt, kStall);
    EXPECT_LE(firstRungAt, kStall + 10);
    EXPECT_GE(postsBeforeTheFirstRung, kStall / 12 - 1);
    EXPECT_GE(
        log.Count(QStringLiteral("Missing on /chat/index: the input message (chat_room.field.message, page chat_room), "
                                 "the form send_message (chat_room.form.send, page chat_room)")),
        postsBeforeTheFirstRung);

    // The ladder's own rungs: a reload, the entrance, then the entrance with
    // the alert, within their waits (a stall, a stall, twice a stall).
    ASSERT_EQ(rig.alerts.events.size(), 1) << rig.asked.join(u'\n').toStdString();
    EXPECT_LE(rig.clock.now - start, 4 * kStall + 30);
    EXPECT_EQ(rig.StatusCount(QStringLiteral("Бот не продвигается ")), 1) << "one reload";
    EXPECT_EQ(rig.StatusCount(QStringLiteral("Бот не продвигается: начинаем заново со входа")), 2);
    const QString alert = rig.alerts.events[0];
    EXPECT_TRUE(alert.startsWith(QStringLiteral("stuck: "))) << alert.toStdString();
    EXPECT_TRUE(alert.contains(QStringLiteral("форма alliance_room (chat.form.room, страница «Чат», /chat/index)")))
        << alert.toStdString();
}

// The game has renamed its storage form: every other page is as the bot
// knows it, and an applicant whose acceptance the game never carries out
// stays on the list. Every page the bot or the room asks for comes back at
// once; a script whose form is not on the page brings nothing.
struct ChangedStorageSite : PortalRun {
    QStringList asked; // every navigation, in order
    ChangedStorageSite()
    {
        values.KolMessages = QStringLiteral("2");
        values.Money = true;
        values.Diplomats = QStringLiteral("1");
    }
    void Serve()
    {
        for (int guard = 0; guard < 20 && web.loading; ++guard) {
            const QStringList navs = web.TakeNavigations();
            asked += navs;
            const QString nav = navs.isEmpty() ? QString() : navs.last();
            if (nav == LoginPage())
                Complete(LoginPage(), {}, QStringLiteral("Вход на портал"));
            else if (nav.startsWith(Portal("/mysite/?name=")))
                Complete(Portal("/mysite/"), {}, QStringLiteral("Моя страница"));
            else if (nav == Portal("/app/?r=app/enter&enter=77"))
                Complete(GamePage("/game/index"));
            else if (nav == GamePage("/chat/index"))
                Complete(nav, QStringLiteral("<FORM id=alliance_room method=post></FORM>"));
            else if (nav.contains(QStringLiteral("'alliance_room'")) || nav.contains(QStringLiteral("'send_message'"))
                     || nav == GamePage("/chat/room"))
                Complete(GamePage("/chat/room"),
                         QStringLiteral("<FORM id=send_message method=post><INPUT name=message></FORM>"));
            else if (nav == GamePage("/alliance/index/requests") || nav.contains(QStringLiteral("'add_A1'")))
                Complete(GamePage("/alliance/index/requests"),
                         QStringLiteral("<SPAN class=rank>Завсегдатай</SPAN>\r\n<A>Игрок A1</A>\r\n"
                                        "<FORM id=delete_A1></FORM>\r\n<BR>\r\n"
                                        "<FORM id=add_A1></FORM><A "
                                        "onclick=\"document.getElementById('add_A1').submit();\">Принять</A>"));
            else if (nav == GamePage("/bank/main/storage"))
                Complete(nav, QStringLiteral("<FORM id=money_to_storage method=post><INPUT name=money></FORM>"));
            else
                Complete(nav.startsWith(QStringLiteral("javascript:")) ? web.CurrentPage().url : nav);
        }
        asked += web.TakeNavigations();
    }
    qsizetype Asked(const QString& part) const
    {
        return std::count_if(asked.cbegin(), asked.cend(), [&](const QString& n) { return n.contains(part); });
    }
    qsizetype StatusCount(const QString& start) const
    {
        return std::count_if(ui.statuses.cbegin(), ui.statuses.cend(),
                             [&](const QString& s) { return s.startsWith(start); });
    }
};

// A step further down the cycle fails after every recovery, the chat and
// the applications on the way there going well each time: the same fault.
// The ladder climbs to its alert and backs off, and the new logins of the
// recovery post and accept no more often than the cycle's hourly pass would.
TEST(Recovery, AStorageFormMissingAfterTheChatClimbsTheLadderAndPostsNoMoreThanTheCycleAllows)
{
    LogLines log;
    ChangedStorageSite rig;
    rig.Start();
    rig.Serve();
    const qint64 hour = BotMachine::kHourPassMs / 1000;
    const qint64 span = 3 * hour;
    for (qint64 t = 1; t <= span; ++t) {
        rig.clock.now += 1;
        if (rig.chatTimer.Enabled() && t % 12 == 0)
            rig.Fire(TimerId::Chat);
        if (t % 10 == 0)
            rig.Fire(TimerId::Watchdog);
        rig.Serve();
    }
    // A chat pass (two posts) and an applications pass (one acceptance) at
    // most every hour: the one at the start and one for each hour since.
    const qsizetype passes = 1 + span / hour;
    EXPECT_GE(rig.Asked(QStringLiteral("'send_message'")), 2 * (passes - 2)) << "recruiting goes on each hour";
    EXPECT_LE(rig.Asked(QStringLiteral("'send_message'")), 2 * passes);
    EXPECT_LE(rig.Asked(QStringLiteral("'add_A1'")), passes);
    EXPECT_GE(rig.Asked(QStringLiteral("/bank/main/storage")), 3) << "the storage is tried again";

    EXPECT_EQ(log.Count(QStringLiteral("moves on again")), 0) << "no progress past the storage";
    ASSERT_EQ(rig.alerts.events.size(), 1);
    EXPECT_TRUE(rig.alerts.events[0].startsWith(QStringLiteral("stuck: "))) << rig.alerts.events[0].toStdString();
    EXPECT_TRUE(rig.alerts.events[0].contains(
        QStringLiteral("форма money_to_deposit (storage.form.deposit, страница «Хранилище», /bank/main/storage)")))
        << rig.alerts.events[0].toStdString();
    // Backing off, doubling up to half an hour between new logins: the first
    // few within 40 minutes, then one each half hour at most.
    const qsizetype entrances = rig.StatusCount(QStringLiteral("Бот не продвигается: начинаем заново со входа"));
    EXPECT_GE(entrances, 3);
    EXPECT_LE(entrances, 5 + span / 1800);
}

} // namespace
} // namespace kv::test
