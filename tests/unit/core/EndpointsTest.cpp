// The game's addresses: what the settings may name, and how pages compare.
#include "core/Endpoints.h"

#include <QUrl>

#include <gtest/gtest.h>

using namespace kv;

TEST(Endpoints, Validation)
{
    for (const char* ok : {"http://tarvesta.example", "https://a.example:8080", "http://127.0.0.1:5000"})
        EXPECT_TRUE(ValidateEndpoint("GameSiteUrl", ok).isEmpty()) << ok;
    // Accepted texts are http or https, a host and at most a port; a path, a query and even a lone
    // slash at the end are refused.
    for (const char* bad : {"", "ftp://a.example", "http://", "http://a.example/", "http://a.example/x",
                            "tarvesta.example", "http://a.example?x=1"}) {
        // An empty answer means valid; otherwise the reason has to carry the setting's name given
        // as the first argument.
        const QString why = ValidateEndpoint("PortalUrl", bad);
        EXPECT_TRUE(why.contains("PortalUrl")) << bad;
    }
    Endpoints e;
    e.GameSiteUrl = "http://127.0.0.1:5000";
    e.PortalUrl = "http://127.0.0.1:5000";
    // Both addresses share one host, so it is listed once; game.pelluna.example is in the list
    // without being assigned here.
    EXPECT_EQ(e.GameHosts(), QStringList({"127.0.0.1", "game.pelluna.example"}));
    // The host stays the same but scheme and port now differ, so it gives two origins, with 443
    // filled in from https.
    e.PortalUrl = "https://127.0.0.1";
    EXPECT_EQ(e.GameOrigins(),
              QStringList({"http://127.0.0.1:5000", "http://game.pelluna.example:80", "https://127.0.0.1:443"}));
}

TEST(Endpoints, OriginsPinSchemeHostAndPort)
{
    // ws counts as http and wss as https. A port in the address wins over the scheme's default, so
    // https with port 80 keeps 80; another scheme or a missing host gives an empty key.
    const struct {
        const char* url;
        const char* origin;
    } cases[] = {
        {"http://Game.Example/a?b", "http://game.example:80"},
        {"HTTP://game.example:80", "http://game.example:80"},
        {"https://game.example", "https://game.example:443"},
        {"https://game.example:80", "https://game.example:80"},
        {"http://game.example:25", "http://game.example:25"},
        {"ws://game.example/s", "http://game.example:80"},
        {"wss://game.example:8443", "https://game.example:8443"},
        {"ftp://game.example", ""},
        {"data:text/html,x", ""},
        {"http:///path", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OriginKey(QUrl(c.url)), c.origin) << c.url;
}

TEST(Endpoints, NormalisedAsTheEngineShowsThemAndComparedAsPages)
{
    // Unlike OriginKey, which writes the port out, this drops the scheme's default port.
    EXPECT_EQ(NormalizeEndpoint("HTTP://Game.Example:80"), "http://game.example");
    EXPECT_EQ(NormalizeEndpoint("https://game.example:443"), "https://game.example");
    EXPECT_EQ(NormalizeEndpoint("http://game.example:8080"), "http://game.example:8080");
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    // Path and query are compared to the letter, so /x and /X are two pages.
    const Case cases[] = {
        {"http://Game.example:80/bank/main/storage", "http://game.example/bank/main/storage", true},
        {"https://game.example:443/x?a=1", "https://game.example/x?a=1", true},
        {"http://game.example/x", "https://game.example/x", false},
        {"http://game.example:8080/x", "http://game.example/x", false},
        {"http://game.example/x", "http://game.example/X", false},
        {"http://game.example/x?a=1", "http://game.example/x?a=2", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SamePage(c.a, c.b), c.same) << c.a << " vs " << c.b;
}
