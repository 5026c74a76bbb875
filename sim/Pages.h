#pragma once
// The HTML of the practice game. Every page is laid out one element per line
// in a fixed order, because the bot reads pages line by line and finds its
// data at fixed line offsets from marker texts (see README.md).
#include "World.h"

#include <string>
#include <string_view>
#include <vector>

namespace sim::pages {

std::string Escape(std::string_view text);

std::string Maintenance();
std::string GameLogin(bool failed);
std::string PortalLogin(bool failed);
std::string PortalHome(const std::string& name);

std::string Home(const World& w);
std::string DailyBonus(const World& w);
std::string Club(const World& w, long long secondsLeft);
std::string ChatIndex(const World& w);
std::string ChatRoom(const World& w, const std::vector<std::string>& recentPosts);
std::string Requests(const World& w);
// `selfPath` is the path the page was asked for; removals return to it.
std::string Members(const World& w, int page, const std::string& selfPath);
std::string ConfirmRemoval(const World& w, const Person& member, const std::string& from);
std::string Storage(const World& w);
std::string Invasion(const World& w);
std::string Profile(const World& w, const Player& p);
std::string Fight(const World& w, const FightReport& r);
std::string TripwireResult(const World& w, const Player& p, bool disarmed);
std::string GeneralResult(const World& w, const Player& p, bool caught);
std::string Notice(const World& w, const std::string& title, const std::string& text);

// One of the ordinary pages the player can wander through; empty when the
// path is not one of them.
std::string Walk(const World& w, const std::string& path);

} // namespace sim::pages
