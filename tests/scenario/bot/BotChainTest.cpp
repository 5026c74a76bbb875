// The front of the main chain, page by page: login on both entrances, the
// logo, the bonuses, the mode choice, the maintenance pause and the timers.
#include "ChainRig.h"
#include "core/Version.h"

#include <gtest/gtest.h>

using namespace kv;
using namespace kv::test;

namespace {

// The image sits on a line of its own, so the piece between the path marker and the closing
// quote-bracket is exactly /public/img/logo.png. Pages without this body cannot trigger a fetch.
const QString kLogoBody = QStringLiteral("<DIV class=logo>\n<IMG src=\"/public/img/logo.png\">\n</DIV>");
const QString kMaintenanceBody = QStringLiteral("<DIV>\n<P>На сервере ведется работа! Зайдите позже.</P>\n</DIV>");
// Two links submit forms here, and the tests expect the first, club_bonus. The second link is
// there to show that a later match does not replace it.
const QString kClubBonusBody =
    QStringLiteral("<DIV>Бонус клуба готов</DIV>\n"
                   "<FORM id=club_bonus method=post action=\"/officersclub/bonus\"></FORM>\n"
                   "<A onclick=\"document.getElementById('club_bonus').submit();\" href=\"#\">Получить</A>\n"
                   "<A onclick=\"document.getElementById('other').submit();\" href=\"#\">Другое</A>");
// The expected navigation is the text of the matching onclick attribute, unchanged, behind
// "javascript: ". A change in spacing or quoting on either side breaks the comparison.
const QString kClubScript = QStringLiteral("javascript: document.getElementById('club_bonus').submit();");
const QString kClubPlainBody = QStringLiteral("<DIV>Бонус уже получен</DIV>");
const QString kGameLoginText = QStringLiteral("Для входа в игру, нажмите кнопку \"Войти\" на странице игры.");
// The program's title heads the status, whatever version it carries.
const QString kClubBonusStatus = AppTitle() + QStringLiteral("\nТекущее действие: получаем бонус.");

// Started from the settings tab on the given entrance, with the command's
// own traces cleared.
void Start(ChainRig& rig, int entrance = 0)
{
    // Entrance 0 is the game's own site and 1 the portal. It has to be set before rig.Start runs,
    // since the login page the chain opens depends on it.
    rig.values.Type = entrance;
    rig.ui.activeTab = Tab::Settings;
    rig.Start(true);
    // Just the navigations and statuses are dropped. Pause counts, boxes, field writes and logo
    // fetches made during the start stay, so a test that checks those right after Start covers the
    // start as well.
    rig.web.navigations.clear();
    rig.ui.statuses.clear();
}

} // namespace

// A page that is neither a login page nor the daily bonus leaves nothing to wait for, so one
// completion carries the chain from Auth through Bonus to Club. The two statuses also fix the
// order: the logo is handled before the chain's own step.
TEST(ChainLogin, GameSiteAlreadyLoggedInRunsToTheClubInOneCompletion)
{
    ChainRig rig;
    Start(rig);
    rig.Complete(rig.Game("/game/index"), kLogoBody);

    EXPECT_EQ(
        rig.ui.statuses,
        QStringList({QStringLiteral("Загружаем логотип игры..."), QStringLiteral("Переходим в клуб офицеров...")}));
    EXPECT_EQ(rig.web.navigations, QStringList{rig.Game("/officersclub/index")});
    EXPECT_EQ(rig.logo.urls, QStringList{rig.Game("/public/img/logo.png")});
    EXPECT_EQ(rig.pause.count, 1);
    EXPECT_TRUE(rig.web.fieldWrites.isEmpty());
    EXPECT_TRUE(rig.ui.boxes.empty());
    // Step 2 in Club means the club page has been requested and the next completed page will be
    // read for a bonus. LastUrl has to hold the requested address because the maintenance retry
    // navigates to it.
    EXPECT_EQ(rig.BotState({"phases", "Step", "LastUrl"}),
              (QStringList{"phases: Club", "Step: 2", "LastUrl: " + rig.Game("/officersclub/index")}));
}

