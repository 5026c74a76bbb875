// The invasion loop: start, the page-complete handler with its fixed block
// order, the two terrorist modes, healing, the ammunition pause with the
// deposit, and the resume timer.
#include "invasion/InvasionMachine.h"

#include "core/Endpoints.h"
#include "core/Log.h"
#include "core/PageAccess.h"
#include "core/PageInHand.h"
#include "invasion/InvasionPaths.h"

#include <utility>

namespace kv {

InvasionMachine::InvasionMachine(InvasionPorts ports) : p_(ports) { }

// --- entry points -------------------------------------------------------

void InvasionMachine::Guarded(const std::function<void()>& work)
{
    try {
        work();
    } catch (const HandlerError& e) {
        Status(e.message());
    } catch (const PageReadError& e) {
        // The status line speaks the user's language; the engine's detail goes to the log.
        qCWarning(lcInvasion) << e.what();
        Status(u"Не удалось прочитать страницу вторжения.");
    } catch (const std::exception& e) {
        // Whatever a port throws, the window's event loop must not see it.
        qCWarning(lcInvasion) << e.what();
        Status(u"Ошибка вторжения.");
    } catch (...) {
        Status(u"Ошибка вторжения.");
    }
}

void InvasionMachine::StartInvasion()
{
    Guarded([this] {
        // A selected mode begins at step 1 whatever step was reached before; with no selection the
        // step and the flags stay as they are.
        switch (Settings().AttackBox) {
        case 0:
            AttackStep = 1;
            RegularMode = true;
            break;
        case 1:
            AttackStep = 1;
            SpecialMode = true;
            break;
        case 2:
            AttackStep = 1;
            PlayerMode = true;
            break;
        default: break; // no selection: only the page is shown and loaded
        }
        p_.Show(Tab::Web2);
        // When this load completes, a terrorist mode is at step 1 and asks for the same page
        // again, this time with step 2, where the target is chosen.
        NavigateAttack(SiteRoot() + invasion::Entry(invasion::EntryId::InvasionPage));
    });
}

void InvasionMachine::Web2DocumentComplete(const Page& page)
{
    // page_ is set for this scope only. ReadPage uses it without a null test, so it may be called
    // only from work done under this handler.
    const PageInHand inHand(page_, page);
    Guarded([this] { RunBlocks(); });
}

void InvasionMachine::TakeAnswer(const Page& page)
{
    // Taken out before the login test, so an answer counts at most once and a login page uses it
    // up uncounted. For the same page this must run before Web2DocumentComplete, whose next
    // navigation overwrites answerDue_.
    const std::optional<Outcome> answered = std::exchange(answerDue_, std::nullopt);
    if (answered && !IsLoginPage(page, p_.Shared.Urls))
        Raise(*answered);
}

void InvasionMachine::PauseTimerTimer()
{
    Guarded([this] {
        p_.PauseTimer.SetEnabled(false);
        // Reads AttackBox again and so sets anew the mode flag that AmmunitionPause cleared.
        StartInvasion();
    });
}

void InvasionMachine::ResetFlags()
{
    RegularMode = false;
    SpecialMode = false;
    PlayerMode = false;
    SpecialEngaged = false;
}

void InvasionMachine::RunBlocks()
{
    // A block that returns false lets the next one judge the same page. After an ammunition pause
    // in regular mode, with no other mode on, RegularMode is false and DepositPending true, so the
    // storage page passes the three mode tests and reaches DepositBlock.
    if (RegularMode && RegularBlock())
        return;
    if (SpecialMode && SpecialBlock())
        return;
    if (PlayerMode && PlayerBlock())
        return;
    if (DepositPending)
        DepositBlock();
}

// --- regular terrorists -------------------------------------------------

bool InvasionMachine::RegularBlock()
{
    if (AttackStep == 1) {
        Status(u"Переходим во вторжения...");
        GoToInvasion(2);
        return true;
    }
    if (AttackStep == 2) {
        Status(u"Выбираем террориста для атаки...");
        ReadPage();
        // On a page of 10 lines, a name at index 7 has its attack call at index 9; a name at index
        // 8 would need index 10, so the handler throws and the step stays 2.
        const int head = FindLine(AttackLines, invasion::Entry(invasion::EntryId::InvasionMarkerTerrorist));
        if (head < 0)
            return false; // no target listed: wait at step 2
        // The attack call stands two lines below the terrorist's name.
        if (head + 2 >= AttackLines.size())
            throw HandlerError(u"Страница вторжения оборвана: под строкой террориста нет строки атаки.");
        if (!StartTerroristAttack(AttackLines.at(head + 2), invasion::Entry(invasion::EntryId::InvasionMarkerAttack),
                                  u"Начинаем атаку террориста...")) {
            Status(u"На странице вторжения нет обычной формы атаки: ждём.");
            return false; // no target this page offers: wait at step 2
        }
        return true;
    }
    if (AttackStep != 3)
        return false;

    ReadPage();
    // Tested before health and ammunition, so a won fight is counted and left for the list even
    // when the page carries one of those markers too.
    if (PageHas(invasion::Entry(invasion::EntryId::FightMarkerDestroyed))) {
        Status(u"Террорист уничтожен.");
        Raise(Outcome::FightWon);
        GoToInvasion(2);
        return true;
    }
    if (PageHas(invasion::Entry(invasion::EntryId::FightMarkerHealth))) {
        // The page that healing leads to is handled at step 2, so a target is looked for on it.
        Heal(2);
        return true;
    }
    if (PageHas(invasion::Entry(invasion::EntryId::FightMarkerAmmo))) {
        AmmunitionPause(RegularMode);
        return true;
    }
    // The step stays 3, so the answer is judged here again. False is returned although a
    // submission has gone out: the blocks after this one still see the current page.
    AttackAgain(u"Атакуем террориста...");
    return false;
}

// --- special terrorists -------------------------------------------------

bool InvasionMachine::SpecialBlock()
{
    if (AttackStep == 1) {
        Status(u"Переходим во вторжения...");
        GoToInvasion(2);
        return true;
    }
    if (AttackStep == 2) {
        Status(u"Проверяем наличие специального террориста...");
        ReadPage();
        const QString& special = invasion::Entry(invasion::EntryId::InvasionMarkerSpecial);
        const int line = FindLine(AttackLines, special);
        if (line >= 0
            && StartTerroristAttack(AttackLines.at(line), special, u"Начинаем атаку специального террориста...")) {
            // Without this mark SpecialFightTests would end the mode on the very next page.
            SpecialEngaged = true;
            return true;
        }
        // No special terrorist: judge this same page as a fight page.
        AttackStep = 3;
        // Reached after healing as well: SpecialEngaged is still true then, so a page that lists
        // no special terrorist continues the fight instead of ending the mode.
        return SpecialFightTests();
    }
    if (AttackStep == 3)
        return SpecialFightTests();
    return false;
}

bool InvasionMachine::SpecialFightTests()
{
    if (!SpecialEngaged) {
        // Never engaged since the last pause: the mode ends without a word.
        SpecialMode = false;
        return false;
    }
    ReadPage();
    if (PageHas(invasion::Entry(invasion::EntryId::FightMarkerHealth))) {
        Heal(2);
        return true;
    }
    if (PageHas(invasion::Entry(invasion::EntryId::FightMarkerAmmo))) {
        AmmunitionPause(SpecialMode);
        // After the pause, a special terrorist must be found on the list again before the mode
        // goes on attacking.
        SpecialEngaged = false;
        return true;
    }
    AttackAgain(u"Атакуем специального террориста...");
    return false;
}

// --- deposit after an ammunition pause ---------------------------------

void InvasionMachine::DepositBlock()
{
    Status(u"Складываем деньги в хранилище...");
    PauseNow();
    NavigateAttack(SubmitUrl(invasion::Entry(invasion::EntryId::StorageFormDeposit)), Outcome::DepositAnswered);
    // NavigateAttack swallows navigation errors, so the deposit is tried once per pause whether or
    // not the page could be reached.
    DepositPending = false;
}

// --- shared steps -------------------------------------------------------

void InvasionMachine::GoTo(const QString& url, qint32 nextStep, std::optional<Outcome> answer)
{
    // The URL and the step are stored before navigating, so the completion finds the new step.
    // They also stay when the navigation fails: after GoToInvasion(2) the machine is at step 2
    // either way.
    AttackUrl = url;
    AttackStep = nextStep;
    NavigateAttack(AttackUrl, answer);
}

void InvasionMachine::GoTo(const Phrase& status, const QString& url, qint32 nextStep, std::optional<Outcome> answer)
{
    Status(status);
    GoTo(url, nextStep, answer);
}

void InvasionMachine::GoToInvasion(qint32 nextStep)
{
    GoTo(SiteRoot() + invasion::Entry(invasion::EntryId::InvasionPage), nextStep);
}

void InvasionMachine::Heal(qint32 nextStep)
{
    GoTo(u"Закончилось здоровье, восстанавливаем.", SiteRoot() + invasion::Entry(invasion::EntryId::FightLinkHeal),
         nextStep, Outcome::HealAnswered);
}

void InvasionMachine::AmmunitionPause(bool& modeFlag)
{
    Status(Phrase(u"Закончились боеприпасы. Атака возобновится через %1.").arg(Settings().PauseText()));
    Raise(Outcome::AmmoPause);
    // modeFlag is the caller's own member, RegularMode or SpecialMode. Clearing it keeps that
    // mode's block away from the storage page; the step is left alone, since StartInvasion puts it
    // back to 1.
    modeFlag = false;
    p_.PauseTimer.SetEnabled(true);
    DepositPending = true;
    AttackUrl = SiteRoot() + invasion::Entry(invasion::EntryId::StoragePage);
    // No outcome is attached, as this only opens the storage page; DepositBlock submits the
    // deposit once it has loaded.
    NavigateAttack(AttackUrl);
}

bool InvasionMachine::StartTerroristAttack(const QString& line, const QString& startMarker, const Phrase& status)
{
    const QString closing = QStringLiteral(";\"");
    AttackText = CutBetween(line, startMarker, 0, closing, 0, closing, 0);
    if (!IsPlainSubmit(AttackText)) {
        // Page text is never run unless it is the game's own form submission.
        qCWarning(lcInvasion) << "The attack statement on the page is not a plain form submission; not run";
        // Only AttackText has changed by now: the step is still 2 and nothing was submitted, so
        // the caller can wait or judge the page otherwise.
        AttackText.clear();
        return false;
    }
    Status(status);
    PauseNow();
    AttackStep = 3;
    // The statement runs in the page now loaded, and the page it brings counts as the answer to a
    // hit. AttackUrl is not touched and keeps the last address GoTo or AmmunitionPause stored.
    NavigateAttack(QStringLiteral("javascript: ") + AttackText, Outcome::HitAnswered);
    return true;
}

void InvasionMachine::AttackAgain(const Phrase& status)
{
    Status(status);
    PauseNow();
    NavigateAttack(SubmitUrl(invasion::Entry(invasion::EntryId::FightFormAgain)), Outcome::HitAnswered);
}

// --- page access --------------------------------------------------------

void InvasionMachine::NavigateAttack(const QString& url, std::optional<Outcome> answer)
{
    // Replaced by every navigation, also with nothing: a plain page load drops an answer still
    // due, so its page is not counted for an earlier submission.
    answerDue_ = answer;
    // Navigation errors are dropped: the invasion waits at its step.
    try {
        p_.Web2.Navigate(url);
    } catch (...) {
        qCWarning(lcInvasion).noquote() << "Web2 navigation failed:" << url;
    }
}

void InvasionMachine::ReadPage()
{
    AttackLines = page_->Lines();
}

bool InvasionMachine::PageHas(const QString& marker) const
{
    // Searches the lines of the last ReadPage, not page_ itself; a block that skips ReadPage would
    // judge an earlier page.
    return TextContains(AttackLines, marker);
}

void InvasionMachine::Status(const Phrase& text)
{
    p_.Ui.SetStatus(text);
}

void InvasionMachine::PauseNow()
{
    p_.Pause.Pause();
}

void InvasionMachine::Raise(Outcome what, double amount)
{
    // Calling an empty std::function throws, so this test is what makes the outcome handler
    // optional.
    if (p_.Outcomes)
        p_.Outcomes(what, amount);
}

} // namespace kv
