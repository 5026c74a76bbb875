#pragma once
// The invasion state machine on Web2: regular and special terrorists,
// players, healing, the ammunition pause with its deposit, and the finishing
// actions after a won fight. It is driven only by Web2's page completions and
// its two timers; it shares SiteRoot, the controls and the status line with
// the main machine. State keeps the names our notes use (AttackStep, ...).
#include "core/Browser.h"
#include "core/Outcome.h"
#include "core/Ports.h"
#include "core/Shared.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace kv {

struct InvasionPorts {
    Browser& Web2;
    UiPort& Ui;
    TimerPort& PauseTimer;
    TimerPort& USTimer;
    PausePort& Pause;
    const SharedState& Shared;     // the room's: SiteRoot and the run's settings
    OutcomeHandler Outcomes;       // what the game answered (none when empty)
    std::function<void(Tab)> Show; // brings its browser's tab forward
};

class InvasionMachine {
public:
    explicit InvasionMachine(InvasionPorts ports);

    // --- entry points: nothing escapes them; an error ends the handling,
    // shows on the status line and keeps the state reached so far ---------
    void StartInvasion();
    // One completed load of Web2; the page is read from `page` alone.
    void Web2DocumentComplete(const Page& page);
    // A load of Web2 completed, whether or not the invasion acts on it now:
    // the page is the game's answer to the submission sent last, which
    // counts unless the page asks for a login.
    void TakeAnswer(const Page& page);
    void PauseTimerTimer();
    void USTimerTimer();
    // When the window is first shown.
    void ResetFlags();
    // A new login begins: no mode, no step, no deposit owed, both timers off.
    void ResetForNewLogin();

    // --- what the room watches --------------------------------------------
    // A mode runs and no ammunition pause holds it: fights are due.
    bool ExpectsFight() const;
    // At a fight page, or a profile on the way to one: the invasion's progress.
    bool AtFight() const { return AttackStep >= 3; }
    // What the invasion is at, for the journal: "invasion: regular, step 3".
    QString Describe() const;

    // --- its state as the decision journal keeps it ---------------------------
    // The modes, the step and the page asked for last.
    QJsonObject ToJson() const;
    // The same back; a key that is missing reads as 0, false or empty.
    void FromJson(const QJsonObject& state);

private:
    // Calls `visit(name, member)` for each mode flag the journal lists, and
    // for each other member it keeps; ToJson and FromJson go by these alone.
    template <typename Self, typename Visit> static void EachMode(Self& self, Visit&& visit);
    template <typename Self, typename Visit> static void EachKept(Self& self, Visit&& visit);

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
    // `nextStep`; the second puts `status` on the status line first. The
    // page that follows is `answer`.
    void GoTo(const QString& url, qint32 nextStep, std::optional<Outcome> answer = std::nullopt);
    void GoTo(const Phrase& status, const QString& url, qint32 nextStep, std::optional<Outcome> answer = std::nullopt);
    void GoToInvasion(qint32 nextStep);
    void Heal(qint32 nextStep);
    void AmmunitionPause(bool& modeFlag);
    // False (nothing run) when the cut statement is not a plain form submission.
    bool StartTerroristAttack(const QString& line, const QString& startMarker, const Phrase& status);
    void AttackAgain(const Phrase& status);

    // page access
    // Web2 to `url`; the page that comes next is `answer` (or answers nothing).
    void NavigateAttack(const QString& url, std::optional<Outcome> answer = std::nullopt);
    void Raise(Outcome what, double amount = 1);
    void ReadPage();
    bool PageHas(const QString& marker) const;
    void Status(const Phrase& text);
    void PauseNow();
    int WholeNumber(const QString& label, const QString& text) const;
    const RunSettings& Settings() const { return p_.Shared.Settings; }
    const QString& SiteRoot() const { return p_.Shared.SiteRoot; }

    // --- state: the names our notes use -------------------------------------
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

    InvasionPorts p_;
    const Page* page_ = nullptr;       // the page being handled; null outside a completion
    std::optional<Outcome> answerDue_; // what the next page of Web2 answers
};

} // namespace kv
