// The alliance cleanup on a scripted browser: a small alliance whose member
// list pages change as the machine removes people.
#include "ChainRig.h"
#include "core/PageAccess.h"

#include <gtest/gtest.h>

#include <vector>

using namespace kv;
using namespace kv::test;

namespace {

// Drives the alliance cleanup against a simulated site and checks who is removed, which addresses
// are asked for and what the player is told. CleanupRig puts the bot at step 1 of the Clean phase.
// Alliance then plays the server: it answers each navigation the bot asks for with a page built by
// MemberPage, so a removal changes the next list shown. Tests either let Alliance::Run loop until
// the bot asks for nothing more, or complete single pages by hand to look at one decision. The
// texts below are compared whole with the recorded statuses.
const QString kDone = QStringLiteral("Все игроки, ниже Недремлющих удалены.");
const QString kReadIds = QStringLiteral("Получаем ID игроков, ниже Недремлющих...");
const QString kReadNext = QStringLiteral("Получаем номер следующей страницы...");
const QString kRemoving = QStringLiteral("Удаляем игроков, ниже Недремлющих...");
const QString kNextPage = QStringLiteral("Переходим а следующую страницу...");

// Both fields go into the page unescaped, so a test can put markup in a rank or an unusual id such
// as "bad-id" to see how the bot reads it.
struct Member {
    QString id;
    QString rank;
};

QString MemberLine(const QString& id)
{
    // The id fills both places of %1: the profile link and the shown name, so member a1 is called
    // "Игрок a1", which is the name the preview test expects.
    return QStringLiteral("<SPAN class=n>1.</SPAN><A href=\"/profile/enemy/info/%1\">Игрок %1</A>").arg(id);
}

// The target is text rather than a number so that tests can also build links that do not parse,
// such as "last".
QString NextLink(const QString& target)
{
    return QStringLiteral("<A href=\"/alliance/index/%1\">&gt;</A>").arg(target);
}

// A member list page as the game lays it out: the rank two lines below the
// member's line, the link to the next page near the bottom.
QString MemberPage(const std::vector<Member>& members, int next)
{
    // The title line comes first, so the first member is on line index 1 and its rank on index 3.
    // The bot finds ranks by line distance, so adding or removing a line inside a member's block
    // breaks these tests.
    QStringList l{QStringLiteral("<DIV class=title>Состав альянса</DIV>")};
    for (const Member& m : members)
        l << MemberLine(m.id) << QStringLiteral("<BR>") << QStringLiteral("<SPAN class=rank>%1</SPAN>").arg(m.rank)
          << QStringLiteral("<FORM id=delete_from_alliance_%1></FORM>").arg(m.id);
    // Zero stands for the last page, which carries no link onwards.
    if (next > 0)
        l << NextLink(QString::number(next));
    l << QStringLiteral("<DIV class=footer>Альянс</DIV>");
    return l.join(QStringLiteral("\r\n"));
}

struct CleanupRig : ChainRig {
    CleanupRig()
    {
        // Tests complete list pages straight away, with no login steps; only the preview test goes
        // through the game's index page first.
        LoadLogo();
        siteRoot = urls.GameSiteUrl;
        SetBot({{"phases", QJsonArray{"Clean"}}, {"Step", 1}});
    }
};

// The site's side: pages of members; a removal form leads to a confirmation
// page, and the confirmation takes the member out and shows the list again.
struct Alliance {
    // Page n of the site is pages[n - 1]. A page emptied by removals stays in the vector, so page
    // numbers never shift during a run.
    std::vector<std::vector<Member>> pages;
    QStringList removed;
    QStringList listVisits; // member list addresses loaded, in order
    QStringList scripts;    // form submissions, in order

    // Both spellings of the bare list address mean page 1: the first walk starts without the
    // trailing slash and the restart uses it. Otherwise the number is what follows the prefix, so
    // "/alliance/index/3" gives 3. Text that is no number gives 0, and pages.at() in showList then
    // throws.
    int PageOf(const QString& url, const QString& root) const
    {
        const QString path = url.mid(root.size());
        if (path == QStringLiteral("/alliance/index") || path == QStringLiteral("/alliance/index/"))
            return 1;
        return path.mid(QStringLiteral("/alliance/index/").size()).toInt();
    }

