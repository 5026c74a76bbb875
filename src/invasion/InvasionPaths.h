#pragma once
// The game table's entries the invasion reads, by short names.
#include "game/GameContract.h"

#include <QString>

namespace kv::invasion {

using game::EntryId;

inline const QString& Entry(EntryId id)
{
    return game::Text(id);
}

} // namespace kv::invasion
