// Recruiting on a scripted browser: the chat posts, the applications and the
// storage deposit that ends the cycle.
#include "ChainRig.h"
#include "core/PageAccess.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace kv;
using namespace kv::test;

namespace {

const QString kRoomScript = QStringLiteral("javascript: var element=document.getElementById('alliance_room'); "
                                           "if(element) {document.getElementById('alliance_room').submit();}");
const QString kChatPage =
    QStringLiteral("<DIV>Чат</DIV>\r\n<FORM id=alliance_room method=post action=/chat/enter></FORM>");
const QString kRoomPage = QStringLiteral("<DIV class=room>Альянсы</DIV>\r\n<FORM id=send_message method=post "
                                         "action=/chat/send>\r\n<INPUT name=message>\r\n</FORM>");

struct Applicant {
    QString id;
    QString rank;
};

// The applications page as the game lays it out: the rank four lines above
// the line with the accept form.
QString RequestsPage(const std::vector<Applicant>& apps)
{
    QStringList l{QStringLiteral("<DIV class=title>Заявки в альянс</DIV>")};
    for (const Applicant& a : apps) {
        l << QStringLiteral("<SPAN class=rank>%1</SPAN>").arg(a.rank)
          << QStringLiteral("<A href=\"/profile/enemy/info/%1\">Игрок %1</A>").arg(a.id)
          << QStringLiteral("<FORM id=delete_%1></FORM><A "
                            "onclick=\"document.getElementById('delete_%1').submit();\">Отклонить</A>")
                 .arg(a.id)
          << QStringLiteral("<BR>")
          << QStringLiteral(
                 "<FORM id=add_%1></FORM><A onclick=\"document.getElementById('add_%1').submit();\">Принять</A>")
                 .arg(a.id);
    }
    return l.join(QStringLiteral("\r\n"));
}

// The id in a form-submit script for the given id prefix, if it is one.
std::optional<QString> SubmittedId(const QString& nav, const QString& prefix)
{
    const QString head = QStringLiteral("javascript: document.getElementById('") + prefix;
    const QString tail = QStringLiteral("').submit();");
    if (!nav.startsWith(head) || !nav.endsWith(tail))
        return std::nullopt;
    return nav.mid(head.size(), nav.size() - head.size() - tail.size());
}

struct RecruitRig : ChainRig {
    RecruitRig()
    {
        LoadLogo();
        siteRoot = urls.GameSiteUrl;
        settings.Messages = {QStringLiteral("v1"), QStringLiteral("v2"), QStringLiteral("v3"), QStringLiteral("v4")};
    }

    // From the chat page: enters the room and answers every tick with the
    // room page until the phase hands over. Returns the texts posted.
    QStringList ChatPass(int maxPosts = 50)
    {
        web.fieldWrites.clear();
        Complete(Game("/chat/index"), kChatPage);
        Complete(Game("/chat/room"), kRoomPage);
        for (int posts = 0; InPhase("Chat") && posts < maxPosts; ++posts) {
            Fire(TimerId::Chat);
            Complete(Game("/chat/room"), kRoomPage);
        }
        return web.fieldWrites;
    }
};

// The site's side of the applications: accepting or rejecting takes the
// applicant off the list, and the list is shown again.
struct RequestsSite {
    std::vector<Applicant> pending;
    QStringList accepted, rejected;

