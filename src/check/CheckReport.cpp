/*
 * Turns the findings of a check into an exit code, a plain-text table for the player and a JSON
 * object for scripts. All three are computed on demand from the report's fields and change
 * nothing. MustBeThere is the one test of what counts as missing: MissingLines applies it,
 * ExitCode looks at whether that list is empty, and Table and ToJson use both, so the verdicts
 * cannot disagree. Words come in two sets, Russian ones for the table and fixed English ones for
 * the JSON.
 */
#include "check/CheckReport.h"

#include <QJsonArray>

#include <algorithm>

namespace kv::check {

namespace {

QString KindWord(EntryKind kind)
{
    switch (kind) {
    case EntryKind::Form: return QStringLiteral("форма");
    case EntryKind::Field: return QStringLiteral("поле");
    case EntryKind::Link: return QStringLiteral("ссылка");
    case EntryKind::Marker: return QStringLiteral("текст");
    }
    return {};
}

QString StateWord(EntryState state)
{
    switch (state) {
    case EntryState::Found: return QStringLiteral("есть");
    case EntryState::Missing: return QStringLiteral("НЕТ");
    case EntryState::NotOffered: return QStringLiteral("не сейчас");
    case EntryState::NotChecked: return QStringLiteral("не видно");
    }
    return {};
}

// Forms and fields by their bare name; texts quoted, so a space at either
// end shows.
QString Written(const EntryCheck& e)
{
    if (e.kind == EntryKind::Form || e.kind == EntryKind::Field)
        return e.text;
    return QStringLiteral("«") + e.text + QStringLiteral("»");
}

// Pads a table column. A text that fills or exceeds the width still gets one space, so it never
// runs into the next column: at width 34 a text of 34 characters becomes 35, and that row shifts
// instead of being cut.
QString Padded(const QString& text, int width)
{
    return text.size() >= width ? text + u' ' : text.leftJustified(width);
}

QString ScriptWords(const ScriptKinds& s)
{
    QStringList words;
    if (s.inlineScript)
        words << QStringLiteral("встроенные");
    if (s.externalScript)
        words << QStringLiteral("внешние");
    if (s.eventHandlers)
        words << QStringLiteral("обработчики событий");
    if (s.javascriptLinks)
        words << QStringLiteral("ссылки javascript:");
    return words.isEmpty() ? QStringLiteral("нет") : words.join(QStringLiteral(", "));
}

// NotChecked is not a failure: a page only a form leads to would otherwise spoil every result. An
// entry that is not always there never counts either, whatever its state.
bool MustBeThere(const EntryCheck& e)
{
    return e.always && e.state == EntryState::Missing;
}

} // namespace

// These words go into the JSON, so scripts may depend on them; the table takes its wording from
// ScriptWords.
QStringList ScriptKinds::Names() const
{
    QStringList names;
    if (inlineScript)
        names << QStringLiteral("inline");
    if (externalScript)
        names << QStringLiteral("external");
    if (eventHandlers)
        names << QStringLiteral("handlers");
    if (javascriptLinks)
        names << QStringLiteral("javascript-links");
    return names;
}

// The JSON's word for the kind. KindWord is its counterpart for the player's table, so a new kind
// needs a word in both.
QString KindName(EntryKind kind)
{
    switch (kind) {
    case EntryKind::Form: return QStringLiteral("form");
    case EntryKind::Field: return QStringLiteral("field");
    case EntryKind::Link: return QStringLiteral("link");
    case EntryKind::Marker: return QStringLiteral("marker");
    }
    return {};
}

QString StateName(EntryState state)
{
    switch (state) {
    case EntryState::Found: return QStringLiteral("found");
    case EntryState::Missing: return QStringLiteral("missing");
    case EntryState::NotOffered: return QStringLiteral("not-offered");
    case EntryState::NotChecked: return QStringLiteral("not-checked");
    }
    return {};
}

// Code 2 is decided before code 1: when the login failed or no page was reached, missing entries
// prove little about the game. With a login, one reached Site page and one missing entry that must
// be there, the result is 1.
int CheckReport::ExitCode() const
{
    if (!loggedIn)
        return 2;
    // The pages the check asks the game for; the login's own say nothing of it.
    const bool anyReached = std::any_of(pages.begin(), pages.end(), [](const PageCheck& p) {
        // Reach::Login pages are left out because they can be marked reached before the walk has
        // asked for a single page.
        return p.reached && (p.reach == PageCheck::Reach::Site || p.reach == PageCheck::Reach::LinkOn);
    });
    if (!anyReached)
        return 2;
    return MissingLines().isEmpty() ? 0 : 1;
}

QStringList CheckReport::MissingLines() const
{
    QStringList lines;
    // All values go in through one arg call, so a percent sign followed by a digit in a game text
    // is not taken for a placeholder, as it could be in a chain of calls.
    for (const PageCheck& page : pages)
        for (const EntryCheck& e : page.entries)
            if (MustBeThere(e))
                lines << QStringLiteral("%1 (%2): %3 %4 [%5]")
                             .arg(page.name, page.address, KindWord(e.kind), Written(e), e.id);
    return lines;
}

QString CheckReport::Table() const
{
    QStringList out;
    out << QStringLiteral("Проверка игры: %1").arg(game);
    out << QStringLiteral("Вход: %1; режимы: %2")
               .arg(entrance == QLatin1String("portal") ? QStringLiteral("через портал")
                                                        : QStringLiteral("через сайт игры"),
                    modes.isEmpty() ? QStringLiteral("не выбраны") : modes.join(QStringLiteral(", ")));
    // Without a login only the pages on the way in were seen.
    if (!loggedIn)
        out << QStringLiteral("Войти не удалось: %1").arg(loginProblem);
    else
        out << QStringLiteral("Вход выполнен.");
    if (!enginesNote.isEmpty())
        out << QStringLiteral("Сравнение движков: ") + enginesNote;
    for (const PageCheck& page : pages) {
        // After a failed login the unvisited pages would only repeat that they were not visited,
        // so the table keeps to those seen on the way in.
        if (!loggedIn && !page.visited)
            continue;
        out << QString();
        const QString head = !page.visited ? QStringLiteral("не посещалась")
            : page.reached                 ? QStringLiteral("открыта")
                                           : QStringLiteral("НЕ ОТКРЫТА");
        out << QStringLiteral("[%1] %2 — %3").arg(head, page.name, page.address);
        if (!page.why.isEmpty())
            out << QStringLiteral("    %1").arg(page.why);
        if (page.reached) {
            QString about = QStringLiteral("    скрипты: %1").arg(ScriptWords(page.scripts));
            // Three outcomes share the optional: no value adds nothing, an empty string says the
            // engines agree, and a filled one is the first difference. Test for a value before
            // looking at the string.
            if (page.compared)
                about += !page.enginesDiffer ? QString()
                    : page.enginesDiffer->isEmpty()
                    ? QStringLiteral("; полный и лёгкий движки читают её одинаково")
                    : QStringLiteral("; движки читают её по-разному, первая разница: %1").arg(*page.enginesDiffer);
            out << about;
        }
        // Optional entries carry a note at the end of the row, so that "not now" beside them reads
        // as normal rather than as a loss.
        for (const EntryCheck& e : page.entries)
            out << QStringLiteral("    %1%2%3%4")
                        .arg(Padded(StateWord(e.state), 11), Padded(KindWord(e.kind), 8), Padded(Written(e), 34), e.id)
                    + (e.always ? QString() : QStringLiteral(" (только когда игра предлагает)"));
    }
    out << QString();
    const QStringList missing = MissingLines();
    // The closing words follow ExitCode, so the number in the text is the one the report returns.
    if (ExitCode() == 2) {
        out << (loggedIn ? QStringLiteral("Итог: ни одна страница игры не открылась (код 2).")
                         : QStringLiteral("Итог: игра не проверена (код 2)."));
        // Even with code 2 the missing entries are listed, for instance a login field that was
        // gone and may explain the failure.
        for (const QString& line : missing)
            out << QStringLiteral("  - не хватает: ") + line;
    } else if (missing.isEmpty())
        out << QStringLiteral("Итог: всё, что бот читает, на месте (код 0).");
    else {
        out << QStringLiteral("Итог: не хватает %1 (код 1):").arg(missing.size());
        for (const QString& line : missing)
            out << QStringLiteral("  - ") + line;
    }
    return out.join(u'\n') + u'\n';
}

QJsonObject CheckReport::ToJson() const
{
    QJsonArray pageArray;
    for (const PageCheck& page : pages) {
        QJsonArray entryArray;
        for (const EntryCheck& e : page.entries)
            entryArray.append(QJsonObject{{QStringLiteral("id"), e.id},
                                          {QStringLiteral("kind"), KindName(e.kind)},
                                          {QStringLiteral("text"), e.text},
                                          {QStringLiteral("always"), e.always},
                                          {QStringLiteral("state"), StateName(e.state)}});
        QJsonObject p{{QStringLiteral("id"), page.id},
                      {QStringLiteral("name"), page.name},
                      {QStringLiteral("address"), page.address},
                      {QStringLiteral("visited"), page.visited},
                      {QStringLiteral("reached"), page.reached},
                      {QStringLiteral("why"), page.why},
                      {QStringLiteral("final_path"), page.finalPath},
                      {QStringLiteral("scripts"), QJsonArray::fromStringList(page.scripts.Names())},
                      {QStringLiteral("entries"), entryArray}};
        // The key appears only for compared pages, so its absence means "not compared" and false
        // means "compared and not alike".
        if (page.compared)
            p.insert(QStringLiteral("engines_alike"), page.enginesDiffer && page.enginesDiffer->isEmpty());
        // Written only for a real difference; an empty string would say the same as engines_alike
        // being true.
        if (page.compared && page.enginesDiffer && !page.enginesDiffer->isEmpty())
            p.insert(QStringLiteral("engines_first_difference"), *page.enginesDiffer);
        pageArray.append(p);
    }
    // The exit code and the missing lines are stored ready-made, so a script need not repeat the
    // rules of ExitCode and MustBeThere.
    return QJsonObject{{QStringLiteral("game"), game},
                       {QStringLiteral("entrance"), entrance},
                       {QStringLiteral("modes"), QJsonArray::fromStringList(modes)},
                       {QStringLiteral("logged_in"), loggedIn},
                       {QStringLiteral("login_problem"), loginProblem},
                       {QStringLiteral("engines_note"), enginesNote},
                       {QStringLiteral("exit_code"), ExitCode()},
                       {QStringLiteral("missing"), QJsonArray::fromStringList(MissingLines())},
                       {QStringLiteral("pages"), pageArray}};
}

} // namespace kv::check
