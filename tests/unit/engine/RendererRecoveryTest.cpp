// When a page whose renderer died is loaded again: on the clock alone, no engine.
#include "engine/RendererRecovery.h"

#include <gtest/gtest.h>

namespace {

TEST(WebEngineRendererRecovery, DelayDoublesWhileDeathsFollowEachOtherAndStartsOverAfterAQuietWindow)
{
    kv::RendererDeaths deaths({1000, 8000, 60000});
    const struct {
        qint64 at;
        qint64 delay;
        int recent;
    } steps[] = {
        {0, 1000, 1},      {1500, 2000, 2}, {4000, 4000, 3}, {9000, 8000, 4}, {18000, 8000, 5}, // the ceiling
        {61000, 8000, 5},  // the first has left the window, four remain
        {121001, 1000, 1}, // a whole window without a death
        {122000, 2000, 2},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.at);
        EXPECT_EQ(deaths.Record(s.at), s.delay);
        EXPECT_EQ(deaths.Recent(), s.recent);
    }
}

// A renderer that dies right after every load, for a day: the delay climbs
// to the ceiling and stays there (deaths at the ceiling's pace still fall in
// one window), and the page is never given up on.
TEST(WebEngineRendererRecovery, RendererThatAlwaysDiesIsRetriedAtTheCeilingForEver)
{
    const kv::RendererRecovery policy;
    kv::RendererDeaths deaths(policy);
    qint64 now = 0;
    qint64 previous = 0;
    int atCeiling = 0;
    while (now < 24LL * 3600 * 1000) {
        const qint64 delay = deaths.Record(now);
        ASSERT_GE(delay, previous) << "at " << now;
        ASSERT_LE(delay, policy.maxDelayMs);
        atCeiling += delay == policy.maxDelayMs ? 1 : 0;
        previous = delay;
        now += delay + 300; // the reload, and the death right after it
    }
    EXPECT_GT(atCeiling, 200);
}

} // namespace
