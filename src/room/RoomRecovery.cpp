// Supervision: the room sees every page before the machines do. It notices a
// lost session and logs in again, notices a bot that has stopped moving on
// and climbs a bounded ladder of recoveries, and says why at every step.
#include "BotRoom.h"

#include "Log.h"

#include <QUrl>

namespace kv {

namespace {

// Watchdog margin on top of the bot's own longest interval, in seconds: the
// browser itself gives up on a page load after a minute.
constexpr qint64 kMarginSeconds = 90;
// A time-scaled run (a demo, a test, a soak) divides both, but never waits
// less than this many real seconds: a loaded machine may take that long for
// a page, and a reload in the middle of a slow one sends a post again.
constexpr qint64 kLeastStallSeconds = 20;
// The maintenance retry, the longest interval the bot sets itself but the
// hourly pass (ms).
constexpr qint64 kLongestOwnIntervalMs = 60000;
// Back-off of repeated recoveries and re-logins, capped.
constexpr qint64 kBackOffCapSeconds = 30 * 60;
// Re-logins closer together than this count as a streak, which backs off.
constexpr qint64 kReloginSpacingSeconds = 10 * 60;
// The same alert is not repeated within this time.
constexpr qint64 kAlertSpacingSeconds = 10 * 60;

const QString kGameLoginMarker = QStringLiteral("login.html");
const QString kPortalLoginTitle = QStringLiteral("Вход");

bool SameHost(const QString& a, const QString& b)
{
    const QUrl ua(a), ub(b);
    return !ua.host().isEmpty() && ua.host().compare(ub.host(), Qt::CaseInsensitive) == 0;
}

QString Minutes(qint64 seconds)
{
    return QString::number(qMax<qint64>(1, (seconds + 59) / 60));
}

} // namespace

qint64 BotRoom::Now() const
{
    return clock_->NowSeconds();
}

qint64 BotRoom::StallSeconds() const
{
    const qint64 scaled = (kLongestOwnIntervalMs / 1000 + kMarginSeconds) / qMax(1, options_.TimeScale);
    return qMax(kLeastStallSeconds, scaled);
}

qint64 BotRoom::BackOffSeconds(int step) const
{
    // Doubles from one stall period, capped (the cap shrinks with the time
    // scale, never below one period).
    const qint64 base = StallSeconds();
    const qint64 cap = qMax(base, kBackOffCapSeconds / qMax(1, options_.TimeScale));
    qint64 wait = base;
    for (int i = 0; i < step && wait < cap; ++i)
        wait *= 2;
    return qMin(wait, cap);
}

bool BotRoom::IsLoginPage(const Page& page) const
{
    // The game's own login form, the portal's login page, or a redirect to it.
    if (page.url.contains(kGameLoginMarker))
        return true;
    const QString& portal = shared_.Urls.PortalUrl;
    if (!SameHost(page.url, portal))
        return false;
    return page.title.contains(kPortalLoginTitle) || QUrl(page.url).path().startsWith(QStringLiteral("/registration"));
}

// --- pages ------------------------------------------------------------------

void BotRoom::OnWebPage(const Page& page)
{
    // The game answered: counted even when the bot is paused or stopped now.
    if (const std::optional<Stat> answered = web_.TakeAnswered(); answered && !IsLoginPage(page))
        Count(*answered);
    if (paused_) {
        heldWeb_ = page;   // handled when the bot goes on
        return;
    }
    if (resting_)
        return;   // the bot begins again from the entrance when the rest ends
    if (run_ == Run::Stopped)
        return;   // a load that was under way when the run ended
    const bool supervising = run_ == Run::Chain || run_ == Run::Clean;
    const bool loggingIn = bot_->AuthPhase || bot_->EnterPhase;
    if (supervising && !loggingIn && IsLoginPage(page)) {
        if (awaitingGame_) {
            // The login just made brought the login page back.
            StopRun(QStringLiteral("Игра не приняла логин или пароль: бот остановлен. Проверьте их и нажмите «Старт»."),
                    QStringLiteral("password-refused"));
            return;
        }
        Relogin(QStringLiteral("Сессия в игре потеряна: входим заново..."));
        return;
    }

    if (bot_->AuthPhase)
        TakeLogin(false);   // the login form is filled now: with what the main tab holds now
    bot_->WebDocumentComplete(page);

    if (!supervising)
        return;
    if (!bot_->AuthPhase && !bot_->EnterPhase) {
        // The game's own form: the player's press is awaited, which is no stall.
        awaitingUser_ = IsLoginPage(page) && shared_.Settings.AuthGroup != 1;
        if (!awaitingUser_ && !IsLoginPage(page) && awaitingGame_) {
            awaitingGame_ = false;
            qCInfo(lcRoom) << "In the game.";
            Count(Stat::Logins);
        }
    }
    if (run_ == Run::Clean && bot_->PreviewDone) {
        bot_->PreviewDone = false;
        FinishCleanupPreview();
        return;
    }
    if (run_ == Run::Clean && !bot_->CleanPhase) {
        // The cleanup is over; a chain it interrupted goes on.
        const bool chain = Timer(TimerId::Active).Enabled() || Timer(TimerId::Hour).Enabled()
            || Timer(TimerId::Chat).Enabled() || bot_->ClubPhase || bot_->ChatPhase || bot_->RequestsPhase;
        run_ = chain ? Run::Chain : Run::Idle;
        if (run_ == Run::Idle)
            Timer(TimerId::Watchdog).SetEnabled(false);
    }
    if (ProgressMark() != progressMark_)
        NoteProgress();
}

void BotRoom::OnWeb2Page(const Page& page)
{
    if (const std::optional<Stat> answered = web2_.TakeAnswered(); answered && !IsLoginPage(page))
        Count(*answered);
    if (paused_) {
        heldWeb2_ = page;
        return;
    }
    if (resting_)
        return;
    if (run_ == Run::Stopped)
        return;
    if (IsLoginPage(page)) {
        // Never fight on a login page; the main browser's login brings the
        // invasion back through the mode dispatch.
        const bool supervising = run_ == Run::Chain || run_ == Run::Clean;
        if (supervising && !awaitingGame_ && !bot_->AuthPhase && !bot_->EnterPhase)
            Relogin(QStringLiteral("Сессия в игре потеряна: входим заново..."));
        return;
    }
    const int lootReads = invasion_->LootReads;
    invasion_->Web2DocumentComplete(page);
    if (invasion_->LootReads != lootReads)
        Count(Stat::LootM, invasion_->LootRead);
    // A fight page (or a profile on the way to one) is the invasion's progress.
    if (invasion_->AttackStep >= 3) {
        lastFight_ = Now();
        fightLadder_ = 0;
    }
}

// --- progress -----------------------------------------------------------------

QString BotRoom::ProgressMark() const
{
    const BotMachine& b = *bot_;
    QString mark;
    for (bool flag : {b.AuthPhase, b.EnterPhase, b.BonusPhase, b.ClubPhase, b.ChatPhase, b.RequestsPhase,
                      b.DepositSent, b.CleanPhase, b.CleanSecondPass})
        mark += flag ? u'1' : u'0';
    mark += QStringLiteral("|%1|%2|%3|%4|%5|%6|").arg(b.Step).arg(b.TickCount).arg(b.ListPos).arg(b.MessageNo)
                .arg(b.NextPage).arg(b.IdList.size());
    return mark + b.LastUrl;
}

void BotRoom::NoteProgress()
{
    progressMark_ = ProgressMark();
    lastProgress_ = Now();
    ladder_ = 0;
}

void BotRoom::BeginSupervising(Run run)
{
    run_ = run;
    paused_ = false;
    resting_ = false;
    restUntil_ = -1;
    heldWeb_.reset();
    heldWeb2_.reset();
    web_.Drop();
    web2_.Drop();
    stats_.StartRun();
    awaitingGame_ = true;
    awaitingUser_ = false;
    reloginStreak_ = 0;
    reloginDue_ = -1;
    NoteProgress();
    lastFight_ = Now();
    fightLadder_ = 0;
    Timer(TimerId::Watchdog).SetEnabled(true);
    RunChanged();
}

bool BotRoom::ExpectingWebProgress() const
{
    if (run_ != Run::Chain && run_ != Run::Clean)
        return false;
    if (awaitingUser_ || Timer(TimerId::Error).Enabled())
        return false;   // waiting for the player, or for the game's maintenance
    const BotMachine& b = *bot_;
    return b.AuthPhase || b.EnterPhase || b.BonusPhase || b.ClubPhase || b.ChatPhase || b.RequestsPhase
        || b.CleanPhase || Timer(TimerId::Active).Enabled() || Timer(TimerId::Chat).Enabled();
}

bool BotRoom::ExpectingFight() const
{
    const InvasionMachine& inv = *invasion_;
    return run_ == Run::Chain && !awaitingGame_ && (inv.RegularMode || inv.SpecialMode || inv.PlayerMode)
        && !Timer(TimerId::Pause).Enabled();
}

// --- the watchdog -------------------------------------------------------------

QString BotRoom::ReloadTarget() const
{
    // The page the bot last asked for; when that was a script run in a page
    // (a form submitted), the page it ran in. Running the script again would
    // only repeat what brought nothing.
    const auto isPage = [](const QString& url) {
        const QString scheme = QUrl(url).scheme();
        return scheme == QLatin1String("http") || scheme == QLatin1String("https");
    };
    if (isPage(bot_->LastUrl))
        return bot_->LastUrl;
    const QString& shown = ports_.Web.CurrentPage().url;
    return isPage(shown) ? shown : QString();
}

void BotRoom::WatchdogTick()
{
    if (CheckQuietHours())
        return;
    const qint64 now = Now();
    if (reloginDue_ >= 0 && now >= reloginDue_) {
        reloginDue_ = -1;
        BeginAgainFromEntrance();
        return;
    }
    if (reloginDue_ >= 0)
        return;

    if (!ExpectingWebProgress()) {
        lastProgress_ = now;
        ladder_ = 0;
    } else {
        const qint64 wait = ladder_ < 2 ? StallSeconds() : BackOffSeconds(ladder_ - 1);
        if (now - lastProgress_ >= wait) {
            ++ladder_;
            lastProgress_ = now;
            const QString page = ReloadTarget();
            if (ladder_ == 1 && page.isEmpty())
                ++ladder_;   // nothing to load again: straight to the entrance
            if (ladder_ == 1) {
                ui_.SetStatus(QStringLiteral("Бот не продвигается %1 с: открываем страницу заново...").arg(wait));
                qCWarning(lcRoom).noquote() << "No progress; reloading" << page;
                Count(Stat::Recoveries);
                bot_->SubmissionUnanswered();
                NavigateWebOurselves(page);
            } else {
                if (ladder_ == 3) {
                    const QString reason = QStringLiteral("Бот не продвигается и после входа заново; следующая попытка "
                                                          "через %1 мин.")
                                               .arg(Minutes(BackOffSeconds(ladder_ - 1) * options_.TimeScale));
                    Alert(QStringLiteral("stuck"), reason);
                }
                ui_.SetStatus(QStringLiteral("Бот не продвигается: начинаем заново со входа в игру..."));
                qCWarning(lcRoom) << "No progress after a reload; beginning again from the entrance (step" << ladder_
                                  << "of the recovery)";
                Count(Stat::Recoveries);
                BeginAgainFromEntrance();
                // The ladder stands: a further stall backs off instead of starting over.
            }
        }
    }

    if (!ExpectingFight()) {
        lastFight_ = now;
        fightLadder_ = 0;
    } else {
        const qint64 wait = BackOffSeconds(fightLadder_);
        if (now - lastFight_ >= wait) {
            ++fightLadder_;
            lastFight_ = now;
            if (fightLadder_ == 3)
                Alert(QStringLiteral("stuck"),
                      QStringLiteral("Во вторжении нет боёв; бот открывает его заново всё реже."));
            ui_.SetStatus(QStringLiteral("Во вторжении нет боёв %1 с: открываем вторжение заново...").arg(wait));
            qCWarning(lcRoom) << "No fight; starting the invasion again (step" << fightLadder_ << ")";
            Count(Stat::Recoveries);
            invasion_->StartInvasion();
        }
    }
}

// --- logging in again ------------------------------------------------------------

void BotRoom::ClearMachinesForNewLogin()
{
    // The phase being worked on begins again from its first step; the counters
    // that must survive (the message rotation, the cleanup's second pass, the
    // logo) stay.
    BotMachine& b = *bot_;
    b.AuthPhase = b.EnterPhase = b.BonusPhase = b.ClubPhase = b.ChatPhase = b.RequestsPhase = false;
    b.DepositSent = false;
    b.CleanPhase = false;
    b.Step = 0;
    b.ListPos = 0;
    b.TickCount = 0;
    b.IdList.clear();
    b.PageLines.clear();
    for (TimerId id : {TimerId::Chat, TimerId::Hour, TimerId::Active, TimerId::Error, TimerId::US, TimerId::Pause})
        Timer(id).SetEnabled(false);
    InvasionMachine& inv = *invasion_;
    inv.ResetFlags();
    inv.DepositPending = false;
    inv.AttackStep = 0;
    awaitingUser_ = false;
}

void BotRoom::BeginAgainFromEntrance()
{
    ClearMachinesForNewLogin();
    awaitingGame_ = true;
    progressMark_.clear();
    lastProgress_ = Now();
    lastFight_ = Now();
    TakeLogin(true);
    if (run_ == Run::Clean)
        bot_->Clean();
    else
        bot_->Start();
    if (shared_.Settings.AuthGroup != 1)
        Alert(QStringLiteral("login-needed"),
              QStringLiteral("Бот входит в игру заново: нажмите «Войти» на странице игры (вкладка «Просмотр основного»)."));
}

void BotRoom::Relogin(const QString& why)
{
    if (reloginDue_ >= 0)
        return;   // one is already waiting out its back-off
    const qint64 now = Now();
    ++relogins_;
    reloginStreak_ = lastRelogin_ >= 0 && now - lastRelogin_ < kReloginSpacingSeconds / qMax(1, options_.TimeScale)
        ? reloginStreak_ + 1
        : 0;
    lastRelogin_ = now;
    qCWarning(lcRoom).noquote() << "Session lost; logging in again (" << relogins_ << "in this run)";
    Count(Stat::Relogins);
    if (reloginStreak_ == 0) {
        ui_.SetStatus(why);
        BeginAgainFromEntrance();
        return;
    }
    // Lost again soon after the last login: wait, longer each time.
    ClearMachinesForNewLogin();
    const qint64 wait = BackOffSeconds(reloginStreak_ - 1);
    reloginDue_ = now + wait;
    ui_.SetStatus(QStringLiteral("Сессия снова потеряна: новый вход через %1 мин.")
                      .arg(Minutes(wait * options_.TimeScale)));
    if (reloginStreak_ >= 2)
        Alert(QStringLiteral("stuck"), QStringLiteral("Игра раз за разом теряет сессию; бот входит заново всё реже."));
}

void BotRoom::StopRun(const QString& why, const QString& event)
{
    EndRun(Run::Stopped, why);
    Alert(event, why);
    ui_.MessageBox(why, MsgIcon::Error);
}

void BotRoom::Alert(const QString& event, const QString& reason)
{
    const qint64 now = Now();
    const auto last = lastAlert_.constFind(event);
    if (last != lastAlert_.constEnd() && now - *last < kAlertSpacingSeconds) {
        qCInfo(lcRoom).noquote() << "Alert" << event << "not repeated so soon:" << reason;
        return;
    }
    lastAlert_.insert(event, now);
    qCWarning(lcRoom).noquote() << "Alert" << event + QStringLiteral(":") << reason;
    if (ports_.Alerts)
        ports_.Alerts->Alert(event, reason);
}

} // namespace kv
