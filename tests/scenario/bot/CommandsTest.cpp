// The Start and Clean commands: their checks and boxes, the entrance and
// pause tables, what they save and lock, and the navigation sound.
#include "BotCommands.h"
#include "ChainRig.h"

#include <gtest/gtest.h>

using namespace kv;
using namespace kv::test;

namespace {

// The box tests compare these texts whole, so a change of wording in the commands must be made
// here too.
const QString kNeedLogin = QStringLiteral("Сначала введите ваш логин и пароль!");
const QString kVisitSettings =
    QStringLiteral("Рекомендуется более тщательно настроить бота.\nВы уже посетили раздел настроек?");
const QString kConfirmClean =
    QStringLiteral("Вы действительно хотите очистить альянс от всех, кто ниже Недремлющих?");
// An account hive of the shape ChooseUserHive picks. Tests that put it in the fake registry give
// the sound step something to write to, so an empty write list there means that the step was not
// reached or was refused.
const QString kUserHive = QStringLiteral("S-1-5-21-100-200-300-1001");

void Start(ChainRig& rig, bool askFirst = true)
{
    // The command gets the rig's own fakes, so after the call a test reads saves, registry writes
    // and the timer interval from the same rig.
    rig.bot.StartButtonClick(rig.settings, rig.registry, rig.pauseTimer, askFirst);
}

// What a command that did not start leaves behind: nothing at all.
void ExpectNotStarted(const ChainRig& rig)
{
    EXPECT_TRUE(rig.web.navigations.isEmpty());
    EXPECT_TRUE(rig.form.statuses.isEmpty());
    EXPECT_FALSE(rig.bot.AuthPhase);
    EXPECT_FALSE(rig.bot.CleanPhase);
    // This holds only for a rig whose SiteRoot was empty before the command. A test that seeds the
    // root, as the entrance table does, cannot use this helper.
    EXPECT_TRUE(rig.bot.SiteRoot.isEmpty());
    EXPECT_TRUE(rig.form.startEnabled);
    EXPECT_TRUE(rig.form.clearEnabled);
    EXPECT_TRUE(rig.form.settingsEnabled);
    EXPECT_TRUE(rig.registry.written.isEmpty());
    // 1000 is the interval the rig's timer has before any command; a start with no pause entry
    // chosen leaves it there too.
    EXPECT_EQ(rig.pauseTimer.Interval(), 1000);
}

} // namespace

TEST(CommandsStart, FromTheSettingsTabSavesAndStartsWithoutAsking)
{
    ChainRig rig;
    // The account hive stands between .DEFAULT and its own _Classes twin, so taking simply the
    // first or the last name would write to the wrong place.
    rig.registry.hives = {QStringLiteral(".DEFAULT"), kUserHive, kUserHive + QStringLiteral("_Classes")};
    rig.form.activeTab = Tab::Settings;
    // Every field gets a value a fresh bot would not show by chance, so the checks at the end can
    // tell what Start resets from what it carries over.
    rig.bot.PageLines = {QStringLiteral("old")};
    rig.bot.IdList = {QStringLiteral("kept")};
    rig.bot.Step = 3;
    rig.bot.TickCount = 7;
    rig.bot.ListPos = 4;
    rig.bot.MessageNo = 2;

    Start(rig);

    EXPECT_TRUE(rig.form.boxes.empty());
    EXPECT_EQ(rig.settings.saves, 1);
    // The pause box is left as the rig has it. 1800000 ms is 30 minutes, the result for index 2 in
    // the pause table below.
    EXPECT_EQ(rig.pauseTimer.Interval(), 1800000);
    EXPECT_EQ(rig.form.statuses, QStringList{QStringLiteral("Начинаем авторизацию...")});
    EXPECT_EQ(rig.web.navigations, QStringList{rig.Game("/authorization/login")});
    EXPECT_EQ(rig.bot.LastUrl, rig.Game("/authorization/login"));
    EXPECT_EQ(rig.bot.SiteRoot, rig.urls.GameSiteUrl);
    EXPECT_EQ(rig.registry.written, QStringList{kUserHive + SoundSchemeKey + QStringLiteral("=")});
    EXPECT_EQ(rig.form.activeTab, Tab::Web);
    EXPECT_TRUE(rig.bot.AuthPhase);
    EXPECT_FALSE(rig.bot.CleanPhase);
    // Start locks its own button and the settings but leaves Clean available; Clean does the
    // reverse with the two buttons.
    EXPECT_FALSE(rig.form.startEnabled);
    EXPECT_FALSE(rig.form.settingsEnabled);
    EXPECT_TRUE(rig.form.clearEnabled);
    // Of the seeded fields only the page lines are dropped. The id list, step, tick count, list
    // position and message number outlive a Start, and a scenario that begins a second run must
    // count on that.
    EXPECT_TRUE(rig.bot.PageLines.isEmpty());
    EXPECT_EQ(rig.bot.IdList, QStringList{QStringLiteral("kept")});
    EXPECT_EQ(rig.bot.Step, 3);
    EXPECT_EQ(rig.bot.TickCount, 7);
    EXPECT_EQ(rig.bot.ListPos, 4);
    EXPECT_EQ(rig.bot.MessageNo, 2);
}

