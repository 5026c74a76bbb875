#pragma once
// The room's timers: the interval and the on/off state the machines see, in
// the machines' own figures; a live timer also ticks on the event loop at the
// interval divided by the time scale. A timer that is not live only records
// (the scenario rigs fire the room's timer events themselves).
#include "core/Ports.h"

#include <QTimer>
#include <cstddef>
#include <functional>
#include <memory>

namespace kv {

// The machines' six timers, and the room's own watchdog.
enum class TimerId { Chat, Hour, Active, Error, Pause, US, Watchdog };
inline constexpr std::size_t kTimerCount = 7;
// A timer's name in the journal ("ChatTimer", ..., "Watchdog").
const char* TimerName(TimerId id);

class RoomTimer : public TimerPort {
public:
    RoomTimer(int intervalMs, int timeScale, bool live, std::function<void()> onTick);
    void SetEnabled(bool on) override;
    bool Enabled() const override { return enabled_; }
    void SetInterval(int ms) override;
    int Interval() const override { return interval_; }

private:
    void Apply();
    std::unique_ptr<QTimer> timer_;
    int interval_;
    int scale_;
    bool enabled_ = false;
};

} // namespace kv
