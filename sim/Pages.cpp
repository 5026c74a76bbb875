/*
 * Builds each page of the simulated game as one HTML string, reading the World and never changing
 * it. A page function collects its content as a list of lines, GamePage puts the logo, status bar
 * and navigation before it, and Document adds the head and joins the lines. Login, portal and
 * maintenance pages go straight to Document. The division into lines is part of the result,
 * because a reader finds names, ranks and statements by their distance in lines. Text from the
 * World is passed through Escape where it is inserted, while ids go in as they are.
 */
#include "Pages.h"
#include "game/GameContract.h"

#include <algorithm>
#include <map>

namespace sim::pages {

namespace {

using Lines = std::vector<std::string>;

// Document copies this into each page, so no separate style request is needed. Classes without a
// rule here, such as loot, simply keep the default look.
const char* const kStyle =
    "body{background:#1d2126;color:#d8dde3;font:15px sans-serif;margin:0 auto;max-width:46em;padding:0 1em}"
    "a{color:#8cc4ff}h1{font-size:1.3em}.bar,.nav{padding:.3em 0;border-bottom:1px solid #3a414a}"
    ".nav a{margin-right:.8em}.logo img{width:48px;height:48px}"
    ".terrorist,.special,.player,.member,.request,.post{margin:.4em 0}"
    ".rank{color:#e8c46a}.error,.defeat{color:#ff7b7b}.success,.destroyed,.beaten{color:#8fe08f}"
    "i.green_sat{color:#6fdc6f;font-style:normal}.footer{margin-top:2em;color:#77808a;font-size:.8em}";

std::string Num(long long n)
{
    return std::to_string(n);
}

// A page without the game's header: the login pages of both sites.
std::string Document(const std::string& title, const Lines& body)
{
    // The title is escaped here but the body lines are taken as finished markup, so callers must
    // escape whatever text they put into them.
    std::string out = "<!DOCTYPE html>\n<html lang=\"ru\">\n<head>\n<meta charset=\"utf-8\">\n"
                      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>"
        + Escape(title) + "</title>\n<style>" + kStyle + "</style>\n</head>\n<body>\n";
    // Each entry ends up on a line of its own. An entry that held a line break would shift the
    // distances the page functions keep.
    for (const std::string& line : body)
        out += line + "\n";
    out += "</body>\n</html>\n";
    return out;
}

// The logo line comes first in the body of every game page: it is the
// first line that names an image under /public/img/.
std::string LogoLine()
{
    return "<div class=\"logo\"><img alt=\"logo\" src=\"/public/img/logo.png\"></div>";
}

// Takes the title unescaped, since it is escaped once for the heading here and once for the title
// element in Document. The content must already be markup.
std::string GamePage(const World& w, const std::string& title, const Lines& content)
{
    const Scenario& c = w.Config();
    Lines body;
    body.push_back(LogoLine());
    // Health and ammunition are shown as current value and maximum; the first comes from the
    // World, the second from its scenario.
    body.push_back("<div class=\"bar\">Наличные: " + Num(w.Cash()) + " · Жизнь: " + Num(w.Health()) + "/"
                   + Num(c.health) + " · Боеприпасы: " + Num(w.Ammo()) + "/" + Num(c.ammo) + "</div>");
    body.push_back("<div class=\"nav\"><a href=\"/game/index\">Главная</a> <a href=\"/battles/in_battle\">Вторжение</a>"
                   " <a href=\"/alliance/index\">Альянс</a> <a href=\"/alliance/index/requests\">Заявки</a>"
                   " <a href=\"/chat/index\">Чат</a> <a href=\"/officersclub/index\">Клуб офицеров</a>"
                   " <a href=\"/bank/main/storage\">Хранилище</a></div>");
    body.push_back("<h1>" + Escape(title) + "</h1>");
    body.insert(body.end(), content.begin(), content.end());
    body.push_back("<div class=\"footer\">Учебный сервер игры</div>");
    return Document(title, body);
}

std::string BackToInvasion()
{
    return "<div class=\"back\"><a href=\"/battles/in_battle\">Вернуться во вторжение</a></div>";
}

// A button whose click runs the statement that submits the form `formId`.
// The statement is the only script on its line, and its attribute is
// closed right after the statement's semicolon.
std::string SubmitButton(const std::string& caption, const std::string& formId)
{
    // The id stands unescaped inside single quotes within a double-quoted attribute, so it must
    // hold neither kind of quote. With add_17 the statement reads
    // document.getElementById('add_17').submit(); and needs a form of exactly that id on the page.
    // The input is of type button, so it submits nothing by itself, even inside a form.
    return "<input type=\"button\" value=\"" + Escape(caption) + "\" onclick=\"document.getElementById('" + formId
        + "').submit();\">";
}

// Holds no fields: the action path says everything, including the id of the target. It is
// submitted by a SubmitButton given the same id, which may stand elsewhere on the page.
std::string EmptyForm(const std::string& id, const std::string& action)
{
    return "<form id=\"" + id + "\" method=\"post\" action=\"" + action + "\"></form>";
}

} // namespace

// Works character by character in one pass, so the & of an entity just written is not escaped
// again. Both quotes are covered, which makes the result fit for attribute values as well as text.
// UTF-8 letters pass through unchanged, since none of their bytes equals one of the five
// characters.
std::string Escape(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        switch (ch) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += ch;
        }
    }
    return out;
}

