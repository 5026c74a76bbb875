// The engine's switches against peer connections, composed with the user's.
#include "engine/EngineSwitches.h"

#include <gtest/gtest.h>

namespace {

// Ours, with the rules that let the game's hosts past the proxy and past the
// resolver's refusal.
QByteArray Ours(const QByteArray& bypass = "", const QByteArray& excluded = "")
{
    // Bypass is glued to the end of the bypass list, so it brings its own leading semicolon;
    // excluded brings its leading comma and lands inside the quotes. The resolver rules contain
    // spaces, and the quotes around the whole switch keep them one word.
    return "--force-webrtc-ip-handling-policy=disable_non_proxied_udp --proxy-server=http://127.0.0.1:0 "
           "--proxy-bypass-list=<-loopback>"
        + bypass + " \"--host-resolver-rules=MAP * ~NOTFOUND" + excluded + "\"";
}

// Each row is compared as an exact string, so the order of the switches and the spacing between
// them count as well as their presence.
TEST(EngineSwitches, OursComeLastAndNothingOfTheUsersUndoesThem)
{
    const struct {
        const char* what;
        QByteArray current;
        // Hosts come out lower-cased and without duplicates, non-ASCII names in their xn-- form.
        // The address ::1 is bracketed in the bypass list but excluded from the resolver rules
        // both with and without brackets. Entries holding a space, comma, semicolon or stray
        // bracket yield no rule.
        QStringList hosts;
        // The user's words are rejoined with single spaces, and one that contains a space is
        // quoted as a whole, so --user-agent="a b" becomes "--user-agent=a b".
        QByteArray want;
        // The user's words that were taken out, unquoted and in their input order. Our own
        // switches from an earlier call are replaced without being listed here.
        QStringList dropped;
    } cases[] = {
        {"none set",
         "",
         {QStringLiteral("tarvesta.example"), QStringLiteral("127.0.0.1")},
         Ours(";tarvesta.example;127.0.0.1", ", EXCLUDE tarvesta.example, EXCLUDE 127.0.0.1"),
         {}},
        {"the user's kept, in order",
         "--renderer-process-limit=1 --js-flags=--optimize-for-size",
         {"a.example"},
         "--renderer-process-limit=1 --js-flags=--optimize-for-size " + Ours(";a.example", ", EXCLUDE a.example"),
         {}},
        {"a word with spaces stays one word",
         R"(--user-agent="a b"  --x)",
         {},
         R"("--user-agent=a b" --x )" + Ours(),
         {}},
        {"proxy switches of every kind, one or two dashes",
         "--no-proxy-server -proxy-pac-url=data:x --proxy-auto-detect --proxy-server=h:1 --proxy-bypass-list=* --y",
         {},
         "--y " + Ours(),
         {"--no-proxy-server", "-proxy-pac-url=data:x", "--proxy-auto-detect", "--proxy-server=h:1",
          "--proxy-bypass-list=*"}},
        {"another policy, other resolver rules, quoted",
         R"("--force-webrtc-ip-handling-policy=default" "--host-resolver-rules=MAP * 1.2.3.4")",
         {},
         Ours(),
         {"--force-webrtc-ip-handling-policy=default", "--host-resolver-rules=MAP * 1.2.3.4"}},
        {"the end of switches would leave ours unread", "--a -- --b", {}, "--a --b " + Ours(), {"--"}},
        {"ours from before are made anew",
         Ours(";old.example", ", EXCLUDE old.example"),
         {"new.example"},
         Ours(";new.example", ", EXCLUDE new.example"),
         {}},
        {"hosts: case, IPv6, non-ASCII, duplicates, nothing that ends a rule",
         "",
         {"Game.Example", "::1", QStringLiteral("игра.example"), "game.example", "a;b", "a b", "a,b", "::1];x"},
         Ours(";game.example;[::1];xn--80afo7a.example",
              ", EXCLUDE game.example, EXCLUDE [::1], EXCLUDE ::1, EXCLUDE xn--80afo7a.example"),
         {}},
    };
    for (const auto& c : cases) {
        const kv::EngineFlags got = kv::WithPeerConnectionsShut(c.current, c.hosts);
        EXPECT_EQ(got.flags.toStdString(), c.want.toStdString()) << c.what;
        EXPECT_EQ(got.dropped, c.dropped) << c.what;
    }
}

} // namespace
