#pragma once
// The engine's own switches that keep a page's peer connections (WebRTC) off
// the network. A peer connection is not a request: no request rule of the
// engine sees it, and it reaches any host and port. Its interfaces cannot be
// taken from every frame either (a frame the parser makes is reachable as
// window[0] before any script of ours runs in it). The switches hold for
// every frame of every page, and nothing in a page can change them:
//
// - the WebRTC IP handling policy "disable_non_proxied_udp": no UDP at all
//   (no STUN, no UDP candidates, no UDP relay), TCP only through the proxy;
// - a proxy that cannot be reached (port 0 of 127.0.0.1, where nothing can
//   listen), with the game's hosts let past it: pages load from them
//   directly, while a peer connection's TCP to any other host (a TURN server,
//   the far end's address) ends at the proxy. The loopback addresses are not
//   let past it unless they are game hosts (the engine would otherwise let
//   every one of them past any proxy);
// - no name but the game hosts' is looked up: a peer connection resolves the
//   name of its TURN server itself, and the query, with whatever the page
//   wrote into the name, would reach a name server of the page's choosing.
//
// The engine reads them from QTWEBENGINE_CHROMIUM_FLAGS once, when the
// process makes its first profile.
#include <QByteArray>
#include <QStringList>

namespace kv {

struct EngineFlags {
    QByteArray flags;    // the whole variable, ours last
    QStringList dropped; // the user's switches left out, as they were given
};

// `current`: QTWEBENGINE_CHROMIUM_FLAGS as the user set it (read as the
// engine reads it: words split at spaces, double quotes around spaces).
// The user's switches are kept, except those that would undo ours: other
// proxy settings (one without a proxy, a PAC script and auto-detection win
// over a fixed proxy whatever their order), another WebRTC policy, other
// resolver rules, and a bare "--", after which the engine reads no switch
// at all.
EngineFlags WithPeerConnectionsShut(const QByteArray& current, const QStringList& gameHosts);

// Sets QTWEBENGINE_CHROMIUM_FLAGS to the above, and says in the log which
// switches of the user's were left out. Call it before the process makes
// its first profile (CreateGameProfile does); later calls change nothing the
// engine sees.
void ShutPeerConnections(const QStringList& gameHosts);

} // namespace kv
