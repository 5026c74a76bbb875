/*
 * Turns the chosen modes into a report still to be filled in: the pages a run with these modes
 * would read and, on each, the entries it would look for, none of them checked yet. PlanFor
 * filters the game's table by reader bits, and the small converters above it map the table's enums
 * and UTF-8 texts to the report's own types. How each page can be reached is settled here too,
 * because GameCheck chooses its visits by PageCheck::reach. Nothing is opened and no state is kept
 * between calls.
 */
#include "check/CheckPlan.h"

namespace kv::check {

namespace {

QString FromUtf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

EntryKind KindOf(game::Kind kind)
{
    switch (kind) {
    case game::Kind::Form: return EntryKind::Form;
    case game::Kind::Field: return EntryKind::Field;
    case game::Kind::Link: return EntryKind::Link;
    case game::Kind::Marker: return EntryKind::Marker;
    }
    return EntryKind::Marker;
}

EntryCheck::Where WhereOf(game::Where where)
{
    switch (where) {
    case game::Where::Body: return EntryCheck::Where::Body;
    case game::Where::Title: return EntryCheck::Where::Title;
    case game::Where::Url: return EntryCheck::Where::Url;
    }
    return EntryCheck::Where::Body;
}

QStringList ModeWords(const game::Modes& modes)
{
    // Cleanup stands alone: the other settings are not named beside it.
    if (modes.cleanup)
        return {QStringLiteral("очистка альянса")};
    QStringList words;
    // Chain 0 takes both halves, 1 only the alliance half, 2 only the attack half. With chain 0,
    // money on and attack 1 the list is recruiting, storage deposit and special terrorists; an
    // attack outside 0 to 2 adds no words.
    if (modes.chain == 0 || modes.chain == 1) {
        words << QStringLiteral("набор в альянс");
        if (modes.money)
            words << QStringLiteral("вклад в хранилище");
    }
    if (modes.chain == 0 || modes.chain == 2) {
        static const char16_t* const targets[] = {u"вторжение: террористы", u"вторжение: спецтеррористы",
                                                  u"вторжение: игроки"};
        if (modes.attack >= 0 && modes.attack < 3)
            words << QString::fromUtf16(targets[modes.attack]);
    }
    return words;
}

} // namespace

CheckReport PlanFor(const game::Modes& modes)
{
    CheckReport plan;
    plan.modes = ModeWords(modes);
    const game::Readers readers = game::ReadersFor(modes);
    for (const game::PageKind& kind : game::Pages()) {
        // Maintenance is looked for on every page the check opens.
        if (kind.id == game::PageId::Maintenance || !(kind.readers & readers))
            continue;
        PageCheck page;
        page.id = FromUtf8(kind.key);
        page.name = FromUtf8(kind.title);
        if (kind.address)
            page.address = FromUtf8(kind.address->text);
        switch (kind.reach) {
        case game::Reach::Site: page.reach = PageCheck::Reach::Site; break;
        case game::Reach::Portal:
        case game::Reach::AfterLogin: page.reach = PageCheck::Reach::Login; break;
        case game::Reach::LinkOn:
            page.reach = PageCheck::Reach::LinkOn;
            if (kind.address) {
                // For a linked page the table's text is a marker to search for, so the address set
                // above is replaced by a description. linkFrom holds the source page's key, the
                // same string as its PageCheck::id, by which AskNext finds that page's lines.
                page.linkMarker = FromUtf8(kind.address->text);
                page.linkFrom = FromUtf8(game::Page(kind.address->page).key);
                page.address =
                    QStringLiteral("по ссылке со страницы «%1»").arg(FromUtf8(game::Page(kind.address->page).title));
            }
            break;
        case game::Reach::Form:
        case game::Reach::Any: page.reach = PageCheck::Reach::Never; break;
        }
        // The game's own login page is the way in, not a page to visit.
        if (kind.id == game::PageId::GameLogin)
            page.reach = PageCheck::Reach::Login;
        // Comes after the login page's override, so that page gets no reason for staying
        // unvisited.
        if (page.reach == PageCheck::Reach::Never) {
            page.why = QStringLiteral("открывается только отправкой формы, а проверка форм не отправляет");
            page.address = page.address.isEmpty() ? QStringLiteral("ответ на форму")
                                                  : QStringLiteral("ответ на форму %1").arg(page.address);
        }
        if (page.address.isEmpty() && page.reach == PageCheck::Reach::Login)
            page.address = QStringLiteral("страница после входа");
        if (page.address.isEmpty() && page.reach == PageCheck::Reach::Site)
            page.address = QStringLiteral("адреса прогулки");
        for (const game::Entry& e : kind.entries) {
            if (!(e.readers & readers))
                continue;
            EntryCheck check;
            check.id = FromUtf8(e.key);
            check.kind = KindOf(e.kind);
            check.text = FromUtf8(e.text);
            check.always = e.presence == game::Presence::Always;
            check.where = WhereOf(e.where);
            check.prefix = e.match == game::Match::Prefix;
            page.entries << check;
        }
        // A page with no entry for these modes is left out, so GameCheck::PageOf can return null
        // for it.
        if (!page.entries.isEmpty())
            plan.pages << page;
    }
    return plan;
}

} // namespace kv::check
