#pragma once
// The invasion state machine on Web2: regular and special terrorists,
// players, healing, the ammunition pause with its deposit, and the finishing
// actions after a won fight. It is driven only by Web2's page completions and
// its two timers; it shares SiteRoot, the controls and the status line with
// the main machine. State keeps the names our notes use (AttackStep, ...).
#include "core/Browser.h"
#include "core/Ports.h"
#include "core/Shared.h"

#include <QString>
#include <QStringList>
#include <functional>

namespace kv {

struct InvasionPorts {
    Browser& Web2;
    UiPort& Ui;
    TimerPort& PauseTimer;
    TimerPort& USTimer;
    PausePort& Pause;
    const SharedState& Shared; // the room's: SiteRoot and the run's settings
};

class InvasionMachine {
public:
    explicit InvasionMachine(InvasionPorts ports);

    // --- entry points: nothing escapes them; an error ends the handling,
    // shows on the status line and keeps the state reached so far ---------
    void StartInvasion();
    // One completed load of Web2; the page is read from `page` alone.
    void Web2DocumentComplete(const Page& page);
    void PauseTimerTimer();
    void USTimerTimer();
    // When the window is first shown.
    void ResetFlags();

    // --- state ------------------------------------------------------------
    qint32 AttackStep = 0;
    bool RegularMode = false;
    bool SpecialMode = false;
    bool PlayerMode = false;
    bool SpecialEngaged = false;
    bool DepositPending = false;
    QString AttackUrl;
    QString AttackText;
    QStringList AttackLines;
    qint32 TargetAlliance = 0;
    qint32 TargetRating = 0;
    float LootAmount = 0.0f;
    // The loot of the last fight page that showed one, in M, at full
    // precision, and how many such pages were read: the statistics add up
    // each page's loot.
    double LootRead = 0.0;
    int LootReads = 0;

private:
    void Guarded(const std::function<void()>& work);
    void RunBlocks();

    // Block results: true = the handler ends on this page.
    bool RegularBlock();
    bool SpecialBlock();
    bool SpecialFightTests();
    bool PlayerBlock();
    void DepositBlock();

    // player targeting
    void ReadProfile();
    void JudgeFightPage();
    void ReadLoot();
    bool PlayerFits();
    void NoPlayerFound();

    // finishing actions
    void Tripwire();
    void FatalityOrRobbery();
    void FatalityResult();
    bool TripwireResult();

    // shared steps
    // Web2 to `url` (remembered in AttackUrl) and the attack on to
    // `nextStep`; the second puts `status` on the status line first.
    void GoTo(const QString& url, qint32 nextStep);
    void GoTo(const QString& status, const QString& url, qint32 nextStep);
    void GoToInvasion(qint32 nextStep);
    void Heal(qint32 nextStep);
    void AmmunitionPause(bool& modeFlag);
    // False (nothing run) when the cut statement is not a plain form submission.
    bool StartTerroristAttack(const QString& line, const QString& startMarker, const QString& status);
    void AttackAgain(const QString& status);

    // page access
    void NavigateAttack(const QString& url);
    void ReadPage();
    bool PageHas(const QString& marker) const;
    void Status(const QString& text);
    void PauseNow();
    int WholeNumber(const QString& label, const QString& text) const;
    const RunSettings& Settings() const { return p_.Shared.Settings; }
    const QString& SiteRoot() const { return p_.Shared.SiteRoot; }

    InvasionPorts p_;
    const Page* page_ = nullptr; // the page being handled; null outside a completion
};

} // namespace kv
