#pragma once
// Everything the bot relies on in the game's pages, in one table: for each
// kind of page its address (or what the bot matches instead), and the forms
// by id, the fields by name, the links and the text markers the machines
// look for. The machines take every such string from here, so a change of
// the game is one line in this file, a checker can walk what the bot reads,
// and the practice server can take any of it away.
//
// How to use it:
//   #include "game/GameContract.h"
//   using kv::game::EntryId;
//   const QString& id = kv::game::Text(EntryId::StorageFormDeposit); // "money_to_deposit"
//   const kv::game::Entry& e = kv::game::Get(EntryId::StorageFormDeposit);
//   // e.key "storage.form.deposit", e.kind Kind::Form, e.page PageId::Storage
//   for (const kv::game::PageKind& page : kv::game::Pages())
//       for (const kv::game::Entry& entry : page.entries) ...
//   const kv::game::Entry* byKey = kv::game::Find("chat.form.room");
//   kv::game::Readers r = kv::game::ReadersFor(modes); // which entries a run reads
//   if (entry.readers & r) ...
//
// Texts are UTF-8 as the game writes them. A marker that holds markup is
// written as the bot reads a page's lines: element names upper-case, plain
// attribute values unquoted ("<I class=green_sat>").
#include <QString>
#include <QtGlobal>

#include <span>
#include <string_view>