// Follows one login over four completed pages: the login page, the daily bonus, the game's index
// and the club. Traces are cleared between pages so that every expected list describes a single
// completion; the bot's phase and step carry over.
TEST(ChainLogin, GameSiteLoginPageThenDailyBonusThenClubBonus)
{
    ChainRig rig;
    rig.values.Login = QStringLiteral("Игрок");
    rig.values.Pass = QStringLiteral("p&q");
    Start(rig);

    // The player presses the page's own button while the box is open; the
    // pages that complete meanwhile must already find the daily bonus pending.
    bool bonusPendingAtBox = false;
    // The state is sampled inside the callback because the box blocks the handler. Checking after
    // Complete returns could not tell whether the phase moved on before the box opened or after it
    // closed.
    rig.ui.onBox = [&] {
        bonusPendingAtBox = rig.BotState({"phases", "Step"}) == QStringList{"phases: Bonus", "Step: 1"};
    };
    rig.Complete(rig.Game("/login.html"), kLogoBody);
    EXPECT_TRUE(bonusPendingAtBox);
    ASSERT_EQ(rig.ui.boxes.size(), 1u);
    EXPECT_EQ(rig.ui.boxes[0].text, kGameLoginText);
    EXPECT_EQ(rig.ui.boxes[0].icon, MsgIcon::Information);
    EXPECT_EQ(rig.web.fieldWrites, QStringList({QStringLiteral("login=Игрок"), QStringLiteral("password=p&q")}));
    EXPECT_EQ(rig.ui.statuses, QStringList{QStringLiteral("Авторизуемся в игре...")});
    EXPECT_TRUE(rig.web.navigations.isEmpty());
    EXPECT_EQ(rig.pause.count, 1);
    EXPECT_TRUE(rig.logo.urls.isEmpty()) << "the login page ends the handler before the logo";

    rig.ClearTraces();
    rig.Complete(rig.Game("/daily_bonus/index"), kLogoBody);
    EXPECT_EQ(
        rig.ui.statuses,
        QStringList({QStringLiteral("Загружаем логотип игры..."), QStringLiteral("Получаем ежедневный бонус...")}));
    EXPECT_EQ(rig.web.navigations,
              QStringList{QStringLiteral("javascript: document.getElementById('take_bonus').submit();")});
    // LastUrl still names the login address although a script was just run. Storing the script
    // there would make a later maintenance retry submit the form again instead of loading a page.
    EXPECT_EQ(rig.BotState({"LastUrl", "Step"}),
              (QStringList{"LastUrl: " + rig.Game("/authorization/login"), "Step: 2"}))
        << "the bonus script is not stored";
    // From here the logo counts as loaded, which is why the next completions carry the same logo
    // body but show no logo status.
    rig.logo.Finish(true);

    rig.ClearTraces();
    rig.Complete(rig.Game("/game/index"), kLogoBody);
    EXPECT_EQ(rig.ui.statuses, QStringList{QStringLiteral("Переходим в клуб офицеров...")});
    EXPECT_EQ(rig.web.navigations, QStringList{rig.Game("/officersclub/index")});

    rig.ClearTraces();
    rig.Complete(rig.Game("/officersclub/index"), kClubBonusBody);
    EXPECT_EQ(rig.ui.statuses, QStringList({QStringLiteral("Проверяем наличие бонуса..."), kClubBonusStatus}));
    EXPECT_EQ(rig.web.navigations, QStringList{kClubScript});
    // ClearTraces also resets the pause count: the step from the game's index to the club had
    // already paused once, so this one pause belongs to the club step alone.
    EXPECT_EQ(rig.pause.count, 1);
    EXPECT_EQ(rig.web2.navigations, QStringList{rig.Game("/battles/in_battle")}) << "the invasion set out";
    // Chat is already the phase but still at step 1, because the bonus script took this
    // completion's navigation. Without a bonus the chat page would be requested at once and Step
    // would be 2.
    EXPECT_EQ(rig.BotState({"phases", "Step", "LastUrl"}),
              (QStringList{"phases: Chat", "Step: 1", "LastUrl: " + rig.Game("/officersclub/index")}));
}