TEST(CommandsStart, ElsewhereTheWarningDecides)
{
    {
        ChainRig rig;
        // Answers are queued before the command, because the box is shown and answered inside the
        // call.
        rig.form.answers.push_back(Answer::Yes);
        Start(rig);
        ASSERT_EQ(rig.form.boxes.size(), 1u);
        EXPECT_EQ(rig.form.boxes[0].text, kVisitSettings);
        EXPECT_EQ(rig.form.boxes[0].icon, MsgIcon::Warning);
        EXPECT_EQ(rig.settings.saves, 1);
        EXPECT_EQ(rig.web.navigations, QStringList{rig.Game("/authorization/login")});
        EXPECT_EQ(rig.form.activeTab, Tab::Web);
        EXPECT_TRUE(rig.bot.AuthPhase);
    }
    {
        ChainRig rig;
        rig.form.answers.push_back(Answer::No);
        Start(rig);
        EXPECT_EQ(rig.form.boxes.size(), 1u);
        // No brings the settings tab forward, which is the one visible effect of refusing. Nothing
        // is saved, and the login does not begin.
        EXPECT_EQ(rig.form.activeTab, Tab::Settings);
        EXPECT_EQ(rig.settings.saves, 0);
        ExpectNotStarted(rig);
    }
    {
        // The unattended form acts as if given from the settings tab.
        ChainRig rig;
        // The rig stands on the main tab here, so it is the false argument, not the tab, that
        // suppresses the warning. The settings are still saved.
        Start(rig, false);
        EXPECT_TRUE(rig.form.boxes.empty());
        EXPECT_EQ(rig.settings.saves, 1);
        EXPECT_TRUE(rig.bot.AuthPhase);
    }
}

TEST(CommandsStart, MissingLoginOrPasswordShowsOnlyTheError)
{
    // Each pair lacks exactly one half, so a check that looked at only one of the two fields would
    // fail a row.
    for (const auto& [login, pass] : {std::pair{QString(), QStringLiteral("secret")}, std::pair{QStringLiteral("player"), QString()}}) {
        for (bool askFirst : {true, false}) {
            ChainRig rig;
            rig.form.login = login;
            rig.form.pass = pass;
            Start(rig, askFirst);
            // With askFirst true and no answer queued, one box means that the login check comes
            // before the settings warning. Clean has the opposite order: its question comes first.
            ASSERT_EQ(rig.form.boxes.size(), 1u);
            EXPECT_EQ(rig.form.boxes[0].text, kNeedLogin);
            EXPECT_EQ(rig.form.boxes[0].icon, MsgIcon::Error);
            EXPECT_EQ(rig.form.activeTab, Tab::Main);
            EXPECT_EQ(rig.settings.saves, 0);
            ExpectNotStarted(rig);
        }
    }
}

