// The Start and Clean commands: their checks and boxes, the entrance and
// pause tables, what they save and lock, and the navigation sound.
#include "room/Commands.h"
#include "RoomRig.h"

#include <gtest/gtest.h>

namespace kv::test {
namespace {

const QString kNeedLogin = QStringLiteral("Сначала введите ваш логин и пароль!");
const QString kVisitSettings =
    QStringLiteral("Рекомендуется более тщательно настроить бота.\nВы уже посетили раздел настроек?");
const QString kConfirmClean = QStringLiteral("Вы действительно хотите очистить альянс от всех, кто ниже Недремлющих?");
const QString kUserHive = QStringLiteral("S-1-5-21-100-200-300-1001");

// What a command leaves on the browsers, the window and the machines, as one
// record: compared whole, nothing it changed goes unseen.
QStringList Transcript(const RoomRig& rig)
{
    static const char* const tabs[] = {"Main", "Settings", "Web", "Web2", "About"};
    const auto on = [](bool b) { return b ? QStringLiteral("on") : QStringLiteral("off"); };
    QStringList t;
    for (const QString& s : rig.ui.statuses)
        t << QStringLiteral("status: ") + s;
    for (const QString& n : rig.web.navigations)
        t << QStringLiteral("web: ") + n;
    for (const QString& n : rig.web2.navigations)
        t << QStringLiteral("web2: ") + n;
    for (const QString& w : rig.registry.written)
        t << QStringLiteral("registry: ") + w;
    t << QStringLiteral("saves: %1").arg(rig.saver.saves)
      << QStringLiteral("tab: ") + QLatin1String(tabs[int(rig.ui.activeTab)])
      << QStringLiteral("start %1, clear %2, settings %3")
             .arg(on(rig.ui.startEnabled), on(rig.ui.clearEnabled), on(rig.ui.settingsEnabled))
      << QStringLiteral("auth %1, clean %2").arg(on(rig.InPhase("Auth")), on(rig.InPhase("Clean")))
      << QStringLiteral("root: ") + rig.siteRoot << QStringLiteral("last: ") + rig.BotValue("LastUrl")
      << QStringLiteral("login: %1/%2").arg(rig.settings.Login, rig.settings.Pass)
      << QStringLiteral("pause timer: %1").arg(rig.pauseTimer.Interval());
    return t;
}

// What a command that did not start leaves behind: nothing at all, not even
// the settings it was given.
void ExpectNotStarted(const RoomRig& rig)
{
    QStringList left = Transcript(rig);
    left.removeIf([](const QString& line) { return line.startsWith(QStringLiteral("tab: ")); }); // the cases say
    EXPECT_EQ(left,
              (QStringList{QStringLiteral("saves: 0"), QStringLiteral("start on, clear on, settings on"),
                           QStringLiteral("auth off, clean off"), QStringLiteral("root: "), QStringLiteral("last: "),
                           QStringLiteral("login: /"), QStringLiteral("pause timer: 1000")}));
}

TEST(CommandsStart, FromTheSettingsTabSavesAndStartsWithoutAsking)
{
    RoomRig rig;
    rig.registry.hives = {QStringLiteral(".DEFAULT"), kUserHive, kUserHive + QStringLiteral("_Classes")};
    rig.ui.activeTab = Tab::Settings;
    rig.values.Message1 = QStringLiteral("Вступайте!");
    rig.SetBot({{"IdList", QJsonArray{"kept"}}, {"Step", 3}, {"TickCount", 7}, {"ListPos", 4}, {"MessageNo", 2}});

    rig.Start(true);

    EXPECT_TRUE(rig.ui.boxes.empty());
    EXPECT_EQ(Transcript(rig),
              (QStringList{QStringLiteral("status: Начинаем авторизацию..."),
                           QStringLiteral("web: ") + rig.Game("/authorization/login"),
                           QStringLiteral("registry: ") + kUserHive + SoundSchemeKey + QStringLiteral("="),
                           QStringLiteral("saves: 1"), QStringLiteral("tab: Web"),
                           QStringLiteral("start off, clear on, settings off"), QStringLiteral("auth on, clean off"),
                           QStringLiteral("root: ") + rig.urls.GameSiteUrl,
                           QStringLiteral("last: ") + rig.Game("/authorization/login"),
                           QStringLiteral("login: player/secret"), QStringLiteral("pause timer: 1800000")}));
    ASSERT_EQ(rig.saver.saves, 1);
    EXPECT_EQ(rig.saver.saved[0], rig.values);
    EXPECT_EQ(rig.settings.MessText(1), QStringLiteral("Вступайте!"));
    // A new login keeps the cycle's place.
    EXPECT_EQ(rig.BotState({"IdList", "Step", "TickCount", "ListPos", "MessageNo"}),
              (QStringList{"IdList: kept", "Step: 3", "TickCount: 7", "ListPos: 4", "MessageNo: 2"}));
}

TEST(CommandsStart, ElsewhereTheWarningDecides)
{
    {
        RoomRig rig;
        rig.ui.answers.push_back(Answer::Yes);
        rig.Start(true);
        ASSERT_EQ(rig.ui.boxes.size(), 1u);
        EXPECT_EQ(rig.ui.boxes[0].text, kVisitSettings);
        EXPECT_EQ(rig.ui.boxes[0].icon, MsgIcon::Warning);
        EXPECT_EQ(rig.saver.saves, 1);
        EXPECT_EQ(rig.web.navigations, QStringList{rig.Game("/authorization/login")});
        EXPECT_EQ(rig.ui.activeTab, Tab::Web);
        EXPECT_TRUE(rig.InPhase("Auth"));
    }
    {
        RoomRig rig;
        rig.ui.answers.push_back(Answer::No);
        rig.Start(true);
        EXPECT_EQ(rig.ui.boxes.size(), 1u);
        EXPECT_EQ(rig.ui.activeTab, Tab::Settings);
        ExpectNotStarted(rig);
    }
    {
        // The unattended form acts as if given from the settings tab.
        RoomRig rig;
        rig.Start(false);
        EXPECT_TRUE(rig.ui.boxes.empty());
        EXPECT_EQ(rig.saver.saves, 1);
        EXPECT_TRUE(rig.InPhase("Auth"));
    }
}

TEST(CommandsStart, MissingLoginOrPasswordShowsOnlyTheError)
{
    for (const auto& [login, pass] :
         {std::pair{QString(), QStringLiteral("secret")}, std::pair{QStringLiteral("player"), QString()}}) {
        for (bool askFirst : {true, false}) {
            RoomRig rig;
            rig.values.Login = login;
            rig.values.Pass = pass;
            rig.Start(askFirst);
            ASSERT_EQ(rig.ui.boxes.size(), 1u);
            EXPECT_EQ(rig.ui.boxes[0].text, kNeedLogin);
            EXPECT_EQ(rig.ui.boxes[0].icon, MsgIcon::Error);
            EXPECT_EQ(rig.ui.activeTab, Tab::Main);
            ExpectNotStarted(rig);
        }
    }
}

TEST(CommandsStart, UnwritableSettingsStopTheStartWithTheError)
{
    RoomRig rig;
    rig.saver.fail = true;
    rig.registry.hives = {kUserHive};
    rig.ui.activeTab = Tab::Settings;
    rig.Start(true);
    ASSERT_EQ(rig.ui.boxes.size(), 1u);
    EXPECT_EQ(rig.ui.boxes[0].text, QStringLiteral("Unable to write to /nowhere/settings.ini"));
    EXPECT_EQ(rig.ui.boxes[0].icon, MsgIcon::Error);
    EXPECT_EQ(rig.ui.activeTab, Tab::Settings);
    ExpectNotStarted(rig);
}

TEST(CommandsStart, PauseBoxSetsThePauseInterval)
{
    // No choice is the usual half hour, never the timer's first second (a bot
    // out of ammunition would try again at once, for ever).
    const std::pair<int, int> cases[] = {{0, 600000},  {1, 1200000}, {2, 1800000},
                                         {3, 2400000}, {4, 3000000}, {-1, 1800000}};
    for (const auto& [index, interval] : cases) {
        RoomRig rig;
        rig.values.Pause = index;
        rig.Start(false);
        EXPECT_EQ(rig.pauseTimer.Interval(), interval) << index;
        EXPECT_FALSE(rig.settings.PauseText().isEmpty()) << index;
        EXPECT_TRUE(rig.InPhase("Auth")) << index;
    }
}

TEST(CommandsBoth, EntranceChoosesSiteRootAndLoginPage)
{
    const Endpoints u;
    struct Case {
        int entrance;
        QString siteRoot, loginUrl;
    };
    // With no entrance chosen both stay as an earlier run left them.
    const Case cases[] = {
        {0, u.GameSiteUrl, u.GameSiteUrl + QStringLiteral("/authorization/login")},
        {1, u.PortalGameUrl, u.PortalUrl + QStringLiteral("/registration/?r=reg/loginform")},
        {-1, QStringLiteral("http://earlier.example"), QStringLiteral("http://earlier.example/page")},
    };
    for (const Case& c : cases) {
        for (bool clean : {false, true}) {
            RoomRig rig;
            rig.values.Type = c.entrance;
            rig.siteRoot = QStringLiteral("http://earlier.example");
            rig.SetBot({{"LastUrl", "http://earlier.example/page"}});
            if (clean)
                rig.Clean(false);
            else
                rig.Start(false);
            const std::string name = std::to_string(c.entrance) + (clean ? " clean" : " start");
            EXPECT_EQ(rig.room.Shared().SiteRoot, c.siteRoot) << name << ": both machines read the same root";
            EXPECT_EQ(rig.BotValue("LastUrl"), c.loginUrl) << name;
            EXPECT_EQ(rig.web.navigations, QStringList{c.loginUrl}) << name;
        }
    }
}

TEST(CommandsClean, YesStartsTheCleanupWithoutSavingOrTouchingTheRegistry)
{
    RoomRig rig;
    rig.registry.hives = {kUserHive};
    rig.ui.activeTab = Tab::Main;
    rig.values.Pause = 4;
    rig.ui.answers.push_back(Answer::Yes);
    rig.SetBot({{"IdList", QJsonArray{"someone"}}, {"Step", 2}});

    rig.Clean(true);

    ASSERT_EQ(rig.ui.boxes.size(), 1u);
    EXPECT_EQ(rig.ui.boxes[0].text, kConfirmClean);
    EXPECT_EQ(rig.ui.boxes[0].icon, MsgIcon::Question);
    EXPECT_EQ(rig.saver.saves, 0);
    EXPECT_TRUE(rig.registry.written.isEmpty());
    EXPECT_EQ(rig.pauseTimer.Interval(), 1000);
    EXPECT_EQ(rig.settings.Login, QStringLiteral("player")) << "the cleanup logs in with what it was given";
    EXPECT_EQ(rig.ui.statuses, QStringList{QStringLiteral("Начинаем авторизацию...")});
    EXPECT_EQ(rig.web.navigations, QStringList{rig.Game("/authorization/login")});
    EXPECT_EQ(rig.ui.activeTab, Tab::Web);
    EXPECT_EQ(rig.BotState({"phases", "IdList", "Step"}), (QStringList{"phases: Auth Clean", "IdList: ", "Step: 2"}));
    EXPECT_FALSE(rig.ui.clearEnabled);
    EXPECT_FALSE(rig.ui.settingsEnabled);
    EXPECT_TRUE(rig.ui.startEnabled);
}

TEST(CommandsClean, NoOrMissingLoginChangesNothing)
{
    {
        RoomRig rig;
        rig.ui.answers.push_back(Answer::No);
        rig.SetBot({{"IdList", QJsonArray{"someone"}}});
        rig.Clean(true);
        EXPECT_EQ(rig.ui.boxes.size(), 1u);
        EXPECT_EQ(rig.BotValue("IdList"), QStringLiteral("someone"));
        ExpectNotStarted(rig);
    }
    {
        RoomRig rig;
        rig.values.Login.clear();
        rig.ui.answers.push_back(Answer::Yes);
        rig.Clean(true);
        ASSERT_EQ(rig.ui.boxes.size(), 2u);
        EXPECT_EQ(rig.ui.boxes[1].text, kNeedLogin);
        EXPECT_EQ(rig.ui.boxes[1].icon, MsgIcon::Error);
        ExpectNotStarted(rig);
    }
    {
        // Unattended: no question, straight to the check.
        RoomRig rig;
        rig.values.Pass.clear();
        rig.Clean(false);
        ASSERT_EQ(rig.ui.boxes.size(), 1u);
        EXPECT_EQ(rig.ui.boxes[0].text, kNeedLogin);
        ExpectNotStarted(rig);
    }
}

TEST(CommandsSound, UserHiveIsTheLastAccountHiveButItsClasses)
{
    const QString a = QStringLiteral("S-1-5-21-1-2-3-1001");
    const QString b = QStringLiteral("S-1-5-21-1-2-3-1002");
    const std::pair<QStringList, QString> cases[] = {
        {{}, {}},
        {{QStringLiteral(".DEFAULT"), QStringLiteral("S-1-5-18"), QStringLiteral("S-1-5-19")}, {}},
        {{a, a + QStringLiteral("_Classes")}, a},
        {{a, b, b + QStringLiteral("_Classes")}, b},
        {{b, a + QStringLiteral("_Classes")}, b},
        {{QStringLiteral("s-1-5-21-1-2-3-1003")}, {}}, // the test is case-sensitive
    };
    for (const auto& [names, hive] : cases)
        EXPECT_EQ(ChooseUserHive(names), hive) << names.join(u',').toStdString();
}

TEST(CommandsSound, RegistryTroubleLeavesTheSoundAndTheStartGoesOn)
{
    struct Case {
        QStringList hives;
        bool writable;
        bool silenced;
    };
    const Case cases[] = {
        {{kUserHive}, true, true},
        {{kUserHive}, false, false},
        {{QStringLiteral("S-1-5-18")}, true, false},
    };
    for (const Case& c : cases) {
        RoomRig rig;
        rig.registry.hives = c.hives;
        rig.registry.writable = c.writable;
        rig.Start(false);
        EXPECT_EQ(rig.registry.written.isEmpty(), !c.silenced);
        EXPECT_TRUE(rig.InPhase("Auth"));
        EXPECT_EQ(rig.web.navigations, QStringList{rig.Game("/authorization/login")});
    }
    FakeRegistry registry;
    registry.hives = {kUserHive};
    EXPECT_TRUE(SilenceNavigationSound(registry));
    EXPECT_EQ(registry.written,
              QStringList{kUserHive + QStringLiteral("\\AppEvents\\Schemes\\Apps\\Explorer\\Navigating\\.Current=")});
}

// The login, the password and the entrance live on the main tab, which is
// never locked: a login made later in the run (after a lost session) reads
// them as they are then, and every password used stays masked.
TEST(CommandsLogin, ALaterLoginReadsTheMainTabAsItIsThen)
{
    RoomRig rig;
    rig.values.Type = 1; // the portal
    rig.values.DBox = 1;
    rig.values.Pass = QStringLiteral("old pass");
    rig.Start();
    const QString portalLogin = rig.urls.PortalUrl + QStringLiteral("/registration/?r=reg/loginform");
    rig.Complete(portalLogin, {}, QStringLiteral("Вход на портал"));
    EXPECT_EQ(rig.web.LastNavigation(),
              rig.urls.PortalUrl + QStringLiteral("/mysite/?name=player&password=old%20pass"));
    rig.Complete(rig.urls.PortalUrl + QStringLiteral("/mysite/"), {}, QStringLiteral("Моя страница"));
    rig.Complete(rig.urls.PortalGameUrl + QStringLiteral("/game/index"));
    ASSERT_EQ(rig.siteRoot, rig.urls.PortalGameUrl);

    // The player switches to the game's own site with another login while the bot runs.
    rig.ui.loginControls = LoginControls{QStringLiteral("player2"), QStringLiteral("n3w pass"), 0};
    rig.web.navigations.clear();
    rig.web.fieldWrites.clear();
    // The session is lost: the bot logs in again, through the new entrance.
    rig.Complete(portalLogin, {}, QStringLiteral("Вход на портал"));
    EXPECT_EQ(rig.web.navigations, QStringList{rig.Game("/authorization/login")});
    EXPECT_EQ(rig.siteRoot, rig.urls.GameSiteUrl);
    rig.Complete(rig.Game("/login.html"));
    EXPECT_EQ(rig.web.fieldWrites, (QStringList{"login=player2", "password=n3w pass"}));

    // Neither password on the status line, in a box, or in what the journal is given.
    for (const QString& shown :
         rig.ui.statuses + QStringList{rig.room.Masked(QStringLiteral("old pass / n3w%20pass"))}) {
        EXPECT_FALSE(shown.contains(QStringLiteral("old pass")) || shown.contains(QStringLiteral("old%20pass")))
            << shown.toStdString();
        EXPECT_FALSE(shown.contains(QStringLiteral("n3w pass")) || shown.contains(QStringLiteral("n3w%20pass")))
            << shown.toStdString();
    }
    EXPECT_EQ(rig.room.Masked(QStringLiteral("old pass / n3w%20pass")), QStringLiteral("****** / ******"));
}

// Emptied controls do not log in with nothing: the command's login stands.
TEST(CommandsLogin, AnEmptiedLoginOnTheMainTabKeepsTheCommandsOne)
{
    RoomRig rig;
    rig.values.DBox = 1;
    rig.Start();
    rig.ui.loginControls = LoginControls{QString(), QString(), 0};
    rig.Complete(rig.Game("/login.html"));
    EXPECT_EQ(rig.web.fieldWrites, (QStringList{"login=player", "password=secret"}));
}

} // namespace
} // namespace kv::test

