// The engine's switches against peer connections, composed with the user's.
#include "engine/EngineSwitches.h"

#include <gtest/gtest.h>

namespace {

const QByteArray kOurs = "--force-webrtc-ip-handling-policy=disable_non_proxied_udp "
                         "--proxy-server=http://127.0.0.1:0 --proxy-bypass-list=<-loopback>";

TEST(EngineSwitches, OursComeLastAndNothingOfTheUsersUndoesThem)
{
    const struct {
        const char* what;
        QByteArray current;
        QStringList hosts;
        QByteArray want;
        QStringList dropped;
    } cases[] = {
        {"none set",
         "",
         {QStringLiteral("tarvesta.example"), QStringLiteral("127.0.0.1")},
         kOurs + ";tarvesta.example;127.0.0.1",
         {}},
        {"the user's kept, in order",
         "--renderer-process-limit=1 --js-flags=--optimize-for-size",
         {"a.example"},
         "--renderer-process-limit=1 --js-flags=--optimize-for-size " + kOurs + ";a.example",
         {}},
        {"a word with spaces stays one word",
         R"(--user-agent="a b"  --x)",
         {},
         R"("--user-agent=a b" --x )" + kOurs,
         {}},
        {"proxy switches of every kind, one or two dashes",
         "--no-proxy-server -proxy-pac-url=data:x --proxy-auto-detect --proxy-server=h:1 --proxy-bypass-list=* --y",
         {},
         "--y " + kOurs,
         {"--no-proxy-server", "-proxy-pac-url=data:x", "--proxy-auto-detect", "--proxy-server=h:1",
          "--proxy-bypass-list=*"}},
        {"another policy, quoted",
         R"("--force-webrtc-ip-handling-policy=default")",
         {},
         kOurs,
         {"--force-webrtc-ip-handling-policy=default"}},
        {"the end of switches would leave ours unread", "--a -- --b", {}, "--a --b " + kOurs, {"--"}},
        {"ours from before are made anew", kOurs + ";old.example", {"new.example"}, kOurs + ";new.example", {}},
        {"hosts: case, IPv6, non-ASCII, duplicates, nothing that ends a rule",
         "",
         {"Game.Example", "::1", QStringLiteral("игра.example"), "game.example", "a;b", "a b", "::1];x"},
         kOurs + ";game.example;[::1];xn--80afo7a.example",
         {}},
    };
    for (const auto& c : cases) {
        const kv::EngineFlags got = kv::WithPeerConnectionsShut(c.current, c.hosts);
        EXPECT_EQ(got.flags.toStdString(), c.want.toStdString()) << c.what;
        EXPECT_EQ(got.dropped, c.dropped) << c.what;
    }
}

} // namespace