    // From the daily bonus's hand-over to the end (or until nothing is asked).
    void Run(CleanupRig& r)
    {
        const QString root = r.siteRoot;
        QString listUrl = root + QStringLiteral("/alliance/index");
        QString pending;
        // Shows whichever list address was loaded last, with the members still left on it. With
        // three pages, page 2 links to 3 and page 3 gets next = 0, hence no link.
        auto showList = [&] {
            const int n = PageOf(listUrl, root);
            const int next = n < int(pages.size()) ? n + 1 : 0;
            r.Complete(listUrl, MemberPage(pages.at(n - 1), next));
        };
        // The first list page is completed without the bot asking for it here, so its visit is
        // recorded by hand.
        listVisits << listUrl.mid(root.size());
        showList();
        // The bound turns a bot that keeps asking for pages into a test failure instead of a hang.
        for (int guard = 0; guard < 200; ++guard) {
            const QStringList navs = r.web.TakeNavigations();
            if (navs.isEmpty())
                return;
            // A page may trigger only one navigation. The assertion leaves Run alone, not the
            // calling test, whose own checks still follow.
            ASSERT_EQ(navs.size(), 1);
            const QString nav = navs.last();
            const QString removeHead = QStringLiteral("javascript: document.getElementById('delete_from_alliance_");
            if (nav.startsWith(removeHead)) {
                scripts << nav;
                // Cuts the id out of the script: what follows the prefix is "1001').submit();",
                // and the part before the first quote is 1001. It is kept until the confirmation
                // arrives, as that script names no member.
                pending = nav.mid(removeHead.size()).section(u'\'', 0, 0);
                r.Complete(root + QStringLiteral("/alliance/kick/") + pending,
                           QStringLiteral("<FORM id=delete_member></FORM>Точно удалить?"));
            } else if (nav == SubmitUrl(QStringLiteral("delete_member"))) {
                scripts << nav;
                for (auto& page : pages)
                    std::erase_if(page, [&](const Member& m) { return m.id == pending; });
                removed << pending;
                // The list comes back at the address where the removal began. It is not added to
                // listVisits, which therefore holds only the pages the walk itself went to.
                showList();
            } else {
                // Anything that is not one of the two form scripts is taken as a list address.
                listUrl = nav;
                listVisits << listUrl.mid(root.size());
                showList();
            }
        }
        ADD_FAILURE() << "the cleanup never finished";
    }
};

TEST(Cleanup, OnePageRemovesOneMemberRestartsSilentlyAndEndsWithTheMessage)
{
    CleanupRig r;
    // One page with two members; the three empty braces are removed, listVisits and scripts.
    Alliance site{{{{QStringLiteral("1001"), QStringLiteral("Рядовой")},
                    {QStringLiteral("1002"), QStringLiteral("Недремлющий")}}},
                  {},
                  {},
                  {}};
    bool phaseClearedBeforeTheBox = false;
    // Samples the phase at the moment the box appears, since a check after the run could not tell
    // whether the phase was cleared before or after it.
    r.ui.onBox = [&] { phaseClearedBeforeTheBox = !r.InPhase("Clean"); };
    site.Run(r);

    EXPECT_EQ(site.removed, QStringList{QStringLiteral("1001")});
    EXPECT_EQ(site.scripts,
              (QStringList{SubmitUrl(QStringLiteral("delete_from_alliance_1001")),
                           SubmitUrl(QStringLiteral("delete_member"))}));
    // The second address is the restart: with no further page, the walk begins again at page 1,
    // and only a second pass that ends there finishes the cleanup.
    EXPECT_EQ(site.listVisits, (QStringList{QStringLiteral("/alliance/index"), QStringLiteral("/alliance/index/")}));
    // The restart shows no status of its own.
    EXPECT_EQ(r.ui.statuses, (QStringList{kReadIds, kReadNext, kRemoving, kReadIds, kReadNext, kDone}));
    ASSERT_EQ(r.ui.boxes.size(), 1u);
    EXPECT_EQ(r.ui.boxes[0].text, kDone);
    EXPECT_EQ(r.ui.boxes[0].icon, MsgIcon::Information);
    EXPECT_TRUE(phaseClearedBeforeTheBox);

    // Left idle as it stands: nothing reset, nothing started.
    EXPECT_EQ(r.BotState({"phases", "CleanSecondPass", "Step", "LastUrl"}),
              (QStringList{"phases: ", "CleanSecondPass: true", "Step: 3", "LastUrl: " + r.Game("/alliance/index/")}));
    // Unlike the end of a recruiting cycle, the end of a cleanup starts neither timer.
    EXPECT_FALSE(r.hourTimer.Enabled());
    EXPECT_FALSE(r.activeTimer.Enabled());
    // Member 1003 would be removable, so a bot still cleaning would submit a form here. Nothing
    // happens because the phase is over.
    r.Complete(r.Game("/alliance/index/"), MemberPage({{QStringLiteral("1003"), QStringLiteral("Рядовой")}}, 0));
    EXPECT_TRUE(r.web.navigations.isEmpty());
    EXPECT_EQ(r.ui.boxes.size(), 1u);
}

TEST(Cleanup, ThreePagesAreWalkedTwiceByTheNumbersFoundOnThem)
{
    CleanupRig r;
    Alliance site{
        {{{QStringLiteral("a1"), QStringLiteral("Рядовой")}, {QStringLiteral("k1"), QStringLiteral("Недремлющий")}},
         {{QStringLiteral("k2"), QStringLiteral("Завсегдатай")}},
         {{QStringLiteral("a3"), QStringLiteral("Новобранец")}, {QStringLiteral("a4"), QStringLiteral("Рядовой")}}},
        {},
        {},
        {}};
    site.Run(r);

    EXPECT_EQ(site.removed, (QStringList{QStringLiteral("a1"), QStringLiteral("a3"), QStringLiteral("a4")}));
    EXPECT_EQ(site.listVisits,
              (QStringList{QStringLiteral("/alliance/index"), QStringLiteral("/alliance/index/2"),
                           QStringLiteral("/alliance/index/3"), QStringLiteral("/alliance/index/"),
                           QStringLiteral("/alliance/index/2"), QStringLiteral("/alliance/index/3")}));
    // Two passes over three pages make 2 × 2 = 4 moves to a next page. The removing status appears
    // once for each of the three members removed.
    EXPECT_EQ(r.ui.statuses.count(kNextPage), 4);
    EXPECT_EQ(r.ui.statuses.count(kRemoving), 3);
    EXPECT_EQ(r.ui.LastStatus(), kDone);
    EXPECT_EQ(r.ui.boxes.size(), 1u);
    EXPECT_FALSE(r.InPhase("Clean"));
}

TEST(Cleanup, RanksAndTheExclusionListDecideWhoIsRemoved)
{
    CleanupRig r;
    // The ids are looked for anywhere in the list's text, links and all.
    r.ui.userList = {QStringLiteral("http://tarvesta.example/profile/enemy/info/5123"),
                     QStringLiteral("http://tarvesta.example/profile/enemy/info/880")};
    // Every member with this rank is removable by rank, so only the exclusion list or an unfit id
    // can keep them. "512", "123" and "23" stay because they occur inside 5123, and "88" because
    // it occurs inside 880; "8801" occurs nowhere and goes.
    const QString low = QStringLiteral("Рядовой");
    Alliance site{{{
                      {QStringLiteral("5123"), low},
                      {QStringLiteral("512"), low},
                      {QStringLiteral("123"), low},
                      {QStringLiteral("23"), low},
                      {QStringLiteral("51234"), low}, // longer than anything listed
                      {QStringLiteral("7"), low},
                      {QStringLiteral("88"), low},
                      {QStringLiteral("8801"), low},
                      {QStringLiteral("301"), QStringLiteral("Старший Завсегдатай альянса")},
                      {QStringLiteral("302"), QStringLiteral("<B>Недремлющий</B> (3 дня)")},
                      {QStringLiteral("303"), QStringLiteral("завсегдатай")}, // case counts
                      {QStringLiteral("304"), QString()},
                      {QStringLiteral("bad-id"), low}, // not fit for a script: stays
                  }},
                  {},
                  {},
                  {}};
    site.Run(r);
    // A protected rank counts anywhere in the rank line, even inside markup, which keeps 301 and
    // 302. An empty rank protects nobody, so 304 goes; this differs from a rank line that is
    // absent, where the member is kept.
    EXPECT_EQ(site.removed,
              (QStringList{QStringLiteral("51234"), QStringLiteral("7"), QStringLiteral("8801"), QStringLiteral("303"),
                           QStringLiteral("304")}));
    for (const QString& s : site.scripts)
        EXPECT_FALSE(s.contains(QStringLiteral("bad-id")));
}

TEST(Cleanup, TheExclusionListIsReadAsEachPageIsRead)
{
    CleanupRig r;
    const QString page = MemberPage({{QStringLiteral("42"), QStringLiteral("Рядовой")}}, 0);
    r.ui.userList = {QStringLiteral("http://tarvesta.example/profile/enemy/info/42")};
    r.Complete(r.Game("/alliance/index"), page);
    // The listed member leaves nothing to remove, so the bot goes straight to the second pass.
    EXPECT_EQ(r.web.TakeNavigations(), QStringList{r.Game("/alliance/index/")});

    r.ui.userList.clear();
    // The same page is read again with the list now empty, so member 42 is no longer protected. A
    // list cached at the first read would still keep him.
    r.Complete(r.Game("/alliance/index/"), page);
    EXPECT_EQ(r.web.TakeNavigations(), QStringList{SubmitUrl(QStringLiteral("delete_from_alliance_42"))});
}

TEST(Cleanup, NextPageNumberComesFromTheLastLinkAndABadOneEndsTheWalk)
{
    struct Case {
        const char* name;
        QStringList lines;
        // Value of NextPage before the page is read, which shows whether reading replaces it,
        // resets it or leaves it alone.
        int nextBefore;
        QString expectedPath; // empty: the walk ends here
        QString lastStatus;
    };
    // A walk that did not see every page never ends with the success text.
    const auto stopped = [](const char* why) {
        return QStringLiteral("Очистка альянса остановлена на странице 1: %1. Не все страницы просмотрены.")
            .arg(QString::fromUtf8(why));
    };
    // Without a link the old 4 is reset and the walk restarts at the bare address, while an
    // entirely empty page leaves the old 5 in place and is followed to page 5. Only the last link
    // is judged, so "x" before 3 does no harm, but a lone "last", or a 1 found on page 1, stops
    // the cleanup.
    const std::vector<Case> cases{
        {"last link wins",
         {NextLink(QStringLiteral("2")), QStringLiteral("<P>"), NextLink(QStringLiteral("7"))},
         0,
         QStringLiteral("/alliance/index/7"),
         kNextPage},
        {"no link at all",
         {QStringLiteral("<DIV>Состав альянса</DIV>")},
         4,
         QStringLiteral("/alliance/index/"),
         kReadNext},
        {"no lines keep the number", {}, 5, QStringLiteral("/alliance/index/5"), kNextPage},
        {"a link that is not a number",
         {NextLink(QStringLiteral("last"))},
         0,
         {},
         stopped("номер следующей страницы не распознан («last»)")},
        {"a link back to this page",
         {NextLink(QStringLiteral("1"))},
         0,
         {},
         stopped("следующая страница (1) не дальше текущей")},
        {"a bad link before a good one",
         {NextLink(QStringLiteral("x")), NextLink(QStringLiteral("3"))},
         0,
         QStringLiteral("/alliance/index/3"),
         kNextPage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CleanupRig r;
        r.SetBot({{"NextPage", c.nextBefore}});
        // The address makes this page 1, the number that the stop message names and that the link
        // has to exceed.
        r.Complete(r.Game("/alliance/index/1"), c.lines.join(QStringLiteral("\r\n")));
        EXPECT_EQ(r.ui.statuses.mid(0, 2), (QStringList{kReadIds, kReadNext}));
        EXPECT_EQ(r.ui.LastStatus(), c.lastStatus);
        if (c.expectedPath.isEmpty()) {
            EXPECT_TRUE(r.web.TakeNavigations().isEmpty());
            EXPECT_FALSE(r.InPhase("Clean"));
            // Must hold before boxes[0] is read; a failure ends the whole test, including the
            // remaining cases.
            ASSERT_EQ(r.ui.boxes.size(), 1u);
            EXPECT_EQ(r.ui.boxes[0].text, c.lastStatus);
            EXPECT_EQ(r.ui.boxes[0].icon, MsgIcon::Error);
        } else {
            EXPECT_EQ(r.web.TakeNavigations(), QStringList{r.urls.GameSiteUrl + c.expectedPath});
            // Still in the phase and back at step 1, ready to read the ids of the page just asked
            // for.
            EXPECT_EQ(r.BotState({"phases", "Step"}), (QStringList{"phases: Clean", "Step: 1"}));
            EXPECT_TRUE(r.ui.boxes.empty());
        }
    }
}

TEST(Cleanup, AMemberAmongTheLastTwoLinesHasNoRankAndIsKept)
{
    CleanupRig r;
    // Seven lines, indexes 0 to 6. Member 901 on index 1 has its rank on index 3, but 902 and 903
    // on 5 and 6 would need 7 and 8, past the end.
    const QStringList page{
        QStringLiteral("<DIV>Состав альянса</DIV>"),
        MemberLine(QStringLiteral("901")),
        QStringLiteral("<BR>"),
        QStringLiteral("<SPAN>Рядовой</SPAN>"),
        QStringLiteral("<DIV>"),
        MemberLine(QStringLiteral("902")),
        MemberLine(QStringLiteral("903")),
    };
    r.Complete(r.Game("/alliance/index"), page.join(QStringLiteral("\r\n")));
    EXPECT_EQ(r.BotValue("IdList"), QStringLiteral("901"));
    EXPECT_EQ(r.web.TakeNavigations(), QStringList{SubmitUrl(QStringLiteral("delete_from_alliance_901"))});
}

} // namespace

// The preview walks every page once, removes nobody, and lists each member
// with what a cleanup would do and why.
TEST(Cleanup, PreviewListsEveryMemberOnceAndRemovesNobody)
{
    CleanupRig r;
    // Member x2 has a removable rank, so only this entry keeps him, which lets the preview show
    // the exclusion reason apart from the rank reason.
    r.ui.userList = QStringList{QStringLiteral("http://g/profile/enemy/info/x2")};
    QString summary;
    QStringList listed;
    r.room.OnCleanupPreview = [&](const QString& s, const QStringList& lines) {
        summary = s;
        listed = lines;
    };
    r.room.Clean(r.values, false, BotRoom::CleanMode::DryRun);
    r.Complete(r.Game("/game/index")); // logged in already: on to the alliance
    // Drops what the login left behind, so that Run and the checks below see only the preview's
    // own walk.
    r.ClearTraces();
    Alliance site{
        {{{QStringLiteral("a1"), QStringLiteral("Рядовой")}, {QStringLiteral("k1"), QStringLiteral("Недремлющий")}},
         {{QStringLiteral("x2"), QStringLiteral("Новобранец")}},
         {{QStringLiteral("a3"), QStringLiteral("Новобранец")}}},
        {},
        {},
        {}};
    site.Run(r);

    EXPECT_TRUE(site.removed.isEmpty());
    EXPECT_TRUE(site.scripts.isEmpty());
    // Each page is visited once: there is no return to "/alliance/index/" as in a real cleanup.
    EXPECT_EQ(site.listVisits,
              (QStringList{QStringLiteral("/alliance/index"), QStringLiteral("/alliance/index/2"),
                           QStringLiteral("/alliance/index/3")}));
    EXPECT_EQ(r.BotState({"phases", "CleanSecondPass"}), (QStringList{"phases: ", "CleanSecondPass: false"}))
        << "the preview's walk is not the cleanup's first";
    EXPECT_TRUE(r.ui.boxes.empty());
    // Members appear in page order with the page they were found on. Only those kept carry a
    // reason after the dash.
    EXPECT_EQ(listed,
              (QStringList{QStringLiteral("Удалить: Игрок a1 (a1), «Рядовой», стр. 1"),
                           QStringLiteral("Оставить: Игрок k1 (k1), «Недремлющий», стр. 1 — ранг"),
                           QStringLiteral("Оставить: Игрок x2 (x2), «Новобранец», стр. 2 — в списке исключений"),
                           QStringLiteral("Удалить: Игрок a3 (a3), «Новобранец», стр. 3")}));
    // a1 and a3 would go, k1 and x2 would stay: 2 of 4.
    EXPECT_EQ(summary, QStringLiteral("Очистка удалит 2 из 4 игроков."));
    EXPECT_EQ(r.room.CurrentRun(), BotRoom::Run::Idle);
}