TEST(CommandsStart, UnwritableSettingsStopTheStartWithTheError)
{
    ChainRig rig;
    rig.settings.fail = true;
    // A usable hive is offered on purpose. The empty write list then shows that the failed save
    // stopped the command before the registry step, not that there was nowhere to write.
    rig.registry.hives = {kUserHive};
    rig.form.activeTab = Tab::Settings;
    Start(rig);
    ASSERT_EQ(rig.form.boxes.size(), 1u);
    EXPECT_EQ(rig.form.boxes[0].text, QStringLiteral("Unable to write to /nowhere/settings.ini"));
    EXPECT_EQ(rig.form.boxes[0].icon, MsgIcon::Error);
    EXPECT_EQ(rig.form.activeTab, Tab::Settings);
    ExpectNotStarted(rig);
}

TEST(CommandsStart, PauseBoxSetsThePauseInterval)
{
    // Each entry adds ten minutes: (index + 1) * 600000 ms, so index 3 gives 4 * 600000 = 2400000.
    // With -1, nothing selected, the interval keeps its 1000 and the start still goes through.
    const std::pair<int, int> cases[] = {{0, 600000}, {1, 1200000}, {2, 1800000}, {3, 2400000}, {4, 3000000}, {-1, 1000}};
    for (const auto& [index, interval] : cases) {
        ChainRig rig;
        rig.form.pauseBox = index;
        Start(rig, false);
        EXPECT_EQ(rig.pauseTimer.Interval(), interval) << index;
        EXPECT_TRUE(rig.bot.AuthPhase) << index;
    }
}

TEST(CommandsBoth, EntranceChoosesSiteRootAndLoginPage)
{
    // The expected addresses come from a default Endpoints, so the table relies on the rig using
    // the same ones. In the portal row the site root and the login page have different bases,
    // PortalGameUrl and PortalUrl.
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
            ChainRig rig;
            rig.form.authGroup = c.entrance;
            // Seeding both fields serves every row: entrances 0 and 1 must overwrite them, while
            // -1 must keep them and navigate to the kept LastUrl.
            rig.bot.SiteRoot = QStringLiteral("http://earlier.example");
            rig.bot.LastUrl = QStringLiteral("http://earlier.example/page");
            if (clean)
                rig.bot.ClearButtonClick(false);
            else
                Start(rig, false);
            const std::string name = std::to_string(c.entrance) + (clean ? " clean" : " start");
            EXPECT_EQ(rig.bot.SiteRoot, c.siteRoot) << name;
            EXPECT_EQ(rig.bot.LastUrl, c.loginUrl) << name;
            EXPECT_EQ(rig.web.navigations, QStringList{c.loginUrl}) << name;
        }
    }
}

TEST(CommandsClean, YesStartsTheCleanupWithoutSavingOrTouchingTheRegistry)
{
    ChainRig rig;
    // The hive and pause entry 4 are bait. If Clean shared Start's preparation, there would be a
    // registry write and an interval of 3000000 instead of 1000.
    rig.registry.hives = {kUserHive};
    rig.form.activeTab = Tab::Main;
    rig.form.pauseBox = 4;
    rig.form.answers.push_back(Answer::Yes);
    rig.bot.PageLines = {QStringLiteral("old")};
    rig.bot.IdList = {QStringLiteral("someone")};
    rig.bot.Step = 2;

    rig.bot.ClearButtonClick();

    ASSERT_EQ(rig.form.boxes.size(), 1u);
    EXPECT_EQ(rig.form.boxes[0].text, kConfirmClean);
    EXPECT_EQ(rig.form.boxes[0].icon, MsgIcon::Question);
    EXPECT_EQ(rig.settings.saves, 0);
    EXPECT_TRUE(rig.registry.written.isEmpty());
    EXPECT_EQ(rig.pauseTimer.Interval(), 1000);
    EXPECT_EQ(rig.form.statuses, QStringList{QStringLiteral("Начинаем авторизацию...")});
    EXPECT_EQ(rig.web.navigations, QStringList{rig.Game("/authorization/login")});
    EXPECT_EQ(rig.form.activeTab, Tab::Web);
    // Clean goes through the same login as Start, so both phases are set together; CleanPhase is
    // what marks the run as a cleanup.
    EXPECT_TRUE(rig.bot.AuthPhase);
    EXPECT_TRUE(rig.bot.CleanPhase);
    EXPECT_TRUE(rig.bot.PageLines.isEmpty());
    // Unlike Start, Clean also empties the id list, so names gathered earlier do not enter the
    // cleanup. Step is carried over here as well.
    EXPECT_TRUE(rig.bot.IdList.isEmpty());
    EXPECT_EQ(rig.bot.Step, 2);
    EXPECT_FALSE(rig.form.clearEnabled);
    EXPECT_FALSE(rig.form.settingsEnabled);
    EXPECT_TRUE(rig.form.startEnabled);
}

