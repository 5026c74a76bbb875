#pragma once
// Every kind of page the practice server has, in every state its scenarios
// reach, captured once as it answered (redirects included), so that both
// engines can be shown exactly the same bytes afterwards.
#include "HttpServer.h"

#include <QString>
#include <map>
#include <string>
#include <vector>

namespace kv::test {

struct CapturedPage {
    std::string name;   // scenario and what was asked, for a failure message
    std::string target; // what a browser navigates to
    std::string shown;  // the target of the last hop, whose answer is the page
    // Every hop from target to the page, by request target.
    std::map<std::string, Reply> answers;
};

// Starts the practice server on each scenario (empty path: its built-in
// world), walks it with a plain client that keeps the session cookie and
// returns the pages, each distinct chain of answers once. Fails the calling
// test and returns what it has when the server does not start or answer.
std::vector<CapturedPage> CaptureSimPages(const std::vector<QString>& scenarioPaths);

// The shipped scenario files (sim/scenarios, tests/e2e/scenarios) and the
// built-in world.
std::vector<QString> AllScenarios();

} // namespace kv::test
