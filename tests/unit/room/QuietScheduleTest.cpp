// The quiet hours as a function of the windows, the time and the random
// source that moves their edges.
#include "room/QuietSchedule.h"

#include <QDateTime>
#include <deque>
#include <gtest/gtest.h>

namespace kv {
namespace {

// Gives the draws it is told, then 0; counts what it was asked.
class ScriptedRandom : public RandomPort {
public:
    void Seed(quint32) override { }
    int Next() override
    {
        ++draws;
        if (script.empty())
            return 0;
        const int n = script.front();
        script.pop_front();
        return n;
    }
    std::deque<int> script;
    int draws = 0;
};

const QDate kDay(2026, 12, 16);

qint64 At(QDate day, int h, int m)
{
    return QDateTime(day, QTime(h, m)).toSecsSinceEpoch();
}

QuietHours Windows(const char* text, const char* shift)
{
    QuietHours quiet;
    QString error;
    EXPECT_TRUE(QuietHours::Parse(QString::fromLatin1(text), QString::fromLatin1(shift), quiet, error))
        << error.toStdString();
    return quiet;
}

TEST(QuietSchedule, AWindowHoldsFromItsStartUntilItsEndAcrossMidnight)
{
    const QuietHours quiet = Windows("23:00-01:00, 12:00-12:30", "0");
    struct Case {
        qint64 now;
        qint64 until;
    };
    const Case cases[] = {
        {At(kDay, 22, 59), -1},
        {At(kDay, 23, 0), At(kDay.addDays(1), 1, 0)},
        {At(kDay.addDays(1), 0, 59), At(kDay.addDays(1), 1, 0)},
        {At(kDay.addDays(1), 1, 0), -1},
        {At(kDay, 12, 10), At(kDay, 12, 30)},
        {At(kDay, 12, 30), -1},
    };
    ScriptedRandom random;
    QuietSchedule schedule(random);
    for (const Case& c : cases)
        EXPECT_EQ(schedule.RestUntil(quiet, c.now), c.until)
            << QDateTime::fromSecsSinceEpoch(c.now).toString().toStdString();
    EXPECT_EQ(schedule.RestUntil(QuietHours{}, At(kDay, 23, 30)), -1) << "no windows, no rest";
}

TEST(QuietSchedule, EachEdgeMovesByItsOwnDrawOncePerDay)
{
    // Shifts of up to 10 minutes: a draw d moves an edge by d % 21 - 10.
    const QuietHours quiet = Windows("23:00-01:00", "10");
    ScriptedRandom random;
    random.script = {0, 0, 20, 5}; // yesterday's window: -10, -10; today's: +10, -5
    QuietSchedule schedule(random);

    EXPECT_EQ(schedule.RestUntil(quiet, At(kDay, 23, 9)), -1) << "today's start moved to 23:10";
    EXPECT_EQ(random.draws, 4);
    EXPECT_EQ(schedule.RestUntil(quiet, At(kDay, 23, 10)), At(kDay.addDays(1), 0, 55));
    EXPECT_EQ(random.draws, 4) << "drawn once: the edges hold still while the window runs";
    EXPECT_EQ(schedule.RestUntil(quiet, At(kDay.addDays(1), 0, 54)), At(kDay.addDays(1), 0, 55));
    EXPECT_EQ(schedule.RestUntil(quiet, At(kDay.addDays(1), 0, 55)), -1);
    EXPECT_EQ(random.draws, 6) << "the next day's window has edges of its own";
}

} // namespace
} // namespace kv