    // Completes the applications page and every page the machine's accepts
    // and rejects lead to; returns the first other navigation ("" for none).
    QString Run(RecruitRig& r)
    {
        const QString url = r.Game("/alliance/index/requests");
        r.web.TakeNavigations();
        r.Complete(url, RequestsPage(pending));
        for (int guard = 0; guard < 50; ++guard) {
            const QStringList navs = r.web.TakeNavigations();
            if (navs.isEmpty())
                return {};
            EXPECT_EQ(navs.size(), 1);
            const QString nav = navs.last();
            QString done;
            if (const auto id = SubmittedId(nav, QStringLiteral("add_")))
                accepted << (done = *id);
            else if (const auto id = SubmittedId(nav, QStringLiteral("delete_")))
                rejected << (done = *id);
            else
                return nav;
            std::erase_if(pending, [&](const Applicant& a) { return a.id == done; });
            r.Complete(url, RequestsPage(pending));
        }
        ADD_FAILURE() << "the applications never finished";
        return {};
    }
};

// ---------------------------------------------------------------- chat

TEST(RecruitChat, PostsTheSetNumberAndRotationCarriesOverToTheNextPass)
{
    struct Case {
        const char* name;
        bool rotate;
        int startNo;
        QStringList firstPass, secondPass;
        int endNo;
    };
    const QStringList all1(6, QStringLiteral("message=v1"));
    auto posts = [](std::initializer_list<const char*> v) {
        QStringList l;
        for (const char* s : v)
            l << QStringLiteral("message=") + QString::fromUtf8(s);
        return l;
    };
    const std::vector<Case> cases{
        {"rotation on", true, 1, posts({"v1", "v2", "v3", "v4", "v1", "v2"}),
         posts({"v3", "v4", "v1", "v2", "v3", "v4"}), 1},
        {"rotation off", false, 3, all1, all1, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecruitRig r;
        r.settings.KolMessages = 6;
        r.settings.SwitchMessages = c.rotate;
        r.settings.Ambassador = true; // applications hand back to the chat: two passes in a row
        r.SetBot({{"MessageNo", c.startNo}, {"phases", QJsonArray{"Chat"}}, {"Step", 1}});

        r.Complete(r.Game("/game/index"));
        EXPECT_EQ(r.web.LastNavigation(), r.Game("/chat/index"));
        EXPECT_EQ(r.BotState({"LastUrl", "Step"}), (QStringList{"LastUrl: " + r.Game("/chat/index"), "Step: 2"}));
        EXPECT_EQ(r.ui.LastStatus(), QStringLiteral("Переходим в чат..."));
        r.web.TakeNavigations();

        EXPECT_EQ(r.ChatPass(), c.firstPass);
        QStringList expected{kRoomScript};
        for (int i = 0; i < 6; ++i)
            expected << SubmitUrl(QStringLiteral("send_message"));
        expected << r.Game("/alliance/index/requests");
        EXPECT_EQ(r.web.TakeNavigations(), expected);
        EXPECT_EQ(r.pause.count, 2);
        EXPECT_FALSE(r.chatTimer.Enabled());
        EXPECT_EQ(r.BotState({"phases", "Step"}), (QStringList{"phases: Requests", "Step: 2"}));
        EXPECT_EQ(r.ui.LastStatus(), QStringLiteral("Проверяем наличие заявок..."));

        // Nobody applied: the ambassador goes straight back to the chat.
        RequestsSite site;
        EXPECT_EQ(site.Run(r), r.Game("/chat/index"));
        EXPECT_EQ(r.BotState({"phases", "Step"}), (QStringList{"phases: Chat", "Step: 2"}));

        EXPECT_EQ(r.ChatPass(), c.secondPass);
        EXPECT_EQ(r.BotValue("MessageNo"), QString::number(c.endNo));
    }
}

TEST(RecruitChat, RoomStepStartsTheTimerAndEachTickPostsTheTextAsTyped)
{
    RecruitRig r;
    r.settings.Messages[0] = QStringLiteral("Альянс \"Вега\" ждёт: пиши 'да' & <заходи>");
    r.SetBot({{"phases", QJsonArray{"Chat"}}, {"Step", 2}, {"TickCount", 17}, {"LastUrl", r.Game("/chat/index")}});

    r.Complete(r.Game("/chat/index"));
    EXPECT_EQ(r.ui.LastStatus(), QStringLiteral("Переходим в комнату \"Альянсы\"..."));
    EXPECT_EQ(r.web.TakeNavigations(), QStringList{kRoomScript});
    EXPECT_TRUE(r.chatTimer.Enabled());
    EXPECT_EQ(r.BotState({"TickCount", "Step", "LastUrl"}),
              (QStringList{"TickCount: 0", "Step: 3", "LastUrl: " + r.Game("/chat/index")}));

    r.Complete(r.Game("/chat/room"), kRoomPage);
    r.Fire(TimerId::Chat);
    EXPECT_EQ(r.ui.LastStatus(), QStringLiteral("Пишем сообщения в чат..."));
    EXPECT_EQ(r.web.fieldWrites, QStringList{QStringLiteral("message=") + r.settings.Messages[0]});
    EXPECT_EQ(r.BotValue("LastUrl"), SubmitUrl(QStringLiteral("send_message")));
    EXPECT_EQ(r.web.TakeNavigations(), QStringList{SubmitUrl(QStringLiteral("send_message"))});
}

TEST(RecruitChat, KolZeroEndsOnTheRoomPageWithoutPosting)
{
    RecruitRig r;
    r.settings.KolMessages = 0;
    r.SetBot({{"phases", QJsonArray{"Chat"}}, {"Step", 2}});
    EXPECT_TRUE(r.ChatPass().isEmpty());
    EXPECT_EQ(r.web.TakeNavigations(), (QStringList{kRoomScript, r.Game("/alliance/index/requests")}));
    EXPECT_FALSE(r.chatTimer.Enabled());
    EXPECT_TRUE(r.InPhase("Requests"));
}

TEST(RecruitChat, CountIsTestedForEqualitySoALoweredLimitNeverEndsThePass)
{
    RecruitRig r;
    r.settings.KolMessages = 5;
    r.SetBot({{"phases", QJsonArray{"Chat"}}, {"Step", 2}});
    r.Complete(r.Game("/chat/index"));
    r.Complete(r.Game("/chat/room"), kRoomPage);
    auto postOnce = [&] {
        r.Fire(TimerId::Chat);
        r.Complete(r.Game("/chat/room"), kRoomPage);
    };
    for (int i = 0; i < 3; ++i)
        postOnce();
    ASSERT_EQ(r.BotValue("TickCount"), QStringLiteral("4"));

    // A run's count is fixed at Start; set here, it stands for a count the
    // tick has already passed, which only an equality test never meets.
    r.settings.KolMessages = 2; // 2 + 1 is already behind the count
    for (int i = 0; i < 3; ++i)
        postOnce();
    EXPECT_EQ(r.BotState({"phases", "TickCount"}), (QStringList{"phases: Chat", "TickCount: 7"}));
    EXPECT_TRUE(r.chatTimer.Enabled());

    r.settings.KolMessages = 7; // 7 + 1 is the next completion
    postOnce();
    EXPECT_EQ(r.BotValue("phases"), QStringLiteral("Requests"));
    EXPECT_EQ(r.web.LastNavigation(), r.Game("/alliance/index/requests"));
}

// ---------------------------------------------------------------- applications

TEST(RecruitApplications, AcceptanceByAmbassadorRegularsOnlyAndDiplomats)
{
    const QString zav = QStringLiteral("Завсегдатай");
    struct Case {
        bool amba, zavs;
        int dip;
        QStringList accepted, rejected;
        bool backToChat;
    };
    const QStringList none;
    const std::vector<Case> cases{
        {false, true, 1, {QStringLiteral("A")}, {QStringLiteral("B")}, false},
        {false, true, 0, none, {QStringLiteral("B")}, false},
        {false, true, 5, {QStringLiteral("A"), QStringLiteral("C")}, {QStringLiteral("B")}, false},
        {false, false, 1, {QStringLiteral("A")}, none, false},
        {false, false, 2, {QStringLiteral("A"), QStringLiteral("B")}, none, false},
        // The ambassador has no limit: a count of none holds him back in nothing.
        {true, true, 0, {QStringLiteral("A"), QStringLiteral("C")}, {QStringLiteral("B")}, true},
        {true, false, 0, {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}, none, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "amba " << c.amba << " zavs " << c.zavs << " dip " << c.dip);
        RecruitRig r;
        r.settings.Ambassador = c.amba;
        r.settings.AllowZavs = c.zavs;
        r.settings.Diplomats = c.dip;
        r.SetBot({{"phases", QJsonArray{"Requests"}}, {"Step", 1}});
        r.Complete(r.Game("/chat/room"), kRoomPage);
        EXPECT_EQ(r.BotValue("LastUrl"), r.Game("/alliance/index/requests"));

        RequestsSite site{
            {{QStringLiteral("A"), zav}, {QStringLiteral("B"), QStringLiteral("Рядовой")}, {QStringLiteral("C"), zav}},
            {},
            {}};
        const QString leftTo = site.Run(r);
        EXPECT_EQ(site.accepted, c.accepted);
        EXPECT_EQ(site.rejected, c.rejected);
        EXPECT_EQ(r.BotState({"phases", "IdList"}),
                  (QStringList{c.backToChat ? "phases: Chat" : "phases: ", "IdList: "}));
        EXPECT_EQ(r.hourTimer.Enabled(), !c.backToChat);
        EXPECT_EQ(r.activeTimer.Enabled(), !c.backToChat);
        if (c.backToChat) {
            EXPECT_EQ(leftTo, r.Game("/chat/index"));
            EXPECT_EQ(r.BotState({"LastUrl", "Step"}), (QStringList{"LastUrl: " + r.Game("/chat/index"), "Step: 2"}));
        } else {
            EXPECT_EQ(leftTo, QString());
            EXPECT_EQ(r.BotValue("LastUrl"), r.Game("/alliance/index/requests"));
        }
        // One status per accept and per reject, in that order.
        QStringList statuses{QStringLiteral("Проверяем наличие заявок..."), QStringLiteral("Получаем ID игроков...")};
        for (qsizetype i = 0; i < c.accepted.size(); ++i)
            statuses << QStringLiteral("Принимаем заявки в альянс...");
        for (qsizetype i = 0; i < c.rejected.size(); ++i)
            statuses << QStringLiteral("Отклоняем заявки игроков с низкой активностью...");
        EXPECT_EQ(r.ui.statuses, statuses);
    }
}

TEST(RecruitApplications, RejectsAreReadFromThePageShownAfterTheLastAcceptance)
{
    RecruitRig r;
    r.settings.Diplomats = 1;
    r.SetBot({{"phases", QJsonArray{"Requests"}}, {"Step", 2}});
    const QString url = r.Game("/alliance/index/requests");
    const Applicant a{QStringLiteral("A"), QStringLiteral("Завсегдатай")};
    const Applicant b{QStringLiteral("B"), QStringLiteral("Рядовой")};
    const Applicant d{QStringLiteral("D"), QStringLiteral("Новобранец")};

    r.Complete(url, RequestsPage({a, b}));
    EXPECT_EQ(r.web.TakeNavigations(), QStringList{SubmitUrl(QStringLiteral("add_A"))});
    // D applied in the meantime.
    r.Complete(url, RequestsPage({d, b}));
    EXPECT_EQ(r.web.TakeNavigations(), QStringList{SubmitUrl(QStringLiteral("delete_D"))});
    r.Complete(url, RequestsPage({b}));
    EXPECT_EQ(r.web.TakeNavigations(), QStringList{SubmitUrl(QStringLiteral("delete_B"))});
    r.Complete(url, RequestsPage({}));
    EXPECT_TRUE(r.web.navigations.isEmpty());
    EXPECT_FALSE(r.InPhase("Requests"));
}

TEST(RecruitApplications, EmptyPageFinishesThePhaseInItsOwnCompletion)
{
    RecruitRig r;
    r.SetBot({{"phases", QJsonArray{"Requests"}}, {"Step", 1}, {"TickCount", 11}}); // as the chat left it
    r.Complete(r.Game("/chat/room"), kRoomPage);
    r.web.TakeNavigations();
    r.ui.statuses.clear();

    r.Complete(r.Game("/alliance/index/requests"), RequestsPage({}));
    EXPECT_TRUE(r.web.navigations.isEmpty());
    EXPECT_EQ(r.ui.statuses, QStringList{QStringLiteral("Получаем ID игроков...")});
    EXPECT_EQ(r.BotState({"phases", "TickCount", "LastUrl"}),
              (QStringList{"phases: ", "TickCount: 0", "LastUrl: " + r.Game("/alliance/index/requests")}));
    EXPECT_TRUE(r.hourTimer.Enabled());
    EXPECT_TRUE(r.activeTimer.Enabled());
    EXPECT_EQ(r.pause.count, 0);
}

TEST(RecruitApplications, InvalidIdsAreSkippedAndATopApplicationWithoutARankIsKept)
{
    const QString zav = QStringLiteral("<SPAN>Завсегдатай</SPAN>");
    const QString other = QStringLiteral("<SPAN>Рядовой</SPAN>");
    auto add = [](const QString& id) {
        return QStringLiteral("<A onclick=\"document.getElementById('add_%1').submit();\">Принять</A>").arg(id);
    };
    const QStringList page{
        zav,
        QStringLiteral("<P>"),
        add(QStringLiteral("top")), // only two lines above it
        zav,
        QStringLiteral("<P>"),
        QStringLiteral("<P>"),
        QStringLiteral("<P>"),
        add(QStringLiteral("good_1")),
        zav,
        QStringLiteral("<P>"),
        QStringLiteral("<P>"),
        QStringLiteral("<P>"),
        add(QStringLiteral("a b")),
        other,
        QStringLiteral("<P>"),
        QStringLiteral("<P>"),
        QStringLiteral("<P>"),
        QStringLiteral("(x)") + add(QStringLiteral("late")), // its first ")" comes before the marker
        other,
        QStringLiteral("<P>"),
        QStringLiteral("<P>"),
        QStringLiteral("<P>"),
        add(QStringLiteral("x'+alert(1)+'")),
    };
    RecruitRig r;
    r.settings.Ambassador = true;
    r.SetBot({{"phases", QJsonArray{"Requests"}}, {"Step", 2}});
    const QString url = r.Game("/alliance/index/requests");
    QStringList navs;
    r.Complete(url, page.join(QStringLiteral("\n")));
    for (int i = 0; i < 5 && !r.web.navigations.isEmpty(); ++i) {
        navs << r.web.TakeNavigations();
        if (navs.last() == r.Game("/chat/index"))
            break;
        r.Complete(url, page.join(QStringLiteral("\n")));
    }
    // The top applicant's rank cannot be read: neither accepted nor rejected,
    // left for the player, as the cleanup keeps a member it cannot judge.
    EXPECT_EQ(navs, (QStringList{SubmitUrl(QStringLiteral("add_good_1")), r.Game("/chat/index")}));
}

// ---------------------------------------------------------------- deposit

TEST(RecruitChat, ATickWaitsForTheLastPostsPage)
{
    // On a slow site the timer can come before the page of the last post: a
    // post sent then would bring a page the count does not expect, and the
    // applications would be read from a chat page.
    RecruitRig r;
    r.SetBot({{"phases", QJsonArray{"Chat"}}, {"Step", 2}});
    r.settings.KolMessages = 2;
    r.settings.SwitchMessages = true;
    r.Complete(r.Game("/chat/index"), kChatPage);
    // Nor before the room's own page: that page would be taken for the
    // post's, and the rotation would move past a post never made.
    r.Fire(TimerId::Chat);
    EXPECT_TRUE(r.web.fieldWrites.isEmpty());
    r.Complete(r.Game("/chat/room"), kRoomPage);
    EXPECT_EQ(r.BotValue("MessageNo"), QStringLiteral("1"));
    r.Fire(TimerId::Chat);
    r.Fire(TimerId::Chat);
    r.Fire(TimerId::Chat);
    EXPECT_EQ(r.web.fieldWrites.size(), 1);
    r.Complete(r.Game("/chat/room"), kRoomPage);
    r.Fire(TimerId::Chat);
    EXPECT_EQ(r.web.fieldWrites.size(), 2);
    r.Complete(r.Game("/chat/room"), kRoomPage);
    EXPECT_EQ(r.BotValue("phases"), QStringLiteral("Requests")) << "two posts, two pages: the pass ends";
    EXPECT_EQ(r.BotValue("MessageNo"), QStringLiteral("3")) << "two posts made, the rotation moved twice";
}

TEST(RecruitChat, ATickWaitsOnlyForAPageOnItsWayAndNoLongerThanTheBrowserWould)
{
    RecruitRig r;
    r.SetBot({{"phases", QJsonArray{"Chat"}}, {"Step", 2}});
    r.settings.KolMessages = 5;
    r.settings.SwitchMessages = true;
    const QString room = r.Game("/chat/room");
    r.Complete(r.Game("/chat/index"), kChatPage);
    r.Fire(TimerId::Chat);
    EXPECT_TRUE(r.web.fieldWrites.isEmpty()) << "the room's page is on its way";
    r.Complete(room, kRoomPage);
    r.Fire(TimerId::Chat);
    r.Fire(TimerId::Chat);
    EXPECT_EQ(r.web.fieldWrites, QStringList{QStringLiteral("message=v1")}) << "no post overtakes the last one";

    // The post's page never comes: once the browser itself would have given
    // up on it, the tick acts again, with the text still owed.
    const qint64 limit = Browser::kPageLoadLimitMs / 1000;
    r.clock.now += limit - 1;
    r.Fire(TimerId::Chat);
    EXPECT_EQ(r.web.fieldWrites.size(), 1);
    r.clock.now += 1;
    r.Fire(TimerId::Chat);
    EXPECT_EQ(r.web.fieldWrites, (QStringList{QStringLiteral("message=v1"), QStringLiteral("message=v1")}));

    // A room page without the posting form: a post sends nothing, so there
    // is nothing to wait for, and every tick tries again.
    r.Complete(room, QStringLiteral("<DIV class=room>Альянсы</DIV>"));
    r.web.fieldWrites.clear();
    r.Fire(TimerId::Chat);
    r.Fire(TimerId::Chat);
    EXPECT_EQ(r.web.fieldWrites, (QStringList{QStringLiteral("message=v2"), QStringLiteral("message=v2")}));
    EXPECT_TRUE(r.InPhase("Chat"));
    EXPECT_TRUE(r.bot.MissingText().Text().endsWith(
        QStringLiteral("форма send_message (chat_room.form.send, страница «Комната чата Альянсы», /chat/room).")))
        << r.bot.MissingText().Text().toStdString();
    // The form is back: nothing is missing any more.
    r.Complete(room, kRoomPage);
    r.Fire(TimerId::Chat);
    EXPECT_TRUE(r.bot.MissingText().IsEmpty());
}

TEST(RecruitDeposit, TheStorageIsKnownWhateverTheEndpointsSpelling)
{
    // The engine shows the address normalised; an endpoint written with upper
    // case or the default port must not send the bot to the storage for ever.
    RecruitRig r;
    r.settings.Money = true;
    r.siteRoot = QStringLiteral("http://Tarvesta.EXAMPLE:80");
    r.SetBot({{"phases", QJsonArray{"Requests"}}, {"Step", 4}, {"ListPos", 1000}});
    r.Complete(r.Game("/alliance/index/requests"), RequestsPage({}));
    ASSERT_EQ(r.web.TakeNavigations(), QStringList{QStringLiteral("http://Tarvesta.EXAMPLE:80/bank/main/storage")});
    r.Complete(QStringLiteral("http://tarvesta.example/bank/main/storage"),
               QStringLiteral("<FORM id=money_to_deposit></FORM>"));
    EXPECT_EQ(r.web.TakeNavigations(), QStringList{SubmitUrl(QStringLiteral("money_to_deposit"))});
}

TEST(RecruitDeposit, DepositsOncePerCycleAndEndsTheCycle)
{
    RecruitRig r;
    r.settings.Money = true;
    const QString storage = r.Game("/bank/main/storage");
    for (int cycle = 1; cycle <= 2; ++cycle) {
        SCOPED_TRACE(cycle);
        r.hourTimer.SetEnabled(false);
        r.activeTimer.SetEnabled(false);
        r.ui.statuses.clear();
        r.pause.count = 0;
        r.SetBot({{"phases", QJsonArray{"Requests"}}, {"Step", 2}, {"TickCount", 11}});

        r.Complete(r.Game("/alliance/index/requests"), RequestsPage({}));
        EXPECT_EQ(r.web.TakeNavigations(), QStringList{storage});
        EXPECT_EQ(r.BotState({"LastUrl", "phases", "Step"}),
                  (QStringList{"LastUrl: " + storage, "phases: Requests", "Step: 4"}));

        r.Complete(storage, QStringLiteral("<FORM id=money_to_deposit></FORM>"));
        EXPECT_EQ(r.web.TakeNavigations(), QStringList{SubmitUrl(QStringLiteral("money_to_deposit"))});
        EXPECT_EQ(r.BotValue("DepositSent"), QStringLiteral("true"));
        EXPECT_EQ(r.pause.count, 1);
        EXPECT_FALSE(r.hourTimer.Enabled());

        r.Complete(storage, QStringLiteral("<FORM id=money_to_deposit></FORM>"));
        EXPECT_TRUE(r.web.navigations.isEmpty());
        EXPECT_EQ(r.pause.count, 2);
        EXPECT_EQ(r.BotState({"phases", "DepositSent", "TickCount"}),
                  (QStringList{"phases: ", "DepositSent: false", "TickCount: 0"}));
        EXPECT_TRUE(r.hourTimer.Enabled());
        EXPECT_TRUE(r.activeTimer.Enabled());
        EXPECT_EQ(r.ui.statuses,
                  (QStringList{QStringLiteral("Получаем ID игроков..."), QStringLiteral("Переходим в хранилище..."),
                               QStringLiteral("Складываем деньги в хранилище...")}));
    }
}

TEST(RecruitDeposit, OnlyTheExactStorageAddressCountsAsTheStoragePage)
{
    RecruitRig r;
    r.settings.Money = true;
    r.SetBot({{"phases", QJsonArray{"Requests"}}, {"Step", 4}});
    const QString storage = r.Game("/bank/main/storage");

    // Redirected elsewhere: ask for the storage page again, every time.
    for (const QString& at :
         {storage + QStringLiteral("?page=1"), storage + QStringLiteral("/"), r.Game("/BANK/main/storage")}) {
        r.Complete(at);
        EXPECT_EQ(r.web.TakeNavigations(), QStringList{storage});
        EXPECT_EQ(r.BotValue("DepositSent"), QStringLiteral("false"));
    }
    r.Complete(storage);
    EXPECT_EQ(r.web.TakeNavigations(), QStringList{SubmitUrl(QStringLiteral("money_to_deposit"))});
    // The deposit led elsewhere: the storage page once more, then the cycle ends.
    r.Complete(r.Game("/bank/main/storage?deposited=1"));
    EXPECT_EQ(r.web.TakeNavigations(), QStringList{storage});
    r.Complete(storage);
    EXPECT_TRUE(r.web.navigations.isEmpty());
    EXPECT_FALSE(r.InPhase("Requests"));
    EXPECT_TRUE(r.hourTimer.Enabled());
}

} // namespace
