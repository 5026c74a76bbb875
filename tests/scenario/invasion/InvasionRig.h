#pragma once
// The bot's room on fakes, seen from the invasion: Web2's pages and the
// invasion's timers go through the room as in the program, and builders of
// the game's pages in the legacy markup the machine reads.
#include "RoomRig.h"

#include <QString>
#include <QStringList>
#include <ostream>

namespace kv::test {

// The game's own site: the root the Start command picks for the first entrance.
inline const QString kRoot = Endpoints().GameSiteUrl;
inline const QString kInvasionUrl = kRoot + QStringLiteral("/battles/in_battle");
inline const QString kHealUrl = kRoot + QStringLiteral("/game/restore_property/helth/battles/in_battle");
inline const QString kStorageUrl = kRoot + QStringLiteral("/bank/main/storage");
inline const QString kAttackAgain = QStringLiteral("javascript: document.getElementById('attack_again').submit();");
inline const QString kDeposit = QStringLiteral("javascript: document.getElementById('money_to_deposit').submit();");
inline const QString kHitTerrorist = QStringLiteral("javascript: document.getElementById('hit_terrorist_5').submit();");
inline const QString kHitSpecial =
    QStringLiteral("javascript: document.getElementById('hit_specific_terrorist_9').submit();");
inline const QString kProfileUrl = kRoot + QStringLiteral("/profile/enemy/info/7");
inline const QString kAttackUser = QStringLiteral("javascript: document.getElementById('attack_user_7').submit();");

// A run on the game's own site with the limits 5 (alliance), 500 (rating)
// and 1M (loot); a test sets `settings` to arrange another run.
struct Rig : RoomRig {
    InvasionMachine& m = invasion;

    Rig()
    {
        room.Shared().SiteRoot = kRoot;
        settings.UserAlliance = 5;
        settings.UserRating = 500;
        settings.UserMoney = 1;
    }

    // Web2 finished loading this page.
    void Page(const QStringList& lines) { Complete2(kRoot + QStringLiteral("/page"), lines.join(u'\n')); }
    // USTimer fires while Web2 shows this page.
    void Tick(const QStringList& lines)
    {
        web2.SetPage(kInvasionUrl, lines.join(u'\n'));
        Fire(TimerId::US);
    }
    // The invasion started as the club page's mode choice starts it.
    void StartIn(int attackBox)
    {
        settings.AttackBox = attackBox;
        m.StartInvasion();
    }
    void Forget()
    {
        web2.navigations.clear();
        ui.statuses.clear();
        pause.count = 0;
    }
    QStringList Navs() const { return web2.navigations; }
    QStringList Statuses() const { return ui.statuses; }

