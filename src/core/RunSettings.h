#pragma once
// The settings a run works with: taken once at the Start or Clean command,
// numbers already read (the settings tab is locked while the bot runs, so
// nothing changes under the machines).
#include "core/QuietHours.h"

#include <QString>
#include <QStringList>
#include <array>

namespace kv {

// The choices of the pause after the ammunition, in the order of the box.
QStringList PauseChoices();

struct RunSettings {
    int AuthGroup = -1; // entrance: 0 the game's site, 1 the portal, -1 none
    QString Login;
    QString Pass;
    int DBox = -1;      // main actions; -1 = nothing chosen
    int AttackBox = -1; // invasion mode
    int PauseBox = -1;  // pause after the ammunition
    int UserRating = 0; // player limits
    int UserAlliance = 0;
    int UserMoney = 0;  // least loot, in M
    int FatBox = -1;    // finishing action
    int Fatality = -1;  // fatality choice
    bool Money = false; // deposit every hour
    std::array<QString, 4> Messages;
    int KolMessages = 0; // posts per pass
    bool SwitchMessages = false;
    bool AllowZavs = false;
    int Diplomats = 0;
    bool Ambassador = false;
    QuietHours Quiet; // when the bot rests

    // Message n (1..4); empty outside.
    QString MessText(int n) const;
    // The chosen pause as the box shows it; empty when nothing is chosen.
    QString PauseText() const;
};

} // namespace kv
