// The finishing actions after a won fight against a player: disarming a
// tripwire, the fatality with its ear-or-pardon choice, and the storage
// robbery. None of these submissions waits before it navigates.
#include "InvasionMachine.h"

#include "InvasionPaths.h"
#include "PageAccess.h"

namespace kv {

void InvasionMachine::Tripwire()
{
    GoTo(QStringLiteral("Обнаружена растяжка врага."), SubmitUrl(QStringLiteral("stretch_2")), 6);
}

bool InvasionMachine::TripwireResult()
{
    ReadPage();
    if (PageHas(QStringLiteral("успешно"))) {
        GoTo(SubmitUrl(QStringLiteral("attack_again")), 4);
        return true;
    }
    // The tripwire went off: restore health, then start over from the list.
    GoTo(SiteRoot() + invasion::kRestoreHealthPath, 1);
    return false;
}

void InvasionMachine::FatalityOrRobbery()
{
    // The gold offer also carries the plain fatality marker, so it is tested
    // first; nothing on that page is submitted.
    if (PageHas(QStringLiteral("document.getElementById('catch_general_by_gold')"))) {
        Status(QStringLiteral("Фаталити доступно только за золото."));
        GoToInvasion(1);
        return;
    }
    switch (Settings().FatBox) {
    case 0:
        Status(QStringLiteral("Пытаемся совершить фаталити..."));
        AttackUrl = SubmitUrl(QStringLiteral("catch_general"));
        AttackStep = 5;
        break;
    case 1:
        Status(QStringLiteral("Пытаемся ограбить хранилище..."));
        AttackUrl = SubmitUrl(QStringLiteral("disband"));
        AttackStep = 1;
        break;
    default:
        break;   // no choice made: the last composed URL is sent again
    }
    NavigateAttack(AttackUrl);
}

void InvasionMachine::FatalityResult()
{
    ReadPage();
    if (PageHas(QStringLiteral("document.getElementById('make')"))) {
        switch (Settings().Fatality) {
        case 0:
            Status(QStringLiteral("Режем ухо игроку..."));
            AttackUrl = SubmitUrl(QStringLiteral("make"));
            break;
        case 1:
            Status(QStringLiteral("Милуем игрока..."));
            AttackUrl = SubmitUrl(QStringLiteral("disband"));
            break;
        default:
            break;
        }
        // The page this leads to is the next invasion list.
        AttackStep = 1;
        NavigateAttack(AttackUrl);
    } else {
        Status(QStringLiteral("Фаталити не удалось."));
        GoToInvasion(1);
    }
    AttackLines.clear();
}

} // namespace kv
