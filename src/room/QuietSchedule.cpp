/*
 * Finds whether a moment falls in a rest and when that rest ends. RestUntil tries each window as
 * begun yesterday and as begun today, its edges moved by what Shift drew and kept for that window
 * and day.
 */
#include "room/QuietSchedule.h"

#include <QDateTime>

namespace kv {

std::pair<int, int> QuietSchedule::Shift(int window, QDate day, int shiftMinutes)
{
    const qint64 key = qint64(window) * 100000000 + day.toJulianDay();
    auto it = shifts_.constFind(key);
    if (it != shifts_.constEnd())
        return *it;
    const int n = shiftMinutes;
    // With n = 10, a remainder of 0 gives -10 and one of 20 gives +10.
    auto draw = [this, n] { return n > 0 ? int(random_.Next() % (2 * n + 1)) - n : 0; };
    const int start = draw();
    const int end = draw();
    if (shifts_.size() > 64)
        shifts_.clear(); // the days long past; today's are drawn again only if asked
    return *shifts_.insert(key, {start, end});
}

qint64 QuietSchedule::RestUntil(const QuietHours& quiet, qint64 now)
{
    if (quiet.Empty())
        return -1;
    const QDate today = QDateTime::fromSecsSinceEpoch(now).date();
    qint64 until = -1;
    for (int i = 0; i < quiet.windows.size(); ++i) {
        const QuietWindow& w = quiet.windows[i];
        for (const QDate day : {today.addDays(-1), today}) {
            const auto [startShift, endShift] = Shift(i, day, quiet.shiftMinutes);
            const QDateTime midnight(day, QTime(0, 0));
            const qint64 start = midnight.addSecs(qint64(w.startMinute + startShift) * 60).toSecsSinceEpoch();
            // A window from 23:00 to 07:00 (1380 to 420) ends on the next day; the unshifted
            // minutes decide.
            const QDate endDay = w.endMinute <= w.startMinute ? day.addDays(1) : day;
            const qint64 end =
                QDateTime(endDay, QTime(0, 0)).addSecs(qint64(w.endMinute + endShift) * 60).toSecsSinceEpoch();
            if (start <= now && now < end)
                until = qMax(until, end);
        }
    }
    return until;
}

} // namespace kv
