#pragma once
// Small pieces of the Start and Clean commands that stand on their own.
#include "Ports.h"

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

} // namespace kv