// Needs no World, so it can be sent whatever state the game is in.
std::string Maintenance()
{
    return Document("Технические работы",
                    {"<h1>На сервере ведется работа!</h1>", "<div>Игра скоро вернётся. Зайдите через минуту.</div>"});
}

// Carries the logo but no status bar or navigation, as there is no World to read. A failed attempt
// gets the same form with an error line above it and empty fields, so nothing that was typed is
// sent back.
std::string GameLogin(bool failed)
{
    Lines body{LogoLine(), "<h1>Авторизация</h1>"};
    if (failed)
        body.push_back("<div class=\"error\">Неверный логин или пароль.</div>");
    // RenamedFields ties this action to the field names of this page kind, so the path has to be
    // the same in both places.
    body.push_back(
        "<form id=\"login_form\" method=\"post\" action=\"/authorization/login.html\" accept-charset=\"utf-8\">");
    body.push_back("<div><label>Логин <input type=\"text\" name=\"login\" value=\"\"></label></div>");
    body.push_back("<div><label>Пароль <input type=\"password\" name=\"password\" value=\"\"></label></div>");
    body.push_back("<div><input type=\"submit\" value=\"Войти\"></div>");
    body.push_back("</form>");
    return Document("Авторизация", body);
}

std::string PortalLogin(bool failed)
{
    Lines body{"<h1>Портал</h1>"};
    if (failed)
        body.push_back("<div class=\"error\">Неверное имя или пароль.</div>");
    // Sent with GET, unlike the game's own login, so name and password arrive in the query of
    // /mysite/ and not in a request body.
    body.push_back("<form id=\"portal_login\" method=\"get\" action=\"/mysite/\" accept-charset=\"utf-8\">");
    body.push_back("<div><label>Имя <input type=\"text\" name=\"name\" value=\"\"></label></div>");
    body.push_back("<div><label>Пароль <input type=\"password\" name=\"password\" value=\"\"></label></div>");
    body.push_back("<div><input type=\"submit\" value=\"Войти\"></div>");
    body.push_back("</form>");
    return Document("Вход на портал", body);
}

std::string PortalHome(const std::string& name)
{
    // The link is written with &amp; as HTML requires. MoveAddresses undoes that before it
    // compares the address, so the link is matched as /app/?r=app/enter&enter=77.
    return Document("Моя страница",
                    {"<h1>Портал</h1>", "<div>Здравствуйте, " + Escape(name) + "!</div>",
                     "<div><a href=\"/app/?r=app/enter&amp;enter=77\">Играть</a></div>"});
}

