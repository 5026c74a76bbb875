// The statistics the room counts from what the game answered.
#include "ChatRun.h"

#include <gtest/gtest.h>

namespace kv::test {
namespace {

TEST(Control, OnlyAnsweredSubmissionsAreCounted)
{
    ChatRun rig;
    // The tick sends the post, but the count moves with the page completed next, so the two calls
    // have to stay in this order.
    rig.Fire(TimerId::Chat);
    rig.Complete(rig.chatRoom);
    EXPECT_EQ(rig.room.Stats().Run()[Stat::ChatPosts], 1);
    EXPECT_EQ(rig.room.Stats().Run()[Stat::Logins], 1);
    // The second post meets a lost session: the login page is no answer.
    rig.Fire(TimerId::Chat);
    // This completion answers the second tick. It adds a relogin and leaves the posts at 1, so a
    // completed page alone is not enough to count a post.
    rig.Complete(rig.LoginPage(), {}, QStringLiteral("Вход на портал"));
    const StatCounts& run = rig.room.Stats().Run();
    EXPECT_EQ(run[Stat::ChatPosts], 1);
    EXPECT_EQ(run[Stat::Relogins], 1);
    // Today and all time count the same; a new day starts today at 0.
    const QDate today = rig.room.Today();
    EXPECT_EQ(rig.room.Stats().Today(today)[Stat::ChatPosts], 1);
    // Asks for tomorrow while the clock still stands on today, so the day passed in decides the
    // result.
    EXPECT_EQ(rig.room.Stats().Today(today.addDays(1))[Stat::ChatPosts], 0);
    // One day in seconds. The clock moves before the new login, so that login falls on the next
    // date: 1 for that day, 2 for all time with the first one.
    rig.clock.now += 86400;
    rig.LogInAgain();
    EXPECT_EQ(rig.room.Stats().Today(rig.room.Today())[Stat::Logins], 1);
    EXPECT_EQ(rig.room.Stats().AllTime()[Stat::Logins], 2);
}

} // namespace
} // namespace kv::test

