#pragma once
// The room's count of what the bot did: the outcomes the machines read, each
// to its figure, and the room's own recoveries and re-logins; the days are
// the clock's.
#include "core/Outcome.h"
#include "core/Ports.h"
#include "stats/Statistics.h"

#include <QDate>

namespace kv {

class StatsKeeper {
public:
    explicit StatsKeeper(const ClockPort& clock) : clock_(clock) { }

    void Take(Outcome what, double amount);
    void Count(Stat s);
    // A new run counts from 0; today and all time go on.
    void StartRun() { stats_.StartRun(); }

    Statistics& Stats() { return stats_; }
    const Statistics& Stats() const { return stats_; }
    // The clock's local date.
    QDate Today() const;

private:
    void Add(Stat s, double amount);

    const ClockPort& clock_;
    Statistics stats_;
};

} // namespace kv