// The commander's name is the login set in the scenario, not what was typed into the login form.
std::string Home(const World& w)
{
    return GamePage(w, "Главная",
                    {"<div>Добро пожаловать, командир " + Escape(w.Config().login) + ".</div>",
                     "<div>В хранилище: " + Num(w.Stored()) + "</div>",
                     "<div>Бойцов в альянсе: " + Num(static_cast<long long>(w.Members().size()))
                         + ", заявок: " + Num(static_cast<long long>(w.Applicants().size())) + "</div>"});
}

std::string DailyBonus(const World& w)
{
    // The amount is fixed text and is not read from the World, so it has to be kept equal to what
    // taking the bonus pays.
    return GamePage(w, "Ежедневный бонус",
                    {"<div class=\"daily\">Ваш ежедневный бонус: 500 наличных.</div>",
                     "<form id=\"take_bonus\" method=\"post\" action=\"/game/daily_bonus/take\"><input type=\"submit\" "
                     "value=\"Забрать\"></form>"});
}

std::string Club(const World& w, long long secondsLeft)
{
    Lines content;
    // The button and its form appear only while a bonus is waiting. Otherwise the page has no
    // club_bonus form at all, and secondsLeft is used only in that case.
    if (w.ClubBonusAvailable()) {
        content.push_back("<div class=\"bonus\">Бонус клуба готов.</div>");
        content.push_back("<div class=\"take\">" + SubmitButton("Получить бонус", "club_bonus") + "</div>");
        content.push_back(EmptyForm("club_bonus", "/officersclub/take_bonus"));
    } else {
        // Rounds up to whole minutes: 61 seconds show as 2 and 1 second as 1, so a wait that is
        // not over never shows as 0.
        content.push_back("<div class=\"bonus\">Следующий бонус через " + Num((secondsLeft + 59) / 60) + " мин.</div>");
    }
    return GamePage(w, "Клуб офицеров", content);
}

std::string ChatIndex(const World& w)
{
    // The hidden field carries the room, because the visible button has no name and a browser
    // therefore does not send its caption.
    return GamePage(w, "Чат",
                    {"<div>Выберите комнату:</div>",
                     "<form id=\"alliance_room\" method=\"post\" action=\"/chat/enter\"><input type=\"hidden\" "
                     "name=\"room\" value=\"Альянсы\"><input type=\"submit\" value=\"Альянсы\"></form>"});
}

std::string ChatRoom(const World& w, const std::vector<std::string>& recentPosts)
{
    Lines content{"<div class=\"room\">Комната: Альянсы</div>"};
    // Posts keep the order in which the caller passes them and stand above the form. They are
    // players' text, so each is escaped.
    for (const std::string& post : recentPosts)
        content.push_back("<div class=\"post\">" + Escape(post) + "</div>");
    // RenamedFields knows this action too, so a renamed message field is read under its new name.
    content.push_back("<form id=\"send_message\" method=\"post\" action=\"/chat/send\" accept-charset=\"utf-8\">");
    content.push_back("<input type=\"text\" name=\"message\" value=\"\"> <input type=\"submit\" value=\"Отправить\">");
    content.push_back("</form>");
    return GamePage(w, "Чат: Альянсы", content);
}

std::string Requests(const World& w)
{
    Lines content;
    // With no applicants the page holds this line and no accept or reject statement at all.
    if (w.Applicants().empty())
        content.push_back("<div>Заявок нет.</div>");
    for (const Person& p : w.Applicants()) {
        // The rank stands four lines above the line with the accept statement.
        content.push_back("<div class=\"request\">");
        // Name, level and note follow, and the buttons come fourth. Adding or dropping a line
        // between them would pair the accept statement with the wrong line.
        content.push_back("<div class=\"rank\">" + Escape(p.rank) + "</div>");
        content.push_back("<div class=\"who\">" + Escape(p.name) + "</div>");
        content.push_back("<div class=\"lvl\">Уровень 5</div>");
        content.push_back("<div class=\"note\">Хочет вступить в альянс</div>");
        // Both statements share one line, accept first. They differ only in the prefix of the form
        // id, add_ or delete_.
        content.push_back("<div class=\"actions\">" + SubmitButton("Принять", "add_" + p.id) + " "
                          + SubmitButton("Отклонить", "delete_" + p.id) + "</div>");
        // The forms come after the buttons, which works because a button looks its form up only
        // when clicked.
        content.push_back(EmptyForm("add_" + p.id, "/alliance/requests/accept/" + p.id));
        content.push_back(EmptyForm("delete_" + p.id, "/alliance/requests/reject/" + p.id));
        content.push_back("</div>");
    }
    return GamePage(w, "Заявки в альянс", content);
}