// The portal needs one more phase than the game site: Auth submits the login, Enter opens the game
// through the portal, and from Bonus on the chain is the same as for the other entrance.
TEST(ChainLogin, PortalLoginPageThenEntryThenGame)
{
    ChainRig rig;
    Start(rig, 1);
    const QString portal = rig.urls.PortalUrl;

    // The title is what marks the login page, and it may hold more than the bare word: "Вход на
    // портал" counts as one.
    rig.Complete(portal + QStringLiteral("/registration/?r=reg/loginform"), kLogoBody,
                 QStringLiteral("Вход на портал"));
    // No test value was set for login or password, so these are the rig's defaults. They appear
    // twice, in the form fields and in the navigation's query.
    EXPECT_EQ(rig.web.fieldWrites, QStringList({QStringLiteral("name=player"), QStringLiteral("password=secret")}));
    EXPECT_EQ(rig.ui.statuses, QStringList{QStringLiteral("Авторизуемся на Pelluna...")});
    EXPECT_EQ(rig.web.navigations, QStringList{portal + QStringLiteral("/mysite/?name=player&password=secret")});
    EXPECT_EQ(rig.BotValue("phases"), QStringLiteral("Enter"));
    EXPECT_TRUE(rig.logo.urls.isEmpty());

    rig.ClearTraces();
    rig.Complete(portal + QStringLiteral("/mysite/"), kLogoBody, QStringLiteral("Моя страница"));
    EXPECT_EQ(rig.ui.statuses, QStringList{QStringLiteral("Переходим в игру...")});
    EXPECT_EQ(rig.web.navigations, QStringList{portal + QStringLiteral("/app/?r=app/enter&enter=77")});
    EXPECT_EQ(rig.BotState({"phases", "Step", "LastUrl"}),
              (QStringList{"phases: Bonus", "Step: 1", "LastUrl: " + portal + "/app/?r=app/enter&enter=77"}));

    rig.ClearTraces();
    rig.Complete(rig.urls.PortalGameUrl + QStringLiteral("/game/index"), kLogoBody);
    // The club address follows the site the completed page came from, so a player who entered
    // through the portal stays on the portal's game address.
    EXPECT_EQ(rig.web.navigations, QStringList{rig.urls.PortalGameUrl + QStringLiteral("/officersclub/index")});
    EXPECT_EQ(rig.logo.urls, QStringList{rig.Game("/public/img/logo.png")})
        << "the logo comes from the game's own site";
}

TEST(ChainLogin, PortalAlreadyLoggedInGoesStraightToTheEntry)
{
    // Only "Вход" exactly marks the portal's login page.
    for (const QString& title : {QStringLiteral("Моя страница"), QStringLiteral("вход выполнен")}) {
        // The match is case-sensitive: "вход выполнен" contains the word in lower case and must
        // not be taken for the login page. A fresh rig for each title keeps the first pass from
        // leaving the bot in Bonus.
        ChainRig rig;
        Start(rig, 1);
        rig.Complete(rig.urls.PortalUrl + QStringLiteral("/mysite/"), kLogoBody, title);
        EXPECT_EQ(rig.ui.statuses, QStringList{QStringLiteral("Переходим в игру...")}) << title.toStdString();
        EXPECT_EQ(rig.web.navigations, QStringList{rig.urls.PortalUrl + QStringLiteral("/app/?r=app/enter&enter=77")});
        EXPECT_TRUE(rig.web.fieldWrites.isEmpty());
        EXPECT_EQ(rig.BotValue("phases"), QStringLiteral("Bonus"));
    }
}

TEST(ChainLogin, PortalLoginUrlCarriesLoginAndPasswordWhole)
{
    struct Case {
        QString login, pass, query;
    };
    // Characters that would split or cut the query have to be escaped: "&" becomes %26, "#" %23,
    // "+" %2B and "%" %25. A space becomes %20 rather than "+", and Cyrillic is escaped as UTF-8
    // bytes, so "И" gives %D0%98. Letters, digits and "_" stay as they are.
    const Case cases[] = {
        {QStringLiteral("Player_01"), QStringLiteral("abc123"), QStringLiteral("name=Player_01&password=abc123")},
        {QStringLiteral("a&b"), QStringLiteral("p#q+r%s"), QStringLiteral("name=a%26b&password=p%23q%2Br%25s")},
        {QStringLiteral("Игрок 1"), QStringLiteral("x=y"),
         QStringLiteral("name=%D0%98%D0%B3%D1%80%D0%BE%D0%BA%201&password=x%3Dy")},
    };
    for (const Case& c : cases) {
        ChainRig rig;
        rig.values.Login = c.login;
        rig.values.Pass = c.pass;
        Start(rig, 1);
        rig.Complete(rig.urls.PortalUrl + QStringLiteral("/registration/?r=reg/loginform"), {}, QStringLiteral("Вход"));
        EXPECT_EQ(rig.web.navigations, QStringList{rig.urls.PortalUrl + QStringLiteral("/mysite/?") + c.query});
        // The form fields get the texts as typed.
        EXPECT_EQ(rig.web.fieldWrites,
                  QStringList({QStringLiteral("name=") + c.login, QStringLiteral("password=") + c.pass}));
    }
}

