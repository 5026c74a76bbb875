// Quiet hours: the bot rests inside the user's daily windows (timers off,
// no page loads) and begins again from the entrance when one ends.
#include "room/BotRoom.h"

#include "core/Log.h"

#include <QDateTime>

namespace kv {

std::pair<int, int> BotRoom::QuietShift(int window, QDate day)
{
    const qint64 key = qint64(window) * 100000000 + day.toJulianDay();
    auto it = quietShifts_.constFind(key);
    if (it != quietShifts_.constEnd())
        return *it;
    // Drawn once for each day's window, so the edges hold still while it runs.
    const int n = shared_.Settings.Quiet.shiftMinutes;
    auto draw = [this, n] { return n > 0 ? int(scheduleRandom_.Next() % (2 * n + 1)) - n : 0; };
    const int start = draw();
    const int end = draw();
    if (quietShifts_.size() > 64)
        quietShifts_.clear(); // the days long past; today's are drawn again only if asked
    return *quietShifts_.insert(key, {start, end});
}

qint64 BotRoom::QuietUntil(qint64 now)
{
    const QuietHours& quiet = shared_.Settings.Quiet;
    if (quiet.Empty())
        return -1;
    const QDate today = QDateTime::fromSecsSinceEpoch(now).date();
    qint64 until = -1;
    for (int i = 0; i < quiet.windows.size(); ++i) {
        const QuietWindow& w = quiet.windows[i];
        // A window that began yesterday may run into today.
        for (const QDate day : {today.addDays(-1), today}) {
            const auto [startShift, endShift] = QuietShift(i, day);
            const QDateTime midnight(day, QTime(0, 0));
            const qint64 start = midnight.addSecs(qint64(w.startMinute + startShift) * 60).toSecsSinceEpoch();
            const QDate endDay = w.endMinute <= w.startMinute ? day.addDays(1) : day;
            const qint64 end =
                QDateTime(endDay, QTime(0, 0)).addSecs(qint64(w.endMinute + endShift) * 60).toSecsSinceEpoch();
            if (start <= now && now < end)
                until = qMax(until, end);
        }
    }
    return until;
}

bool BotRoom::CheckQuietHours()
{
    if (run_ != Run::Chain || paused_)
        return resting_;
    const qint64 now = Now();
    const qint64 until = QuietUntil(now);
    if (until >= 0 && (!resting_ || until != restUntil_)) {
        if (!resting_) {
            resting_ = true;
            ClearMachinesForNewLogin();
            web_.Hold();
            web2_.Hold();
            qCInfo(lcRoom).noquote() << "Quiet hours: resting until"
                                     << QDateTime::fromSecsSinceEpoch(until).toString(Qt::ISODate);
        }
        restUntil_ = until;
        ui_.SetStatus(QStringLiteral("Тихие часы: бот отдыхает до %1.")
                          .arg(QDateTime::fromSecsSinceEpoch(until).toString(QStringLiteral("HH:mm"))));
        RunChanged();
    } else if (until < 0 && resting_) {
        resting_ = false;
        restUntil_ = -1;
        web_.Drop();
        web2_.Drop();
        qCInfo(lcRoom) << "Quiet hours over; beginning again from the entrance.";
        ui_.SetStatus(QStringLiteral("Тихие часы закончились: начинаем заново со входа в игру..."));
        RunChanged();
        BeginAgainFromEntrance();
    }
    return resting_;
}

} // namespace kv
