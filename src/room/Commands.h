#pragma once
// Small pieces of the Start and Clean commands that stand on their own.
#include "core/Ports.h"
#include "core/RunSettings.h"

#include <QString>
#include <QStringList>

namespace kv {

// The sound the user's scheme plays when a browser starts a navigation; its
// default value holds the path of the sound file.
inline const QString SoundSchemeKey = QStringLiteral("\\AppEvents\\Schemes\\Apps\\Explorer\\Navigating\\.Current");

// The hive of the user's account among the subkeys of the users root: the
// last name that holds "S-1-5-21" and not "Classes" (each account's hive has
// a companion classes hive). Empty when none matches.
QString ChooseUserHive(const QStringList& names);

// Empties the navigation sound of the user's hive, so the embedded browsers
// stay silent. False when there is no hive or the key cannot be written;
// the caller goes on either way.
bool SilenceNavigationSound(RegistryPort& registry);

// PauseTimer's interval for a PauseBox index (10 to 50 minutes); 0 when no
// item is chosen, meaning "leave the interval as it is".
int PauseIntervalFor(int pauseBoxIndex);

struct SettingsValues;

// The run's settings from the values the store and the controls hold. With
// `checkNumbers` every number setting the chosen mode reads must be a whole
// number (the counts of posts and diplomats not below zero); the first that
// is not gives false and a message naming the setting and its text. One the
// mode never reads (the player limits while only recruiting, say) counts as
// 0 and goes to `warnings`. Without `checkNumbers`, a number that cannot be
// read counts as 0 (the cleanup reads none of them).
bool ToRunSettings(const SettingsValues& values, RunSettings& out, QString& error, bool checkNumbers = true,
                   QStringList* warnings = nullptr);

} // namespace kv
