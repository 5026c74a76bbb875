#pragma once
// The bot's own room: it owns both state machines, their six timers and the
// time scale, and the state the machines share (the entrance's root, the
// game's addresses, the run's settings). It takes the commands (Start, Clean)
// and the events (a page completed in either browser, a timer fired); the
// window, a headless front end and the test rigs all drive the bot through it.
#include "bot/BotMachine.h"
#include "invasion/InvasionMachine.h"
#include "room/CountingBrowser.h"
#include "room/Journal.h"
#include "room/RoomTimer.h"
#include "room/SystemPorts.h"
#include "stats/Statistics.h"

#include <optional>

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <array>
#include <memory>

namespace kv {

struct SettingsValues;

// The machines' six timers, and the room's own watchdog.
enum class TimerId { Chat, Hour, Active, Error, Pause, US, Watchdog };
// A timer's name in the journal ("ChatTimer", ..., "Watchdog").
const char* TimerName(TimerId id);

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
};

struct RoomOptions {
    Endpoints Urls;
    int TimeScale = 1;      // every timer interval and the pause divided by it
    bool LiveTimers = true; // false: timers only record; the caller fires them
    // A person may be at a window to see the bot's boxes and press the
    // game's "Войти": false for a bot without a window, whose boxes only go
    // to the log.
    bool Attended = true;
};

class BotRoom {
public:
    BotRoom(RoomPorts ports, RoomOptions options);
    ~BotRoom();
    BotRoom(const BotRoom&) = delete;
    BotRoom& operator=(const BotRoom&) = delete;

    // --- commands -----------------------------------------------------------
    // Start: the login must be there; unless told not to ask, a user who has
    // not looked at the settings tab is asked first; the numbers are read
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
    enum class Run { Idle, Chain, Clean, Stopped };
    Run CurrentRun() const { return run_; }
    int Relogins() const { return relogins_; }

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
    bool Paused() const { return paused_; }
    // Inside the quiet hours: the bot rests until they end.
    bool Resting() const { return resting_; }
    // Whether a run is under way (paused or not).
    bool Running() const { return run_ == Run::Chain || run_ == Run::Clean; }
    // Told when the run starts, pauses, resumes or stops.
    std::function<void()> OnRunChanged;

    // --- the decision journal ---------------------------------------------------
    // Every page handled and every timer's tick, with the state before and
    // after and what was done, goes to the journal (none when null).
    void SetJournal(Journal* journal) { journal_ = journal; }
    // The run's password hidden in `text`, as on the status line.
    QString Masked(const QString& text) const;
    // The machines' state as the journal writes it, and back (for replaying
    // a journal line against its page).
    QJsonObject StateJson() const;
    void RestoreState(const QJsonObject& state);

    // --- what the bot did ---------------------------------------------------------
    Statistics& Stats() { return stats_; }
    const Statistics& Stats() const { return stats_; }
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
    // Every status line also goes to the log; the run's password is masked
    // in what the window shows (an address can carry it).
    class LoggedUi : public UiPort {
    public:
        LoggedUi(UiPort& ui, const QStringList& passwords) : ui_(ui), passwords_(passwords) { }
        void SetStatus(const QString& text) override;
        Answer MessageBox(const QString& text, MsgIcon icon) override { return ui_.MessageBox(Masked(text), icon); }
        Tab ActiveTab() const override { return ui_.ActiveTab(); }
        void SetActiveTab(Tab tab) override { ui_.SetActiveTab(tab); }
        void SetStartEnabled(bool on) override { ui_.SetStartEnabled(on); }
        void SetClearEnabled(bool on) override { ui_.SetClearEnabled(on); }
        void SetSettingsPageEnabled(bool on) override { ui_.SetSettingsPageEnabled(on); }
        QString ExcludedText() const override { return ui_.ExcludedText(); }
        std::optional<LoginControls> CurrentLogin() const override { return ui_.CurrentLogin(); }
        Answer ConfirmCleanup(const QString& summary, const QStringList& lines) override
        {
            return ui_.ConfirmCleanup(summary, lines);
        }
        QString Masked(const QString& text) const;

    private:
        UiPort& ui_;
        const QStringList& passwords_;
    };

    bool LoginGiven(const SettingsValues& values);
    // The login and password (and with `entrance` the entrance too) as the
    // main tab reads them now; every password the run used stays masked.
    void TakeLogin(bool entrance);
    void KeepMasked(const QString& pass);

