/*
 * Turns the times of renderer deaths into growing reload delays.
 */
#include "engine/RendererRecovery.h"

#include <algorithm>

namespace kv {

qint64 RendererDeaths::Record(qint64 nowMs)
{
    while (!deaths_.empty() && nowMs - deaths_.front() > policy_.windowMs)
        deaths_.pop_front();
    // By default, close deaths give 1000, 2000, 4000 ms, up to 300000.
    lastDelayMs_ = deaths_.empty() ? policy_.firstDelayMs : std::min(lastDelayMs_ * 2, policy_.maxDelayMs);
    deaths_.push_back(nowMs);
    return lastDelayMs_;
}

} // namespace kv
