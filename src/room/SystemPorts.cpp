/*
 * Sleeps the calling thread, reads wall-clock time and steps a wrapping 32-bit state.
 */
#include "room/SystemPorts.h"

#include <QDateTime>
#include <QThread>

namespace kv {

void BlockingPause::Pause()
{
    QThread::msleep(2000 / scale_);
}

qint64 SystemClock::NowSeconds() const
{
    return QDateTime::currentSecsSinceEpoch();
}

int LcgRandom::Next()
{
    state_ = state_ * 134775813u + 1u;
    // The shift keeps the result within 0 to 2147483647, never negative.
    return int(state_ >> 1);
}

} // namespace kv