TEST(CommandsClean, NoOrMissingLoginChangesNothing)
{
    {
        ChainRig rig;
        rig.form.answers.push_back(Answer::No);
        // The list must survive a No: it may be emptied only once the command really goes ahead.
        rig.bot.IdList = {QStringLiteral("someone")};
        rig.bot.ClearButtonClick();
        EXPECT_EQ(rig.form.boxes.size(), 1u);
        EXPECT_EQ(rig.bot.IdList, QStringList{QStringLiteral("someone")});
        ExpectNotStarted(rig);
    }
    {
        ChainRig rig;
        rig.form.login.clear();
        rig.form.answers.push_back(Answer::Yes);
        rig.bot.ClearButtonClick();
        // The question is box 0 and the login error box 1, so Clean asks first and checks the
        // login only after a Yes.
        ASSERT_EQ(rig.form.boxes.size(), 2u);
        EXPECT_EQ(rig.form.boxes[1].text, kNeedLogin);
        EXPECT_EQ(rig.form.boxes[1].icon, MsgIcon::Error);
        ExpectNotStarted(rig);
    }
    {
        // Unattended: no question, straight to the check.
        ChainRig rig;
        rig.form.pass.clear();
        rig.bot.ClearButtonClick(false);
        ASSERT_EQ(rig.form.boxes.size(), 1u);
        EXPECT_EQ(rig.form.boxes[0].text, kNeedLogin);
        ExpectNotStarted(rig);
    }
}

TEST(CommandsSound, UserHiveIsTheLastAccountHiveButItsClasses)
{
    const QString a = QStringLiteral("S-1-5-21-1-2-3-1001");
    const QString b = QStringLiteral("S-1-5-21-1-2-3-1002");
    // The last fitting name in the given order wins: {a, b, b_Classes} gives b. In {b, a_Classes}
    // the later name is skipped for its suffix and b remains. Service hives such as S-1-5-18 never
    // count, and with no account hive the result is empty.
    const std::pair<QStringList, QString> cases[] = {
        {{}, {}},
        {{QStringLiteral(".DEFAULT"), QStringLiteral("S-1-5-18"), QStringLiteral("S-1-5-19")}, {}},
        {{a, a + QStringLiteral("_Classes")}, a},
        {{a, b, b + QStringLiteral("_Classes")}, b},
        {{b, a + QStringLiteral("_Classes")}, b},
        {{QStringLiteral("s-1-5-21-1-2-3-1003")}, {}},   // the test is case-sensitive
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
    // The three rows are a write that succeeds, a write that is refused and a registry without an
    // account hive. In the last two the sound stays, and the login must begin all the same.
    const Case cases[] = {
        {{kUserHive}, true, true},
        {{kUserHive}, false, false},
        {{QStringLiteral("S-1-5-18")}, true, false},
    };
    for (const Case& c : cases) {
        ChainRig rig;
        rig.registry.hives = c.hives;
        rig.registry.writable = c.writable;
        Start(rig, false);
        EXPECT_EQ(rig.registry.written.isEmpty(), !c.silenced);
        EXPECT_TRUE(rig.bot.AuthPhase);
        EXPECT_EQ(rig.web.navigations, QStringList{rig.Game("/authorization/login")});
    }
    // The key is spelled out here instead of using SoundSchemeKey, so a mistake in that constant,
    // which the Start test would share, shows up.
    FakeRegistry registry;
    registry.hives = {kUserHive};
    EXPECT_TRUE(SilenceNavigationSound(registry));
    EXPECT_EQ(registry.written,
              QStringList{kUserHive + QStringLiteral("\\AppEvents\\Schemes\\Apps\\Explorer\\Navigating\\.Current=")});
}