TEST(ChainLogo, PathIsCutFromTheFirstMarkedLineOnly)
{
    struct Case {
        const char* name;
        QString body;
        QString url; // empty: no fetch
        bool tried;  // the one try of this login is spent
    };
    // Default endpoints give the same site address as a rig's own, which lets the table be built
    // before any rig exists.
    const QString game = Endpoints{}.GameSiteUrl;
    const Case cases[] = {
        {"first of two", QStringLiteral("<IMG src=\"/public/img/a.png\">\n<IMG src=\"/public/img/b.png\">"),
         game + QStringLiteral("/public/img/a.png"), true},
        // A quote-bracket before the marker shortens the piece to nothing: the
        // site's root is no picture, and it is not asked for on every page.
        {"closing mark before the marker", QStringLiteral("<A href=\"/x\"><IMG src=\"/public/img/c.png\">"), {}, true},
        {"no marker", QStringLiteral("<IMG src=\"/other/d.png\">"), {}, false},
    };
    // Start is not called before the first page, so no chain step adds a status and the lists show
    // the logo handling alone. A try is spent once the marker is found, even if the path comes out
    // empty; a page without the marker leaves the try for the next page.
    for (const Case& c : cases) {
        ChainRig rig;
        rig.Complete(rig.Game("/game/index"), c.body);
        EXPECT_EQ(rig.ui.statuses, QStringList{QStringLiteral("Загружаем логотип игры...")}) << c.name;
        EXPECT_EQ(rig.logo.urls, c.url.isEmpty() ? QStringList{} : QStringList{c.url}) << c.name;
        rig.ClearTraces();
        rig.Complete(rig.Game("/game/index"), c.body);
        EXPECT_EQ(rig.ui.statuses.isEmpty(), c.tried) << c.name << ": one try a login";
        // The list of logo fetches survives ClearTraces, so an unchanged single entry proves that
        // the second page fetched nothing.
        EXPECT_EQ(rig.logo.urls, c.url.isEmpty() ? QStringList{} : QStringList{c.url}) << c.name << ": no second fetch";
        // No logo came: the next login tries again.
        rig.Start();
        rig.ClearTraces();
        rig.Complete(rig.Game("/game/index"), c.body);
        EXPECT_EQ(rig.ui.statuses.value(0), QStringLiteral("Загружаем логотип игры...")) << c.name;
    }
}

TEST(ChainLogo, PendingOrFailedFetchNeverHoldsTheChainBack)
{
    ChainRig rig;
    // Mode -1 starts no chat, invasion or walker. After the club step the chain is at rest, and
    // later completions show nothing but what the logo handling does.
    rig.values.DBox = -1;
    Start(rig);

    rig.Complete(rig.Game("/game/index"), kLogoBody);
    EXPECT_EQ(rig.logo.urls.size(), 1);
    EXPECT_EQ(rig.web.navigations, QStringList{rig.Game("/officersclub/index")}) << "not held by the pending fetch";

    // Still downloading: no second fetch, the club step runs.
    rig.ClearTraces();
    rig.Complete(rig.Game("/officersclub/index"), kLogoBody + QStringLiteral("\n") + kClubPlainBody);
    EXPECT_EQ(rig.logo.urls.size(), 1);
    EXPECT_EQ(rig.ui.statuses, QStringList{QStringLiteral("Проверяем наличие бонуса...")});
    EXPECT_FALSE(rig.InPhase("Club"));

    rig.logo.Finish(false);
    // The body carries the marker again, so the count would rise to 2 if a failed fetch gave the
    // try back before the next login.
    rig.Complete(rig.Game("/news/index"), kLogoBody);
    EXPECT_EQ(rig.logo.urls.size(), 1) << "a failed logo waits for the next login";
    Start(rig);
    rig.Complete(rig.Game("/game/index"), kLogoBody);
    EXPECT_EQ(rig.logo.urls.size(), 2) << "the next login tries again";

    rig.logo.Finish(true);
    rig.ClearTraces();
    // The club step goes by phase and step, not by address: at step 2 it reads whatever page
    // completes, here the news page. With no bonus on it and mode -1, nothing is navigated.
    rig.Complete(rig.Game("/news/index"), kLogoBody);
    EXPECT_EQ(rig.logo.urls.size(), 2);
    // The club step the new login sent the bot to reads the page.
    EXPECT_EQ(rig.ui.statuses, QStringList{QStringLiteral("Проверяем наличие бонуса...")});
    EXPECT_TRUE(rig.web.navigations.isEmpty());
    // With the logo loaded, no later login asks for it again.
    Start(rig);
    rig.Complete(rig.Game("/game/index"), kLogoBody);
    EXPECT_EQ(rig.logo.urls.size(), 2);
    EXPECT_FALSE(rig.ui.statuses.contains(QStringLiteral("Загружаем логотип игры...")));
}

