/*
 * Works out the controls afresh from one RunState, so pause and resume are never on together.
 */
#include "core/RunState.h"

namespace kv {

Controls ControlsFor(const RunState& state)
{
    const bool running = state.Running();
    // A `paused` left set after the run has ended offers no resume.
    const bool paused = running && state.paused;
    Controls c;
    c.start = !state.startGiven;
    c.clean = !state.cleanGiven;
    c.settings = !state.startGiven && !state.cleanGiven;
    c.pause = running && !paused;
    c.resume = paused;
    c.stop = running;
    c.preview = !running;
    return c;
}

} // namespace kv
