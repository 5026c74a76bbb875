#pragma once
// The tests' look inside a host: its room (the machines, the timers, the
// counts), which no front end reaches.
#include "host/Host.h"

namespace kv {

struct HostProbe {
    static BotRoom& Room(Host& host) { return *host.room_; }
};

} // namespace kv
