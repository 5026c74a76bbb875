#pragma once
// The room on fakes, with what the chain, recruit and cleanup scenarios share.
// A scenario that begins mid-run arranges the bot's state as the journal keeps
// it (SetBot) and rig.settings; one that begins at the window gives
// rig.values to Start or Clean.
#include "RoomRig.h"

namespace kv::test {

struct ChainRig : RoomRig {
    // The bot hands over to the invasion by sending Web2 to the invasion list;
    // with no invasion mode chosen that is all the invasion does, so each
    // visit there is one hand-over.
    qsizetype InvasionStarts() const { return web2.navigations.count(siteRoot + QStringLiteral("/battles/in_battle")); }

    // The logo is loaded, as on the first page of an earlier login: the
    // logo block runs no more. What that page left behind is forgotten.
    void LoadLogo()
    {
        Complete(Game("/game/index"), QStringLiteral("<IMG src=\"/public/img/logo.png\">"));
        logo.Finish(true);
        logo.urls.clear();
        ClearTraces();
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
