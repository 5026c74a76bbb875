// Quiet hours: the bot rests inside a window whose edges move by a random
// shift each day, and begins again from the entrance after it.
#include "ChatRun.h"

#include <QDateTime>
#include <QSet>
#include <gtest/gtest.h>

namespace kv::test {
namespace {

// Reads the date and time in the machine's local zone, since QDateTime is given no other, and
// returns seconds, the unit of the fake clock.
qint64 At(QDate day, int h, int m, int sec = 0)
{
    return QDateTime(day, QTime(h, m, sec)).toSecsSinceEpoch();
}

TEST(QuietHours, TheBotRestsAcrossMidnightAndBeginsAgainFromTheEntrance)
{
    const QDate day(2026, 12, 16);
    ChatRun rig; // started before the window
    rig.values.QuietHours = QStringLiteral("23:00-01:00");
    // With a shift of 0 the edges stand exactly at 23:00 and 01:00, so the times below can be
    // tested to the minute.
    rig.values.QuietShift = QStringLiteral("0");
    rig.clock.now = At(day, 22, 59, 50);
    rig.Start();
    rig.LogInAgain();
    ASSERT_FALSE(rig.room.Resting());
    rig.Fire(TimerId::Watchdog);
    EXPECT_FALSE(rig.room.Resting()) << "not before the window";

    // The opening edge belongs to the window: 22:59:50 was still work, 23:00:00 is already rest.
    rig.clock.now = At(day, 23, 0);
    rig.Fire(TimerId::Watchdog);
    ASSERT_TRUE(rig.room.Resting());
    EXPECT_EQ(rig.ui.LastStatus(), QStringLiteral("Тихие часы: бот отдыхает до 01:00."));
    for (TimerId id : {TimerId::Chat, TimerId::Hour, TimerId::Active, TimerId::Error, TimerId::Pause, TimerId::US})
        EXPECT_FALSE(rig.room.Timer(id).Enabled());
    EXPECT_TRUE(rig.watchdog.Enabled()) << "the watchdog wakes the bot";
    // Emptied here so that the late page below and the two hours of ticks are judged only by what
    // they open themselves.
    rig.web.navigations.clear();
    rig.Complete(rig.GamePage("/officersclub/index")); // a load that was under way
    // 119 steps of 60 s lead from 23:00 to 00:59, the last whole minute before the closing edge.
    for (int minutes = 0; minutes < 119; ++minutes) {
        rig.clock.now += 60;
        rig.Fire(TimerId::Watchdog);
    }
    EXPECT_TRUE(rig.room.Resting()) << "00:59, the next day";
    EXPECT_TRUE(rig.web.navigations.isEmpty()) << "no page loads while resting";

    // The closing edge is outside the window: the tick at 01:00:00 itself ends the rest.
    rig.clock.now = At(day.addDays(1), 1, 0);
    rig.Fire(TimerId::Watchdog);
    EXPECT_FALSE(rig.room.Resting());
    EXPECT_EQ(rig.web.navigations, QStringList{rig.LoginPage()}) << "begun again from the entrance";
    rig.LogInAgain();
    EXPECT_EQ(rig.web.LastNavigation(), rig.GamePage("/officersclub/index"));

    // Started inside the window: it rests at once, without loading a page.
    ChatRun late;
    late.values.QuietHours = QStringLiteral("23:00-01:00");
    late.values.QuietShift = QStringLiteral("0");
    // 00:30 on this date falls in the window that opened the evening before, so the start has to
    // look back across midnight.
    late.clock.now = At(day, 0, 30);
    late.web.navigations.clear();
    late.Start();
    EXPECT_TRUE(late.room.Resting());
    EXPECT_TRUE(late.web.navigations.isEmpty());
}

TEST(QuietHours, TheRandomShiftOfEachEdgeStaysInBounds)
{
    const QDate first(2026, 12, 1);
    ChatRun rig;
    rig.values.QuietHours = QStringLiteral("23:00-01:00");
    rig.values.QuietShift = QStringLiteral("30");
    rig.clock.now = At(first, 12, 0);
    rig.Start();
    QSet<qint64> starts;
    for (int d = 0; d < 12; ++d) {
        const QDate day = first.addDays(d);
        qint64 began = -1, ended = -1;
        // With edges moved by up to 30 minutes, rest can begin from 22:30 to 23:30 and end from
        // 00:30 to 01:30; the scan adds ten minutes on both sides.
        for (qint64 t = At(day, 22, 20); t <= At(day.addDays(1), 1, 40); t += 60) {
            rig.clock.now = t;
            rig.Fire(TimerId::Watchdog);
            if (rig.room.Resting() && began < 0)
                began = t;
            // Only the first working tick after a rest counts as the end; the ticks before the
            // window have began still at -1.
            if (!rig.room.Resting() && began >= 0 && ended < 0)
                ended = t;
        }
        ASSERT_GE(began, 0) << "day " << d;
        ASSERT_GE(ended, 0) << "day " << d;
        EXPECT_GE(began, At(day, 22, 30)) << "day " << d;
        EXPECT_LE(began, At(day, 23, 30)) << "day " << d;
        EXPECT_GE(ended, At(day.addDays(1), 0, 30)) << "day " << d;
        // One minute over 01:30, the length of a scan step, so an end noticed a tick late still
        // passes.
        EXPECT_LE(ended, At(day.addDays(1), 1, 31)) << "day " << d;
        starts.insert(began);
        // Takes the bot through the entrance again, so the next evening's scan starts from a
        // logged-in run.
        rig.LogInAgain();
    }
    EXPECT_GT(starts.size(), 6) << "the start moves from day to day";
}

} // namespace
} // namespace kv::test