namespace kv::game {

// What an entry is on its page.
enum class Kind : quint8 {
    Form,   // a form, by its id
    Field,  // an input, by its name
    Link,   // an address the bot asks for (on the game's site, or the portal's)
    Marker, // a text the bot looks for
};

// Whether the game always shows the entry on its page, or only when it has
// something to offer (a bonus, an applicant, a target, a fight's outcome).
enum class Presence : quint8 { Always, Offered };

// Where the bot looks for the text.
enum class Where : quint8 {
    Body,  // the page's lines (a form's id or a field's name as an attribute)
    Title, // the page's title
    Url,   // the page's address
};

// Whole: the text is the whole id, name or address. Prefix: it begins one
// ("add_" + the applicant's id, "/alliance/index/" + a page number).
enum class Match : quint8 { Whole, Prefix };

// Who reads an entry: a set of these bits. A run reads what ReadersFor gives.
using Readers = quint32;
namespace reader {
inline constexpr Readers Portal = 1u << 0;   // the partner portal's entrance
inline constexpr Readers GameSite = 1u << 1; // the game's own login page
inline constexpr Readers Bonus = 1u << 2;    // the daily bonus and the logo, on every login
inline constexpr Readers Club = 1u << 3;     // the officers' club bonus
inline constexpr Readers Walker = 1u << 4;   // the walker's round
inline constexpr Readers Recruit = 1u << 5;  // the chat posts and accepting applications
inline constexpr Readers Rejects = 1u << 6;  // rejecting applicants by rank (the "Завсегдатай" setting)
inline constexpr Readers Deposit = 1u << 7;  // the storage deposit that ends a cycle
inline constexpr Readers Cleanup = 1u << 8;  // the alliance cleanup and its preview
inline constexpr Readers Regular = 1u << 9;  // the invasion: regular terrorists
inline constexpr Readers Special = 1u << 10; // the invasion: special terrorists
inline constexpr Readers Players = 1u << 11; // the invasion: players
inline constexpr Readers Invasion = Regular | Special | Players;
inline constexpr Readers All = 0xFFFu;
} // namespace reader

// The settings that decide which pages a run reads.
struct Modes {
    int entrance = 1;   // 0: the game's own site, 1: the partner portal
    int chain = 1;      // 0: the chain and the invasion, 1: the chain, 2: the invasion
    int attack = 0;     // the invasion's targets: 0 regular, 1 special, 2 players
    bool money = false; // the deposit at the end of a cycle
    bool rejects = false;
    bool cleanup = false; // the cleanup command instead of a run
};
Readers ReadersFor(const Modes& modes);

// How a checker can reach a page kind without acting in the game.
enum class Reach : quint8 {
    Site,       // a GET of its address on the game's site
    Portal,     // a GET of its address on the partner portal
    AfterLogin, // shown by the game as the answer to a login
    LinkOn,     // a GET of a link found on another page (the player's profile)
    Form,       // only as the answer to a submitted form: never by a GET
    Any,        // on whatever page the game serves
};

enum class PageId : quint8 {
    Maintenance,
    PortalLogin,
    PortalHome,
    GameLogin,
    Main,
    DailyBonus,
    Club,
    Chat,
    ChatRoom,
    Applications,
    Storage,
    Members,
    Removal,
    Invasion,
    Profile,
    Fight,
    Tripwire,
    General,
    Walker,
};

// X(name, key, page, kind, text, presence, readers, where, match)
#define KV_GAME_ENTRIES(X)                                                                                             \
    X(MaintenanceNotice, "maintenance.marker.notice", Maintenance, Marker, "На сервере ведется работа!", Offered,      \
      reader::All, Body, Whole)                                                                                        \
    X(PortalLoginPage, "portal_login.link.page", PortalLogin, Link, "/registration/?r=reg/loginform", Always,          \
      reader::Portal, Url, Whole)                                                                                      \
    X(PortalLoginTitle, "portal_login.marker.title", PortalLogin, Marker, "Вход", Always, reader::Portal, Title,       \
      Whole)                                                                                                           \
    X(PortalLoginName, "portal_login.field.name", PortalLogin, Field, "name", Always, reader::Portal, Body, Whole)     \
    X(PortalLoginPassword, "portal_login.field.password", PortalLogin, Field, "password", Always, reader::Portal,      \
      Body, Whole)                                                                                                     \
    X(PortalLoginSend, "portal_login.link.send", PortalLogin, Link, "/mysite/", Always, reader::Portal, Url, Whole)    \
    X(PortalHomeEnter, "portal_home.link.enter", PortalHome, Link, "/app/?r=app/enter&enter=77", Always,               \
      reader::Portal, Url, Whole)                                                                                      \
    X(GameLoginPage, "game_login.link.page", GameLogin, Link, "/authorization/login", Always, reader::GameSite, Url,   \
      Whole)                                                                                                           \
    X(GameLoginAddress, "game_login.marker.address", GameLogin, Marker, "login.html", Always, reader::GameSite, Url,   \
      Whole)                                                                                                           \
    X(GameLoginLogin, "game_login.field.login", GameLogin, Field, "login", Always, reader::GameSite, Body, Whole)      \
    X(GameLoginPassword, "game_login.field.password", GameLogin, Field, "password", Always, reader::GameSite, Body,    \
      Whole)                                                                                                           \
    X(MainPage, "main.link.page", Main, Link, "/game/index", Always, reader::Club | reader::Walker, Url, Whole)        \
    X(MainLogo, "main.marker.logo", Main, Marker, "src=\"/public/img/", Always, reader::Bonus, Body, Whole)            \
    X(DailyBonusAddress, "daily_bonus.marker.address", DailyBonus, Marker, "daily_bonus", Offered, reader::Bonus, Url, \
      Whole)                                                                                                           \
    X(DailyBonusFormTake, "daily_bonus.form.take", DailyBonus, Form, "take_bonus", Offered, reader::Bonus, Body,       \
      Whole)                                                                                                           \
    X(ClubPage, "club.link.page", Club, Link, "/officersclub/index", Always, reader::Club, Url, Whole)                 \
    X(ClubMarkerTake, "club.marker.take", Club, Marker, "document.getElementById", Offered, reader::Club, Body, Whole) \
    X(ChatPage, "chat.link.page", Chat, Link, "/chat/index", Always, reader::Recruit, Url, Whole)                      \
    X(ChatFormRoom, "chat.form.room", Chat, Form, "alliance_room", Always, reader::Recruit, Body, Whole)               \
    X(ChatRoomFieldMessage, "chat_room.field.message", ChatRoom, Field, "message", Always, reader::Recruit, Body,      \
      Whole)                                                                                                           \
    X(ChatRoomFormSend, "chat_room.form.send", ChatRoom, Form, "send_message", Always, reader::Recruit, Body, Whole)   \
    X(ApplicationsPage, "applications.link.page", Applications, Link, "/alliance/index/requests", Always,              \
      reader::Recruit, Url, Whole)                                                                                     \
    X(ApplicationsMarkerAccept, "applications.marker.accept", Applications, Marker, "ById('add_", Offered,             \
      reader::Recruit, Body, Whole)                                                                                    \
    X(ApplicationsMarkerRegular, "applications.marker.regular", Applications, Marker, "Завсегдатай", Offered,          \
      reader::Rejects, Body, Whole)                                                                                    \
    X(ApplicationsFormAccept, "applications.form.accept", Applications, Form, "add_", Offered, reader::Recruit, Body,  \
      Prefix)                                                                                                          \
    X(ApplicationsFormReject, "applications.form.reject", Applications, Form, "delete_", Offered, reader::Rejects,     \
      Body, Prefix)                                                                                                    \
    X(StoragePage, "storage.link.page", Storage, Link, "/bank/main/storage", Always,                                   \
      reader::Deposit | reader::Invasion | reader::Walker, Url, Whole)                                                 \
    X(StorageFormDeposit, "storage.form.deposit", Storage, Form, "money_to_deposit", Always,                           \
      reader::Deposit | reader::Invasion, Body, Whole)                                                                 \
    X(MembersPage, "members.link.page", Members, Link, "/alliance/index", Always, reader::Cleanup, Url, Whole)         \
    X(MembersPageNumbered, "members.link.numbered", Members, Link, "/alliance/index/", Always, reader::Cleanup, Url,   \
      Prefix)                                                                                                          \
    X(MembersMarkerMember, "members.marker.member", Members, Marker, "</SPAN><A href=\"/profile/", Offered,            \
      reader::Cleanup, Body, Whole)                                                                                    \
    X(MembersMarkerNext, "members.marker.next", Members, Marker, "&gt;</A>", Offered, reader::Cleanup, Body, Whole)    \
    X(MembersMarkerNextNumber, "members.marker.next_number", Members, Marker, "index/", Offered, reader::Cleanup,      \
      Body, Whole)                                                                                                     \
    X(MembersMarkerRegular, "members.marker.regular", Members, Marker, "Завсегдатай", Offered, reader::Cleanup, Body,  \
      Whole)                                                                                                           \
    X(MembersMarkerVigilant, "members.marker.vigilant", Members, Marker, "Недремлющий", Offered, reader::Cleanup,      \
      Body, Whole)                                                                                                     \
    X(MembersFormRemove, "members.form.remove", Members, Form, "delete_from_alliance_", Offered, reader::Cleanup,      \
      Body, Prefix)                                                                                                    \
    X(RemovalFormConfirm, "removal.form.confirm", Removal, Form, "delete_member", Always, reader::Cleanup, Body,       \
      Whole)                                                                                                           \
    X(InvasionPage, "invasion.link.page", Invasion, Link, "/battles/in_battle", Always, reader::Invasion, Url, Whole)  \
    X(InvasionMarkerTerrorist, "invasion.marker.terrorist", Invasion, Marker, "<A>", Offered, reader::Regular, Body,   \
      Whole)                                                                                                           \
    X(InvasionMarkerAttack, "invasion.marker.attack", Invasion, Marker, "document.getElementById", Offered,            \
      reader::Regular, Body, Whole)                                                                                    \
    X(InvasionMarkerSpecial, "invasion.marker.special", Invasion, Marker,                                              \
      "document.getElementById('hit_specific_terrorist", Offered, reader::Special, Body, Whole)                        \
    X(InvasionMarkerPlayer, "invasion.marker.player", Invasion, Marker, "</SPAN><A href=\"/profile/", Offered,         \
      reader::Players, Body, Whole)                                                                                    \
    X(InvasionMarkerPlayerAlliance, "invasion.marker.player_alliance", Invasion, Marker, "icon_alliance", Offered,     \
      reader::Players, Body, Whole)                                                                                    \
    X(ProfileMarkerAlliance, "profile.marker.alliance", Profile, Marker, "<I>Ал. <SPAN>", Always, reader::Players,     \
      Body, Whole)                                                                                                     \
    X(ProfileMarkerRating, "profile.marker.rating", Profile, Marker, "<I>Рейтинг <SPAN>", Always, reader::Players,     \
      Body, Whole)                                                                                                     \
    X(ProfileMarkerAttack, "profile.marker.attack", Profile, Marker, "document.getElementById('attack_user", Always,   \
      reader::Players, Body, Whole)                                                                                    \
    X(FightMarkerDestroyed, "fight.marker.destroyed", Fight, Marker, "уничтожен", Offered, reader::Regular, Body,      \
      Whole)                                                                                                           \
    X(FightMarkerHealth, "fight.marker.health", Fight, Marker, "здоровье", Offered, reader::Invasion, Body, Whole)     \
    X(FightMarkerAmmo, "fight.marker.ammo", Fight, Marker, "Закончились боеприпасы?", Offered, reader::Invasion, Body, \
      Whole)                                                                                                           \
    X(FightMarkerDefeat, "fight.marker.defeat", Fight, Marker, "Поражение", Offered, reader::Players, Body, Whole)     \
    X(FightMarkerBeaten, "fight.marker.beaten", Fight, Marker, "Армия игрока уже разбита", Offered, reader::Players,   \
      Body, Whole)                                                                                                     \
    X(FightMarkerLoot, "fight.marker.loot", Fight, Marker, "</SPAN><I class=green_sat>", Offered, reader::Players,     \
      Body, Whole)                                                                                                     \
    X(FightMarkerLootMillions, "fight.marker.loot_millions", Fight, Marker, "M</I>", Offered, reader::Players, Body,   \
      Whole)                                                                                                           \
    X(FightMarkerLootThousands, "fight.marker.loot_thousands", Fight, Marker, "K</I>", Offered, reader::Players, Body, \
      Whole)                                                                                                           \
    X(FightMarkerTripwire, "fight.marker.tripwire", Fight, Marker, "document.getElementById('stretch_1')", Offered,    \
      reader::Players, Body, Whole)                                                                                    \
    X(FightMarkerGeneral, "fight.marker.general", Fight, Marker, "document.getElementById('catch_general", Offered,    \
      reader::Players, Body, Whole)                                                                                    \
    X(FightMarkerGeneralGold, "fight.marker.general_gold", Fight, Marker,                                              \
      "document.getElementById('catch_general_by_gold')", Offered, reader::Players, Body, Whole)                       \
    X(FightFormAgain, "fight.form.again", Fight, Form, "attack_again", Offered, reader::Invasion, Body, Whole)         \
    X(FightFormTripwire, "fight.form.tripwire", Fight, Form, "stretch_2", Offered, reader::Players, Body, Whole)       \
    X(FightFormGeneral, "fight.form.general", Fight, Form, "catch_general", Offered, reader::Players, Body, Whole)     \
    X(FightFormRob, "fight.form.rob", Fight, Form, "disband", Offered, reader::Players, Body, Whole)                   \
    X(FightLinkHeal, "fight.link.heal", Fight, Link, "/game/restore_property/helth/battles/in_battle", Offered,        \
      reader::Invasion, Url, Whole)                                                                                    \
    X(TripwireMarkerDisarmed, "tripwire.marker.disarmed", Tripwire, Marker, "успешно", Offered, reader::Players, Body, \
      Whole)                                                                                                           \
    X(TripwireFormAgain, "tripwire.form.again", Tripwire, Form, "attack_again", Offered, reader::Players, Body, Whole) \
    X(GeneralMarkerCaught, "general.marker.caught", General, Marker, "document.getElementById('make')", Offered,       \
      reader::Players, Body, Whole)                                                                                    \
    X(GeneralFormEar, "general.form.ear", General, Form, "make", Offered, reader::Players, Body, Whole)                \
    X(GeneralFormPardon, "general.form.pardon", General, Form, "disband", Offered, reader::Players, Body, Whole)       \
    X(WalkerGold, "walker.link.gold", Walker, Link, "/bank/main/gold", Always, reader::Walker, Url, Whole)             \
    X(WalkerLombard, "walker.link.lombard", Walker, Link, "/bank/main/lombard", Always, reader::Walker, Url, Whole)    \
    X(WalkerProfile, "walker.link.profile", Walker, Link, "/profile/user", Always, reader::Walker, Url, Whole)         \
    X(WalkerSkills, "walker.link.skills", Walker, Link, "/profile/user/skills", Always, reader::Walker, Url, Whole)    \
    X(WalkerAchievements, "walker.link.achievements", Walker, Link, "/profile/user/achievements", Always,              \
      reader::Walker, Url, Whole)                                                                                      \
    X(WalkerProperty, "walker.link.property", Walker, Link, "/profile/user/property", Always, reader::Walker, Url,     \
      Whole)                                                                                                           \
    X(WalkerMail, "walker.link.mail", Walker, Link, "/mail/main/mail", Always, reader::Walker, Url, Whole)             \
    X(WalkerCompose, "walker.link.compose", Walker, Link, "/mail/main/compose", Always, reader::Walker, Url, Whole)    \
    X(WalkerContacts, "walker.link.contacts", Walker, Link, "/mail/main/contacts", Always, reader::Walker, Url, Whole) \
    X(WalkerIgnore, "walker.link.ignore", Walker, Link, "/mail/main/ignore", Always, reader::Walker, Url, Whole)       \
    X(WalkerHospital, "walker.link.hospital", Walker, Link, "/game/hospital", Always, reader::Walker, Url, Whole)      \
    X(WalkerOperations, "walker.link.operations", Walker, Link, "/operations/index", Always, reader::Walker, Url,      \
      Whole)                                                                                                           \
    X(WalkerHeadquarters, "walker.link.headquarters", Walker, Link, "/headquartersmissions/main", Always,              \
      reader::Walker, Url, Whole)                                                                                      \
    X(WalkerUnits, "walker.link.units", Walker, Link, "/units/index", Always, reader::Walker, Url, Whole)              \
    X(WalkerMarines, "walker.link.marines", Walker, Link, "/units/index/marines", Always, reader::Walker, Url, Whole)  \
    X(WalkerAviation, "walker.link.aviation", Walker, Link, "/units/index/aviation", Always, reader::Walker, Url,      \
      Whole)                                                                                                           \
    X(WalkerUniqueUnits, "walker.link.unique_units", Walker, Link, "/units/index/unique_units", Always,                \
      reader::Walker, Url, Whole)                                                                                      \
    X(WalkerBuildings, "walker.link.buildings", Walker, Link, "/buildings/index", Always, reader::Walker, Url, Whole)  \
    X(WalkerDefense, "walker.link.defense", Walker, Link, "/buildings/index/defense", Always, reader::Walker, Url,     \
      Whole)                                                                                                           \
    X(WalkerEnergy, "walker.link.energy", Walker, Link, "/buildings/index/energy", Always, reader::Walker, Url, Whole) \
    X(WalkerNews, "walker.link.news", Walker, Link, "/news/index", Always, reader::Walker, Url, Whole)

enum class EntryId : quint16 {
#define KV_GAME_ENTRY_ID(name, ...) name,
    KV_GAME_ENTRIES(KV_GAME_ENTRY_ID)
#undef KV_GAME_ENTRY_ID
};

struct Entry {
    EntryId id;
    std::string_view key; // stable: "storage.form.deposit"
    PageId page;
    Kind kind;
    std::string_view text; // UTF-8, as the game writes it
    Presence presence;
    Readers readers;
    Where where;
    Match match;
};

struct PageKind {
    PageId id;
    std::string_view key;   // "storage"
    std::string_view title; // the page as a player knows it: "Хранилище"
    Reach reach;
    // The Link entry a checker asks for (on the game's site or the portal),
    // or for LinkOn the marker whose link leads here; none for the others.
    const Entry* address;
    Readers readers; // every reader of its entries
    std::span<const Entry> entries;
};

// Every entry, in the order of EntryId; every page kind, in the order of
// PageId, with its entries.
std::span<const Entry> Entries();
std::span<const PageKind> Pages();

const Entry& Get(EntryId id);
const PageKind& Page(PageId id);
// By the stable key; null when no entry has it.
const Entry* Find(std::string_view key);
// The entry's text, for the machines.
const QString& Text(EntryId id);
// For a person and the log: "форма money_to_deposit (storage.form.deposit) на
// странице «Хранилище»".
QString Describe(EntryId id);
// A key, a title or a text of the table as a QString.
inline QString Str(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}
// "form", "field", "link", "marker".
std::string_view KindName(Kind kind);

// The walker's round: the pages it asks for, one a tick and in this order,
// so that the player is seen about the site. Each comes with the caption and
// line the practice server shows on it; those the server shows otherwise
// (the main page, the storage) have none here.
struct WalkStop {
    EntryId link;
    const char* title; // null: the practice server has a page of its own for it
    const char* text;
};
std::span<const WalkStop> WalkRound();

} // namespace kv::game