TEST(ChainBonus, CleanModeTurnsToTheAllianceInsteadOfTheClub)
{
    ChainRig rig;
    rig.LoadLogo();
    // The answer must be queued before Clean runs, since the question is answered from this list
    // while the call is still in progress.
    rig.ui.answers.push_back(Answer::Yes);
    rig.Clean(true);
    rig.ClearTraces();

    // The cleanup shares the Bonus phase with an ordinary login, so a daily bonus is still
    // collected. The paths part at the next page that is not the daily bonus.
    rig.Complete(rig.Game("/daily_bonus/index"));
    EXPECT_EQ(rig.web.navigations,
              QStringList{QStringLiteral("javascript: document.getElementById('take_bonus').submit();")});

    rig.ClearTraces();
    rig.Complete(rig.Game("/game/index"));
    EXPECT_EQ(rig.ui.statuses, QStringList{QStringLiteral("Переходим в альянс...")});
    EXPECT_EQ(rig.web.navigations, QStringList{rig.Game("/alliance/index")});
    EXPECT_EQ(rig.BotState({"phases", "Step", "LastUrl"}),
              (QStringList{"phases: Clean", "Step: 1", "LastUrl: " + rig.Game("/alliance/index")}));
    EXPECT_TRUE(rig.web2.navigations.isEmpty()) << "no invasion beside the cleanup";
    EXPECT_EQ(rig.pause.count, 0);
}

TEST(ChainClub, ModeDecidesChatInvasionAndWalker)
{
    // One row holds the inputs, mode and bonus, and the state expected after a single completion
    // of the club page. step is the value left behind, which depends on the bonus as well as on
    // the mode.
    struct Case {
        int dBox;
        bool bonus;
        bool chat;
        qsizetype invasions;
        bool walker;
        int step;
        QStringList navigations;
    };
    const QString chat = Endpoints{}.GameSiteUrl + QStringLiteral("/chat/index");
    // Mode 0 runs chat and invasion, 1 chat alone, 2 invasion and walker, -1 none of them. For
    // example, mode 2 without a bonus starts one invasion, enables the walker, clears the phase,
    // sets Step to 1 and leaves the main browser where it is.
    const Case cases[] = {
        {0, true, true, 1, false, 1, {kClubScript}},
        {1, true, true, 0, false, 1, {kClubScript}},
        {2, true, false, 1, true, 2, {kClubScript}},
        {-1, true, false, 0, false, 2, {kClubScript}},
        // Without a bonus the chat's first step runs in the same completion
        // (and moves Step on to 2).
        {0, false, true, 1, false, 2, {chat}},
        {1, false, true, 0, false, 2, {chat}},
        {2, false, false, 1, true, 1, {}},
        {-1, false, false, 0, false, 1, {}},
    };
    for (const Case& c : cases) {
        ChainRig rig;
        // The mode goes straight into settings because this test skips Start. The site root and
        // the bot's state are likewise set by hand, placing the bot where it waits for the club
        // page.
        rig.settings.DBox = c.dBox;
        rig.LoadLogo();
        rig.siteRoot = rig.urls.GameSiteUrl;
        rig.SetBot({{"phases", QJsonArray{"Club"}}, {"Step", 2}});
        rig.Complete(rig.Game("/officersclub/index"), c.bonus ? kClubBonusBody : kClubPlainBody);
        const std::string name = "DBox " + std::to_string(c.dBox) + (c.bonus ? " with bonus" : " without");
        EXPECT_EQ(rig.BotState({"phases", "Step"}),
                  (QStringList{c.chat ? "phases: Chat" : "phases: ", "Step: " + QString::number(c.step)}))
            << name;
        EXPECT_EQ(rig.InvasionStarts(), c.invasions) << name;
        EXPECT_EQ(rig.web2.navigations.size(), c.invasions) << name;
        EXPECT_EQ(rig.activeTimer.Enabled(), c.walker) << name;
        // The interval is checked in the modes without a walker too: the club step switches the
        // timer on but leaves its interval alone. The first walker tick is what draws a new one.
        EXPECT_EQ(rig.activeTimer.Interval(), 10000) << name;
        EXPECT_EQ(rig.web.navigations, c.navigations) << name;
        EXPECT_EQ(rig.ui.statuses.first(), QStringLiteral("Проверяем наличие бонуса...")) << name;
    }
}

