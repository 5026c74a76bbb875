#pragma once
// Small images drawn at start-up, so the server carries no binary files.
#include <string>

namespace sim {

// The game's logo: a 48x48 PNG.
std::string LogoPng();
// The alliance badge shown beside players who are in an alliance: 16x16 PNG.
std::string AllianceIconPng();

} // namespace sim
