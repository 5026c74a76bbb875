#pragma once
// What the game made of the bot's doings, as a machine reads it where it
// reads the page that says so: the answer to a submission the bot sent, a
// fight's end, the loot a fight page shows, the game reached after a login.
// The room counts these; nothing is counted from the status line.
#include <functional>

namespace kv {

enum class Outcome {
    LoggedIn,            // the first page of the game after a login began
    PostAnswered,        // the page that followed a chat post
    ApplicationAccepted, // the page that followed an acceptance
    ApplicationRejected, // the page that followed a rejection
    DepositAnswered,     // the page that followed a deposit, in either browser
    DailyBonusTaken,     // the page that followed taking the daily bonus
    ClubBonusTaken,      // the page that followed the club page's bonus
    MemberRemoved,       // the page that followed a confirmed removal
    FightWon,            // a terrorist destroyed
    FightLost,           // a fight against a player lost
    FightLowLoot,        // a fight left because too little was plundered
    ArmyBeaten,          // a player's army already beaten
    LootRead,            // a fight page's loot, `amount` in M
    HitAnswered,         // the page that followed a blow
    HealAnswered,        // the page that followed a heal
    AmmoPause,           // out of ammunition: the invasion pauses
};

// Told of every outcome as it is read; `amount` is 1 but for the loot.
using OutcomeHandler = std::function<void(Outcome what, double amount)>;

} // namespace kv