TEST(ChainClub, OnlyThePlainFormSubmissionOfThePageEverRuns)
{
    // Anything else on the page counts as no bonus: nothing runs and the chain
    // goes on to the chat in the same completion.
    const char* const hostile[] = {
        "<A onclick=document.getElementById('b').submit()>x</A>",
        "<A onclick=\"document.getElementById('b').submit();location='//evil';\">x</A>",
        "<A onclick=\"document.getElementById(b).submit();\">x</A>",
        "<A onclick=\"document.getElementById('b c').submit();\">x</A>",
    };
    // The four bodies break the expected form in one way apiece: no quotes around the attribute, a
    // second statement after submit, an id without quotes, and an id with a space. The page's text
    // would run as a script in the game's session, so a near match has to be refused whole.
    for (const char* body : hostile) {
        SCOPED_TRACE(body);
        ChainRig rig;
        rig.LoadLogo();
        rig.SetBot({{"phases", QJsonArray{"Club"}}, {"Step", 2}});
        rig.Complete(rig.Game("/officersclub/index"), QString::fromUtf8(body));
        EXPECT_EQ(rig.web.navigations, QStringList{rig.siteRoot + "/chat/index"});
        EXPECT_TRUE(rig.InPhase("Chat"));
    }
    // A hostile line before the game's own form does not hide it.
    ChainRig rig;
    // The refused line comes first, so this fails if the search gives up at the first onclick that
    // does not fit instead of going on to the next line.
    rig.LoadLogo();
    rig.SetBot({{"phases", QJsonArray{"Club"}}, {"Step", 2}});
    rig.Complete(rig.Game("/officersclub/index"),
                 QStringLiteral("<A onclick=\"document.getElementById('b');alert(1);\">x</A>\n") + kClubBonusBody);
    EXPECT_EQ(rig.web.navigations, QStringList{kClubScript});
}

// The maintenance notice is checked before the chain's own step. Phase and step therefore stay
// put, and the page loaded by the retry is handled as if the pause had not happened.
TEST(ChainMaintenance, FreezesAnyStepAndTheRetryResumesIt)
{
    ChainRig rig;
    Start(rig);
    const QString login = rig.Game("/authorization/login");

    // This is the login page's address, yet the notice wins: no box opens and the phase stays
    // Auth. Handling the login here would move on to Bonus without the player having logged in.
    rig.Complete(rig.Game("/login.html"), kMaintenanceBody);
    EXPECT_TRUE(rig.errorTimer.Enabled());
    EXPECT_EQ(rig.ui.statuses, QStringList{QStringLiteral("Пауза из-за технических работ в игре...")});
    EXPECT_TRUE(rig.ui.boxes.empty());
    EXPECT_TRUE(rig.web.navigations.isEmpty());
    EXPECT_EQ(rig.BotValue("phases"), QStringLiteral("Auth"));
    EXPECT_TRUE(rig.logo.urls.isEmpty());

    // A retry disarms the timer before it loads LastUrl again, so it is a single shot. The timer
    // comes back on when the loaded page shows the notice once more.
    rig.Fire(TimerId::Error);
    EXPECT_FALSE(rig.errorTimer.Enabled());
    EXPECT_EQ(rig.web.TakeNavigations(), QStringList{login});

    rig.Complete(rig.Game("/game/index"));
    ASSERT_EQ(rig.BotState({"phases", "Step"}), (QStringList{"phases: Club", "Step: 2"}));
    rig.web.navigations.clear();

    // Still down at the next retry: armed again, nothing else moves.
    for (int i = 0; i < 2; ++i) {
        rig.Complete(rig.Game("/officersclub/index"), kMaintenanceBody);
        EXPECT_TRUE(rig.errorTimer.Enabled());
        EXPECT_EQ(rig.BotState({"phases", "Step"}), (QStringList{"phases: Club", "Step: 2"}));
        rig.Fire(TimerId::Error);
        // TakeNavigations empties the list as it returns it. Without that the second round would
        // find two addresses and fail.
        EXPECT_EQ(rig.web.TakeNavigations(), QStringList{rig.Game("/officersclub/index")});
    }

    rig.ClearTraces();
    rig.Complete(rig.Game("/officersclub/index"), kClubBonusBody);
    EXPECT_EQ(rig.web.navigations, QStringList{kClubScript});
    EXPECT_FALSE(rig.errorTimer.Enabled());
}