namespace kv::test {
namespace {

const QString kClubBonus =
    QStringLiteral("<FORM id=club_bonus method=post></FORM>\n"
                   "<A onclick=\"document.getElementById('club_bonus').submit();\">Получить</A>");
const QString kTerrorists =
    QStringLiteral("<A>Террорист Бармалей</A>\n<SPAN>12</SPAN>\n"
                   "<A onclick=\"document.getElementById('hit_terrorist_5').submit();\">Атаковать</A>");
// A fight with no outcome yet. The test appends a line to it for lost health, a destroyed
// terrorist or spent ammunition.
const QString kFight = QStringLiteral("<DIV>Бой</DIV>\n<FORM id=attack_again></FORM>");

QString Applicant(const char* id, const char* rank)
{
    // The id goes into both form names, so "A" gives delete_A and add_A and the page allows either
    // verdict. Both arguments are filled in one pass, and the rank is decoded as UTF-8 because it
    // is Cyrillic.
    return QStringLiteral("<SPAN>%2</SPAN>\n<A>%1</A>\n<FORM id=delete_%1></FORM>\n<BR>\n"
                          "<A onclick=\"document.getElementById('add_%1').submit();\">Принять</A>")
        .arg(QLatin1String(id), QString::fromUtf8(rank));
}

// The id ends the profile link, and the kick address in the cleanup run carries the same number.
QString Member(const char* id, const char* rank)
{
    return QStringLiteral("<SPAN>1.</SPAN><A href=\"/profile/enemy/info/%1\">Игрок</A>\n<BR>\n<SPAN>%2</SPAN>")
        .arg(QLatin1String(id), QString::fromUtf8(rank));
}

// The result lines sit between the heading and the attack_again form, so even a finished fight
// still shows that form.
QString PlayerFight(const QString& lines)
{
    return QStringLiteral("<DIV>Бой с игроком</DIV>\n") + lines + QStringLiteral("\n<FORM id=attack_again></FORM>");
}

QString Loot(const char* figure)
{
    return QStringLiteral("<SPAN>Награблено:</SPAN><I class=green_sat>%1</I>").arg(QLatin1String(figure));
}

// One run of the chain beside the regular invasion, one cleanup and one run
// against players: every answer the game gives is counted once, when it
// comes, whatever the browser; what the bot only reads is counted as read.
TEST(Statistics, EveryOutcomeOfARunIsCountedOnceWhenTheGameAnswers)
{
    RoomRig chain;
    chain.values.AttackBox = 0;
    chain.values.Money = true;
    chain.values.KolMessages = QStringLiteral("1");
    chain.values.Diplomats = QStringLiteral("5");
    chain.Start();
    chain.Complete(chain.Game("/login.html"));
    chain.Complete(chain.Game("/daily_bonus/index"), QStringLiteral("<FORM id=take_bonus></FORM>"));
    chain.Complete(chain.Game("/game/index"));
    chain.Complete(chain.Game("/officersclub/index"), kClubBonus);
    // The run against players reuses this address, so it must hold for that rig too.
    const QString invasion = chain.Game("/battles/in_battle");
    chain.Complete2(invasion);
    chain.Complete2(invasion, kTerrorists);
    // Four fight pages arrive in this block, which makes hits 4. Three of them also carry an
    // outcome: one heal, one win and one ammunition pause.
    chain.Complete2(invasion, kFight);
    chain.Complete2(invasion, kFight + QStringLiteral("\n<DIV>закончилось здоровье</DIV>"));
    chain.Complete2(invasion, kTerrorists);
    chain.Complete2(invasion, kFight + QStringLiteral("\n<DIV>Террорист уничтожен!</DIV>"));
    chain.Complete2(invasion, kTerrorists);
    chain.Complete2(invasion, kFight + QStringLiteral("\n<A>Закончились боеприпасы?</A>"));
    // The second browser makes a deposit here and the first makes another at the end of the cycle,
    // which gives deposits 2.
    chain.Complete2(chain.Game("/bank/main/storage"), QStringLiteral("<FORM id=money_to_deposit></FORM>"));
    chain.Complete2(chain.Game("/bank/main/storage"));
    chain.Complete(chain.Game("/game/index"));
    chain.Complete(chain.Game("/chat/index"), QStringLiteral("<FORM id=alliance_room></FORM>"));
    const QString room = chain.Game("/chat/room");
    chain.Complete(room);
    chain.Fire(TimerId::Chat);
    chain.Complete(room);
    const QString requests = chain.Game("/alliance/index/requests");
    // The list shrinks from A and B to B and then to nothing, one applicant settled per answer:
    // one accepted, one rejected.
    chain.Complete(requests, Applicant("A", "Завсегдатай") + u'\n' + Applicant("B", "Рядовой"));
    chain.Complete(requests, Applicant("B", "Рядовой"));
    chain.Complete(requests);
    const QString storage = chain.Game("/bank/main/storage");
    chain.Complete(storage, QStringLiteral("<FORM id=money_to_deposit></FORM>"));
    chain.Complete(storage);
    EXPECT_TRUE(chain.activeTimer.Enabled()) << "the cycle is over";
    // Counts still at zero are left out of the summary, so comparing the whole string also proves
    // that nothing else was counted. The login page that opened this run, for one, is no relogin.
    EXPECT_EQ(Statistics::Summary(chain.room.Stats().Run()),
              QStringLiteral("chat_posts 1, accepted 1, rejected 1, deposits 2, daily_bonuses 1, club_bonuses 1, "
                             "fights_won 1, hits 4, heals 1, ammo_pauses 1, logins 1"));

    RoomRig cleanup;
    cleanup.Clean();
    cleanup.Complete(cleanup.Game("/game/index"));
    const QString alliance = cleanup.Game("/alliance/index");
    // Only 901 is followed to a kick page. 902 stays in both later lists, so the removal counts
    // once.
    cleanup.Complete(alliance, Member("901", "Рядовой") + u'\n' + Member("902", "Недремлющий"));
    cleanup.Complete(cleanup.Game("/alliance/kick/901"), QStringLiteral("<FORM id=delete_member></FORM>"));
    cleanup.Complete(alliance, Member("902", "Недремлющий"));
    cleanup.Complete(alliance + u'/', Member("902", "Недремлющий"));
    EXPECT_FALSE(cleanup.ui.boxes.empty()) << "the cleanup is over";
    EXPECT_EQ(Statistics::Summary(cleanup.room.Stats().Run()), QStringLiteral("members_removed 1, logins 1"));

    RoomRig players;
    players.values.DBox = 2;
    players.values.AttackBox = 2;
    players.values.UserMoney = QStringLiteral("1");
    players.values.UserAlliance = QStringLiteral("5");
    players.values.UserRating = QStringLiteral("500");
    players.Start();
    players.Complete(players.Game("/game/index"));
    players.Complete(players.Game("/officersclub/index"));
    const QString list = QStringLiteral("<SPAN class=lvl>12</SPAN><A href=\"/profile/enemy/info/7\">Враг</A>");
    // The figures 1 and 10 lie below the 5 and 500 set in the values above, and the run goes on to
    // attack.
    const QString profile = QStringLiteral(
        "<DIV class=stat><I>Ал. <SPAN>1</SPAN></I></DIV>\n<DIV class=stat><I>Рейтинг <SPAN>10</SPAN></I></DIV>\n"
        "<A class=btn onclick=\"document.getElementById('attack_user_7').submit();\" href=\"#\">Напасть</A>");
    // Takes the run from the list through the timer and the profile up to the attack, so the next
    // page completed is the fight. It is called again after each fight that ended.
    const auto toAFight = [&] {
        players.Complete2(invasion, list);
        // Sets the page without telling the room, because the timer tick reads the current page
        // itself.
        players.web2.SetPage(invasion, list);
        players.Fire(TimerId::US);
        players.Complete2(players.Game("/profile/enemy/info/7"), profile);
    };
    toAFight();
    players.Complete2(invasion, PlayerFight(Loot("2M")));
    // The 500K is under the 1 set as UserMoney, so this fight ends as low loot, yet its half
    // million still joins the total.
    players.Complete2(invasion, PlayerFight(Loot("500K")));
    toAFight();
    players.Complete2(invasion, PlayerFight(Loot("3M") + QStringLiteral("\n<DIV>Армия игрока уже разбита</DIV>")));
    toAFight();
    players.Complete2(invasion, PlayerFight(QStringLiteral("<DIV>Поражение</DIV>")));
    // A session lost, and a page that never comes.
    players.Complete(players.Game("/login.html"));
    players.Complete(players.Game("/game/index"));
    players.Fire(TimerId::Active);
    // The load must be under way before the clock jumps. The watchdog then finds it overdue and
    // counts one recovery.
    players.clock.now += kStall;
    players.Fire(TimerId::Watchdog);
    // Loot is 2M + 500K + 3M = 5.5 million, and the four fight pages give hits 4. The login page
    // in mid-run is the relogin, and the game page after it brings logins to 2.
    EXPECT_EQ(Statistics::Summary(players.room.Stats().Run()),
              QStringLiteral("fights_lost 1, fights_low_loot 1, armies_beaten 1, loot_m 5.5, hits 4, logins 2, "
                             "relogins 1, recoveries 1"));
}

} // namespace
} // namespace kv::test
