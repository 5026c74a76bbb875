// Player mode: choosing a player from the invasion list, reading and judging
// the profile, and judging every fight page.
#include "invasion/InvasionMachine.h"

#include "core/Log.h"
#include "core/PageAccess.h"
#include "invasion/InvasionPaths.h"

#include <cfloat>

namespace kv {

namespace {

using invasion::Entry;
using invasion::EntryId;

const QString kSpanEnd = QStringLiteral("</SPAN>");
const QString kSubmitCall = QStringLiteral("submit();");

// A decimal figure as the game writes it: digits with "." as the only
// separator, whatever the user's locale says. "1,5" is not a number here.
bool ToDecimal(const QString& text, double& out)
{
    const QString t = text.trimmed();
    int digits = 0;
    int points = 0;
    for (int i = 0; i < t.size(); ++i) {
        const char16_t c = t.at(i).unicode();
        if (c >= u'0' && c <= u'9')
            ++digits;
        else if (c == u'.')
            ++points;
        else if (!(i == 0 && (c == u'+' || c == u'-')))
            return false;
    }
    if (digits == 0 || points > 1)
        return false;
    bool ok = false;
    const double v = t.toDouble(&ok); // QString conversions ignore the locale
    if (!ok || v > double(FLT_MAX) || v < -double(FLT_MAX))
        return false;
    out = v;
    return true;
}

} // namespace

bool InvasionMachine::PlayerBlock()
{
    switch (AttackStep) {
    case 1:
        // Whatever page completed is taken as the invasion list; the tick
        // reads it after a fresh load.
        Status(u"Переходим во вторжения...");
        AttackStep = 2;
        p_.USTimer.SetEnabled(true);
        answerDue_.reset(); // the list again answers nothing
        try {
            p_.Web2.Refresh();
        } catch (...) {
            // dropped like any navigation error
        }
        return true;
    case 3: ReadProfile(); return true;
    case 4: JudgeFightPage(); return true;
    case 5: FatalityResult(); return true;
    case 6: return TripwireResult();
    default: return false; // step 2: the tick chooses the player
    }
}

void InvasionMachine::USTimerTimer()
{
    Guarded([this] {
        Status(u"Выбираем игрока...");
        QStringList list;
        try {
            list = p_.Web2.CurrentPage().Lines();
        } catch (const std::exception&) {
            list.clear(); // an unreadable page lists nobody
        }

        AttackText.clear();
        for (const QString& line : list) {
            const QString& profileLink = Entry(EntryId::InvasionMarkerPlayer);
            if (line.contains(profileLink) && !line.contains(Entry(EntryId::InvasionMarkerPlayerAlliance))) {
                const QString linkEnd = QStringLiteral("\">");
                AttackText = CutBetween(line, profileLink, 16, linkEnd, 3, linkEnd, 1);
                break;
            }
        }
        if (AttackText.isEmpty()) {
            NoPlayerFound();
            return;
        }
        const QString profile = SiteRoot() + AttackText;
        AttackText.clear();
        p_.USTimer.SetEnabled(false);
        GoTo(profile, 3);
    });
}

void InvasionMachine::NoPlayerFound()
{
    // Nobody to attack on this list: look again on a fresh one instead of
    // opening a profile path we do not have.
    Status(u"Подходящий игрок не найден.");
    p_.USTimer.SetEnabled(false);
    GoToInvasion(1);
}

void InvasionMachine::ReadProfile()
{
    Status(u"Получаем альянс и рейтинг игрока...");
    ReadPage();
    // Every line is tested for every marker; a later match overwrites. Of the
    // attack calls only the game's plain form submission counts: a profile's
    // owner writes text of their own on this page.
    QString attack;
    int rejected = 0;
    const QString& allianceFigure = Entry(EntryId::ProfileMarkerAlliance);
    const QString& ratingFigure = Entry(EntryId::ProfileMarkerRating);
    const QString& attackCall = Entry(EntryId::ProfileMarkerAttack);
    for (const QString& line : std::as_const(AttackLines)) {
        if (line.contains(allianceFigure)) {
            AttackText = CutBetween(line, allianceFigure, 13, kSpanEnd, 8, kSpanEnd, 1);
            TargetAlliance = WholeNumber(QStringLiteral("Альянс игрока"), AttackText);
            AttackText.clear();
        }
        if (line.contains(ratingFigure)) {
            AttackText = CutBetween(line, ratingFigure, 17, kSpanEnd, 8, kSpanEnd, 1);
            TargetRating = WholeNumber(QStringLiteral("Рейтинг игрока"), AttackText);
            AttackText.clear();
        }
        if (line.contains(attackCall)) {
            AttackText = CutBetween(line, attackCall, 0, kSubmitCall, -9, kSubmitCall, -8);
            if (IsPlainSubmit(AttackText))
                attack = AttackText;
            else
                ++rejected;
            AttackText.clear();
        }
    }
    AttackLines.clear();

    if (attack.isEmpty()) {
        if (rejected > 0)
            qCWarning(lcInvasion) << "The player's attack statement is not a plain form submission; not run";
        Status(u"На странице игрока нет обычной формы атаки: игрок пропущен.");
        GoToInvasion(1);
        return;
    }
    if (PlayerFits()) {
        GoTo(u"Начинаем атаку игрока...", QStringLiteral("javascript: ") + attack, 4, Outcome::HitAnswered);
    } else {
        Status(u"Игрок не подходит по условию.");
        GoToInvasion(1);
    }
}

bool InvasionMachine::PlayerFits()
{
    if (Settings().UserAlliance < TargetAlliance)
        return false;
    return Settings().UserRating >= TargetRating;
}

void InvasionMachine::JudgeFightPage()
{
    ReadPage();
    if (PageHas(Entry(EntryId::FightMarkerDefeat))) {
        Status(u"Поражение.");
        Raise(Outcome::FightLost);
        GoToInvasion(1);
        return;
    }
    ReadLoot();
    if (double(Settings().UserMoney) > double(LootAmount)) {
        Status(u"Слишком мало награблено.");
        Raise(Outcome::FightLowLoot);
        GoToInvasion(1);
        return;
    }
    if (PageHas(Entry(EntryId::FightMarkerBeaten))) {
        Status(u"Игрок разбит.");
        Raise(Outcome::ArmyBeaten);
        GoToInvasion(1);
        return;
    }
    if (PageHas(Entry(EntryId::FightMarkerHealth))) {
        Heal(1);
        return;
    }
    if (PageHas(Entry(EntryId::FightMarkerTripwire))) {
        Tripwire();
        return;
    }
    if (PageHas(Entry(EntryId::FightMarkerGeneral))) {
        FatalityOrRobbery();
        return;
    }
    if (PageHas(Entry(EntryId::FightMarkerAmmo))) {
        AmmunitionPause(PlayerMode);
        return;
    }
    AttackAgain(u"Атакуем игрока...");
}

void InvasionMachine::ReadLoot()
{
    // The loot limit is in millions; a figure in thousands is brought to
    // millions before it is compared. The last loot line wins.
    double lootOnPage = 0.0;
    bool found = false;
    const QString& loot = Entry(EntryId::FightMarkerLoot);
    const QString& millions = Entry(EntryId::FightMarkerLootMillions);
    const QString& thousands = Entry(EntryId::FightMarkerLootThousands);
    for (const QString& line : std::as_const(AttackLines)) {
        if (!line.contains(loot))
            continue;
        double perMillion = 1.0;
        if (line.contains(millions)) {
            AttackText = CutBetween(line, loot, 26, millions.left(1), 1, millions.left(1), 1);
        } else if (line.contains(thousands)) {
            AttackText = CutBetween(line, loot, 26, thousands.left(1), 1, thousands.left(1), 1);
            perMillion = 1000.0;
        } else {
            AttackText = QStringLiteral("0");
        }
        double figure = 0.0;
        if (!ToDecimal(AttackText, figure))
            throw HandlerError(Phrase(u"Награблено: «%1» — не число (ожидаются цифры с точкой).").arg(AttackText));
        LootAmount = float(figure / perMillion);
        lootOnPage = figure / perMillion;
        found = true;
    }
    if (found)
        Raise(Outcome::LootRead, lootOnPage); // what this fight page said was plundered
}

int InvasionMachine::WholeNumber(const QString& label, const QString& text) const
{
    int value = 0;
    if (!ToInt(text, value))
        throw HandlerError(Phrase(u"%1: «%2» — не целое число.").arg(label).arg(text));
    return value;
}

} // namespace kv
