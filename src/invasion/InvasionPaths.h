#pragma once
// Site paths and page markers that more than one part of the invasion uses.
#include <QString>

namespace kv::invasion {

inline const QString kInvasionPath = QStringLiteral("/battles/in_battle");
// The game's own spelling of the restore path.
inline const QString kRestoreHealthPath = QStringLiteral("/game/restore_property/helth/battles/in_battle");
inline const QString kStoragePath = QStringLiteral("/bank/main/storage");

inline const QString kHealthGone = QStringLiteral("здоровье");
inline const QString kAmmunitionGone = QStringLiteral("Закончились боеприпасы?");

} // namespace kv::invasion
