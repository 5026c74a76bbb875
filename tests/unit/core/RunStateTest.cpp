// The controls a front end shows for each state of the run: the one table
// the window and the front end without a window both follow.
#include "core/RunState.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

TEST(ControlsFor, EachRunStateGivesTheControlsAPersonCanUse)
{
    struct Case {
        const char* what;
        RunState state;
        Controls want;
    };
    const Case cases[] = {
        {"before any command", RunState{}, Controls{true, true, true, false, false, false, true}},
        {"the chain runs", RunState{RunKind::Chain, false, false, true, false},
         Controls{false, true, false, true, false, true, false}},
        {"the chain is paused", RunState{RunKind::Chain, true, false, true, false},
         Controls{false, true, false, false, true, true, false}},
        {"a cleanup interrupts the chain", RunState{RunKind::Clean, false, false, true, true},
         Controls{false, false, false, true, false, true, false}},
        // Only a Start or a Stop frees them: the cleanup's own end leaves the
        // Clean button and the settings tab off.
        {"the cleanup ended on its own", RunState{RunKind::Idle, false, false, false, true},
         Controls{true, false, false, false, false, false, true}},
        {"stopped", RunState{RunKind::Stopped, false, false, false, false},
         Controls{true, true, true, false, false, false, true}},
        {"a pause is no pause once stopped", RunState{RunKind::Stopped, true, false, false, false},
         Controls{true, true, true, false, false, false, true}},
        {"resting in the quiet hours still runs", RunState{RunKind::Chain, false, true, true, false},
         Controls{false, true, false, true, false, true, false}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ControlsFor(c.state), c.want) << c.what;
}

} // namespace
} // namespace kv
