// The front of the main chain: maintenance check, login and game entry, the
// logo, the daily and officers' club bonuses with the mode choice, and the
// timers that move the main browser when no page completion does.
#include "bot/BotMachine.h"

#include "core/Log.h"
#include "core/PageAccess.h"
#include "core/Version.h"
#include "game/GameContract.h"

#include <QUrl>
#include <algorithm>
#include <utility>

namespace kv {

namespace {

using game::EntryId;
using game::Text;

QString QueryValue(const QString& text)
{
    // Whole values even when they hold "&", "#", "+" or "%"; letters and
    // digits pass unchanged.
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

QString PortalLoginUrl(const QString& portalUrl, const QString& login, const QString& pass)
{
    return portalUrl + Text(EntryId::PortalLoginSend) + u'?' + Text(EntryId::PortalLoginName) + u'=' + QueryValue(login)
        + u'&' + Text(EntryId::PortalLoginPassword) + u'=' + QueryValue(pass);
}

} // namespace

void BotMachine::ResetFlags()
{
    // CleanSecondPass survives: the cleanup remembers it went back once.
    LogoLoaded = false;
    AuthPhase = false;
    EnterPhase = false;
    BonusPhase = false;
    ClubPhase = false;
    ChatPhase = false;
    RequestsPhase = false;
    DepositSent = false;
    CleanPhase = false;
}

bool BotMachine::MaintenanceCheck()
{
    ReadBodyLines(PageLines);
    if (FindLine(PageLines, Text(EntryId::MaintenanceNotice)) < 0)
        return false;
    // Flags and Step stay: the retry of LastUrl resumes where we were.
    p_.Timers.ErrorTimer.SetEnabled(true);
    Status(u"Пауза из-за технических работ в игре...");
    PageLines.clear();
    return true;
}

bool BotMachine::LoginBlock()
{
    if (Settings().AuthGroup == 1) {
        ReadPageTitle();
        const bool onLoginPage = TextBuf.contains(Text(EntryId::PortalLoginTitle));
        if (onLoginPage) {
            const QString login = Settings().Login;
            const QString pass = Settings().Pass;
            p_.Web.SetFieldValue(Text(EntryId::PortalLoginName), login);
            p_.Web.SetFieldValue(Text(EntryId::PortalLoginPassword), pass);
            Status(u"Авторизуемся на Pelluna...");
            LastUrl = PortalLoginUrl(p_.Shared.Urls.PortalUrl, login, pass);
            LoginAnswerDue = true;
            NavigateMain(LastUrl);
        }
        AuthPhase = false;
        EnterPhase = true;
        return onLoginPage;
    }

    if (UrlContains(Text(EntryId::GameLoginAddress))) {
        PauseNow();
        Present({EntryId::GameLoginLogin, EntryId::GameLoginPassword});
        p_.Web.SetFieldValue(Text(EntryId::GameLoginLogin), Settings().Login);
        p_.Web.SetFieldValue(Text(EntryId::GameLoginPassword), Settings().Pass);
        Status(u"Авторизуемся в игре...");
        // Set before the box: pages that complete while it is open go on
        // from the daily bonus, and the room knows from here on that a
        // person is awaited, however long the box stays open.
        BonusPhase = true;
        Step = 1;
        AuthPhase = false;
        AwaitingPlayer = true;
        LoginAnswerDue = true;
        p_.Ui.MessageBox(u"Для входа в игру, нажмите кнопку \"Войти\" на странице игры.", MsgIcon::Information);
        return true;
    }
    AuthPhase = false;
    BonusPhase = true;
    Step = 1;
    return false;
}

bool BotMachine::EnterBlock()
{
    Status(u"Переходим в игру...");
    LastUrl = p_.Shared.Urls.PortalUrl + Text(EntryId::PortalHomeEnter);
    NavigateMain(LastUrl);
    EnterPhase = false;
    BonusPhase = true;
    Step = 1;
    return true;
}

void BotMachine::LogoBlock()
{
    // One try per login: a logo that cannot be had is not asked for on every page.
    if (LogoTried)
        return;
    Status(u"Загружаем логотип игры...");
    ReadBodyLines(PageLines);
    const QString& logoMarker = Text(EntryId::MainLogo);
    const int line = FindLine(PageLines, logoMarker);
    if (line < 0)
        return;
    TextBuf = CutBetween(PageLines.at(line), logoMarker, 5, QStringLiteral("\">"), 0, QStringLiteral("\">"), 1);
    LogoTried = true;
    if (TextBuf.isEmpty() || TextBuf == QStringLiteral("/")) {
        // A line laid out otherwise gives no path: the site's root is no picture.
        qCInfo(lcBot) << "The logo line names no picture; no logo this login";
        PageLines.clear();
        return;
    }
    // The logo always comes from the game's own site, whichever entrance.
    TextBuf = p_.Shared.Urls.GameSiteUrl + TextBuf;
    // The download runs beside the chain: a slow or failed one never holds
    // the bonuses back; the next login tries again.
    if (!p_.Logo.Busy()) {
        p_.Logo.Fetch(TextBuf, [this](bool ok) {
            if (ok)
                LogoLoaded = true;
        });
    }
    PageLines.clear();
}

bool BotMachine::BonusBlock()
{
    if (Step == 1) {
        Step = 2;
        if (UrlContains(Text(EntryId::DailyBonusAddress))) {
            Status(u"Получаем ежедневный бонус...");
            SubmitForm(EntryId::DailyBonusFormTake, Outcome::DailyBonusTaken);
            return true;
        }
    }
    if (Step == 2) {
        Step = 1;
        BonusPhase = false;
        if (CleanPhase) {
            BeginCleanupWalk();
            return true;
        }
        ClubPhase = true;
    }
    return false;
}

bool BotMachine::ClubBlock()
{
    if (Step == 1) {
        Status(u"Переходим в клуб офицеров...");
        PauseNow();
        GoTo(Text(EntryId::ClubPage), 2);
        return true;
    }
    if (Step == 2) {
        Status(u"Проверяем наличие бонуса...");
        ReadBodyLines(PageLines);
        // The page's own statement, up to the semicolon that closes it; only
        // the game's plain form submission is ever run.
        int rejected = 0;
        const QString& takeMarker = Text(EntryId::ClubMarkerTake);
        const QString statement = PlainSubmitOnPage(
            PageLines, takeMarker,
            [&takeMarker](const QString& line) {
                return CutBetween(line, takeMarker, 0, QStringLiteral(";\""), 1, QStringLiteral(";\""), 0);
            },
            false, rejected);
        if (statement.isEmpty() && rejected > 0)
            qCWarning(lcBot) << "The club page offers a statement that is not a plain form submission; not run:"
                             << "no bonus taken";
        if (!statement.isEmpty()) {
            Status(AppTitle() + QStringLiteral("\nТекущее действие: получаем бонус."));
            TextBuf = statement;
            PauseNow();
            ClubPhase = false;
            ModeDispatch();
            NavigateMain(QStringLiteral("javascript: ") + TextBuf, Outcome::ClubBonusTaken);
            return true;
        }
        ClubPhase = false;
        Step = 1;
        ModeDispatch();
    }
    return false;
}

void BotMachine::ModeDispatch()
{
    switch (Settings().DBox) {
    case 0:
        EnterCycle();
        if (p_.StartInvasion)
            p_.StartInvasion();
        break;
    case 1: EnterCycle(); break;
    case 2:
        if (p_.StartInvasion)
            p_.StartInvasion();
        p_.Timers.ActiveTimer.SetEnabled(true);
        break;
    default: break;
    }
}

void BotMachine::EnterCycle()
{
    ChatPhase = true;
    Step = 1;
    if (!std::exchange(goOn_, false))
        return;
    using Stage = CycleMarks::Stage;
    const qint64 now = p_.Clock.NowSeconds();
    if (marks_.stage == Stage::None)
        return;
    if (now - marks_.since >= HourSeconds()) {
        // As long ago as an hourly pass: the next cycle is due.
        qCInfo(lcBot) << "The cycle's last step was" << now - marks_.since << "s ago: a new cycle begins with the chat";
        marks_ = {};
        return;
    }
    switch (marks_.stage) {
    case Stage::None: break;
    case Stage::Posting:
        qCInfo(lcBot) << "The chat pass goes on:" << marks_.posts << "post(s) of it made already";
        break;
    case Stage::Posted:
        qCInfo(lcBot) << "The chat pass of this cycle is done; on to the applications";
        ChatPhase = false;
        RequestsPhase = true;
        break;
    case Stage::Answered:
        if (Settings().Ambassador)
            break; // the chat follows the applications at once
        qCInfo(lcBot) << "The chat and the applications of this cycle are done; on to its end";
        ChatPhase = false;
        RequestsPhase = true;
        Step = 4;
        IdList.clear();
        ListPos = 0;
        break;
    case Stage::Ended:
        ChatPhase = false;
        WalkUntilTheHour();
        break;
    }
}

void BotMachine::WalkUntilTheHour()
{
    const qint64 elapsedMs = (p_.Clock.NowSeconds() - marks_.since) * 1000 * qMax(1, p_.TimeScale);
    const qint64 whole = kHourPassMs;
    const int rest = int(std::clamp(whole - elapsedMs, qint64(1000), whole));
    qCInfo(lcBot) << "This cycle is over; the walker runs until the hourly pass, in" << rest / 1000
                  << "s of the game's time";
    TickCount = 0;
    p_.Timers.HourTimer.SetInterval(rest);
    p_.Timers.HourTimer.SetEnabled(true);
    p_.Timers.ActiveTimer.SetEnabled(true);
}

void BotMachine::HourTimerTimer()
{
    p_.Show(Tab::Web);
    p_.Timers.ActiveTimer.SetEnabled(false);
    ClubPhase = true;
    GoTo(Text(EntryId::MainPage), 1);
    p_.Timers.HourTimer.SetEnabled(false);
}

void BotMachine::ActiveTimerTimer()
{
    Status(u"Ходим по игре для повышения активности...");
    const auto round = game::WalkRound();
    if (TickCount >= 0 && std::size_t(TickCount) < round.size()) {
        // Seeded on every walking tick, so the interval depends only on the
        // second in which the tick runs.
        p_.Random.Seed(quint32(p_.Clock.NowSeconds()));
        LastUrl = SiteRoot + Text(round[std::size_t(TickCount)].link);
        NavigateMain(LastUrl);
        ++TickCount;
        const int r = p_.Random.Next();
        p_.Timers.ActiveTimer.SetInterval((r % 39) * 1000 + 7000);
        return;
    }
    // Past the table: reload the last page once, then start over at index 1.
    PauseNow();
    TickCount = 0;
    NavigateMain(LastUrl);
    ++TickCount;
}

void BotMachine::ErrorTimerTimer()
{
    p_.Timers.ErrorTimer.SetEnabled(false);
    NavigateMain(LastUrl);
}

} // namespace kv
