/*
 * Keeps the interval and the on/off state in plain fields and passes them to a QTimer only when
 * the timer is live. The setters return early when nothing changes; otherwise they store the value
 * and go through Apply, which starts the countdown afresh.
 */
#include "room/RoomTimer.h"

namespace kv {

const char* TimerName(TimerId id)
{
    switch (id) {
    case TimerId::Chat: return "ChatTimer";
    case TimerId::Hour: return "HourTimer";
    case TimerId::Active: return "ActiveTimer";
    case TimerId::Error: return "ErrorTimer";
    case TimerId::Pause: return "PauseTimer";
    case TimerId::US: return "USTimer";
    case TimerId::Watchdog: return "Watchdog";
    }
    return "?";
}

RoomTimer::RoomTimer(int intervalMs, int timeScale, bool live, std::function<void()> onTick)
    : interval_(intervalMs), scale_(qMax(1, timeScale))
{
    if (!live)
        return;
    timer_ = std::make_unique<QTimer>();
    timer_->setTimerType(Qt::CoarseTimer);
    // An interval of 1000 at scale 5000 divides to 0, which QTimer would fire on every pass of the
    // event loop; qMax lifts it to 1 ms.
    timer_->setInterval(qMax(1, interval_ / scale_));
    QObject::connect(timer_.get(), &QTimer::timeout, [onTick = std::move(onTick)] { onTick(); });
}

void RoomTimer::SetEnabled(bool on)
{
    if (on == enabled_)
        return;
    enabled_ = on;
    Apply();
}

void RoomTimer::SetInterval(int ms)
{
    if (ms == interval_)
        return;
    interval_ = ms;
    Apply();
}

void RoomTimer::Apply()
{
    if (!timer_)
        return;
    timer_->stop();
    timer_->setInterval(qMax(1, interval_ / scale_));
    if (enabled_)
        timer_->start();
}

} // namespace kv
