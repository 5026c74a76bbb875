/*
 * Holds the practice game's state and applies its rules. It never reads the clock: callers pass
 * `now`, and Advance must run before a request so that income, refills and respawns that have come
 * due are seen. The three attack methods look up their target, pay for the blow through Spend and
 * fill a FightReport. Beating a player whose setup has a finish puts the general on offer, and
 * CatchGeneral, CutEar, Pardon and RobStorage move that state on. Targets are changed in place
 * through pointers into the vectors.
 */
#include "World.h"

#include <algorithm>
#include <cmath>

namespace sim {

namespace {

std::chrono::seconds Seconds(int s)
{
    return std::chrono::seconds(s);
}

// Removes the first match only; false means no item had that id and the list is unchanged.
template <typename T> bool EraseById(std::vector<T>& items, const std::string& id)
{
    const auto it = std::find_if(items.begin(), items.end(), [&](const T& p) { return p.id == id; });
    if (it == items.end())
        return false;
    items.erase(it);
    return true;
}

// Serves both terrorist lists. The pointer stays good because neither list grows or shrinks after
// construction.
Terrorist* TerroristById(std::vector<Terrorist>& list, const std::string& id)
{
    for (Terrorist& t : list) {
        if (t.setup.id == id)
            return &t;
    }
    return nullptr;
}

} // namespace

// The body must read config_, not `scenario`, which has been moved from by then.
World::World(Scenario scenario, Clock::time_point now) : config_(std::move(scenario))
{
    maintenance_ = config_.maintenance;
    dailyDue_ = config_.dailyBonusDue;
    clubAvailable_ = config_.clubBonusAvailable;
    if (!clubAvailable_) {
        clubAvailableAt_ = now + Seconds(config_.clubBonusRefreshSeconds);
    }
    cash_ = config_.cash;
    // Income counts from here; left at the clock's epoch, the first Advance would pay for all the
    // time since then.
    cashClock_ = now;
    health_ = config_.health;
    // Goes through SetAmmo so that a scenario starting with no ammunition also starts the refill
    // wait.
    SetAmmo(config_.ammo, now);
    applicants_ = config_.applicants;
    members_ = config_.members;
    for (const TerroristSpec& setup : config_.terrorists)
        terrorists_.push_back({setup, setup.hp, false, {}});
    for (const TerroristSpec& setup : config_.specialTerrorists)
        specials_.push_back({setup, setup.hp, false, {}});
    for (const PlayerSpec& setup : config_.players) {
        Player p;
        p.setup = setup;
        p.armyLeft = setup.hits;
        p.tripwirePending = setup.tripwire != Tripwire::None;
        players_.push_back(p);
    }
}

void World::Advance(Clock::time_point now)
{
    if (now > cashClock_) {
        // Whole units go to cash_ and the remainder is carried, so frequent calls lose nothing to
        // rounding. At 90 per minute, one second gives 1.5: 1 is paid and 0.5 waits for the next
        // call.
        cashFraction_ += std::chrono::duration<double>(now - cashClock_).count() * config_.cashPerMinute / 60.0;
        const double whole = std::floor(cashFraction_);
        cash_ += static_cast<long long>(whole);
        cashFraction_ -= whole;
        cashClock_ = now;
    }
    if (ammoWaiting_ && now >= ammoRefillAt_) {
        ammo_ = config_.ammo;
        ammoWaiting_ = false;
    }
    if (!clubAvailable_ && now >= clubAvailableAt_)
        clubAvailable_ = true;
    if (dailyWaiting_ && now >= dailyDueAt_) {
        dailyDue_ = true;
        dailyWaiting_ = false;
    }
    for (Terrorist& t : terrorists_) {
        if (t.dead && now >= t.respawnAt) {
            t.dead = false;
            t.hp = t.setup.hp;
        }
    }
    // A recovered player is as new: full army, tripwire set again, and a general still on offer or
    // captive is lost.
    for (Player& p : players_) {
        if (p.beaten && now >= p.recoverAt) {
            p.beaten = false;
            p.armyLeft = p.setup.hits;
            p.tripwirePending = p.setup.tripwire != Tripwire::None;
            p.general = General::None;
        }
    }
}

bool World::TakeDailyBonus(Clock::time_point now)
{
    if (!dailyDue_)
        return false;
    dailyDue_ = false;
    cash_ += 500;
    // With a refresh of 0 no wait is started, so the bonus does not come back by itself.
    if (config_.dailyBonusRefreshSeconds > 0) {
        dailyWaiting_ = true;
        dailyDueAt_ = now + Seconds(config_.dailyBonusRefreshSeconds);
    }
    return true;
}

bool World::TakeClubBonus(Clock::time_point now)
{
    if (!clubAvailable_)
        return false;
    clubAvailable_ = false;
    clubAvailableAt_ = now + Seconds(config_.clubBonusRefreshSeconds);
    cash_ += 1000;
    return true;
}

long long World::ClubSecondsLeft(Clock::time_point now) const
{
    if (clubAvailable_ || now >= clubAvailableAt_)
        return 0;
    // Rounded up, so 0.2 seconds left reads as 1 and 0 is returned only once the bonus is due.
    return std::chrono::ceil<std::chrono::seconds>(clubAvailableAt_ - now).count();
}

// Returns what was really moved. With 300 in cash, 500 moves 300, and so does -1.
long long World::Deposit(long long amount)
{
    const long long moved = amount < 0 ? cash_ : std::min(amount, cash_);
    cash_ -= moved;
    stored_ += moved;
    return moved;
}

void World::SetHealth(int health)
{
    health_ = std::clamp(health, 0, config_.health);
}

// Setting zero starts the refill wait; a positive amount cancels one in progress. Unlike health,
// the amount is not capped at the scenario's value.
void World::SetAmmo(int ammo, Clock::time_point now)
{
    ammo_ = std::max(ammo, 0);
    ammoWaiting_ = ammo_ == 0;
    ammoRefillAt_ = now + Seconds(config_.ammoRefillSeconds);
}

bool World::AcceptApplicant(const std::string& id)
{
    const auto it = std::find_if(applicants_.begin(), applicants_.end(), [&](const Person& p) { return p.id == id; });
    if (it == applicants_.end())
        return false;
    // Copied first, because erasing invalidates the iterator.
    Person joined = *it;
    applicants_.erase(it);
    // An applicant who is already a member still leaves the applicants and counts as accepted, but
    // is not listed twice.
    if (!FindMember(joined.id)) {
        joined.rank = "Новобранец";
        members_.push_back(joined);
    }
    return true;
}

bool World::RejectApplicant(const std::string& id)
{
    return EraseById(applicants_, id);
}

const Person* World::FindMember(const std::string& id) const
{
    for (const Person& p : members_) {
        if (p.id == id)
            return &p;
    }
    return nullptr;
}

bool World::RemoveMember(const std::string& id)
{
    return EraseById(members_, id);
}

int World::MemberPages() const
{
    const int size = config_.membersPageSize;
    // Rounds up: 21 members at 10 a page give 30 / 10 = 3. An empty list still has one page. The
    // page size must not be zero.
    return std::max(1, static_cast<int>((members_.size() + size - 1) / size));
}

const Player* World::FindPlayer(const std::string& id) const
{
    for (const Player& p : players_) {
        if (p.setup.id == id)
            return &p;
    }
    return nullptr;
}

Player* World::PlayerById(const std::string& id)
{
    // The cast is sound because this method is not const, so the player found belongs to a
    // modifiable World.
    return const_cast<Player*>(FindPlayer(id));
}

// Health is checked first, so when both are gone only blockedByHealth is set. Any ammunition left
// is enough for a blow: 3 left at 5 per hit still strikes and leaves 0. With ammoPerHit at 0,
// ammunition plays no part.
bool World::Spend(FightReport& report, Clock::time_point now)
{
    if (health_ <= 0) {
        report.blockedByHealth = true;
        return false;
    }
    if (ammo_ <= 0 && config_.ammoPerHit > 0) {
        report.blockedByAmmo = true;
        return false;
    }
    report.struck = true;
    health_ = std::max(0, health_ - config_.healthPerHit);
    report.healthRanOut = health_ == 0;
    if (config_.ammoPerHit > 0) {
        ammo_ = std::max(0, ammo_ - config_.ammoPerHit);
        if (ammo_ == 0) {
            report.ammoRanOut = true;
            ammoWaiting_ = true;
            ammoRefillAt_ = now + Seconds(config_.ammoRefillSeconds);
        }
    }
    return true;
}

FightReport World::AttackTerrorist(const std::string& id, Clock::time_point now)
{
    FightReport r;
    r.kind = TargetKind::Terrorist;
    r.id = id;
    Terrorist* t = TerroristById(terrorists_, id);
    // A dead terrorist is reported as not found until Advance revives it, and costs nothing.
    if (!t || t->dead)
        return r;
    r.found = true;
    r.name = t->setup.name;
    if (!Spend(r, now))
        return r;
    // Capped at what is left: 30 damage against 20 hp reports 20 and leaves exactly 0.
    r.damage = std::min(config_.damage, t->hp);
    t->hp -= r.damage;
    cash_ += config_.cashPerHit;
    if (t->hp <= 0) {
        t->dead = true;
        t->respawnAt = now + Seconds(config_.respawnSeconds);
        r.destroyed = true;
    }
    r.canAttackAgain = !r.destroyed;
    return r;
}

FightReport World::HitSpecial(const std::string& id, Clock::time_point now)
{
    FightReport r;
    r.kind = TargetKind::Special;
    r.id = id;
    Terrorist* t = TerroristById(specials_, id);
    if (!t)
        return r;
    r.found = true;
    r.name = t->setup.name;
    // Set before Spend, so it stays true even when the blow is blocked.
    r.canAttackAgain = true;
    if (!Spend(r, now))
        return r;
    r.damage = std::min(config_.damage, t->hp);
    t->hp -= r.damage;
    cash_ += config_.cashPerHit;
    if (t->hp <= 0) {
        // Another one of the same kind takes its place at once, so the
        // fight goes on until the ammunition is gone.
        r.destroyed = true;
        t->hp = t->setup.hp;
    }
    return r;
}

FightReport World::AttackPlayer(const std::string& id, Clock::time_point now)
{
    FightReport r;
    r.kind = TargetKind::Player;
    r.id = id;
    Player* p = PlayerById(id);
    if (!p)
        return r;
    r.found = true;
    r.name = p->setup.name;
    // Returns before Spend, so attacking a beaten army costs no health or ammunition.
    if (p->beaten) {
        r.alreadyBeaten = true;
        return r;
    }
    if (!Spend(r, now))
        return r;
    // A defeat comes after Spend: the blow is paid for, but brings no loot and leaves the army
    // whole.
    if (p->setup.defeat) {
        r.defeat = true;
        return r;
    }
    r.damage = config_.damage;
    r.loot = p->setup.loot;
    cash_ += LootValue(p->setup.loot);
    r.canAttackAgain = true;
    // The tripwire stays pending, and is reported with each further blow, until DisarmTripwire
    // clears it or the player recovers.
    if (p->tripwirePending)
        r.tripwire = true;
    // The army is counted in blows, not damage: with hits at 3, the third blow beats it.
    p->armyLeft -= 1;
    if (p->armyLeft <= 0) {
        p->beaten = true;
        p->recoverAt = now + Seconds(config_.respawnSeconds);
        r.beatenNow = true;
        if (p->setup.finish != Finish::None) {
            p->general = General::Offered;
            r.finish = p->setup.finish;
        }
    }
    return r;
}

std::optional<bool> World::DisarmTripwire(const std::string& id)
{
    Player* p = PlayerById(id);
    if (!p || !p->tripwirePending)
        return std::nullopt;
    // Used up whatever the outcome, so a second call returns empty rather than false.
    p->tripwirePending = false;
    return p->setup.tripwire == Tripwire::Disarm;
}

CatchResult World::CatchGeneral(const std::string& id)
{
    // Only Fatality and Fail offers can be caught; for another finish the offer stands and
    // RobStorage can still take it. An escape ends the offer.
    Player* p = PlayerById(id);
    if (!p || p->general != General::Offered
        || (p->setup.finish != Finish::Fatality && p->setup.finish != Finish::Fail))
        return CatchResult::NotOffered;
    if (p->setup.finish == Finish::Fail) {
        p->general = General::None;
        return CatchResult::Escaped;
    }
    p->general = General::Captive;
    return CatchResult::Caught;
}

bool World::CutEar(const std::string& id)
{
    Player* p = PlayerById(id);
    if (!p || p->general != General::Captive)
        return false;
    p->general = General::None;
    return true;
}

bool World::Pardon(const std::string& id)
{
    // Both simply end the captivity, so whichever is called first makes the other return false.
    return CutEar(id);
}

bool World::RobStorage(const std::string& id)
{
    Player* p = PlayerById(id);
    if (!p || p->general != General::Offered)
        return false;
    // Clearing the offer first keeps the loot from being paid twice for one victory. This loot
    // comes on top of what each blow brought.
    p->general = General::None;
    cash_ += LootValue(p->setup.loot);
    return true;
}

} // namespace sim
