// The finishing actions after a won fight against a player: disarming a
// tripwire, the fatality with its ear-or-pardon choice, and the storage
// robbery. None of these submissions waits before it navigates.
#include "invasion/InvasionMachine.h"

#include "core/PageAccess.h"
#include "invasion/InvasionPaths.h"

namespace kv {

void InvasionMachine::Tripwire()
{
    GoTo(u"Обнаружена растяжка врага.", SubmitUrl(invasion::Entry(invasion::EntryId::FightFormTripwire)), 6);
}

bool InvasionMachine::TripwireResult()
{
    ReadPage();
    if (PageHas(invasion::Entry(invasion::EntryId::TripwireMarkerDisarmed))) {
        GoTo(SubmitUrl(invasion::Entry(invasion::EntryId::TripwireFormAgain)), 4, Outcome::HitAnswered);
        return true;
    }
    // The tripwire went off: restore health, then start over from the list.
    GoTo(SiteRoot() + invasion::Entry(invasion::EntryId::FightLinkHeal), 1, Outcome::HealAnswered);
    return false;
}

void InvasionMachine::FatalityOrRobbery()
{
    // The gold offer also carries the plain fatality marker, so it is tested
    // first; nothing on that page is submitted.
    if (PageHas(invasion::Entry(invasion::EntryId::FightMarkerGeneralGold))) {
        Status(u"Фаталити доступно только за золото.");
        GoToInvasion(1);
        return;
    }
    switch (Settings().FatBox) {
    case 0:
        GoTo(u"Пытаемся совершить фаталити...", SubmitUrl(invasion::Entry(invasion::EntryId::FightFormGeneral)), 5);
        break;
    case 1:
        GoTo(u"Пытаемся ограбить хранилище...", SubmitUrl(invasion::Entry(invasion::EntryId::FightFormRob)), 1);
        break;
    default:
        // No choice made: the last composed URL, the attack that brought this
        // fight page, is sent again.
        NavigateAttack(AttackUrl, Outcome::HitAnswered);
        break;
    }
}

void InvasionMachine::FatalityResult()
{
    ReadPage();
    if (PageHas(invasion::Entry(invasion::EntryId::GeneralMarkerCaught))) {
        // The page this leads to is the next invasion list.
        switch (Settings().Fatality) {
        case 0: GoTo(u"Режем ухо игроку...", SubmitUrl(invasion::Entry(invasion::EntryId::GeneralFormEar)), 1); break;
        case 1: GoTo(u"Милуем игрока...", SubmitUrl(invasion::Entry(invasion::EntryId::GeneralFormPardon)), 1); break;
        default:
            GoTo(AttackUrl, 1); // no choice made: the last composed URL is sent again
            break;
        }
    } else {
        Status(u"Фаталити не удалось.");
        GoToInvasion(1);
    }
    AttackLines.clear();
}

} // namespace kv
