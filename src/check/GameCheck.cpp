/*
 * Walks through the game one page at a time, marks in the report which entries were found, and
 * then has a second, light engine read the same pages for comparison. Everything is driven by
 * events: step_ says what the next page or timer means, pace_ spaces the requests and noAnswer_
 * ends waits that last too long. Begin logs in through the portal or the game's own page, LoggedIn
 * lists the visits, and NextVisit, AskNext and OnPage loop over them. StartTwin then begins a like
 * loop of NextTwin, AskTwin and OnTwinPage. Every ending, a failed login included, goes through
 * Finish, which hands over the report.
 */
#include "check/GameCheck.h"

#include "core/Log.h"
#include "core/PageAccess.h"
#include "game/GameContract.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>

namespace kv::check {

namespace {

using game::EntryId;

const QString& T(EntryId id)
{
    return game::Text(id);
}

const QString kPressLogin = QStringLiteral("Для проверки игры нажмите кнопку \"Войти\" на странице игры.");

// Encodes a value for the query part of an address. Without it a password such as "a&b" would end
// at the ampersand; here it becomes "a%26b". The encoded result is plain ASCII, so reading it as
// Latin-1 loses nothing.
QString QueryValue(const QString& text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

// A line shown in a report: its ends visible, never a whole long line.
QString Shown(const QString& line)
{
    const QString cut = line.size() > 160 ? line.left(160) + QStringLiteral("…") : line;
    return QStringLiteral("«") + cut + QStringLiteral("»");
}

// An element whose id begins with `prefix`, as the legacy markup writes it.
bool HasAttributePrefix(const QStringList& lines, const QString& attribute, const QString& prefix)
{
    // Markup may leave the value unquoted, so both spellings are tried: with the prefix "add_",
    // both id=add_12 and id="add_12" match. The leading space keeps the end of a longer name, such
    // as data-id, from matching.
    const QString bare = u' ' + attribute + u'=' + prefix;
    const QString quoted = u' ' + attribute + QStringLiteral("=\"") + prefix;
    for (const QString& line : lines)
        if (line.contains(bare) || line.contains(quoted))
            return true;
    return false;
}

// Looks for one entry where the table says it is. Title and address are plain substring tests that
// ignore the entry's kind; only the body distinguishes forms, fields and text.
bool Present(const Page& page, const EntryCheck& e)
{
    switch (e.where) {
    case EntryCheck::Where::Title: return page.title.contains(e.text);
    case EntryCheck::Where::Url: return page.url.contains(e.text);
    case EntryCheck::Where::Body: break;
    }
    const QStringList& lines = page.lines;
    const auto has = [&](const QString& attribute) {
        return e.prefix ? HasAttributePrefix(lines, attribute, e.text) : HasAttribute(lines, attribute, e.text);
    };
    switch (e.kind) {
    case EntryKind::Form: return has(QStringLiteral("id"));
    // A field counts as present under either attribute, name or id.
    case EntryKind::Field: return has(QStringLiteral("name")) || has(QStringLiteral("id"));
    case EntryKind::Link:
    case EntryKind::Marker: return TextContains(lines, e.text);
    }
    return false;
}

// The address a link on the line points to: from the first href at or
// after the marker to its closing quote.
QString LinkAfter(const QString& line, const QString& marker)
{
    // Each search depends on the one before, and a failure carries on as -1 to an empty result.
    // The 6 is the length of href=" itself: in <a href="/u/7"> with the marker "<a", href is found
    // at 3 and the closing quote at 13, so 4 characters from position 9 give /u/7.
    const qsizetype at = line.indexOf(marker);
    const qsizetype href = at < 0 ? -1 : line.indexOf(QStringLiteral("href=\""), at);
    const qsizetype end = href < 0 ? -1 : line.indexOf(u'"', href + 6);
    return end < 0 ? QString() : line.mid(href + 6, end - href - 6);
}

// The two readings are two requests: the game's figures (cash, a clock)
// may move between them, and that is no difference of the engines.
QString FiguresAside(QString line)
{
    // A whole run of digits becomes one zero, so "999" and "1250" compare equal although their
    // lengths differ.
    static const QRegularExpression digits(QStringLiteral("[0-9]+"));
    return line.replace(digits, QStringLiteral("0"));
}

QByteArray RestDigest(const QStringList& lines, qsizetype from)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (qsizetype i = from; i < lines.size(); ++i) {
        // Digits are masked just as in FirstDifference, so the digest and the line-by-line
        // comparison follow the same rule. The newline after each line keeps the borders in the
        // hash: "ab", "c" and "a", "bc" give different digests.
        hash.addData(FiguresAside(lines.at(i)).toUtf8());
        hash.addData(QByteArrayView("\n"));
    }
    return hash.result();
}

} // namespace

// Takes over the plan as the report to fill in and wires the two timers; nothing is requested
// until Begin.
GameCheck::GameCheck(CheckPorts ports, CheckSetup setup, CheckReport plan)
    : ports_(std::move(ports)), setup_(std::move(setup)), report_(std::move(plan))
{
    pace_.setSingleShot(true);
    // One timer paces both loops, so step_ must be set before it is started; NextVisit and
    // NextTwin both do that.
    connect(&pace_, &QTimer::timeout, this, [this] { step_ == Step::Twin ? AskTwin() : AskNext(); });
    // The browser completes every load within its limit; past it (and a
    // margin), the game is taken for unreachable rather than waited on.
    noAnswer_.setSingleShot(true);
    noAnswer_.setInterval(Browser::kPageLoadLimitMs + 5000);
    connect(&noAnswer_, &QTimer::timeout, this, [this] {
        // A silent page costs only itself during the walk and the comparison: the reason is noted
        // and the loop moves on. During the login there is nothing to go on to, so the check ends
        // there.
        if (step_ == Step::Visiting) {
            report_.pages[visits_.at(current_).page].why = QStringLiteral("игра не ответила");
            NextVisit();
        } else if (step_ == Step::Twin) {
            PageCheck& check = report_.pages[readings_.at(twinCurrent_).page];
            check.compared = true;
            check.enginesDiffer = QStringLiteral("лёгкий движок не дождался ответа игры");
            NextTwin();
        } else if (step_ == Step::TwinLogin) {
            TwinLoggedIn(false);
        } else if (step_ != Step::AwaitPress) {
            // Waiting for the player's press is the exception, as it may take any length of time.
            FailLogin(QStringLiteral("игра не ответила"));
        }
    });
}

GameCheck::~GameCheck()
{
    // The browsers outlive the check: nothing of it may be called afterwards.
    ports_.web.SetPageHandler(nullptr);
    if (ports_.twin)
        ports_.twin->SetPageHandler(nullptr);
}

void GameCheck::Say(const QString& text)
{
    if (ports_.status)
        ports_.status(text);
    else
        qCInfo(lcApp).noquote() << text;
}

// The portal's login as the bot sends it: the form's fields in the address.
QString GameCheck::PortalLoginAddress() const
{
    return setup_.urls.PortalUrl + T(EntryId::PortalLoginSend) + u'?' + T(EntryId::PortalLoginName) + u'='
        + QueryValue(setup_.login) + u'&' + T(EntryId::PortalLoginPassword) + u'=' + QueryValue(setup_.pass);
}

// The addresses of the visits are appended to this root exactly as they stand, with no separator
// added.
QString GameCheck::SiteRoot() const
{
    return setup_.entrance == 0 ? setup_.urls.GameSiteUrl : setup_.urls.PortalGameUrl;
}

// Starts the check. Finished must be set beforehand, since bad settings end the check inside this
// call. The report's game and entrance and the page handlers are set before those tests, so even
// such an early report says where the check was meant to go.
void GameCheck::Begin()
{
    report_.game = SiteRoot();
    report_.entrance = setup_.entrance == 0 ? QStringLiteral("game") : QStringLiteral("portal");
    ports_.web.SetPageHandler([this](const Page& page) { OnPage(page); });
    if (ports_.twin)
        ports_.twin->SetPageHandler([this](const Page& page) { OnTwinPage(page); });
    if (setup_.login.isEmpty() || setup_.pass.isEmpty()) {
        FailLogin(QStringLiteral("в настройках нет логина или пароля"));
        return;
    }
    if (setup_.entrance != 0 && setup_.entrance != 1) {
        FailLogin(QStringLiteral("в настройках не выбран способ входа"));
        return;
    }
    if (setup_.entrance == 0) {
        // On the game's own site the player presses the login button, so this entrance needs
        // someone at the window.
        if (!setup_.attended) {
            FailLogin(QStringLiteral("без окна проверка входит только через портал: на сайте игры кнопку «Войти» "
                                     "нажимает игрок (выберите вход через портал или запустите проверку в окне)"));
            return;
        }
        Say(QStringLiteral("Проверка игры: открываем страницу входа игры..."));
        Go(Step::GameForm, setup_.urls.GameSiteUrl + T(EntryId::GameLoginPage));
        return;
    }
    Say(QStringLiteral("Проверка игры: входим через портал..."));
    Go(Step::PortalForm, setup_.urls.PortalUrl + T(EntryId::PortalLoginPage));
}

void GameCheck::Go(Step next, const QString& url)
{
    // The step changes before the request goes out, because OnPage reads the answer by step_
    // alone.
    step_ = next;
    noAnswer_.start();
    ports_.web.Navigate(url);
}

bool GameCheck::IsLoginPage(const Page& page) const
{
    // Three signs, any one of which is enough: the game's login address, the portal's login title
    // or the portal's login path. The title also recognises the portal's form when it is shown at
    // another address, as after a refused login.
    return page.url.contains(T(EntryId::GameLoginAddress)) || page.title.contains(T(EntryId::PortalLoginTitle))
        || page.url.contains(T(EntryId::PortalLoginPage));
}

// Finds a page of the plan by its table key. Null means that the chosen modes do not need the
// page, so callers must test for it. The pointer leads into report_.pages and would not survive a
// change to that list.
PageCheck* GameCheck::PageOf(std::string_view key)
{
    const QString id = QString::fromUtf8(key.data(), qsizetype(key.size()));
    for (PageCheck& page : report_.pages)
        if (page.id == id)
            return &page;
    return nullptr;
}

void GameCheck::ReadLogin(std::string_view key, const Page& page, const QString& linkAsked, bool linkOk)
{
    // Pages on the way in are read in passing and never become visits, so visited and reached are
    // set here. If the plan does not hold the page, nothing is recorded and the login goes on.
    if (PageCheck* check = PageOf(key)) {
        ReadEntries(page, *check, page.readable, linkAsked, linkOk);
        check->visited = true;
        check->reached = page.readable;
        check->finalPath = QUrl(page.url).path();
        check->scripts = ScriptsOn(page.lines);
    }
}

// Takes each page the main browser completes and moves the check on according to step_. Each
// branch either asks for the next page, ends the check or, in AwaitPress, leaves the next move to
// the player.
void GameCheck::OnPage(const Page& page)
{
    noAnswer_.stop();
    const auto portalLogin = game::Page(game::PageId::PortalLogin).key;
    const auto portalHome = game::Page(game::PageId::PortalHome).key;
    switch (step_) {
    case Step::PortalForm: {
        if (!page.readable) {
            FailLogin(QStringLiteral("портал не открылся (%1)").arg(page.url));
            return;
        }
        const bool loginShown = page.url.contains(T(EntryId::PortalLoginPage));
        if (loginShown) {
            ReadLogin(portalLogin, page, T(EntryId::PortalLoginPage), true);
            ports_.web.SetFieldValue(T(EntryId::PortalLoginName), setup_.login);
            ports_.web.SetFieldValue(T(EntryId::PortalLoginPassword), setup_.pass);
            Go(Step::PortalAnswer, PortalLoginAddress());
            return;
        }
        // Logged in to the portal already: its login page is not shown.
        Go(Step::Entering, setup_.urls.PortalUrl + T(EntryId::PortalHomeEnter));
        return;
    }
    case Step::PortalAnswer: {
        // An address that answers is there, whatever its answer says of the
        // login: a refusal is told apart below.
        const bool in = page.readable && !IsLoginPage(page);
        // The login form itself was read in the step before. An empty page with reached set to
        // false leaves those results alone and lets only the entry for the sending address be
        // decided, by whether anything readable came back.
        if (PageCheck* check = PageOf(portalLogin))
            ReadEntries(Page{}, *check, false, T(EntryId::PortalLoginSend), page.readable);
        if (!page.readable) {
            FailLogin(QStringLiteral("портал не ответил на вход"));
            return;
        }
        if (!in) {
            FailLogin(QStringLiteral("портал не принял логин или пароль"));
            return;
        }
        ReadLogin(portalHome, page, {}, false);
        Go(Step::Entering, setup_.urls.PortalUrl + T(EntryId::PortalHomeEnter));
        return;
    }
    case Step::Entering:
    case Step::AwaitPress: {
        const bool in = page.readable && !IsLoginPage(page);
        // Only this step has just followed the portal's link into the game. In AwaitPress the page
        // comes from the game's own login form and says nothing about that link.
        if (step_ == Step::Entering)
            if (PageCheck* check = PageOf(portalHome))
                ReadEntries(Page{}, *check, false, T(EntryId::PortalHomeEnter), page.readable);
        if (!page.readable) {
            FailLogin(QStringLiteral("игра не открылась (%1)").arg(QUrl(page.url).path()));
            return;
        }
        if (!in) {
            FailLogin(step_ == Step::AwaitPress ? QStringLiteral("игра не приняла логин или пароль")
                                                : QStringLiteral("портал не впустил в игру"));
            return;
        }
        // Unreadable pages and login pages were dealt with above, so what can still turn up here
        // is the maintenance notice. It ends the check as a failed login, which gives exit code 2.
        if (const QString why = NotReached(page); !why.isEmpty()) {
            FailLogin(why);
            return;
        }
        LoggedIn(page);
        return;
    }
    case Step::GameForm:
        if (!page.readable) {
            FailLogin(QStringLiteral("сайт игры не открылся (%1)").arg(page.url));
            return;
        }
        if (!page.url.contains(T(EntryId::GameLoginAddress))) {
            LoggedIn(page); // the session is still on
            return;
        }
        ReadLogin(game::Page(game::PageId::GameLogin).key, page, T(EntryId::GameLoginPage), true);
        ports_.web.SetFieldValue(T(EntryId::GameLoginLogin), setup_.login);
        ports_.web.SetFieldValue(T(EntryId::GameLoginPassword), setup_.pass);
        // Set before the box: the press may come while it is open.
        step_ = Step::AwaitPress;
        // No timer runs from here on: it was stopped on entry, and the step was set directly
        // instead of through Go. The next page to complete is judged as the answer to the press.
        Say(QStringLiteral("Проверка игры: ждём нажатия «Войти» на странице игры..."));
        if (ports_.ui)
            ports_.ui->MessageBox(kPressLogin, MsgIcon::Information);
        return;
    case Step::Visiting: {
        const Visit& visit = visits_.at(current_);
        PageCheck& check = report_.pages[visit.page];
        const QString why = NotReached(page);
        const QString path = QUrl(page.url).path();
        // The final path has no query, so it is compared with the start of the address asked for:
        // "/map?x=1" ending at "/map" counts as found, while a redirect to "/home" does not.
        const bool linkOk = why.isEmpty() && visit.address.startsWith(path);
        ReadEntries(page, check, why.isEmpty(), visit.address, linkOk);
        if (!why.isEmpty()) {
            // A page can have several addresses, and each failed one adds its own reason, joined
            // with a semicolon.
            const QString line = QStringLiteral("%1: %2").arg(visit.address, why);
            check.why = check.why.isEmpty() ? line : check.why + QStringLiteral("; ") + line;
        } else {
            check.reached = true;
            check.finalPath = path;
            check.scripts = ScriptsOn(page.lines);
            // Kept for pages reached by a link, which look for their marker in these lines. A
            // later visit to the same page replaces the earlier lines.
            linesOf_.insert(check.id, page.lines);
            const auto same = [&](const Reading& r) { return r.page == visit.page; };
            // Only a page's first successful visit is kept for the comparison, so each page has at
            // most one reading; without a second engine no page text is stored for it.
            if (ports_.twin && std::none_of(readings_.cbegin(), readings_.cend(), same))
                readings_.append(Reading::Of(visit.page, page.url, page.lines));
        }
        NextVisit();
        return;
    }
    case Step::Idle:
    case Step::TwinLogin:
    case Step::Twin:
    case Step::Done: return; // a page nobody asked for here
    }
}

// The light engine's counterpart of OnPage. During its login it counts the answers, and during the
// comparison it sets each page against the reading kept from the main browser.
void GameCheck::OnTwinPage(const Page& page)
{
    if (step_ == Step::TwinLogin) {
        noAnswer_.stop();
        // The portal's way in again, for the light engine's own session.
        if (++twinStage_ == 1 && page.url.contains(T(EntryId::PortalLoginPage))) {
            noAnswer_.start();
            ports_.twin->Navigate(PortalLoginAddress());
        } else if (twinStage_ <= 2) {
            twinStage_ = 2;
            noAnswer_.start();
            ports_.twin->Navigate(setup_.urls.PortalUrl + T(EntryId::PortalHomeEnter));
        } else {
            TwinLoggedIn(page.readable && !IsLoginPage(page));
        }
        return;
    }
    if (step_ != Step::Twin)
        return;
    noAnswer_.stop();
    const Reading& full = readings_.at(twinCurrent_);
    // A login page says the session is gone, not that the engines differ, so it must be caught
    // before the comparison below marks the page as compared.
    if (page.readable && IsLoginPage(page)) {
        // No session for the light engine from here on: the main browser's
        // findings stand, only the comparison stops.
        TwinStopped(twinCurrent_ == 0 && setup_.entrance == 0
                        ? QStringLiteral("лёгкий движок не получил сессию полного")
                        : QStringLiteral("лёгкий движок потерял сессию (игра попросила войти)"));
        return;
    }
    PageCheck& check = report_.pages[full.page];
    check.compared = true;
    // From coarse to fine: unreadable, then a different final path, and only then the lines.
    // Comparing lines from two different pages would report a meaningless first difference.
    if (!page.readable)
        check.enginesDiffer = QStringLiteral("лёгкий движок страницу не прочитал");
    else if (QUrl(page.url).path() != QUrl(full.url).path())
        check.enginesDiffer = QStringLiteral("лёгкий движок пришёл на %1").arg(QUrl(page.url).path());
    else
        check.enginesDiffer = FirstDifference(full, page.lines);
    NextTwin();
}

// Called once the game has let the check in. Reads the page it landed on, then turns the plan into
// a list of visits in the plan's order.
void GameCheck::LoggedIn(const Page& page)
{
    report_.loggedIn = true;
    // The game's first page after a login: the daily bonus when it is due.
    ReadLogin(game::Page(game::PageId::DailyBonus).key, page, {}, false);
    Say(QStringLiteral("Проверка игры: вход выполнен, обходим страницы..."));
    visits_.clear();
    for (int i = 0; i < report_.pages.size(); ++i) {
        PageCheck& check = report_.pages[i];
        // The address is not known yet; AskNext takes it from the source page just before the
        // visit.
        if (check.reach == PageCheck::Reach::LinkOn) {
            check.visited = true;
            visits_.append(Visit{i, QString()});
            continue;
        }
        if (check.reach != PageCheck::Reach::Site)
            continue;
        check.visited = true;
        // Each link entry looked for in the address gets a visit of its own, so a page with two of
        // them is visited twice under the same index. Only a page without such entries is visited
        // at its own address.
        bool any = false;
        for (const EntryCheck& e : check.entries)
            if (e.kind == EntryKind::Link && e.where == EntryCheck::Where::Url) {
                visits_.append(Visit{i, e.text});
                any = true;
            }
        if (!any && !check.address.isEmpty())
            visits_.append(Visit{i, check.address});
    }
    // NextVisit advances first, so starting at -1 makes the first visit number 0.
    current_ = -1;
    readings_.clear();
    NextVisit();
}

// Runs after the last visit. With no second engine, or no page read successfully, there is nothing
// to compare and the check ends here.
void GameCheck::StartTwin()
{
    if (!ports_.twin || readings_.isEmpty()) {
        Finish();
        return;
    }
    twinCurrent_ = -1;
    if (setup_.entrance == 1) {
        // Through the portal the light engine logs in by itself, with GET
        // alone, and only now: its login may end the main browser's session.
        // On the game's own site it goes with the cookies the full engine's
        // login got.
        Say(QStringLiteral("Проверка игры: лёгкий движок входит через портал..."));
        step_ = Step::TwinLogin;
        twinStage_ = 0;
        noAnswer_.start();
        ports_.twin->Navigate(setup_.urls.PortalUrl + T(EntryId::PortalLoginPage));
        return;
    }
    NextTwin();
}

void GameCheck::TwinLoggedIn(bool in)
{
    // No page is marked as compared in this case; the note alone tells why, and the main browser's
    // findings stay as they are.
    if (!in) {
        report_.enginesNote = QStringLiteral("лёгкий движок не вошёл в игру: страницы не сравнивались");
        Finish();
        return;
    }
    NextTwin();
}

void GameCheck::NextTwin()
{
    step_ = Step::Twin;
    ++twinCurrent_;
    // Also ends the check after the last reading, since the index is advanced before it is tested.
    if (twinCurrent_ >= readings_.size()) {
        Finish();
        return;
    }
    pace_.start(setup_.paceMs);
}

void GameCheck::AskTwin()
{
    const Reading& full = readings_.at(twinCurrent_);
    Say(QStringLiteral("Проверка игры: лёгкий движок читает «%1»...").arg(report_.pages.at(full.page).name));
    noAnswer_.start();
    // Asks for the address where the main browser ended, not the one it first asked for, so
    // redirects already followed are not repeated.
    ports_.twin->Navigate(full.url);
}

void GameCheck::TwinStopped(const QString& why)
{
    QStringList left;
    // Starts with the current page, which has not been compared either. Results for earlier pages
    // remain: stopping at the third of five readings names the third, fourth and fifth.
    for (qsizetype i = twinCurrent_; i < readings_.size(); ++i)
        left << report_.pages.at(readings_.at(i).page).name;
    report_.enginesNote = QStringLiteral("%1: не сравнивались %2").arg(why, left.join(QStringLiteral(", ")));
    Finish();
}

// The one way out for every failed login. With loggedIn false the exit code is 2, and loginProblem
// carries the reason into the table and the JSON.
void GameCheck::FailLogin(const QString& why)
{
    report_.loggedIn = false;
    report_.loginProblem = why;
    Say(QStringLiteral("Проверка игры: войти не удалось: %1").arg(why));
    Finish();
}

void GameCheck::NextVisit()
{
    step_ = Step::Visiting;
    ++current_;
    // When the visits run out, the comparison begins; it works only with the readings gathered
    // here.
    if (current_ >= visits_.size()) {
        StartTwin();
        return;
    }
    // At the walker's pace: a player's clicks, not a crawler's.
    pace_.start(setup_.paceMs);
}

void GameCheck::AskNext()
{
    Visit& visit = visits_[current_];
    PageCheck& check = report_.pages[visit.page];
    if (check.reach == PageCheck::Reach::LinkOn) {
        // The source page must have been visited and reached earlier in the plan, because its
        // lines come from linesOf_, which OnPage fills.
        const QStringList from = linesOf_.value(check.linkFrom);
        const int line = FindLine(from, check.linkMarker);
        visit.address = line < 0 ? QString() : LinkAfter(from.at(line), check.linkMarker);
        if (visit.address.isEmpty()) {
            // Nothing leads there now (no player in the list): not offered.
            check.why = QStringLiteral("ссылки на неё сейчас нет");
            // Entries that must be there are marked as not offered too, so a missing link to the
            // page does not turn the exit code to 1.
            for (EntryCheck& e : check.entries)
                e.state = EntryState::NotOffered;
            NextVisit();
            return;
        }
    }
    Say(QStringLiteral("Проверка игры: %1 (%2)...").arg(check.name, visit.address));
    noAnswer_.start();
    ports_.web.Navigate(SiteRoot() + visit.address);
}

void GameCheck::Finish()
{
    // Makes sure Finished is raised once at most. Setting Done before anything else also makes
    // both page handlers ignore pages that complete late.
    if (step_ == Step::Done)
        return;
    step_ = Step::Done;
    pace_.stop();
    noAnswer_.stop();
    const int code = report_.ExitCode();
    Say(code == 0       ? QStringLiteral("Проверка игры окончена: всё на месте.")
            : code == 1 ? QStringLiteral("Проверка игры окончена: чего-то не хватает.")
                        : QStringLiteral("Проверка игры окончена: игра не проверена."));
    if (Finished)
        Finished(report_);
}

// Returns the reason a page does not count as reached, or an empty string when it does.
// Readability is tested first, since the address and lines of an unreadable page would prove
// nothing.
QString GameCheck::NotReached(const Page& page)
{
    if (!page.readable)
        return QStringLiteral("страница не прочиталась (нет ответа или это не страница)");
    if (page.url.contains(T(EntryId::GameLoginAddress)))
        return QStringLiteral("игра попросила войти снова");
    if (TextContains(page.lines, T(EntryId::MaintenanceNotice)))
        return QStringLiteral("в игре технические работы");
    return {};
}

// Updates the entries of a page from one reading and may run several times for the same page.
// Found is final, while Missing can still become Found: an entry absent at a page's first address
// but present at its second ends as Found.
void GameCheck::ReadEntries(const Page& page, PageCheck& check, bool reached, const QString& linkAsked, bool linkOk)
{
    for (EntryCheck& e : check.entries) {
        if (e.state == EntryState::Found)
            continue;
        bool found = false;
        // The body says nothing about such an entry: it stands for an address, and the caller
        // decides through linkOk whether that address led to the page.
        if (e.kind == EntryKind::Link && e.where == EntryCheck::Where::Url) {
            if (e.text != linkAsked)
                continue; // another visit's address
            found = linkOk;
        } else if (!reached) {
            // An unreached page turns only untouched entries that must be there into Missing.
            // Optional ones keep their state, as nobody could see whether they were offered.
            if (e.state == EntryState::NotChecked && e.always)
                e.state = EntryState::Missing;
            continue;
        } else {
            found = Present(page, e);
        }
        e.state = found ? EntryState::Found : e.always ? EntryState::Missing : EntryState::NotOffered;
    }
}

// Sorts the script on a page into kinds by patterns applied line by line, so a tag is recognised
// only when the part a pattern needs stands on one line.
ScriptKinds GameCheck::ScriptsOn(const QStringList& lines)
{
    static const QRegularExpression script(QStringLiteral("<script\\b([^>]*)>"),
                                           QRegularExpression::CaseInsensitiveOption);
    // The space before src is required, so an attribute such as data-src does not make a script
    // external.
    static const QRegularExpression src(QStringLiteral("\\ssrc\\s*="), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression handler(QStringLiteral("<[a-z][^>]*\\son[a-z]+\\s*="),
                                            QRegularExpression::CaseInsensitiveOption);
    // The quote is optional, so both href=javascript: and href="javascript: are matched.
    static const QRegularExpression jsLink(QStringLiteral("\\s(href|action|src)\\s*=\\s*[\"']?\\s*javascript:"),
                                           QRegularExpression::CaseInsensitiveOption);
    ScriptKinds kinds;
    for (const QString& line : lines) {
        for (auto it = script.globalMatch(line); it.hasNext();) {
            if (src.match(it.next().captured(1)).hasMatch())
                kinds.externalScript = true;
            else
                kinds.inlineScript = true;
        }
        // Once set, a kind stays set; later lines without it must not clear it.
        kinds.eventHandlers = kinds.eventHandlers || handler.match(line).hasMatch();
        kinds.javascriptLinks = kinds.javascriptLinks || jsLink.match(line).hasMatch();
    }
    return kinds;
}

// Compares line by line and describes the first mismatch, counting lines from 1; an empty result
// means alike. Digits are masked for the comparison only, while the message shows the lines as
// they were read.
QString GameCheck::FirstDifference(const QStringList& full, const QStringList& light)
{
    const auto figuresAside = FiguresAside;
    const qsizetype n = qMax(full.size(), light.size());
    for (qsizetype i = 0; i < n; ++i) {
        const QString a = i < full.size() ? full.at(i) : QString();
        const QString b = i < light.size() ? light.at(i) : QString();
        // Lines can match only where both sides have one. An extra line at the end is therefore a
        // difference even when it is empty.
        if (i < full.size() && i < light.size() && figuresAside(a) == figuresAside(b))
            continue;
        if (i >= full.size())
            return QStringLiteral("строка %1: у полного движка её нет, у лёгкого %2").arg(i + 1).arg(Shown(b));
        if (i >= light.size())
            return QStringLiteral("строка %1: у лёгкого движка её нет, у полного %2").arg(i + 1).arg(Shown(a));
        // Both texts go in through one arg call, so a "%3" inside the first is not replaced by the
        // second.
        return QStringLiteral("строка %1: полный %2, лёгкий %3").arg(i + 1).arg(Shown(a), Shown(b));
    }
    return {};
}

// Keeps a reading within kKeptChars characters of text: whole lines from the top, then a digest of
// everything after them. lineCount still counts the full page.
GameCheck::Reading GameCheck::Reading::Of(int page, const QString& url, const QStringList& lines)
{
    Reading reading;
    reading.page = page;
    reading.url = url;
    reading.lineCount = lines.size();
    qsizetype chars = 0;
    for (const QString& line : lines) {
        // Stops at the first line that does not fit instead of trying shorter ones, so the kept
        // lines are an unbroken beginning. With a limit of 10 and lines of 6, 5 and 2 characters
        // only the first is kept, and the digest covers the other two.
        if (chars + line.size() > kKeptChars)
            break;
        chars += line.size();
        reading.lines << line;
    }
    if (reading.lines.size() < lines.size())
        reading.restDigest = RestDigest(lines, reading.lines.size());
    return reading;
}

qsizetype GameCheck::Reading::Size() const
{
    // A rough measure: text counts in characters, the digest in bytes.
    qsizetype chars = url.size() + restDigest.size();
    for (const QString& line : lines)
        chars += line.size();
    return chars;
}

QString GameCheck::FirstDifference(const Reading& full, const QStringList& light)
{
    const qsizetype kept = full.lines.size();
    if (kept == full.lineCount)
        return FirstDifference(full.lines, light);
    // Cuts the light reading to the same beginning. If it is shorter than the kept part, the
    // comparison already reports the first line it lacks.
    if (QString first = FirstDifference(full.lines, light.mid(0, kept)); !first.isEmpty())
        return first;
    if (light.size() == full.lineCount && RestDigest(light, kept) == full.restDigest)
        return {};
    // Past the kept lines only their digest is at hand: the line is not named.
    return QStringLiteral("строки с %1 по %2: читаются по-разному")
        .arg(kept + 1)
        .arg(qMax(full.lineCount, light.size()));
}

} // namespace kv::check
