// The user's hand on a run: pause, resume, stop.
#include "ChatRun.h"

#include <gtest/gtest.h>

namespace kv::test {
namespace {

TEST(Control, PauseHoldsEverythingAndResumeGoesOnFromTheStep)
{
    ChatRun rig;
    rig.Fire(TimerId::Chat); // the first post is on its way
    ASSERT_TRUE(rig.chatTimer.Enabled());
    rig.web.navigations.clear();

    ASSERT_TRUE(rig.room.Pause());
    EXPECT_FALSE(rig.room.Pause()) << "already paused";
    for (TimerId id : {TimerId::Chat, TimerId::Watchdog})
        EXPECT_FALSE(rig.room.Timer(id).Enabled());
    // The post's page comes while paused: it counts (the post was made), but
    // the bot does nothing with it yet.
    rig.Complete(rig.chatRoom);
    EXPECT_TRUE(rig.web.navigations.isEmpty());
    EXPECT_EQ(rig.room.Stats().Run()[Stat::ChatPosts], 1);
    // A long pause is no stall.
    rig.clock.now += 10 * kStall;

    ASSERT_TRUE(rig.room.Resume());
    EXPECT_FALSE(rig.room.Resume());
    EXPECT_TRUE(rig.chatTimer.Enabled());
    EXPECT_TRUE(rig.watchdog.Enabled());
    EXPECT_TRUE(rig.web.navigations.isEmpty()) << "the held page was the fresh one: no reload";
    rig.Fire(TimerId::Watchdog);
    EXPECT_TRUE(rig.web.navigations.isEmpty()) << "the pause did not count as a stall";

    rig.Fire(TimerId::Chat);
    EXPECT_EQ(rig.web.fieldWrites.last(), QStringLiteral("message=two")) << "the rotation went on";
    rig.Complete(rig.chatRoom);
    EXPECT_FALSE(rig.chatTimer.Enabled()) << "two posts: the phase is over";
    EXPECT_EQ(rig.room.Stats().Run()[Stat::ChatPosts], 2);
}

TEST(Control, ResumeAfterALongPauseLoadsTheStalePageAgain)
{
    ChatRun rig;
    rig.web.navigations.clear();
    ASSERT_TRUE(rig.room.Pause());
    rig.clock.now += kStall;
    ASSERT_TRUE(rig.room.Resume());
    EXPECT_EQ(rig.web.navigations, QStringList{rig.chatRoom}) << "the page stood for the watchdog's whole wait";

    ChatRun quick;
    quick.web.navigations.clear();
    ASSERT_TRUE(quick.room.Pause());
    quick.clock.now += kStall - 1;
    ASSERT_TRUE(quick.room.Resume());
    EXPECT_TRUE(quick.web.navigations.isEmpty()) << "a pause shorter than a stall leaves the page as it is";
}

TEST(Control, StopEndsTheRunAndStartWorksAgain)
{
    ChatRun rig;
    rig.Fire(TimerId::Chat);
    rig.web.navigations.clear();
    ASSERT_TRUE(rig.room.Pause());
    ASSERT_TRUE(rig.room.Stop()) << "a paused run can be stopped";
    EXPECT_FALSE(rig.room.Stop());
    EXPECT_FALSE(rig.room.Running());
    EXPECT_FALSE(rig.room.Paused());
    for (TimerId id : {TimerId::Chat, TimerId::Hour, TimerId::Active, TimerId::Error, TimerId::Pause, TimerId::US,
                       TimerId::Watchdog})
        EXPECT_FALSE(rig.room.Timer(id).Enabled());
    EXPECT_TRUE(rig.ui.startEnabled);
    EXPECT_TRUE(rig.ui.settingsEnabled);
    EXPECT_EQ(rig.ui.LastStatus(), QStringLiteral("Бот остановлен. Нажмите «Старт», чтобы начать заново."));
    // The post that was under way lands: it was made, so it counts; nothing follows.
    rig.Complete(rig.chatRoom);
    EXPECT_TRUE(rig.web.navigations.isEmpty());
    EXPECT_EQ(rig.room.Stats().Run()[Stat::ChatPosts], 1);
    EXPECT_FALSE(rig.room.Resume());

    rig.Start();
    EXPECT_TRUE(rig.room.Running());
    EXPECT_EQ(rig.web.LastNavigation(), rig.LoginPage());
}

} // namespace
} // namespace kv::test

namespace kv::test {
namespace {

// A port that throws in a timer's tick or a page's handling ends that event
// only: nothing reaches the event loop, and the bot goes on with the next.
TEST(Control, WhatAPortThrowsInATickOrAPageEndsThatEventOnly)
{
    struct Case {
        const char* name;
        std::function<void(RoomRig&)> event;
    };
    const Case cases[] = {
        {"chat tick", [](RoomRig& r) { r.Fire(TimerId::Chat); }},
        {"hourly tick", [](RoomRig& r) { r.Fire(TimerId::Hour); }},
        {"walker tick", [](RoomRig& r) { r.Fire(TimerId::Active); }},
        {"pause tick", [](RoomRig& r) { r.Fire(TimerId::Pause); }},
        {"player tick", [](RoomRig& r) { r.Fire(TimerId::US); }},
        {"watchdog after a stall",
         [](RoomRig& r) {
             r.clock.now += kStall;
             r.Fire(TimerId::Watchdog);
         }},
        {"main page", [](RoomRig& r) { r.Complete(r.Game("/login.html")); }},
        {"invasion page", [](RoomRig& r) { r.Complete2(r.Game("/battles/in_battle")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RoomRig rig;
        rig.values.AttackBox = 0;
        rig.Start();
        rig.room.Invasion().StartInvasion();
        rig.ui.throwing = true;
        EXPECT_NO_THROW(c.event(rig));
        EXPECT_GT(rig.ui.thrown, 0) << "the port was reached";
        rig.ui.throwing = false;
        EXPECT_TRUE(rig.room.Running());
        // The next event is handled as ever.
        rig.ui.statuses.clear();
        rig.Complete(rig.Game("/game/index"));
        EXPECT_FALSE(rig.ui.statuses.isEmpty());
    }
}

} // namespace
} // namespace kv::test