// Pages count from 1. A page past the last one gives an empty list, not an error. selfPath is the
// address of this very page, handed on so that the removal steps know where they were started.
std::string Members(const World& w, int page, const std::string& selfPath)
{
    const int size = w.Config().membersPageSize;
    const int pages = w.MemberPages();
    const auto& members = w.Members();
    Lines content{"<div class=\"pages\">Страница " + Num(page) + " из " + Num(pages) + "</div>"};
    // With 20 members a page, page 3 starts at index 40 and shows positions 41 to 60.
    const size_t first = static_cast<size_t>(page - 1) * static_cast<size_t>(size);
    // The test against members.size() comes first: it ends a short last page and also stops the
    // loop at once when first lies beyond the list.
    for (size_t i = first; i < members.size() && i < first + static_cast<size_t>(size); ++i) {
        // The position shown counts through the whole alliance, not from the top of the page.
        const Person& m = members[i];
        // The profile link follows a closing span on its line; the rank
        // stands two lines below it.
        content.push_back("<div class=\"member\"><span class=\"pos\">" + Num(static_cast<long long>(i + 1))
                          + ".</span><a href=\"/profile/enemy/info/" + m.id + "\">" + Escape(m.name) + "</a></div>");
        content.push_back("<div class=\"lvl\">Уровень 10</div>");
        content.push_back("<div class=\"rank\">" + Escape(m.rank) + "</div>");
        // This only asks for the removal; the form with the final delete_member action is on the
        // page ConfirmRemoval builds. The prefix is followed by the member's id, so each form id
        // is unique on the page.
        content.push_back("<div class=\"actions\"><form id=\"delete_from_alliance_" + m.id
                          + "\" method=\"post\" action=\"/alliance/delete_from_alliance/" + m.id
                          + "\"><input type=\"hidden\" name=\"from\" value=\"" + Escape(selfPath)
                          + "\"><input type=\"submit\" value=\"Исключить\"></form></div>");
    }
    // Wrapped in a div, so the link to the next page remains the only bare link line. The first
    // page has no previous link and the last has no next one.
    if (page > 1)
        content.push_back("<div class=\"prev\"><a href=\"/alliance/index/" + Num(page - 1) + "\">&lt;</a></div>");
    // The link to the next page stands alone on its line.
    if (page < pages)
        content.push_back("<a href=\"/alliance/index/" + Num(page + 1) + "\">&gt;</a>");
    return GamePage(w, "Альянс", content);
}

// The address in from is passed on twice, as a hidden field for the confirmed removal and as the
// cancel link. MoveAddresses rewrites only href and action, so the hidden copy keeps the address
// it was given. The form id needs no member id, since the page deals with one member.
std::string ConfirmRemoval(const World& w, const Person& member, const std::string& from)
{
    return GamePage(w, "Исключение из альянса",
                    {"<div>Исключить игрока " + Escape(member.name) + " из альянса?</div>",
                     "<form id=\"delete_member\" method=\"post\" action=\"/alliance/delete_member/" + member.id
                         + "\"><input type=\"hidden\" name=\"from\" value=\"" + Escape(from)
                         + "\"><input type=\"submit\" value=\"Да, исключить\"></form>",
                     "<div><a href=\"" + Escape(from) + "\">Отмена</a></div>"});
}

