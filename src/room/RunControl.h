#pragma once
// The user's hand on a run, and the quiet hours: whether a run is under way,
// paused (every timer off; what the machines ask and the pages that come
// wait for the resume), resting inside the quiet hours, or stopped.
#include "core/Page.h"
#include "core/Ports.h"
#include "core/QuietHours.h"
#include "room/QuietSchedule.h"
#include "room/RoomBrowser.h"
#include "room/RoomTimer.h"

#include <array>
#include <optional>

namespace kv {

class RunControl {
public:
    using Run = RunKind;
    // What a look at the clock did to the rest.
    enum class Rest { Unchanged, Begins, Moves, Ends };
    // What a resume hands back: how long the pause was, and the page each
    // browser brought meanwhile.
    struct Resumed {
        qint64 pausedFor = 0;
        std::optional<Page> web, web2;
    };

    // `scheduleRandom` draws the quiet hours' shifts.
    RunControl(UiPort& ui, const ClockPort& clock, const std::array<TimerPort*, kTimerCount>& timers, RoomBrowser& web,
               RoomBrowser& web2, RandomPort& scheduleRandom);

    Run Current() const { return run_; }
    bool Running() const { return run_ == Run::Chain || run_ == Run::Clean; }
    bool Paused() const { return paused_; }
    bool Resting() const { return resting_; }

    // A run begins: neither paused nor resting, nothing held.
    void Begin(Run run);
    // The run goes on as another (a cleanup that interrupted the chain).
    void Become(Run run) { run_ = run; }
    // Back to idle or stopped; a stop also drops whatever is held.
    void End(Run to);

    // False when nothing runs or it is paused already.
    bool Pause();
    // Every timer that ran runs again and what the machines asked goes out
    // (unless the quiet hours hold on); empty when not paused.
    std::optional<Resumed> Resume();
    // A page the machines must not see now: held while paused, ignored while
    // resting or stopped.
    bool Withholds(const Page& page, bool web2);

    // Rests inside the quiet hours, wakes at their end: a chain only, and
    // not while paused.
    Rest CheckQuietHours(const QuietHours& quiet);

private:
    UiPort& ui_;
    const ClockPort& clock_;
    std::array<TimerPort*, kTimerCount> timers_;
    RoomBrowser& web_;
    RoomBrowser& web2_;
    QuietSchedule schedule_;

    Run run_ = Run::Idle;
    bool paused_ = false;
    bool resting_ = false;
    qint64 restUntil_ = -1;
    qint64 pausedAt_ = 0;
    std::array<bool, kTimerCount> timersBeforePause_{};
    std::optional<Page> heldWeb_, heldWeb2_;
};

} // namespace kv
