#pragma once
// The world the practice server starts from: one player's account, the
// alliance around him and the invasion he fights in. Loaded from a small
// JSON file; every key is optional and falls back to the built-in world.
#include <QByteArray>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace sim {

struct Person {
    std::string id;
    std::string name;
    std::string rank;
};

struct TerroristSpec {
    std::string id;
    std::string name;
    int hp = 100;
};

enum class Tripwire { None, Disarm, Fail };
enum class Finish { None, Fatality, Fail, Gold };

struct PlayerSpec {
    std::string id;
    std::string name;
    int alliance = 0;
    int rating = 0;
    bool inAlliance = false; // shown with the alliance icon in the list
    bool defeat = false;     // every attack on him is lost
    int hits = 3;            // blows until his army is beaten
    std::string loot = "1.5M";
    Tripwire tripwire = Tripwire::None;
    Finish finish = Finish::None;
};

struct Scenario {
    std::string login = "commander";
    std::string password = "secret";

    bool dailyBonusDue = true;
    int dailyBonusRefreshSeconds = 0; // 0: due only once
    bool clubBonusAvailable = true;
    int clubBonusRefreshSeconds = 3600;

    long long cash = 5000;
    int cashPerMinute = 60;
    int cashPerHit = 100;

    int health = 100;
    int healthPerHit = 10;
    int ammo = 30;
    int ammoPerHit = 1;
    int ammoRefillSeconds = 600;
    int damage = 25;
    int respawnSeconds = 60;

    bool maintenance = false;

    std::vector<Person> applicants;
    std::vector<Person> members;
    int membersPageSize = 5;

    std::vector<TerroristSpec> terrorists;
    std::vector<TerroristSpec> specialTerrorists;
    std::vector<PlayerSpec> players;

    // Entries of the program's game table served under another text: entry
    // key -> the new text (see Alter.h).
    std::map<std::string, std::string> alter;
};

struct ScenarioError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

Scenario DefaultScenario();
// Keys present in the JSON replace those of the built-in world.
Scenario ParseScenario(const QByteArray& json);
Scenario LoadScenario(const std::string& path);

// Ids end up inside element ids and script literals on the pages, so they
// are kept to characters that cannot break out of either.
bool IsSafeId(const std::string& id);

// "1.5M" -> 1500000, "800K" -> 800000, "250" -> 250; 0 when unreadable.
long long LootValue(const std::string& loot);

} // namespace sim