// The amount is filled in with all the cash at hand, so submitting the form untouched deposits
// everything.
std::string Storage(const World& w)
{
    return GamePage(w, "Хранилище",
                    {"<div class=\"cash\">Наличные: " + Num(w.Cash()) + "</div>",
                     "<div class=\"stored\">В хранилище: " + Num(w.Stored()) + "</div>",
                     "<form id=\"money_to_deposit\" method=\"post\" action=\"/bank/main/deposit\"><input type=\"text\" "
                     "name=\"amount\" value=\""
                         + Num(w.Cash()) + "\"><input type=\"submit\" value=\"Положить\"></form>"});
}

std::string Invasion(const World& w)
{
    Lines content{"<div class=\"section\">Террористы</div>"};
    for (const Terrorist& t : w.Terrorists()) {
        // Dead terrorists are left out completely, so any attack_terrorist_ form on the page
        // belongs to a living one.
        if (t.dead)
            continue;
        // A bare link holds the name; the attack statement is two lines below.
        content.push_back("<div class=\"terrorist\">");
        content.push_back("<a>" + Escape(t.setup.name) + "</a>");
        // This line must stay between name and attack statement to keep their distance at two.
        content.push_back("<div class=\"hp\">Прочность: " + Num(t.hp) + "/" + Num(t.setup.hp) + "</div>");
        content.push_back("<div class=\"act\"><form id=\"attack_terrorist_" + t.setup.id
                          + "\" method=\"post\" action=\"/battles/attack_terrorist/" + t.setup.id + "\">"
                          + SubmitButton("Атаковать", "attack_terrorist_" + t.setup.id) + "</form></div>");
        content.push_back("</div>");
    }
    content.push_back("<div class=\"section\">Специальные террористы</div>");
    // A special terrorist takes a single line with its name in a span, so it cannot be mistaken
    // for the bare name links above. There is no test for dead ones here: each entry of the list
    // is shown.
    for (const Terrorist& t : w.Specials()) {
        content.push_back("<div class=\"special\"><span>" + Escape(t.setup.name) + "</span> <span>Прочность: "
                          + Num(t.hp) + "/" + Num(t.setup.hp) + "</span> <form id=\"hit_specific_terrorist_"
                          + t.setup.id + "\" method=\"post\" action=\"/battles/hit_specific_terrorist/" + t.setup.id
                          + "\">" + SubmitButton("Ударить", "hit_specific_terrorist_" + t.setup.id) + "</form></div>");
    }
    content.push_back("<div class=\"section\">Игроки</div>");
    for (const Player& p : w.Players()) {
        // A beaten player drops off the list, though Profile can still show one.
        if (p.beaten)
            continue;
        std::string line = "<div class=\"player\"><span class=\"lvl\">Рейтинг " + Num(p.setup.rating)
            + "</span><a href=\"/profile/enemy/info/" + p.setup.id + "\">" + Escape(p.setup.name) + "</a>";
        // The icon marks alliance members and is the only difference between player lines. Its
        // path also lies under /public/img/, which is one reason the logo has to come first.
        if (p.setup.inAlliance)
            line += " <img alt=\"альянс\" src=\"/public/img/icon_alliance.png\">";
        content.push_back(line + "</div>");
    }
    return GamePage(w, "Вторжение", content);
}

// Alliance and rating each stand as a number in a span inside an i element, told apart by the word
// before them. The attack form is written without looking at p.beaten; Fight has its own line for
// an army already beaten.
std::string Profile(const World& w, const Player& p)
{
    return GamePage(w, "Профиль игрока",
                    {"<div class=\"name\">" + Escape(p.setup.name) + "</div>",
                     "<div class=\"ally\"><i>Ал. <span>" + Num(p.setup.alliance) + "</span></i></div>",
                     "<div class=\"rating\"><i>Рейтинг <span>" + Num(p.setup.rating) + "</span></i></div>",
                     "<div class=\"attack\"><form id=\"attack_user_" + p.setup.id
                         + "\" method=\"post\" action=\"/battles/attack_user/" + p.setup.id + "\">"
                         + SubmitButton("Напасть", "attack_user_" + p.setup.id) + "</form></div>",
                     BackToInvasion()});
}