// The numbers are read once, at the command: one that is not a whole number
// stops Start with a box naming the setting and its text, and nothing moves.
namespace kv::test {
namespace {

struct BadNumber {
    QString SettingsValues::*field;
    QString text;
    QString box;
};

// The numbers of a mode that reads them: players are fought (AttackBox 2) in
// the modes with the invasion, posts and diplomats counted in those with
// recruiting.
TEST(SettingsAtCommand, ANumberThatIsNotWholeStopsStart)
{
    const std::vector<BadNumber> cases{
        {&SettingsValues::KolMessages, QStringLiteral("1O"),
         QStringLiteral("Настройка «Кол-во отправляемых сообщений за один проход»: «1O» — не целое число.")},
        {&SettingsValues::KolMessages, QStringLiteral("-1"),
         QStringLiteral("Настройка «Кол-во отправляемых сообщений за один проход»: «-1» — число меньше нуля.")},
        {&SettingsValues::Diplomats, QString(), QStringLiteral("Настройка «Кол-во дипломатов»: «» — не целое число.")},
        {&SettingsValues::Diplomats, QStringLiteral("-2"),
         QStringLiteral("Настройка «Кол-во дипломатов»: «-2» — число меньше нуля.")},
        {&SettingsValues::UserRating, QStringLiteral("1.5"),
         QStringLiteral("Настройка «Бить игроков с рейтингом не больше»: «1.5» — не целое число.")},
        {&SettingsValues::UserAlliance, QStringLiteral("пять"),
         QStringLiteral("Настройка «Бить игроков с альянсом не больше»: «пять» — не целое число.")},
        {&SettingsValues::UserMoney, QStringLiteral("99999999999"),
         QStringLiteral("Настройка «Бить, если награблено больше»: «99999999999» — не целое число.")},
    };
    for (const BadNumber& c : cases) {
        RoomRig rig;
        rig.values.DBox = 0;      // all actions
        rig.values.AttackBox = 2; // players
        rig.values.*(c.field) = c.text;
        rig.Start();
        ASSERT_EQ(rig.ui.boxes.size(), 1u) << c.text.toStdString();
        EXPECT_EQ(rig.ui.boxes[0].text, c.box);
        EXPECT_EQ(rig.ui.boxes[0].icon, MsgIcon::Error);
        // Not started: nothing saved, nothing opened, nothing locked.
        EXPECT_EQ(rig.saver.saves, 0);
        EXPECT_TRUE(rig.web.navigations.isEmpty());
        EXPECT_FALSE(rig.InPhase("Auth"));
        EXPECT_TRUE(rig.ui.startEnabled);
        EXPECT_TRUE(rig.ui.settingsEnabled);
    }
}

// A bad number the chosen mode never reads does not keep the bot from its
// work: it starts, and the log says which setting was not read.
TEST(SettingsAtCommand, ANumberTheModeNeverReadsIsAWarning)
{
    struct Case {
        const char* what;
        int dbox, attackBox;
        bool ambassador;
        QString SettingsValues::*field;
        bool refused;
    };
    const QString empty;
    const Case cases[] = {
        {"only fighting: the post count", 2, 2, false, &SettingsValues::KolMessages, false},
        {"only fighting: the diplomats", 2, 2, false, &SettingsValues::Diplomats, false},
        {"only fighting players: the rating", 2, 2, false, &SettingsValues::UserRating, true},
        {"only fighting terrorists: the rating", 2, 0, false, &SettingsValues::UserRating, false},
        {"only fighting special terrorists: the loot", 2, 1, false, &SettingsValues::UserMoney, false},
        {"only recruiting: the alliance limit", 1, 2, false, &SettingsValues::UserAlliance, false},
        {"only recruiting: the post count", 1, 2, false, &SettingsValues::KolMessages, true},
        {"only recruiting with the ambassador: the diplomats", 1, 2, true, &SettingsValues::Diplomats, false},
        {"all actions without the ambassador: the diplomats", 0, 0, false, &SettingsValues::Diplomats, true},
        {"all actions against terrorists: the loot", 0, 0, false, &SettingsValues::UserMoney, false},
        {"no mode chosen: the post count", -1, 2, false, &SettingsValues::KolMessages, false},
    };
    for (const Case& c : cases) {
        RoomRig rig;
        rig.values.DBox = c.dbox;
        rig.values.AttackBox = c.attackBox;
        rig.values.Ambassador = c.ambassador;
        rig.values.*(c.field) = empty; // an emptied edit
        rig.Start();
        EXPECT_EQ(rig.ui.boxes.size(), c.refused ? 1u : 0u) << c.what;
        EXPECT_EQ(rig.InPhase("Auth"), !c.refused) << c.what;
        EXPECT_EQ(rig.saver.saves, c.refused ? 0 : 1) << c.what;
        // What the log is told: the setting by name, when it was not refused.
        RunSettings run;
        QString error;
        QStringList warnings;
        EXPECT_EQ(ToRunSettings(rig.values, run, error, true, &warnings), !c.refused) << c.what;
        EXPECT_EQ(warnings.size(), c.refused ? 0 : 1) << c.what;
        if (!c.refused) {
            EXPECT_TRUE(warnings.value(0).startsWith(QStringLiteral("Настройка «"))) << c.what;
        }
    }
}

TEST(SettingsAtCommand, GoodNumbersAreTakenOnceAndSaved)
{
    RoomRig rig;
    rig.values.KolMessages = QStringLiteral(" 3 ");
    rig.values.Diplomats = QStringLiteral("0");
    rig.values.UserRating = QStringLiteral("-5"); // a limit may be below zero
    rig.values.Pause = 0;
    rig.Start();
    EXPECT_TRUE(rig.ui.boxes.empty());
    EXPECT_EQ(rig.saver.saves, 1);
    EXPECT_EQ(rig.settings.KolMessages, 3);
    EXPECT_EQ(rig.settings.Diplomats, 0);
    EXPECT_EQ(rig.settings.UserRating, -5);
    EXPECT_EQ(rig.settings.PauseText(), QStringLiteral("10 минут"));
    EXPECT_EQ(rig.pauseTimer.Interval(), 600000);
    EXPECT_EQ(rig.web.navigations, QStringList{rig.Game("/authorization/login")});
    EXPECT_FALSE(rig.ui.startEnabled);
    EXPECT_FALSE(rig.ui.settingsEnabled);
}

TEST(SettingsAtCommand, CleanReadsNoNumbers)
{
    // The cleanup reads none of them: a bad count does not keep it from running.
    RoomRig rig;
    rig.values.KolMessages = QStringLiteral("x");
    rig.Clean();
    EXPECT_TRUE(rig.ui.boxes.empty());
    EXPECT_TRUE(rig.InPhase("Clean"));
    EXPECT_EQ(rig.web.navigations, QStringList{rig.Game("/authorization/login")});
}

// One Start reaches the front end's controls through the run's state alone:
// once as the run begins (Start and the settings locked) and once as the
// login brings the main browser forward; no control is switched elsewhere.
TEST(Commands, StartTellsTheFrontEndTheRunsStateTwice)
{
    RoomRig rig;
    rig.ui.activeTab = Tab::Settings;
    rig.Start(true);
    ASSERT_EQ(rig.ui.states.size(), 2u);
    EXPECT_EQ(rig.ui.states[0].run, RunKind::Chain);
    EXPECT_TRUE(rig.ui.states[0].startGiven);
    EXPECT_FALSE(rig.ui.states[0].cleanGiven);
    EXPECT_EQ(rig.ui.states[1].shown, Tab::Web);
    EXPECT_EQ(rig.ui.states[1].shownTurn, rig.ui.states[0].shownTurn + 1);
    EXPECT_TRUE(rig.ui.boxes.empty());
}

} // namespace
} // namespace kv::test
