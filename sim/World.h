#pragma once
// The state of the practice game and its rules. Not thread-safe: the server
// holds one lock around every request that touches it.
#include "Scenario.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace sim {

using Clock = std::chrono::steady_clock;

struct Terrorist {
    TerroristSpec setup;
    int hp = 0;
    bool dead = false;
    Clock::time_point respawnAt{};
};

enum class General { None, Offered, Captive };

struct Player {
    PlayerSpec setup;
    int armyLeft = 0;
    bool beaten = false;
    Clock::time_point recoverAt{};
    bool tripwirePending = false;
    General general = General::None;
};

enum class TargetKind { Terrorist, Special, Player };

// What one attack form submission did, for the fight page and the log.
struct FightReport {
    TargetKind kind = TargetKind::Terrorist;
    std::string id;
    std::string name;
    bool found = false;           // the target exists and is there to be fought
    bool blockedByHealth = false; // no blow: health had run out before
    bool blockedByAmmo = false;   // no blow: ammunition had run out before
    bool struck = false;
    int damage = 0;
    bool destroyed = false; // a terrorist died from this blow
    bool defeat = false;
    bool alreadyBeaten = false; // the player's army was beaten before this attack
    bool beatenNow = false;
    std::string loot;
    bool tripwire = false;        // a tripwire waits on this page
    Finish finish = Finish::None; // the finishing offer on this page
    bool healthRanOut = false;    // this blow used up the last health
    bool ammoRanOut = false;      // this blow used up the last ammunition
    bool canAttackAgain = false;
};

enum class CatchResult { NotOffered, Caught, Escaped };

class World {
public:
    World(Scenario scenario, Clock::time_point now);

    const Scenario& Config() const { return config_; }

    // Time-driven changes: cash income, ammunition refill, bonus refresh,
    // respawns. Called before every request is answered.
    void Advance(Clock::time_point now);

    bool Maintenance() const { return maintenance_; }
    void SetMaintenance(bool on) { maintenance_ = on; }

    bool DailyBonusDue() const { return dailyDue_; }
    bool TakeDailyBonus(Clock::time_point now);
    void SetDailyBonusDue(bool due) { dailyDue_ = due; }
    bool ClubBonusAvailable() const { return clubAvailable_; }
    bool TakeClubBonus(Clock::time_point now);
    void SetClubBonusAvailable(bool available) { clubAvailable_ = available; }
    long long ClubSecondsLeft(Clock::time_point now) const;

    long long Cash() const { return cash_; }
    void SetCash(long long cash) { cash_ = cash; }
    long long Stored() const { return stored_; }
    // Moves up to `amount` (all cash when negative) into the storage.
    long long Deposit(long long amount);

    int Health() const { return health_; }
    int Ammo() const { return ammo_; }
    void SetHealth(int health);
    void SetAmmo(int ammo, Clock::time_point now);
    void Heal() { health_ = config_.health; }

    const std::vector<Person>& Applicants() const { return applicants_; }
    bool AcceptApplicant(const std::string& id);
    bool RejectApplicant(const std::string& id);

    const std::vector<Person>& Members() const { return members_; }
    const Person* FindMember(const std::string& id) const;
    bool RemoveMember(const std::string& id);
    int MemberPages() const;

    const std::vector<Terrorist>& Terrorists() const { return terrorists_; }
    const std::vector<Terrorist>& Specials() const { return specials_; }
    const std::vector<Player>& Players() const { return players_; }
    const Player* FindPlayer(const std::string& id) const;

    FightReport AttackTerrorist(const std::string& id, Clock::time_point now);
    FightReport HitSpecial(const std::string& id, Clock::time_point now);
    FightReport AttackPlayer(const std::string& id, Clock::time_point now);

    // Empty when no tripwire waits for that player; else whether it was disarmed.
    std::optional<bool> DisarmTripwire(const std::string& id);
    CatchResult CatchGeneral(const std::string& id);
    bool CutEar(const std::string& id);
    bool Pardon(const std::string& id);
    bool RobStorage(const std::string& id);

private:
    // Spends one blow's health and ammunition; false when either was already gone.
    bool Spend(FightReport& report, Clock::time_point now);
    Player* PlayerById(const std::string& id);

    Scenario config_;
    bool maintenance_ = false;
    bool dailyDue_ = false;
    Clock::time_point dailyDueAt_{};
    bool dailyWaiting_ = false;
    bool clubAvailable_ = false;
    Clock::time_point clubAvailableAt_{};
    long long cash_ = 0;
    double cashFraction_ = 0;
    Clock::time_point cashClock_{};
    long long stored_ = 0;
    int health_ = 0;
    int ammo_ = 0;
    bool ammoWaiting_ = false;
    Clock::time_point ammoRefillAt_{};
    std::vector<Person> applicants_;
    std::vector<Person> members_;
    std::vector<Terrorist> terrorists_;
    std::vector<Terrorist> specials_;
    std::vector<Player> players_;
};

} // namespace sim
