// Supervision: a lost session is logged in again, a refused password stops
// the bot with a reason, and a bot that stops moving on climbs a bounded
// ladder of recoveries, backing off and telling the user.
#include "RoomRig.h"

#include <gtest/gtest.h>

namespace kv::test {
namespace {

// A portal run brought into the game: the login page, the portal's own page,
// then the game's home page (no club bonus) and the club page.
struct PortalRun : RoomRig {
    QString Portal(const char* path) const { return urls.PortalUrl + QString::fromUtf8(path); }
    QString GamePage(const char* path) const { return urls.PortalGameUrl + QString::fromUtf8(path); }
    QString LoginPage() const { return Portal("/registration/?r=reg/loginform"); }

    PortalRun()
    {
        values.Type = 1;
        values.DBox = 1;   // recruiting only: the chain and the walker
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
    rig.bot.MessageNo = 3;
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
    EXPECT_EQ(rig.bot.MessageNo, 3);
    EXPECT_TRUE(rig.alerts.events.isEmpty()) << "the portal needs nobody";
    EXPECT_EQ(rig.room.CurrentRun(), BotRoom::Run::Chain);
}

TEST(Recovery, RefusedPasswordStopsWithAReasonNeverALoop)
{
    PortalRun rig;
    rig.Start();
    rig.Complete(rig.LoginPage(), {}, QStringLiteral("Вход на портал"));
    rig.Complete(rig.Portal("/mysite/"), {}, QStringLiteral("Вход на портал"));   // refused: the form again
    rig.web.navigations.clear();
    // The entry leads back to the login page: the password was not taken.
    rig.Complete(rig.LoginPage(), {}, QStringLiteral("Вход на портал"));
    EXPECT_TRUE(rig.web.navigations.isEmpty());
    EXPECT_EQ(rig.room.CurrentRun(), BotRoom::Run::Stopped);
    const QString why = QStringLiteral("Игра не приняла логин или пароль: бот остановлен. Проверьте их и нажмите «Старт».");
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
    rig.Complete(rig.LoginPage(), {}, QStringLiteral("Вход на портал"));   // lost: logs in at once
    rig.LogIn();
    rig.Complete(rig.GamePage("/officersclub/index"));
    rig.web.navigations.clear();

    // Lost again a minute later: the next login waits.
    rig.clock.now += 60;
    rig.Complete(rig.LoginPage(), {}, QStringLiteral("Вход на портал"));
    EXPECT_TRUE(rig.web.navigations.isEmpty());
    EXPECT_TRUE(rig.ui.LastStatus().startsWith(QStringLiteral("Сессия снова потеряна: новый вход через")))
        << rig.ui.LastStatus().toStdString();
    const qint64 wait = rig.room.StallSeconds();
    rig.clock.now += wait - 1;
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
    rig.Fire(TimerId::Active);   // the walker asks for a page that never comes
    const QString asked = rig.bot.LastUrl;
    rig.web.navigations.clear();
    const qint64 stall = rig.room.StallSeconds();

    rig.clock.now += stall - 1;
    rig.Fire(TimerId::Watchdog);
    EXPECT_TRUE(rig.web.navigations.isEmpty()) << "not before the bot's own longest wait and a margin";
    rig.clock.now += 1;
    rig.Fire(TimerId::Watchdog);
    EXPECT_EQ(rig.web.navigations, QStringList{asked});

    rig.clock.now += stall;
    rig.Fire(TimerId::Watchdog);
    EXPECT_EQ(rig.web.LastNavigation(), rig.LoginPage()) << "then from the entrance";
    EXPECT_EQ(rig.ui.LastStatus(), QStringLiteral("Начинаем авторизацию..."));
    EXPECT_TRUE(rig.alerts.events.isEmpty());

    // Nothing again: the next tries come later and later, and the user hears of it once.
    rig.web.navigations.clear();
    rig.clock.now += stall;
    rig.Fire(TimerId::Watchdog);
    EXPECT_TRUE(rig.web.navigations.isEmpty()) << "backing off";
    rig.clock.now += stall;
    rig.Fire(TimerId::Watchdog);
    EXPECT_EQ(rig.web.navigations, QStringList{rig.LoginPage()});
    ASSERT_EQ(rig.alerts.events.size(), 1);
    EXPECT_TRUE(rig.alerts.events[0].startsWith(QStringLiteral("stuck: ")));
    rig.web.navigations.clear();
    rig.clock.now += 4 * stall - 1;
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
    rig.clock.now += stall;
    rig.Fire(TimerId::Watchdog);
    EXPECT_EQ(rig.web.navigations, QStringList{rig.bot.LastUrl}) << "a reload first again";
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
        rig.ToTheWalker();   // the first cycle: nothing to post, no applicants
        const QString storage = rig.GamePage("/bank/main/storage");
        ASSERT_EQ(rig.web.LastNavigation(), storage);
        rig.web.navigations.clear();
        rig.Complete(storage);
        const QString deposit = rig.web.LastNavigation();
        ASSERT_TRUE(deposit.startsWith(QStringLiteral("javascript:"))) << deposit.toStdString();
        rig.web.navigations.clear();

        rig.clock.now += rig.room.StallSeconds();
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
        rig.Fire(TimerId::Chat);   // the second post's page never comes
        rig.web.navigations.clear();
        rig.web.fieldWrites.clear();

        rig.clock.now += rig.room.StallSeconds();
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
    RoomRig rig;   // the game's own site
    rig.values.DBox = 1;
    rig.Start();
    rig.Complete(rig.Game("/login.html"));
    ASSERT_EQ(rig.ui.boxes.size(), 1u);
    rig.web.navigations.clear();
    rig.clock.now += 10 * rig.room.StallSeconds();
    rig.Fire(TimerId::Watchdog);
    EXPECT_TRUE(rig.web.navigations.isEmpty());

    // The player pressed the button and got the form back: refused.
    rig.Complete(rig.Game("/login.html"));
    EXPECT_EQ(rig.room.CurrentRun(), BotRoom::Run::Stopped);
}

TEST(Recovery, LostSessionOnTheGamesOwnSiteAsksThePlayerAndAlerts)
{
    RoomRig rig;
    rig.values.DBox = 2;   // only the invasion: the walker runs beside it
    rig.values.AttackBox = 0;
    rig.Start();
    rig.Complete(rig.Game("/game/index"));   // already logged in
    rig.Complete(rig.Game("/officersclub/index"));
    ASSERT_TRUE(rig.activeTimer.Enabled());
    rig.web2.navigations.clear();

    // The invasion's browser is the first to see the login page.
    rig.Complete2(rig.Game("/login.html"));
    EXPECT_EQ(rig.web.LastNavigation(), rig.Game("/authorization/login"));
    ASSERT_EQ(rig.alerts.events.size(), 1);
    EXPECT_TRUE(rig.alerts.events[0].startsWith(QStringLiteral("login-needed: ")));
    EXPECT_TRUE(rig.web2.navigations.isEmpty()) << "no fight on a login page";
    rig.Complete(rig.Game("/login.html"));
    EXPECT_EQ(rig.ui.boxes.back().text, QStringLiteral("Для входа в игру, нажмите кнопку \"Войти\" на странице игры."));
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
    rig.Complete2(invasion);   // every terrorist dead: nothing to attack, nothing asked
    rig.web2.navigations.clear();
    const qint64 stall = rig.room.StallSeconds();
    int opened = 0;
    qint64 waited = 0;
    for (qint64 t = 0; t < 16 * stall; t += 10) {
        rig.clock.now += 10;
        waited += 10;
        // The walker keeps the main browser moving meanwhile.
        rig.Fire(TimerId::Active);
        rig.Complete(rig.bot.LastUrl);
        rig.Fire(TimerId::Watchdog);
        if (!rig.web2.navigations.isEmpty()) {
            EXPECT_EQ(rig.web2.navigations, QStringList{invasion});
            EXPECT_GE(waited, stall) << rig.web2.navigations.join(" ").toStdString() << " step " << rig.invasion.AttackStep;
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
    EXPECT_TRUE(rig.ui.boxes.back().text.contains(QStringLiteral("****** ******"))) << rig.ui.boxes.back().text.toStdString();
}

} // namespace
} // namespace kv::test
