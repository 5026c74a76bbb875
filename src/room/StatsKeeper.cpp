/*
 * Turns outcomes into figures and adds them to the statistics under the current day. Take finds
 * the figure through FigureOf and passes the amount on, while Count adds one to a figure the
 * caller names; both end in Add, which reads the date afresh.
 */
#include "room/StatsKeeper.h"

#include "core/Log.h"

#include <QDateTime>

namespace kv {

namespace {

Stat FigureOf(Outcome what)
{
    switch (what) {
    case Outcome::LoggedIn: return Stat::Logins;
    case Outcome::PostAnswered: return Stat::ChatPosts;
    case Outcome::ApplicationAccepted: return Stat::Accepted;
    case Outcome::ApplicationRejected: return Stat::Rejected;
    case Outcome::DepositAnswered: return Stat::Deposits;
    case Outcome::DailyBonusTaken: return Stat::DailyBonuses;
    case Outcome::ClubBonusTaken: return Stat::ClubBonuses;
    case Outcome::MemberRemoved: return Stat::MembersRemoved;
    case Outcome::FightWon: return Stat::FightsWon;
    case Outcome::FightLost: return Stat::FightsLost;
    case Outcome::FightLowLoot: return Stat::FightsLowLoot;
    case Outcome::ArmyBeaten: return Stat::ArmiesBeaten;
    case Outcome::LootRead: return Stat::LootM;
    case Outcome::HitAnswered: return Stat::Hits;
    case Outcome::HealAnswered: return Stat::Heals;
    case Outcome::AmmoPause: return Stat::AmmoPauses;
    }
    // Reached only by a value that matches no case; Take sees Count_ and adds nothing.
    return Stat::Count_;
}

} // namespace

void StatsKeeper::Take(Outcome what, double amount)
{
    if (what == Outcome::LoggedIn)
        qCInfo(lcRoom) << "In the game.";
    const Stat figure = FigureOf(what);
    if (figure != Stat::Count_)
        Add(figure, amount);
}

void StatsKeeper::Count(Stat s)
{
    Add(s, 1);
}

QDate StatsKeeper::Today() const
{
    // The date is local, so a run that goes on past local midnight counts into the new day from
    // then on.
    return QDateTime::fromSecsSinceEpoch(clock_.NowSeconds()).date();
}

void StatsKeeper::Add(Stat s, double amount)
{
    stats_.Add(s, Today(), amount);
}

} // namespace kv
