#pragma once
// The bot's own room: it owns both state machines, their six timers and the
// time scale, and the state the machines share (the entrance's root, the
// game's addresses, the run's settings). It takes the commands (Start, Clean)
// and the events (a page completed in either browser, a timer fired); the
// window, a headless front end and the test rigs all drive the bot through it.
// Its jobs beside the wiring and the dispatch are classes of their own: run
// control (pause, stop, quiet hours), supervision (watchdog, recovery ladder,
// re-login, alerts), the count of outcomes and the decision journal.
#include "bot/BotMachine.h"
#include "invasion/InvasionMachine.h"
#include "room/CycleFile.h"
#include "room/DecisionRecorder.h"
#include "room/Journal.h"
#include "room/MaskedUi.h"
#include "room/RoomBrowser.h"
#include "room/RoomTimer.h"
#include "room/RunControl.h"
#include "room/StatsKeeper.h"
#include "room/Supervisor.h"
#include "room/SystemPorts.h"
#include "stats/Statistics.h"

#include <QJsonObject>
#include <array>
#include <memory>
#include <optional>

namespace kv {

struct SettingsValues;

// Keeps the settings a command is about to run on; throws std::exception
// with a message for the user when they cannot be written.
class SettingsSaver {
public:
    virtual ~SettingsSaver() = default;
    virtual void Save(const SettingsValues& values) = 0;
};

struct RoomPorts {
    Browser& Web;
    Browser& Web2;
    UiPort& Ui;
    LogoPort& Logo;
    RegistryPort& Registry;
    SettingsSaver& Saver;
    // Left empty, the room uses its own: the blocking pause at the time
    // scale, the system clock, a small generator.
    PausePort* Pause = nullptr;
    ClockPort* Clock = nullptr;
    RandomPort* Random = nullptr;
    // Where alerts go besides the status line and the log (none when empty).
    AlertPort* Alerts = nullptr;
    // The program's passwords, masked in all the room shows and journals
    // (left empty, the room keeps a list of its own).
    SecretRegistry* Secrets = nullptr;
};

struct RoomOptions {
    Endpoints Urls;
    int TimeScale = 1;      // every timer interval and the pause divided by it
    bool LiveTimers = true; // false: timers only record; the caller fires them
    // A person may be at a window to see the bot's boxes and press the
    // game's "Войти": false for a bot without a window, whose boxes only go
    // to the log.
    bool Attended = true;
    // Where the cycle's marks are kept while a chain runs (CycleFile; empty:
    // nowhere).
    QString CyclePath = {};
    // The first Start is the program's own at its launch (--start): after a
    // run that ended without a stop, it goes on from the marks kept there.
    bool LaunchStart = false;
};

class BotRoom {
public:
    BotRoom(RoomPorts ports, RoomOptions options);
    ~BotRoom();
    BotRoom(const BotRoom&) = delete;
    BotRoom& operator=(const BotRoom&) = delete;

    // --- commands -----------------------------------------------------------
    // Start: the login must be there; with `askFirst` (the front end's: a
    // person who is not on the settings tab) the user is asked whether they
    // have looked at the settings, and the settings tab is brought forward;
    // the numbers are read
    // (a bad one stops the command with a box naming it); the settings are
    // saved; then the bot sets out for the entrance.
    void Start(const SettingsValues& values, bool askFirst = true);
    // Clean: asked first unless told not to; the login must be there. With
    // a preview, the member pages are walked once first and the list of who
    // would go and who stays is shown (and asked about, unless told not to
    // ask) before any removal; a dry run ends with the list.
    enum class CleanMode { Remove, PreviewFirst, DryRun };
    void Clean(const SettingsValues& values, bool askFirst = true, CleanMode mode = CleanMode::Remove);
    // Told when the preview is ready: the summary and one line per member.
    std::function<void(const QString& summary, const QStringList& lines)> OnCleanupPreview;

    // --- events -------------------------------------------------------------
    // The window was shown for the first time.
    void Shown();
    void TimerFired(TimerId id);
    // Every timer off, for the end of the program.
    void StopTimers();

    // --- supervision ----------------------------------------------------------
    // How long the bot may go without moving on before the watchdog acts, in
    // seconds of the clock: its longest own interval (the maintenance retry;
    // the hourly pass aside) plus a margin for one page load that never ends
    // (the browser gives up on a load after a minute), both at the time
    // scale, and never less than 20 s.
    qint64 StallSeconds() const;
    // The run the room is supervising.
    using Run = RunControl::Run;
    Run CurrentRun() const { return control_.Current(); }
    int Relogins() const { return supervisor_.Relogins(); }

