#pragma once
// The room's own pause, clock and random source on QtCore.
#include "core/Ports.h"

namespace kv {

// Holds the thread for 2000 ms (divided by the time scale): nothing else runs
// meanwhile, as the handlers expect.
class BlockingPause : public PausePort {
public:
    explicit BlockingPause(int timeScale) : scale_(qMax(1, timeScale)) { }
    void Pause() override;

private:
    int scale_;
};

class SystemClock : public ClockPort {
public:
    qint64 NowSeconds() const override;
};

// A small linear congruential generator; any generator seeded from the clock
// in whole seconds serves the walker.
class LcgRandom : public RandomPort {
public:
    void Seed(quint32 seed) override { state_ = seed; }
    int Next() override;

private:
    quint32 state_ = 0;
};

} // namespace kv
