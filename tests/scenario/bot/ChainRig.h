#pragma once
// The room on fakes, with what the chain, recruit and cleanup scenarios share.
// A scenario that begins mid-run arranges the bot's state and rig.settings
// directly; one that begins at the window gives rig.values to Start or Clean.
#include "RoomRig.h"

namespace kv::test {

struct ChainRig : RoomRig {
    // The bot hands over to the invasion by sending Web2 to the invasion list;
    // with no invasion mode chosen that is all the invasion does, so each
    // visit there is one hand-over.
    qsizetype InvasionStarts() const
    {
        return web2.navigations.count(bot.SiteRoot + QStringLiteral("/battles/in_battle"));
    }

    // Forgets what the steps so far left on the browser and the window.
    void ClearTraces()
    {
        web.navigations.clear();
        web.fieldWrites.clear();
        ui.statuses.clear();
        ui.boxes.clear();
        pause.count = 0;
    }
};

} // namespace kv::test
