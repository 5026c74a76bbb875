#pragma once
// Supervision of a run: the watchdog that notices a bot no longer moving on
// (or an invasion without fights) and climbs a bounded ladder of recoveries,
// the re-login after a lost session with its back-off, the wait for the
// player's press on "Войти" (announced, never a stall), and the alerts, none
// repeated too soon. Every step is said on the status line and in the log.
#include "bot/BotMachine.h"
#include "core/Ports.h"
#include "invasion/InvasionMachine.h"
#include "room/MaskedUi.h"
#include "room/RoomBrowser.h"
#include "room/RunControl.h"
#include "room/StatsKeeper.h"

#include <QMap>
#include <QString>
#include <functional>

namespace kv {

struct SupervisorPorts {
    const ClockPort& Clock;
    int TimeScale;
    bool Attended; // a person at a window sees the boxes
    const RunControl& Run;
    BotMachine& Bot;
    InvasionMachine& Invasion;
    const RoomBrowser& Web; // its loads tell the room's own from the bot's
    MaskedUi& Ui;
    AlertPort* Alerts; // none when null
    StatsKeeper& Stats;
    // What only the room does: the machines cleared for a new login, a new
    // login from the entrance, and a page loaded in the main browser itself.
    std::function<void()> ClearMachines;
    std::function<void()> BeginAgain;
    std::function<void(const QString& url)> LoadWeb;
};

class Supervisor {
public:
    explicit Supervisor(SupervisorPorts ports) : p_(std::move(ports)) { }

    // How long the bot may go without moving on before the watchdog acts, in
    // seconds of the clock (see BotRoom::StallSeconds).
    qint64 StallSeconds() const;
    int Relogins() const { return relogins_; }

    // A run begins: the ladders at their foot, no re-login owed.
    void BeginRun();
    // The run stopped: a re-login waiting out its back-off is owed no more.
    void RunStopped() { reloginDue_ = -1; }
    // No press of the player's is awaited (the machines were cleared).
    void ForgetPlayersWait();
    // A new login begins from the entrance: its pages are no stall yet.
    void LoginBegins();
    // The bot moved on by a command: the mark is taken as it stands now.
    void NoteProgress();
    // The user resumed after `pausedFor` seconds: the time paused is no stall.
    void Resumed(qint64 pausedFor);

    // The page that came answers the room's own load, not the bot's.
    bool TakeRoomLoad();
    // A completion of Web has been handled: whether it moved the bot on.
    void JudgeProgress(bool loadedByRoom, bool onLoginRoad);
    // A completion of Web2 has been handled: a fight is the invasion's progress.
    void JudgeFight();
    // Whether the player's press is awaited, and for how long.
    void WatchPlayersWait();
    // The session was lost: a new login, at once or after a back-off.
    void Relogin(const Phrase& why);
    // The watchdog's look.
    void Tick();
    // Loads `url` in the main browser again: the machine's last submission
    // brought no page, and this one answers none.
    void ReloadWeb(const QString& url);
    // The bot is expected to move on by pages of its own.
    bool ExpectingWebProgress() const;

    // Tells the person who is not at the window, unless the same event was
    // told a short while ago.
    void Alert(const QString& event, const Phrase& reason);

private:
    qint64 Now() const { return p_.Clock.NowSeconds(); }
    qint64 BackOffSeconds(int step) const;
    qint64 RungWait() const;
    void ResetLadder();
    bool ExpectingFight() const;
    void WatchProgress(qint64 now);
    void WatchFights(qint64 now);

    SupervisorPorts p_;
    qint64 playerWaitSince_ = -1; // when the player's press was first seen awaited
    bool playerWaitAlerted_ = false;
    bool roomLoad_ = false;  // the room's own load is on its way
    quint64 roomLoadAt_ = 0; // the machine's loads when it was sent
    QString progressMark_;
    qint64 lastProgress_ = 0;
    int ladder_ = 0;               // recovery steps since the last progress
    QString stuckKey_;             // where the bot was when the last step was taken
    QString stuckFault_;           // and what had failed there (BotMachine::FaultKey)
    bool backAtStuck_ = false;     // seen there again since
    qint64 ownProgressSince_ = -1; // the bot's own progress since the last step
    qint64 lastFight_ = 0;
    int fightLadder_ = 0;
    int relogins_ = 0;
    qint64 lastRelogin_ = -1;
    int reloginStreak_ = 0;  // re-logins in quick succession
    qint64 reloginDue_ = -1; // a re-login waiting out its back-off
    QMap<QString, qint64> lastAlert_;
};

} // namespace kv
