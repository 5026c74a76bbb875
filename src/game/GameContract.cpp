/*
 * Expands the entry list of the header into a constant table and derives the page table, the texts
 * and the walker's round from it. Lookups by id are plain array indexing, so the row order must
 * match the enums, which static assertions check at compile time. The page table and the QString
 * texts are built on first use and then kept, so the references and spans handed out stay valid
 * while the program runs. ReadersFor turns a run's settings into the bit set that is compared with
 * each entry's readers.
 */
#include "game/GameContract.h"

#include <array>
#include <vector>

namespace kv::game {

namespace {

// The same list generates EntryId, so a row's position here equals its id's number.
constexpr std::array kEntries = {
#define KV_GAME_ENTRY_ROW(name, key, page, kind, text, presence, readers, where, match)                                \
    Entry{EntryId::name, key, PageId::page, Kind::kind, text, Presence::presence, readers, Where::where, Match::match},
    KV_GAME_ENTRIES(KV_GAME_ENTRY_ROW)
#undef KV_GAME_ENTRY_ROW
};

// Get indexes the table by id, and a page's entries are one run of it.
constexpr bool InIdOrderAndGroupedByPage()
{
    for (std::size_t i = 0; i < kEntries.size(); ++i) {
        if (std::size_t(kEntries[i].id) != i)
            return false;
        // The page number may repeat or grow from row to row but never drop. PageTable depends on
        // this: a page whose entries were split up would get only part of them.
        if (i > 0 && kEntries[i].page < kEntries[i - 1].page)
            return false;
    }
    return true;
}
static_assert(InIdOrderAndGroupedByPage());

struct PageRow {
    PageId id;
    std::string_view key;
    std::string_view title;
    Reach reach;
    // The id doubles as an index into kEntries; PageTable turns a negative value into a null
    // pointer.
    int address; // an EntryId, or -1
};

constexpr std::array kPageRows = {
    PageRow{PageId::Maintenance, "maintenance", "Технические работы", Reach::Any, -1},
    PageRow{PageId::PortalLogin, "portal_login", "Вход на портал", Reach::Portal, int(EntryId::PortalLoginPage)},
    PageRow{PageId::PortalHome, "portal_home", "Страница на портале", Reach::AfterLogin, -1},
    PageRow{PageId::GameLogin, "game_login", "Вход в игру", Reach::Site, int(EntryId::GameLoginPage)},
    PageRow{PageId::Main, "main", "Главная", Reach::Site, int(EntryId::MainPage)},
    PageRow{PageId::DailyBonus, "daily_bonus", "Ежедневный бонус", Reach::AfterLogin, -1},
    PageRow{PageId::Club, "club", "Клуб офицеров", Reach::Site, int(EntryId::ClubPage)},
    PageRow{PageId::Chat, "chat", "Чат", Reach::Site, int(EntryId::ChatPage)},
    PageRow{PageId::ChatRoom, "chat_room", "Комната чата Альянсы", Reach::Form, int(EntryId::ChatFormRoom)},
    PageRow{PageId::Applications, "applications", "Заявки в альянс", Reach::Site, int(EntryId::ApplicationsPage)},
    PageRow{PageId::Storage, "storage", "Хранилище", Reach::Site, int(EntryId::StoragePage)},
    PageRow{PageId::Members, "members", "Альянс: состав", Reach::Site, int(EntryId::MembersPage)},
    PageRow{PageId::Removal, "removal", "Исключение из альянса", Reach::Form, int(EntryId::MembersFormRemove)},
    PageRow{PageId::Invasion, "invasion", "Вторжение", Reach::Site, int(EntryId::InvasionPage)},
    PageRow{PageId::Profile, "profile", "Профиль игрока", Reach::LinkOn, int(EntryId::InvasionMarkerPlayer)},
    PageRow{PageId::Fight, "fight", "Бой", Reach::Form, -1},
    PageRow{PageId::Tripwire, "tripwire", "Растяжка", Reach::Form, int(EntryId::FightFormTripwire)},
    PageRow{PageId::General, "general", "Фаталити", Reach::Form, int(EntryId::FightFormGeneral)},
    PageRow{PageId::Walker, "walker", "Страницы прогулки", Reach::Site, -1},
};

constexpr bool PagesInIdOrder()
{
    for (std::size_t i = 0; i < kPageRows.size(); ++i)
        if (std::size_t(kPageRows[i].id) != i)
            return false;
    return true;
}
// Page() indexes by PageId, so a row out of place would hand out another page's data. This checks
// the order of the rows present, not that the last ids have one.
static_assert(PagesInIdOrder());

const std::vector<PageKind>& PageTable()
{
    // The static is filled once, on the first call. Its address pointers and spans point into
    // kEntries, which has static storage, so they never dangle.
    static const std::vector<PageKind> pages = [] {
        std::vector<PageKind> out;
        std::size_t at = 0;
        for (const PageRow& row : kPageRows) {
            const std::size_t first = at;
            Readers readers = 0;
            // The cursor carries on from page to page, so one pass covers the table. Maintenance
            // takes entry 0; PortalLogin then starts at 1 and stops at 6, which gives it a span of
            // five entries. The readers of the run are merged on the way.
            while (at < kEntries.size() && kEntries[at].page == row.id)
                readers |= kEntries[at++].readers;
            out.push_back({row.id, row.key, row.title, row.reach, row.address < 0 ? nullptr : &kEntries[row.address],
                           readers, std::span<const Entry>(kEntries).subspan(first, at - first)});
        }
        return out;
    }();
    return pages;
}

// The order of the rows is the order of the round. Titles and texts are UTF-8 literals, and a stop
// with a null title has a null text as well.
constexpr std::array kWalkRound = {
    WalkStop{EntryId::MainPage, nullptr, nullptr},
    WalkStop{EntryId::WalkerGold, "Золото", "Золото можно купить или заработать в боях."},
    WalkStop{EntryId::StoragePage, nullptr, nullptr},
    WalkStop{EntryId::WalkerLombard, "Ломбард", "Ломбард принимает трофеи под залог."},
    WalkStop{EntryId::WalkerProfile, "Профиль", "Ваш профиль командира."},
    WalkStop{EntryId::WalkerSkills, "Навыки", "Навыки командира растут с опытом."},
    WalkStop{EntryId::WalkerAchievements, "Достижения", "Достижения за бои и развитие."},
    WalkStop{EntryId::WalkerProperty, "Имущество", "Ваши постройки и техника."},
    WalkStop{EntryId::WalkerMail, "Почта", "Новых писем нет."},
    WalkStop{EntryId::WalkerCompose, "Новое письмо", "Напишите письмо другому игроку."},
    WalkStop{EntryId::WalkerContacts, "Контакты", "Список контактов пуст."},
    WalkStop{EntryId::WalkerIgnore, "Игнор-лист", "Игнор-лист пуст."},
    WalkStop{EntryId::WalkerHospital, "Госпиталь", "Госпиталь возвращает армии силы."},
    WalkStop{EntryId::WalkerOperations, "Операции", "Доступные операции появятся позже."},
    WalkStop{EntryId::WalkerHeadquarters, "Штаб", "Задания штаба обновляются каждый день."},
    WalkStop{EntryId::WalkerUnits, "Войска", "Ваши войска готовы к бою."},
    WalkStop{EntryId::WalkerMarines, "Морская пехота", "Морская пехота в казармах."},
    WalkStop{EntryId::WalkerAviation, "Авиация", "Авиация на аэродроме."},
    WalkStop{EntryId::WalkerUniqueUnits, "Уникальные войска", "Уникальные войска пока не открыты."},
    WalkStop{EntryId::WalkerBuildings, "Постройки", "Постройки вашей базы."},
    WalkStop{EntryId::WalkerDefense, "Оборона", "Оборонительные сооружения."},
    WalkStop{EntryId::WalkerEnergy, "Энергетика", "Электростанции вашей базы."},
    WalkStop{EntryId::WalkerNews, "Новости", "Новостей пока нет."},
};

} // namespace

Readers ReadersFor(const Modes& modes)
{
    // Any entrance other than 0 counts as the portal.
    Readers r = modes.entrance == 0 ? reader::GameSite : reader::Portal;
    r |= reader::Bonus;
    // A cleanup leaves here with only the login, bonus and cleanup bits; the chain, attack, money
    // and rejects settings have no effect on it.
    if (modes.cleanup)
        return r | reader::Cleanup;
    r |= reader::Club | reader::Walker;
    // Chain 0 passes both this test and the one for the invasion, so it collects the bits of both.
    // The default Modes (entrance 1, chain 1) give Portal, Bonus, Club, Walker and Recruit: 1 + 4
    // + 8 + 16 + 32 = 61.
    if (modes.chain == 0 || modes.chain == 1) {
        r |= reader::Recruit;
        if (modes.rejects)
            r |= reader::Rejects;
        if (modes.money)
            r |= reader::Deposit;
    }
    if (modes.chain == 0 || modes.chain == 2) {
        // Exactly one kind of target is added; an attack value outside 0 to 2 adds none.
        switch (modes.attack) {
        case 0: r |= reader::Regular; break;
        case 1: r |= reader::Special; break;
        case 2: r |= reader::Players; break;
        default: break;
        }
    }
    return r;
}

std::span<const Entry> Entries()
{
    return kEntries;
}

std::span<const PageKind> Pages()
{
    return PageTable();
}

const Entry& Get(EntryId id)
{
    // There is no range check, so the id must be a real enumerator, not a number cast from
    // elsewhere.
    return kEntries[std::size_t(id)];
}

const PageKind& Page(PageId id)
{
    return PageTable()[std::size_t(id)];
}

const Entry* Find(std::string_view key)
{
    // A linear scan with an exact, case-sensitive comparison. If two entries shared a key, the
    // earlier one would be found.
    for (const Entry& e : kEntries)
        if (e.key == key)
            return &e;
    return nullptr;
}

const QString& Text(EntryId id)
{
    // The UTF-8 texts are converted once, in table order, so the id indexes this vector just as it
    // does kEntries. Callers may keep the returned reference because the vector never changes
    // afterwards.
    static const std::vector<QString> texts = [] {
        std::vector<QString> out;
        out.reserve(kEntries.size());
        for (const Entry& e : kEntries)
            out.push_back(Str(e.text));
        return out;
    }();
    return texts[std::size_t(id)];
}

std::string_view KindName(Kind kind)
{
    switch (kind) {
    case Kind::Form: return "form";
    case Kind::Field: return "field";
    case Kind::Link: return "link";
    case Kind::Marker: return "marker";
    }
    // Reached only by a value outside the enum, since the switch covers each Kind.
    return "entry";
}

QString Describe(EntryId id)
{
    const Entry& e = Get(id);
    QString what;
    switch (e.kind) {
    case Kind::Form: what = QStringLiteral("форма %1"); break;
    case Kind::Field: what = QStringLiteral("поле %1"); break;
    case Kind::Link: what = QStringLiteral("ссылка %1"); break;
    case Kind::Marker: what = QStringLiteral("текст «%1»"); break;
    }
    // The entry's text is filled in before the second part is joined on, so each template's %1
    // gets its own value. DailyBonusAddress gives "текст «daily_bonus»
    // (daily_bonus.marker.address) на странице «Ежедневный бонус»".
    return what.arg(Text(id)) + QStringLiteral(" (%1) на странице «%2»").arg(Str(e.key), Str(Page(e.page).title));
}

std::span<const WalkStop> WalkRound()
{
    return kWalkRound;
}

} // namespace kv::game