    // --- the user's hand on the run ---------------------------------------------
    // Pause: every timer stops, no page action is taken, the page stays as it
    // is (a page that comes meanwhile waits). False when nothing runs.
    bool Pause();
    // Resume: the timers that ran run again and the bot goes on from its
    // step; a page that came during the pause is handled now; after a pause
    // longer than the watchdog's wait the page is loaded again. False when
    // not paused.
    bool Resume();
    // Stop: back to idle, Start works again. False when nothing runs.
    bool Stop();
    bool Paused() const { return control_.Paused(); }
    // Inside the quiet hours: the bot rests until they end.
    bool Resting() const { return control_.Resting(); }
    // Whether a run is under way (paused or not).
    bool Running() const { return control_.Running(); }
    // The run as the front end is told it.
    RunState State() const;
    // Told when the run starts, pauses, resumes or stops, after the front end.
    std::function<void()> OnRunChanged;

    // --- the front end ------------------------------------------------------------
    // The one port to it: the status line (logged, masked, kept), the boxes.
    MaskedUi& Ui() { return ui_; }
    const MaskedUi& Ui() const { return ui_; }

    // --- the decision journal ---------------------------------------------------
    // Every page handled and every timer's tick, with the state before and
    // after and what was done, goes to the journal (none when null).
    void SetJournal(Journal* journal) { recorder_.SetJournal(journal); }
    // The run's password hidden in `text`, as on the status line.
    QString Masked(const QString& text) const;
    // Whether the journal may keep this page whole, as it comes, before it
    // is handled.
    bool MayKeepPage(const Page& page) const;
    // The machines' state as the journal writes it, and back (for replaying
    // a journal line against its page).
    QJsonObject StateJson() const;
    void RestoreState(const QJsonObject& state);

    // --- what the bot did ---------------------------------------------------------
    Statistics& Stats() { return stats_.Stats(); }
    const Statistics& Stats() const { return stats_.Stats(); }
    // The clock's local date.
    QDate Today() const;

    // --- views --------------------------------------------------------------
    TimerPort& Timer(TimerId id) { return *timers_[std::size_t(id)]; }
    const TimerPort& Timer(TimerId id) const { return *timers_[std::size_t(id)]; }
    BotMachine& Bot() { return *bot_; }
    InvasionMachine& Invasion() { return *invasion_; }
    SharedState& Shared() { return shared_; }
    const SharedState& Shared() const { return shared_; }
    int TimeScale() const { return options_.TimeScale; }

private:
    bool LoginGiven(const SettingsValues& values);
    // The login and password (and with `entrance` the entrance too) as the
    // main tab reads them now; every password the run used stays masked.
    void TakeLogin(bool entrance);
    void BeginRun(Run run);
    // Back to idle or stopped: the machines cleared, the watchdog off, the
    // controls unlocked, the status shown; a stop also drops what is held.
    void EndRun(Run to, const Phrase& status);
    void StopRun(const Phrase& why, const QString& event);
    void RunChanged();
    // Brings a tab forward (a browser's as its work begins).
    void Show(Tab tab);
    void ClearMachinesForNewLogin();
    void BeginAgainFromEntrance();
    // The program's start at its launch after a run that ended without a
    // stop: the marks that run kept, taken by the machine.
    bool GoOnFromLastRun();
    // The cycle's marks on disk as the machine has them now, while a run is under way.
    void KeepCycle();
    // Rests or wakes as the clock says; true while resting.
    bool CheckQuietHours();
    void FinishCleanupPreview(const CleanupPreview& preview);

    // Events, seen by the room before the machines. Nothing a handler or a
    // port throws goes on to the event loop.
    void Guarded(const char* what, const std::function<void()>& work);
    void OnWebPage(const Page& page);
    void OnWeb2Page(const Page& page);
    void Tick(TimerId id);
    bool IsLoginPage(const Page& page) const;
    // What a page was taken for, in the journal.
    QString TakenFor(const Page& page, bool web2) const;
    // The room's own load of a page in the main browser.
    void LoadWebOurselves(const QString& url);

    RoomOptions options_;
    RoomPorts ports_;
    SecretRegistry ownSecrets_;
    MaskedUi ui_;
    BlockingPause ownPause_;
    SystemClock ownClock_;
    LcgRandom ownRandom_;
    LcgRandom scheduleRandom_; // the quiet hours' shifts, apart from the walker's
    ClockPort& clock_;
    SharedState shared_;
    std::array<std::unique_ptr<RoomTimer>, kTimerCount> timers_;
    RoomBrowser web_;
    RoomBrowser web2_;
    std::unique_ptr<BotMachine> bot_;
    std::unique_ptr<InvasionMachine> invasion_;

    bool cleanAsk_ = true; // the preview is asked about before removals
    bool cleanDryRun_ = false;
    // A new login during a cleanup (or quiet hours) cleared the chain the
    // cleanup had interrupted: it sets out again from the entrance once the
    // cleanup ends.
    bool chainAfterCleanup_ = false;
    // What the front end is told beside the run control's state.
    bool startGiven_ = false;
    bool cleanGiven_ = false;
    Tab shown_ = Tab::Main;
    int shownTurn_ = 0;

    CycleFile cycleFile_;
    std::optional<CycleMarks> kept_; // what the file holds; none when there is none
    bool launchStart_;

    StatsKeeper stats_;
    DecisionRecorder recorder_;
    RunControl control_;
    Supervisor supervisor_;
};

} // namespace kv
