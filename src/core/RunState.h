#pragma once
// The run as a front end is told it, and the controls that follow from it.
// ControlsFor is the one place that decides which commands a person can give
// now: the window and the front end without a window both ask it.
namespace kv {

enum class Tab { Main, Settings, Web, Web2, About };

// Idle before the first command and after a cleanup that ended on its own;
// Chain and Clean while the Start or the Clean command's work goes on;
// Stopped after the user, or a login the game refused, ended it.
enum class RunKind { Idle, Chain, Clean, Stopped };

struct RunState {
    RunKind run = RunKind::Idle;
    bool paused = false;
    bool resting = false; // inside the quiet hours
    // The Start and the Clean command were given and their run has not ended:
    // their buttons and the settings tab stay off (a run that ends, stopped or
    // idle, frees them).
    bool startGiven = false;
    bool cleanGiven = false;
    // The tab the run last brought forward (a browser's, as a login or an
    // invasion begins) and how many times it did: a front end turns to it
    // when the count moves and otherwise leaves the tab the person chose.
    Tab shown = Tab::Main;
    int shownTurn = 0;

    bool Running() const { return run == RunKind::Chain || run == RunKind::Clean; }
    bool operator==(const RunState&) const = default;
};

// What can be pressed while the run is in `state`.
struct Controls {
    bool start = true;
    bool clean = true;
    bool settings = true; // the settings tab
    bool pause = false;
    bool resume = false;
    bool stop = false;
    bool preview = true; // the cleanup with its list first
    bool operator==(const Controls&) const = default;
};

Controls ControlsFor(const RunState& state);

} // namespace kv