    // Page events, seen by the room before the machines.
    void OnWebPage(const Page& page);
    void OnWeb2Page(const Page& page);
    bool IsLoginPage(const Page& page) const;

    // Recovery.
    void WatchdogTick();
    QString ReloadTarget() const;
    bool ExpectingWebProgress() const;
    bool ExpectingFight() const;
    void NoteProgress();
    // A completion of Web has been handled: whether it moved the bot on.
    void JudgeProgress(bool loadedByRoom, bool onLoginRoad);
    void ResetLadder();
    qint64 RungWait() const;
    // The completion that came answers the room's own load, not the bot's.
    bool TakeRoomLoad();
    // The wait for the player's press on "Войти": announced, never a stall.
    void WatchPlayersWait();
    void BeginSupervising(Run run);
    void Relogin(const QString& why);
    void BeginAgainFromEntrance();
    void ClearMachinesForNewLogin();
    void StopRun(const QString& why, const QString& event);
    void Alert(const QString& event, const QString& reason);
    qint64 Now() const;
    qint64 BackOffSeconds(int step) const;
    void NavigateWebOurselves(const QString& url);

    // Statistics.
    void TakeOutcome(Outcome what, double amount);
    void Count(Stat s, double amount = 1);
    void RunChanged();
    void FinishCleanupPreview(const CleanupPreview& preview);
    void Tick(TimerId id);
    // Runs one decision, journalled when there is a journal.
    void Decide(const char* browser, const QString& takenFor, const Page* page, const std::function<void()>& run);
    QString TakenFor(const Page& page, bool web2) const;
    void EndRunQuietly(const QString& status);
    // Back to idle or stopped: the machines cleared, the watchdog off, the
    // controls unlocked, the status shown; a stop also drops what is held.
    void EndRun(Run to, const QString& status);

    // Quiet hours.
    bool CheckQuietHours();        // rests or wakes as the clock says; true while resting
    qint64 QuietUntil(qint64 now); // the end of the rest that holds now, or -1
    std::pair<int, int> QuietShift(int window, QDate day);

    RoomOptions options_;
    RoomPorts ports_;
    QStringList passwords_; // every password used in this program's runs
    LoggedUi ui_;
    BlockingPause ownPause_;
    SystemClock ownClock_;
    LcgRandom ownRandom_;
    SharedState shared_;
    std::array<std::unique_ptr<RoomTimer>, 7> timers_;
    ClockPort* clock_ = nullptr;

    Run run_ = Run::Idle;
    qint64 playerWaitSince_ = -1; // when the player's press was first seen awaited
    bool playerWaitAlerted_ = false;
    bool roomLoad_ = false;  // the room's own load is on its way
    quint64 roomLoadAt_ = 0; // the machine's loads when it was sent
    QString progressMark_;
    qint64 lastProgress_ = 0;
    int ladder_ = 0;               // recovery steps since the last progress
    QString stuckKey_;             // where the bot was when the last step was taken
    bool backAtStuck_ = false;     // seen there again since
    qint64 ownProgressSince_ = -1; // the bot's own progress since the last step
    qint64 lastFight_ = 0;
    int fightLadder_ = 0;
    int relogins_ = 0;
    qint64 lastRelogin_ = -1;
    int reloginStreak_ = 0;  // re-logins in quick succession
    qint64 reloginDue_ = -1; // a re-login waiting out its back-off
    QMap<QString, qint64> lastAlert_;

    bool cleanAsk_ = true; // the preview is asked about before removals
    bool cleanDryRun_ = false;
    bool paused_ = false;
    bool resting_ = false;
    qint64 restUntil_ = -1;
    QHash<qint64, std::pair<int, int>> quietShifts_; // (window, day) -> edge shifts in minutes
    LcgRandom scheduleRandom_;
    qint64 pausedAt_ = 0;
    std::array<bool, 7> timersBeforePause_{};
    std::optional<Page> heldWeb_, heldWeb2_;

    Journal* journal_ = nullptr;
    QJsonArray journalActions_;
    bool recording_ = false;
    Statistics stats_;
    CountingBrowser web_;
    CountingBrowser web2_;
    std::unique_ptr<BotMachine> bot_;
    std::unique_ptr<InvasionMachine> invasion_;
};

} // namespace kv
