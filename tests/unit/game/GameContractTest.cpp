// The game table's own consistency, and which entries a run's settings read.
#include "game/GameContract.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using namespace kv::game;

// A key says where its entry is and what it is: "<page>.<kind>.<name>". A
// checker and the practice server's "alter" go by keys, so an entry filed
// under the wrong page or kind would be looked for on the wrong page.
TEST(GameContract, EveryKeyNamesItsPageAndKindAndFindsItsEntry)
{
    std::set<std::string_view> keys;
    std::size_t listed = 0;
    for (const PageKind& page : Pages()) {
        EXPECT_FALSE(page.entries.empty()) << page.key;
        Readers readers = 0;
        for (const Entry& e : page.entries) {
            ++listed;
            readers |= e.readers;
            const std::string prefix = std::string(page.key) + "." + std::string(KindName(e.kind)) + ".";
            EXPECT_EQ(e.key.substr(0, prefix.size()), prefix) << e.key;
            EXPECT_GT(e.key.size(), prefix.size()) << e.key;
            EXPECT_TRUE(keys.insert(e.key).second) << "twice: " << e.key;
            EXPECT_EQ(Find(e.key), &e) << e.key;
            EXPECT_EQ(&Get(e.id), &e) << e.key;
            EXPECT_FALSE(e.text.empty()) << e.key;
            EXPECT_EQ(Text(e.id), QString::fromUtf8(e.text.data(), qsizetype(e.text.size()))) << e.key;
            EXPECT_NE(e.readers, 0u) << "nobody reads " << e.key;
            EXPECT_EQ(e.where == Where::Url, e.kind == Kind::Link || e.key.ends_with(".address")) << e.key;
        }
        EXPECT_EQ(page.readers, readers) << page.key;
        // A page a checker asks for by its address names a link of its own.
        if (page.reach == Reach::Site || page.reach == Reach::Portal) {
            if (page.id == PageId::Walker)
                continue;
            ASSERT_NE(page.address, nullptr) << page.key;
            EXPECT_EQ(page.address->page, page.id) << page.key;
            EXPECT_EQ(page.address->kind, Kind::Link) << page.key;
        }
    }
    EXPECT_EQ(listed, Entries().size()) << "every entry on one page";
    EXPECT_EQ(Find("storage.form.nothing"), nullptr);
    EXPECT_EQ(Describe(EntryId::StorageFormDeposit),
              QStringLiteral("форма money_to_deposit (storage.form.deposit) на странице «Хранилище»"));
}

TEST(GameContract, TheWalkersRoundIsTwentyThreeDistinctPagesFromTheMainPage)
{
    std::set<std::string_view> paths;
    for (const WalkStop& stop : WalkRound()) {
        EXPECT_EQ(Get(stop.link).kind, Kind::Link);
        EXPECT_TRUE(Get(stop.link).readers & reader::Walker) << Get(stop.link).key;
        EXPECT_TRUE(paths.insert(Get(stop.link).text).second) << Get(stop.link).text;
    }
    EXPECT_EQ(paths.size(), 23u);
    EXPECT_EQ(WalkRound().front().link, EntryId::MainPage);
    // Every walker page is in the round.
    for (const Entry& e : Page(PageId::Walker).entries)
        EXPECT_TRUE(paths.count(e.text)) << e.key;
}

TEST(GameContract, ASettingsChoiceReadsThePagesOfItsModesOnly)
{
    using namespace reader;
    struct Case {
        const char* what;
        Modes modes;
        Readers expected;
    };
    const Case cases[] = {
        {"portal, the chain alone", {1, 1, 0, false, false, false}, Portal | Bonus | Club | Walker | Recruit},
        {"game site, both, players, deposit, rejects",
         {0, 0, 2, true, true, false},
         GameSite | Bonus | Club | Walker | Recruit | Rejects | Deposit | Players},
        {"the invasion alone: no chat, no deposit",
         {1, 2, 1, true, true, false},
         Portal | Bonus | Club | Walker | Special},
        {"no target chosen", {1, 2, -1, false, false, false}, Portal | Bonus | Club | Walker},
        {"the cleanup", {0, 0, 0, true, true, true}, GameSite | Bonus | Cleanup},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReadersFor(c.modes), c.expected) << c.what;

    // The pages an invasion-only run reads: never the chat or the applications.
    const Readers invasionOnly = ReadersFor({1, 2, 0, false, false, false});
    for (const PageKind& page : Pages()) {
        const bool read = (page.readers & invasionOnly) != 0;
        if (page.id == PageId::Chat || page.id == PageId::Applications || page.id == PageId::Members) {
            EXPECT_FALSE(read) << page.key;
        }
        if (page.id == PageId::Invasion || page.id == PageId::Storage || page.id == PageId::Fight) {
            EXPECT_TRUE(read) << page.key;
        }
    }
}

} // namespace
