#pragma once
// What the two machines share, owned by the room: the game's addresses, the
// settings of the run and the root of the chosen entrance.
#include "core/Endpoints.h"
#include "core/RunSettings.h"

#include <QString>

namespace kv {

struct SharedState {
    Endpoints Urls;
    RunSettings Settings;
    QString SiteRoot; // set by the Start and Clean commands
};

} // namespace kv