// Turns the report of one attack into a page. Most blocks test their own flags independently, so
// several can appear together, and their order here is their order on the page.
std::string Fight(const World& w, const FightReport& r)
{
    // Comes first because a report without a target has no name, kind or id worth showing.
    if (!r.found)
        return Notice(w, "Бой", "Цель недоступна.");
    Lines content;
    std::string again;
    // The kind picks the opening line and the address for another attack on the same target, which
    // the attack_again form uses further down.
    switch (r.kind) {
    case TargetKind::Terrorist:
        content.push_back("<div class=\"fight\">Бой с террористом " + Escape(r.name) + "</div>");
        again = "/battles/attack_terrorist/" + r.id;
        break;
    case TargetKind::Special:
        content.push_back("<div class=\"fight\">Бой со специальным террористом " + Escape(r.name) + "</div>");
        again = "/battles/hit_specific_terrorist/" + r.id;
        break;
    case TargetKind::Player:
        content.push_back("<div class=\"fight\">Бой с игроком " + Escape(r.name) + "</div>");
        again = "/battles/attack_user/" + r.id;
        break;
    }
    if (r.alreadyBeaten)
        content.push_back("<div class=\"beaten\">Армия игрока уже разбита.</div>");
    if (r.defeat)
        content.push_back("<div class=\"defeat\">Поражение! Ваши войска отступили.</div>");
    // A lost fight shows only the defeat line, even if a blow was struck.
    if (r.struck && !r.defeat)
        content.push_back("<div class=\"result\">Вы нанесли " + Num(r.damage) + " ед. урона.</div>");
    if (r.destroyed) {
        content.push_back("<div class=\"destroyed\">" + Escape(r.name) + " уничтожен!</div>");
        if (r.kind == TargetKind::Special)
            content.push_back("<div>На его место пришёл новый.</div>");
    }
    // Label and value share one line, and the block is missing when nothing was taken.
    if (!r.loot.empty())
        content.push_back("<div class=\"loot\"><span>Награблено:</span><i class=\"green_sat\">" + Escape(r.loot)
                          + "</i></div>");
    if (r.tripwire) {
        // Not a SubmitButton, because two statements run here: the first hides this notice,
        // stretch_1, and the second submits stretch_2, the form added right below.
        content.push_back("<div class=\"tripwire\" id=\"stretch_1\">Обнаружена растяжка врага! <input type=\"button\" "
                          "value=\"Обезвредить\" onclick=\"document.getElementById('stretch_1').hidden=true; "
                          "document.getElementById('stretch_2').submit();\"></div>");
        content.push_back(EmptyForm("stretch_2", "/battles/stretch/" + r.id));
    }
    if (r.beatenNow)
        content.push_back("<div class=\"beaten\">Вы разбили армию игрока " + Escape(r.name) + "!</div>");
    // Fatality and Fail produce the same markup, so the page does not reveal which of the two it
    // is. Gold offers the capture under another form id and path, while disband is the same in
    // both cases. Any other value adds no buttons.
    if (r.finish == Finish::Fatality || r.finish == Finish::Fail) {
        content.push_back("<div class=\"general\">" + SubmitButton("Захватить генерала", "catch_general") + " "
                          + SubmitButton("Ограбить хранилище", "disband") + "</div>");
        content.push_back(EmptyForm("catch_general", "/battles/catch_general/" + r.id));
        content.push_back(EmptyForm("disband", "/battles/rob_storage/" + r.id));
    } else if (r.finish == Finish::Gold) {
        content.push_back("<div class=\"general\">"
                          + SubmitButton("Захватить генерала за золото", "catch_general_by_gold") + " "
                          + SubmitButton("Ограбить хранилище", "disband") + "</div>");
        content.push_back(EmptyForm("catch_general_by_gold", "/battles/catch_general_by_gold/" + r.id));
        content.push_back(EmptyForm("disband", "/battles/rob_storage/" + r.id));
    }
    // Being stopped before the attack and running out during it lead to the same link. The address
    // is spelled helth, as in Walk.
    if (r.blockedByHealth || r.healthRanOut)
        content.push_back("<div class=\"health\">У вас закончилось здоровье. <a "
                          "href=\"/game/restore_property/helth/battles/in_battle\">Восстановить</a></div>");
    if (r.blockedByAmmo || r.ammoRanOut)
        content.push_back("<div class=\"ammo\"><a href=\"/bank/main/gold\">Закончились боеприпасы?</a></div>");
    // Only the blocked flags hold this form back. If health or ammunition ran out during this
    // attack, canAttackAgain alone decides, so the form can stand next to those notices.
    if (r.canAttackAgain && !r.blockedByHealth && !r.blockedByAmmo) {
        content.push_back("<form id=\"attack_again\" method=\"post\" action=\"" + again
                          + "\"><input type=\"submit\" value=\"Атаковать ещё\"></form>");
    }
    content.push_back(BackToInvasion());
    return GamePage(w, "Бой", content);
}

