// The statistics the room counts from what the game answered.
#include "ChatRun.h"

#include <gtest/gtest.h>

namespace kv::test {
namespace {

TEST(Control, OnlyAnsweredSubmissionsAreCounted)
{
    ChatRun rig;
    rig.Fire(TimerId::Chat);
    rig.Complete(rig.chatRoom);
    EXPECT_EQ(rig.room.Stats().Run()[Stat::ChatPosts], 1);
    EXPECT_EQ(rig.room.Stats().Run()[Stat::Logins], 1);
    // The second post meets a lost session: the login page is no answer.
    rig.Fire(TimerId::Chat);
    rig.Complete(rig.LoginPage(), {}, QStringLiteral("Вход на портал"));
    const StatCounts& run = rig.room.Stats().Run();
    EXPECT_EQ(run[Stat::ChatPosts], 1);
    EXPECT_EQ(run[Stat::Relogins], 1);
    // Today and all time count the same; a new day starts today at 0.
    const QDate today = rig.room.Today();
    EXPECT_EQ(rig.room.Stats().Today(today)[Stat::ChatPosts], 1);
    EXPECT_EQ(rig.room.Stats().Today(today.addDays(1))[Stat::ChatPosts], 0);
    rig.clock.now += 86400;
    rig.LogInAgain();
    EXPECT_EQ(rig.room.Stats().Today(rig.room.Today())[Stat::Logins], 1);
    EXPECT_EQ(rig.room.Stats().AllTime()[Stat::Logins], 2);
}

} // namespace
} // namespace kv::test
