#include "check/GameCheck.h"

#include "core/Log.h"
#include "core/PageAccess.h"

#include <QRegularExpression>
#include <QUrl>

namespace kv::check {

namespace {

// What the check reads to find its way in, the same the bot reads.
const QString kPortalLoginPath = QStringLiteral("/registration/?r=reg/loginform");
const QString kPortalEnterPath = QStringLiteral("/app/?r=app/enter&enter=77");
const QString kGameLoginPath = QStringLiteral("/authorization/login");
const QString kGameLoginPage = QStringLiteral("login.html");
const QString kLoginTitle = QStringLiteral("Вход");
const QString kMaintenance = QStringLiteral("На сервере ведется работа!");
const QString kPressLogin = QStringLiteral("Для проверки игры нажмите кнопку \"Войти\" на странице игры.");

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

bool Present(const QStringList& lines, const QString& url, const EntryCheck& e)
{
    switch (e.kind) {
    case EntryKind::Form: return HasAttribute(lines, QStringLiteral("id"), e.text);
    case EntryKind::Field:
        return HasAttribute(lines, QStringLiteral("name"), e.text) || HasAttribute(lines, QStringLiteral("id"), e.text);
    case EntryKind::Link: return TextContains(lines, e.text);
    case EntryKind::Marker: return TextContains(lines, e.text) || url.contains(e.text);
    }
    return false;
}

} // namespace

GameCheck::GameCheck(CheckPorts ports, CheckSetup setup, CheckReport plan)
    : ports_(std::move(ports)), setup_(std::move(setup)), report_(std::move(plan))
{
    pace_.setSingleShot(true);
    connect(&pace_, &QTimer::timeout, this, [this] { Visit(); });
    // The browser completes every load within its limit; past it (and a
    // margin), the game is taken for unreachable rather than waited on.
    noAnswer_.setSingleShot(true);
    noAnswer_.setInterval(Browser::kPageLoadLimitMs + 5000);
    connect(&noAnswer_, &QTimer::timeout, this, [this] {
        if (step_ == Step::Visiting || step_ == Step::Twin) {
            if (step_ == Step::Visiting)
                report_.pages[current_].why = QStringLiteral("игра не ответила");
            NextVisit();
        } else if (step_ != Step::AwaitPress) {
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
    qCInfo(lcApp).noquote() << "Check:" << text;
    if (ports_.status)
        ports_.status(text);
}

QString GameCheck::SiteRoot() const
{
    return setup_.entrance == 0 ? setup_.urls.GameSiteUrl : setup_.urls.PortalGameUrl;
}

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
    if (setup_.entrance == 0) {
        if (!setup_.attended) {
            FailLogin(QStringLiteral("без окна проверка входит только через портал: на сайте игры кнопку «Войти» "
                                     "нажимает игрок (выберите вход через портал или запустите проверку в окне)"));
            return;
        }
        Say(QStringLiteral("Проверка игры: открываем страницу входа игры..."));
        Go(Step::GameForm, setup_.urls.GameSiteUrl + kGameLoginPath);
        return;
    }
    Say(QStringLiteral("Проверка игры: входим через портал..."));
    Go(Step::PortalForm, setup_.urls.PortalUrl + kPortalLoginPath);
}

void GameCheck::Go(Step next, const QString& url)
{
    step_ = next;
    noAnswer_.start();
    ports_.web.Navigate(url);
}

bool GameCheck::IsLoginPage(const Page& page) const
{
    return page.url.contains(kGameLoginPage) || page.title.contains(kLoginTitle);
}

void GameCheck::OnPage(const Page& page)
{
    noAnswer_.stop();
    switch (step_) {
    case Step::PortalForm:
        if (!page.readable) {
            FailLogin(QStringLiteral("портал не открылся (%1)").arg(page.url));
            return;
        }
        if (page.title.contains(kLoginTitle)) {
            ports_.web.SetFieldValue(QStringLiteral("name"), setup_.login);
            ports_.web.SetFieldValue(QStringLiteral("password"), setup_.pass);
            Go(Step::PortalAnswer, setup_.urls.PortalUrl + QStringLiteral("/mysite/?name=") + QueryValue(setup_.login)
                                       + QStringLiteral("&password=") + QueryValue(setup_.pass));
            return;
        }
        // Logged in to the portal already.
        Go(Step::Entering, setup_.urls.PortalUrl + kPortalEnterPath);
        return;
    case Step::PortalAnswer:
        if (!page.readable) {
            FailLogin(QStringLiteral("портал не ответил на вход"));
            return;
        }
        if (page.title.contains(kLoginTitle)) {
            FailLogin(QStringLiteral("портал не принял логин или пароль"));
            return;
        }
        Go(Step::Entering, setup_.urls.PortalUrl + kPortalEnterPath);
        return;
    case Step::Entering:
    case Step::AwaitPress:
        if (!page.readable) {
            FailLogin(QStringLiteral("игра не открылась (%1)").arg(QUrl(page.url).path()));
            return;
        }
        if (IsLoginPage(page)) {
            FailLogin(step_ == Step::AwaitPress ? QStringLiteral("игра не приняла логин или пароль")
                                                : QStringLiteral("портал не впустил в игру"));
            return;
        }
        LoggedIn(page);
        return;
    case Step::GameForm:
        if (!page.readable) {
            FailLogin(QStringLiteral("сайт игры не открылся (%1)").arg(page.url));
            return;
        }
        if (!page.url.contains(kGameLoginPage)) {
            LoggedIn(page); // the session is still on
            return;
        }
        ports_.web.SetFieldValue(QStringLiteral("login"), setup_.login);
        ports_.web.SetFieldValue(QStringLiteral("password"), setup_.pass);
        // Set before the box: the press may come while it is open.
        step_ = Step::AwaitPress;
        Say(QStringLiteral("Проверка игры: ждём нажатия «Войти» на странице игры..."));
        if (ports_.ui)
            ports_.ui->MessageBox(kPressLogin, MsgIcon::Information);
        return;
    case Step::Visiting: {
        PageCheck& check = report_.pages[current_];
        check.finalPath = QUrl(page.url).path();
        ReadEntries(page, check);
        if (check.reached && ports_.twin) {
            fullPage_ = page;
            step_ = Step::Twin;
            noAnswer_.start();
            ports_.twin->Navigate(page.url);
            return;
        }
        NextVisit();
        return;
    }
    case Step::Idle:
    case Step::Twin:
    case Step::Done: return; // a page nobody asked for here
    }
}

void GameCheck::OnTwinPage(const Page& page)
{
    if (step_ != Step::Twin)
        return;
    noAnswer_.stop();
    PageCheck& check = report_.pages[current_];
    check.compared = true;
    if (!page.readable)
        check.enginesDiffer = QStringLiteral("лёгкий движок страницу не прочитал");
    else if (QUrl(page.url).path() != QUrl(fullPage_.url).path())
        check.enginesDiffer = QStringLiteral("лёгкий движок пришёл на %1").arg(QUrl(page.url).path());
    else
        check.enginesDiffer = FirstDifference(fullPage_.lines, page.lines);
    NextVisit();
}

void GameCheck::LoggedIn(const Page& page)
{
    Q_UNUSED(page);
    report_.loggedIn = true;
    Say(QStringLiteral("Проверка игры: вход выполнен, обходим страницы..."));
    current_ = -1;
    NextVisit();
}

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
    do
        ++current_;
    while (current_ < report_.pages.size() && !report_.pages[current_].visited);
    if (current_ >= report_.pages.size()) {
        Finish();
        return;
    }
    // At the walker's pace: a player's clicks, not a crawler's.
    pace_.start(setup_.paceMs);
}

void GameCheck::Visit()
{
    const PageCheck& check = report_.pages[current_];
    Say(QStringLiteral("Проверка игры: %1...").arg(check.name));
    noAnswer_.start();
    ports_.web.Navigate(SiteRoot() + check.address);
}

void GameCheck::Finish()
{
    if (step_ == Step::Done)
        return;
    step_ = Step::Done;
    pace_.stop();
    noAnswer_.stop();
    const int code = report_.ExitCode();
    Say(code == 0   ? QStringLiteral("Проверка игры окончена: всё на месте.")
            : code == 1 ? QStringLiteral("Проверка игры окончена: чего-то не хватает.")
                        : QStringLiteral("Проверка игры окончена: игра не проверена."));
    if (Finished)
        Finished(report_);
}

void GameCheck::ReadEntries(const Page& page, PageCheck& check)
{
    check.reached = false;
    if (!page.readable) {
        check.why = QStringLiteral("страница не прочиталась (нет ответа или это не страница)");
    } else if (page.url.contains(kGameLoginPage)) {
        check.why = QStringLiteral("игра попросила войти снова");
    } else if (TextContains(page.lines, kMaintenance)) {
        check.why = QStringLiteral("в игре технические работы");
    } else {
        check.reached = true;
        check.why.clear();
        check.scripts = ScriptsOn(page.lines);
    }
    for (EntryCheck& e : check.entries) {
        const bool found = check.reached && Present(page.lines, page.url, e);
        e.state = found ? EntryState::Found : e.always ? EntryState::Missing : EntryState::NotOffered;
    }
}

ScriptKinds GameCheck::ScriptsOn(const QStringList& lines)
{
    static const QRegularExpression script(QStringLiteral("<script\\b([^>]*)>"),
                                           QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression src(QStringLiteral("\\ssrc\\s*="), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression handler(QStringLiteral("<[a-z][^>]*\\son[a-z]+\\s*="),
                                            QRegularExpression::CaseInsensitiveOption);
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
        kinds.eventHandlers = kinds.eventHandlers || handler.match(line).hasMatch();
        kinds.javascriptLinks = kinds.javascriptLinks || jsLink.match(line).hasMatch();
    }
    return kinds;
}

QString GameCheck::FirstDifference(const QStringList& full, const QStringList& light)
{
    const qsizetype n = qMax(full.size(), light.size());
    for (qsizetype i = 0; i < n; ++i) {
        const QString a = i < full.size() ? full.at(i) : QString();
        const QString b = i < light.size() ? light.at(i) : QString();
        if (a == b && i < full.size() && i < light.size())
            continue;
        if (i >= full.size())
            return QStringLiteral("строка %1: у полного движка её нет, у лёгкого %2").arg(i + 1).arg(Shown(b));
        if (i >= light.size())
            return QStringLiteral("строка %1: у лёгкого движка её нет, у полного %2").arg(i + 1).arg(Shown(a));
        return QStringLiteral("строка %1: полный %2, лёгкий %3").arg(i + 1).arg(Shown(a), Shown(b));
    }
    return {};
}

} // namespace kv::check