    // Brings each mode to its fight through real pages, then forgets what
    // was recorded on the way.
    void EngageRegular();
    void EngageSpecial();
    void EngagePlayer();
};

// --- pages ------------------------------------------------------------------

inline QStringList BlankPage()
{
    return {QStringLiteral("<DIV class=head>Новости</DIV>")};
}

// The invasion list with one regular terrorist: his name, his level, then the
// line with the attack call.
inline QStringList TerroristList()
{
    return {
        QStringLiteral("<DIV class=title>Вторжение</DIV>"),
        QStringLiteral("<DIV class=terrorist>"),
        QStringLiteral("<A>Террорист Бармалей</A>"),
        QStringLiteral("<SPAN>Уровень 12</SPAN>"),
        QStringLiteral("<FORM id=hit_terrorist_5 method=post action=\"/battles/hit/5\"></FORM>"
                       "<A class=btn onclick=\"document.getElementById('hit_terrorist_5').submit();\" "
                       "href=\"#\">Атаковать</A>"),
        QStringLiteral("</DIV>"),
    };
}

// The invasion list with a special terrorist and no regular one.
inline QStringList SpecialList()
{
    return {
        QStringLiteral("<DIV class=title>Вторжение</DIV>"),
        QStringLiteral("<DIV class=special>Специальный террорист Кощей</DIV>"),
        QStringLiteral("<FORM id=hit_specific_terrorist_9 method=post action=\"/battles/hit_specific/9\"></FORM>"
                       "<A class=btn onclick=\"document.getElementById('hit_specific_terrorist_9').submit();\" "
                       "href=\"#\">Атаковать</A>"),
    };
}

struct TerrorFight {
    bool destroyed = false;
    bool health = false;
    bool ammo = false;
};

inline QStringList TerroristFightPage(const TerrorFight& f)
{
    QStringList l{QStringLiteral("<DIV class=fight>Вы нанесли 120 урона.</DIV>")};
    if (f.destroyed)
        l << QStringLiteral("<DIV class=green>Террорист уничтожен!</DIV>");
    if (f.health)
        l << QStringLiteral("<DIV class=red>У вас закончилось здоровье</DIV>");
    if (f.ammo)
        l << QStringLiteral("<A href=\"/shop/ammo\">Закончились боеприпасы?</A>");
    l << QStringLiteral("<FORM id=attack_again method=post action=\"/battles/hit/5\"></FORM>");
    return l;
}

inline QString PlayerLine(int id, const QString& name, bool allianceIcon = false)
{
    const QString link = QStringLiteral("<SPAN class=lvl>12</SPAN><A href=\"/profile/enemy/info/%1\">%2</A>")
                             .arg(QString::number(id), name);
    return allianceIcon ? link + QStringLiteral(" <IMG src=\"/public/img/icon_alliance.png\">") : link;
}

// The player list: a player of an alliance first, then player 7.
inline QStringList PlayerList()
{
    return {
        QStringLiteral("<DIV class=title>Вторжение</DIV>"),
        QStringLiteral("<IMG src=\"/public/img/icon_alliance.png\">") + PlayerLine(3, QStringLiteral("Союзник")),
        PlayerLine(4, QStringLiteral("Соратник"), true),
        PlayerLine(7, QStringLiteral("Враг")),
        PlayerLine(8, QStringLiteral("Другой")),
    };
}

// A profile; a null figure leaves that line out.
inline QStringList Profile(const char* alliance, const char* rating, bool attack = true)
{
    QStringList l{QStringLiteral("<DIV class=profile><SPAN>Враг</SPAN></DIV>")};
    if (alliance)
        l << QStringLiteral("<DIV class=stat><I>Ал. <SPAN>%1</SPAN></I></DIV>").arg(QString::fromUtf8(alliance));
    if (rating)
        l << QStringLiteral("<DIV class=stat><I>Рейтинг <SPAN>%1</SPAN></I></DIV>").arg(QString::fromUtf8(rating));
    if (attack)
        l << QStringLiteral("<FORM id=attack_user_7 method=post action=\"/battles/attack_user/7\"></FORM>"
                            "<A class=btn onclick=\"document.getElementById('attack_user_7').submit();\" "
                            "href=\"#\">Напасть</A>");
    return l;
}

struct PlayerFight {
    bool defeat = false;
    QStringList loot = {}; // figures with their unit, one loot line each
    bool beaten = false;
    bool health = false;
    bool tripwire = false;
    bool fatality = false;
    bool gold = false;
    bool ammo = false;
};

inline QStringList LootLine(const QString& figure)
{
    return {QStringLiteral("<SPAN>Награблено:</SPAN><I class=green_sat>%1</I>").arg(figure)};
}

inline QStringList FightPage(const PlayerFight& f)
{
    QStringList l{QStringLiteral("<DIV class=fight><SPAN>Бой с игроком Враг</SPAN></DIV>")};
    if (f.defeat)
        l << QStringLiteral("<DIV class=red>Поражение</DIV>");
    for (const QString& figure : f.loot)
        l << LootLine(figure);
    if (f.beaten)
        l << QStringLiteral("<DIV>Армия игрока уже разбита</DIV>");
    if (f.health)
        l << QStringLiteral("<DIV class=red>У вас закончилось здоровье</DIV>");
    if (f.tripwire)
        l << QStringLiteral("<A onclick=\"document.getElementById('stretch_1').style.display='none';"
                            "document.getElementById('stretch_2').submit();\" href=\"#\">Обезвредить растяжку</A>");
    if (f.gold)
        l << QStringLiteral("<A onclick=\"document.getElementById('catch_general_by_gold').submit();\" "
                            "href=\"#\">Фаталити за 10 золота</A>");
    if (f.fatality)
        l << QStringLiteral("<A onclick=\"document.getElementById('catch_general').submit();\" href=\"#\">Фаталити</A>")
          << QStringLiteral(
                 "<A onclick=\"document.getElementById('disband').submit();\" href=\"#\">Ограбить хранилище</A>");
    if (f.ammo)
        l << QStringLiteral("<A href=\"/shop/ammo\">Закончились боеприпасы?</A>");
    l << QStringLiteral("<FORM id=attack_again method=post action=\"/battles/attack_user/7\"></FORM>");
    return l;
}

inline void Rig::EngageRegular()
{
    StartIn(0);
    Page(BlankPage());
    Page(TerroristList());
    Forget();
}

inline void Rig::EngageSpecial()
{
    StartIn(1);
    Page(BlankPage());
    Page(SpecialList());
    Forget();
}

inline void Rig::EngagePlayer()
{
    StartIn(2);
    Page(PlayerList());
    Tick(PlayerList());
    Page(Profile("1", "10"));
    Forget();
}

} // namespace kv::test
