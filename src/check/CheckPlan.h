#pragma once
// What a check visits for the chosen settings: every kind of page the run
// would read, with the entries it would read there, from the game's table.
#include "check/CheckReport.h"
#include "game/GameContract.h"

namespace kv::check {

// The pages in the table's order; their entries not yet checked.
CheckReport PlanFor(const game::Modes& modes);

} // namespace kv::check