std::string TripwireResult(const World& w, const Player& p, bool disarmed)
{
    Lines content;
    if (disarmed) {
        content.push_back("<div class=\"success\">Растяжка успешно обезврежена.</div>");
        // Uses the same form id as the repeat form in Fight, so an attack can go on from here in
        // the same way. After a failed disarming only the way back is offered.
        content.push_back("<form id=\"attack_again\" method=\"post\" action=\"/battles/attack_user/" + p.setup.id
                          + "\"><input type=\"submit\" value=\"Атаковать ещё\"></form>");
    } else {
        content.push_back("<div class=\"error\">Растяжка сработала, часть войск потеряна.</div>");
    }
    content.push_back(BackToInvasion());
    return GamePage(w, "Растяжка", content);
}

// A captured general leaves two choices and no link back to the invasion; an escaped one leaves
// just that link.
std::string GeneralResult(const World& w, const Player& p, bool caught)
{
    Lines content;
    if (caught) {
        content.push_back("<div class=\"success\">Генерал игрока " + Escape(p.setup.name) + " в плену.</div>");
        content.push_back("<div class=\"choice\">" + SubmitButton("Отрезать ухо", "make") + " "
                          + SubmitButton("Помиловать", "disband") + "</div>");
        content.push_back(EmptyForm("make", "/battles/make/" + p.setup.id));
        // The id disband is used in Fight too, but there it robs the storage and here it pardons
        // the general. What the form does depends on its action, not on its id.
        content.push_back(EmptyForm("disband", "/battles/pardon/" + p.setup.id));
    } else {
        content.push_back("<div class=\"error\">Генерал сбежал.</div>");
        content.push_back(BackToInvasion());
    }
    return GamePage(w, "Фаталити", content);
}

// Both texts are taken as plain text and escaped, so markup passed in would show up literally.
// Fight uses this when the target is not available.
std::string Notice(const World& w, const std::string& title, const std::string& text)
{
    return GamePage(w, title, {"<div>" + Escape(text) + "</div>", BackToInvasion()});
}

// Serves the pages of the walking round from the table. An empty string means that the path is not
// one of them, so the caller has to check for it before sending the result.
std::string Walk(const World& w, const std::string& path)
{
    // Kept in a local variable, because the iterator found below points into it until the page is
    // built.
    const auto round = kv::game::WalkRound();
    const auto it = std::find_if(round.begin(), round.end(), [&](const kv::game::WalkStop& stop) {
        // Stops without a title are passed over, as GamePage needs one. The path must equal the
        // link's text exactly, so a query has to be cut off beforehand.
        return stop.title && kv::game::Get(stop.link).text == path;
    });
    if (it == round.end())
        return {};
    // The stop's text goes in unescaped, so whatever markup the table holds reaches the page as it
    // is.
    Lines content{"<div>" + std::string(it->text) + "</div>"};
    // The hospital is the one stop with an extra line, a link like the one in Fight but ending in
    // /game/hospital.
    if (path == "/game/hospital") {
        content.push_back("<div><a href=\"/game/restore_property/helth/game/hospital\">Восстановить силы</a></div>");
    }
    return GamePage(w, it->title, content);
}

} // namespace sim::pages