TEST(ChainTimers, WalkerWalksTheTableThenReloadsTheLastPage)
{
    // The interval is 7000 ms plus 1000 ms times a number drawn from 0 to 38, and the rig's random
    // source yields the seed modulo 39. A clock of 1,700,000,000 leaves 23, hence 30000 ms.
    ChainRig rig;
    rig.siteRoot = rig.urls.GameSiteUrl;
    rig.clock.now = 1'700'000'000; // mod 39 = 23

    rig.Fire(TimerId::Active);
    EXPECT_EQ(rig.BotState({"TickCount", "LastUrl"}),
              (QStringList{"TickCount: 1", "LastUrl: " + rig.Game("/game/index")}));
    EXPECT_EQ(rig.activeTimer.Interval(), 30000);

    // The table's last index is 22, so this tick opens the news page and leaves the count at 23,
    // one past the end. The next tick then has no page to open and takes the reload branch.
    rig.SetBot({{"TickCount", 22}});
    rig.clock.now = 39 * 1000; // mod 39 = 0: the shortest interval
    rig.Fire(TimerId::Active);
    EXPECT_EQ(rig.BotValue("TickCount"), QStringLiteral("23"));
    EXPECT_EQ(rig.activeTimer.Interval(), 7000);

    rig.clock.now = 39 * 1000 + 38; // would give the longest, but the reload draws nothing
    rig.Fire(TimerId::Active);
    EXPECT_EQ(rig.BotState({"TickCount", "LastUrl"}),
              (QStringList{"TickCount: 1", "LastUrl: " + rig.Game("/news/index")}));
    EXPECT_EQ(rig.activeTimer.Interval(), 7000);
    EXPECT_EQ(rig.pause.count, 1);

    // The reload left the count at 1, so the new lap opens the second page, /bank/main/gold, and
    // skips the first. The clock still gives 38, and 7000 + 38 * 1000 is 45000 ms.
    rig.Fire(TimerId::Active);
    EXPECT_EQ(rig.BotValue("TickCount"), QStringLiteral("2"));
    EXPECT_EQ(rig.activeTimer.Interval(), 45000);

    EXPECT_EQ(rig.web.navigations,
              QStringList({rig.Game("/game/index"), rig.Game("/news/index"), rig.Game("/news/index"),
                           rig.Game("/bank/main/gold")}));
    // Four ticks but three seeds: the reload kept its interval and drew no number.
    EXPECT_EQ(rig.random.seeds, (std::vector<quint32>{1'700'000'000u, 39000u, 39038u}));
    EXPECT_EQ(rig.ui.statuses, QStringList(4, QStringLiteral("Ходим по игре для повышения активности...")));

    // A count that is no index into the table reloads instead of reading past it.
    rig.SetBot({{"TickCount", -3}});
    rig.Fire(TimerId::Active);
    EXPECT_EQ(rig.BotValue("TickCount"), QStringLiteral("1"));
    EXPECT_EQ(rig.web.LastNavigation(), rig.Game("/bank/main/gold"));
}

TEST(ChainTimers, HourlyPassStopsTheWalkerAndRestartsFromTheClub)
{
    ChainRig rig;
    rig.LoadLogo();
    rig.siteRoot = rig.urls.GameSiteUrl;
    // Both timers are switched on first, so that finding them off afterwards shows the hourly pass
    // stopped them. A walker left running would navigate the same browser as the chain.
    rig.activeTimer.SetEnabled(true);
    rig.hourTimer.SetEnabled(true);

    rig.Fire(TimerId::Hour);
    EXPECT_EQ(rig.ui.activeTab, Tab::Web);
    EXPECT_FALSE(rig.activeTimer.Enabled());
    EXPECT_FALSE(rig.hourTimer.Enabled());
    // Step 1 means the club page has not been requested yet. The pass loads the game's index
    // first, and its completion sends the bot to the club and moves Step to 2.
    EXPECT_EQ(rig.BotState({"phases", "Step"}), (QStringList{"phases: Club", "Step: 1"}));
    EXPECT_EQ(rig.web.TakeNavigations(), QStringList{rig.Game("/game/index")});

    rig.Complete(rig.Game("/game/index"));
    EXPECT_EQ(rig.ui.statuses, QStringList{QStringLiteral("Переходим в клуб офицеров...")});
    EXPECT_EQ(rig.web.navigations, QStringList{rig.Game("/officersclub/index")});
    EXPECT_EQ(rig.pause.count, 1);
    EXPECT_EQ(rig.BotValue("Step"), QStringLiteral("2"));
}

TEST(ChainState, FirstShowingClearsEveryFlagButTheCleanupsSecondPass)
{
    ChainRig rig;
    rig.LoadLogo();
    rig.siteRoot = rig.urls.GameSiteUrl;
    rig.settings.AttackBox = 1;
    // The invasion is driven through two fight pages instead of being set by hand, because the
    // engaged terrorist is remembered outside the state that SetInvasion writes below.
    rig.invasion.StartInvasion();
    rig.Complete2(rig.Game("/battles/in_battle"));
    rig.Complete2(rig.Game("/battles/in_battle"),
                  QStringLiteral("<A onclick=\"document.getElementById('hit_specific_terrorist_9').submit();\">x</A>"));
    ASSERT_EQ(rig.web2.LastNavigation(),
              QStringLiteral("javascript: document.getElementById('hit_specific_terrorist_9').submit();"))
        << "the special terrorist engaged";
    // Every flag is raised at once, a mix no real run is expected to reach, so that one forgotten
    // by the reset shows up in the comparison.
    rig.SetBot({{"phases", QJsonArray{"Auth", "Enter", "Bonus", "Club", "Chat", "Requests", "Clean"}},
                {"DepositSent", true},
                {"CleanSecondPass", true}});
    rig.SetInvasion({{"modes", QJsonArray{"Regular", "Special", "Player", "Deposit"}}});

    rig.room.Shown();
    EXPECT_EQ(rig.BotState({"phases", "DepositSent", "CleanSecondPass"}),
              (QStringList{"phases: ", "DepositSent: false", "CleanSecondPass: true"}));
    EXPECT_EQ(rig.InvasionValue("modes"), QStringLiteral("Deposit")) << "a deposit owed is no mode";
    // The logo is asked for again at the next login.
    rig.Start();
    rig.ClearTraces();
    // LoadLogo had marked the logo as loaded, and a login alone does not undo that. The status can
    // appear here because the first showing cleared the mark.
    rig.Complete(rig.Game("/game/index"), QStringLiteral("<IMG src=\"/public/img/logo.png\">"));
    EXPECT_EQ(rig.ui.statuses.value(0), QStringLiteral("Загружаем логотип игры..."));
    // The special terrorist engaged before is forgotten: a fight page in
    // the special mode ends it without an attack.
    rig.web2.navigations.clear();
    // Special mode is restored by hand after the reset cleared it. If the old target were still
    // remembered, this page would lead to another navigation; instead the mode ends and the list
    // stays empty.
    rig.SetInvasion({{"modes", QJsonArray{"Special"}}, {"AttackStep", 3}});
    rig.Complete2(rig.Game("/battles/in_battle"), QStringLiteral("<DIV>Бой</DIV>"));
    EXPECT_TRUE(rig.web2.navigations.isEmpty());
    EXPECT_EQ(rig.InvasionValue("modes"), QString());
}
