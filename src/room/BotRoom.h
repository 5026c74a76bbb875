#pragma once
// The bot's own room: it owns both state machines, their six timers and the
// time scale, and the state the machines share (the entrance's root, the
// game's addresses, the run's settings). It takes the commands (Start, Clean)
// and the events (a page completed in either browser, a timer fired); the
// window, a headless front end and the test rigs all drive the bot through it.
#include "BotMachine.h"
#include "InvasionMachine.h"
#include "RoomTimer.h"
#include "SystemPorts.h"

#include <array>
#include <memory>

namespace kv {

struct SettingsValues;

enum class TimerId { Chat, Hour, Active, Error, Pause, US };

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
};

struct RoomOptions {
    Endpoints Urls;
    int TimeScale = 1;       // every timer interval and the pause divided by it
    bool LiveTimers = true;  // false: timers only record; the caller fires them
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
    // Clean: asked first unless told not to; the login must be there.
    void Clean(const SettingsValues& values, bool askFirst = true);

    // --- events -------------------------------------------------------------
    // The window was shown for the first time.
    void Shown();
    void TimerFired(TimerId id);
    // Every timer off, for the end of the program.
    void StopTimers();

    // --- views --------------------------------------------------------------
    TimerPort& Timer(TimerId id) { return *timers_[std::size_t(id)]; }
    const TimerPort& Timer(TimerId id) const { return *timers_[std::size_t(id)]; }
    BotMachine& Bot() { return *bot_; }
    InvasionMachine& Invasion() { return *invasion_; }
    SharedState& Shared() { return shared_; }
    const SharedState& Shared() const { return shared_; }
    int TimeScale() const { return options_.TimeScale; }

private:
    // Every status line also goes to the log.
    class LoggedUi : public UiPort {
    public:
        explicit LoggedUi(UiPort& ui) : ui_(ui) {}
        void SetStatus(const QString& text) override;
        Answer MessageBox(const QString& text, MsgIcon icon) override { return ui_.MessageBox(text, icon); }
        Tab ActiveTab() const override { return ui_.ActiveTab(); }
        void SetActiveTab(Tab tab) override { ui_.SetActiveTab(tab); }
        void SetStartEnabled(bool on) override { ui_.SetStartEnabled(on); }
        void SetClearEnabled(bool on) override { ui_.SetClearEnabled(on); }
        void SetSettingsPageEnabled(bool on) override { ui_.SetSettingsPageEnabled(on); }
        QString ExcludedText() const override { return ui_.ExcludedText(); }
    private:
        UiPort& ui_;
    };

    bool LoginGiven(const SettingsValues& values);

    RoomOptions options_;
    RoomPorts ports_;
    LoggedUi ui_;
    BlockingPause ownPause_;
    SystemClock ownClock_;
    LcgRandom ownRandom_;
    SharedState shared_;
    std::array<std::unique_ptr<RoomTimer>, 6> timers_;
    std::unique_ptr<BotMachine> bot_;
    std::unique_ptr<InvasionMachine> invasion_;
};

} // namespace kv
