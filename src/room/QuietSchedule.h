#pragma once
// When the bot rests: the user's daily windows of local time, each edge moved
// by a shift drawn from the random source once for each window and day, so
// the edges hold still while a window runs but not from one day to the next.
#include "core/Ports.h"
#include "core/QuietHours.h"

#include <QDate>
#include <QHash>
#include <utility>

namespace kv {

class QuietSchedule {
public:
    explicit QuietSchedule(RandomPort& random) : random_(random) { }

    // The end of the rest that holds at `now` (seconds since the epoch), or
    // -1 when no window holds it; a window begun yesterday may run into today.
    qint64 RestUntil(const QuietHours& quiet, qint64 now);

private:
    // The shifts of a window's start and end on a day, in minutes.
    std::pair<int, int> Shift(int window, QDate day, int shiftMinutes);

    RandomPort& random_;
    QHash<qint64, std::pair<int, int>> shifts_; // (window, day) -> edge shifts in minutes
};

} // namespace kv
