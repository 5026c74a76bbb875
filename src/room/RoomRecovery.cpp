// Supervision: the room sees every page before the machines do. It notices a
// lost session and logs in again, notices a bot that has stopped moving on
// and climbs a bounded ladder of recoveries, and says why at every step.
#include "room/BotRoom.h"

#include "core/Log.h"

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
    return kv::IsLoginPage(page, shared_.Urls);
}

// --- pages ------------------------------------------------------------------

void BotRoom::OnWebPage(const Page& page)
{
    // The game answered: counted even when the bot is paused or stopped now.
    bot_->TakeAnswer(page);
    if (paused_) {
        heldWeb_ = page; // handled when the bot goes on
        return;
    }
    if (resting_)
        return; // the bot begins again from the entrance when the rest ends
    if (run_ == Run::Stopped)
        return; // a load that was under way when the run ended
    const bool supervising = run_ == Run::Chain || run_ == Run::Clean;
    // A page a recovery step loaded answers nothing the bot asked.
    // So does the browser's own reload after its renderer ended (the room's
    // own load, if one is under way, is still to come).
    const bool loadedByRoom = page.reloadedByBrowser || TakeRoomLoad();
    const bool loggingIn = bot_->LoggingIn();
    if (supervising && IsLoginPage(page)) {
        if (bot_->LoginAnswerExpected() && !loadedByRoom) {
            // The login just made brought the login page back.
            StopRun(QStringLiteral("Игра не приняла логин или пароль: бот остановлен. Проверьте их и нажмите «Старт»."),
                    QStringLiteral("password-refused"));
            return;
        }
        if (bot_->WaitsForPlayer())
            return; // not the page the player's press brings: still waiting for it
        if (!loggingIn) {
            Relogin(QStringLiteral("Сессия в игре потеряна: входим заново..."));
            return;
        }
    }

    if (bot_->LoginFormNext())
        TakeLogin(false); // the login form is filled now: with what the main tab holds now
    const bool onLoginRoad = bot_->AwaitingGame();
    bot_->WebDocumentComplete(page);

    if (!supervising)
        return;
    WatchPlayersWait();
    if (run_ == Run::Clean) {
        if (std::optional<CleanupPreview> preview = bot_->TakePreview()) {
            FinishCleanupPreview(*preview);
            return;
        }
    }
    if (run_ == Run::Clean && !bot_->Cleaning()) {
        // The cleanup is over; a chain it interrupted goes on.
        run_ = bot_->ChainGoesOn() ? Run::Chain : Run::Idle;
        if (run_ == Run::Idle)
            Timer(TimerId::Watchdog).SetEnabled(false);
    }
    JudgeProgress(loadedByRoom, onLoginRoad);
}

void BotRoom::OnWeb2Page(const Page& page)
{
    invasion_->TakeAnswer(page);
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
        if (supervising && !bot_->AwaitingGame() && !bot_->LoggingIn())
            Relogin(QStringLiteral("Сессия в игре потеряна: входим заново..."));
        return;
    }
    invasion_->Web2DocumentComplete(page);
    // A fight page (or a profile on the way to one) is the invasion's progress.
    if (invasion_->AtFight()) {
        lastFight_ = Now();
        fightLadder_ = 0;
    }
}

// --- progress -----------------------------------------------------------------

void BotRoom::NoteProgress()
{
    progressMark_ = bot_->ProgressMark();
    lastProgress_ = Now();
    ResetLadder();
}

void BotRoom::ResetLadder()
{
    ladder_ = 0;
    stuckKey_.clear();
    backAtStuck_ = false;
    ownProgressSince_ = -1;
}

qint64 BotRoom::RungWait() const
{
    return ladder_ < 2 ? StallSeconds() : BackOffSeconds(ladder_ - 1);
}

bool BotRoom::TakeRoomLoad()
{
    // A load the machine began since replaced the room's.
    const bool ours = roomLoad_ && web_.Loads() == roomLoadAt_;
    roomLoad_ = false;
    return ours;
}

// Once the ladder is climbing, coming back to where the bot was stuck is no
// progress, whatever page the game serves there now: a page the room loaded
// never counts, nor does the login an entrance step began. The ladder goes
// back to its foot when the bot, back at that place, moves on by its own
// action, or has gone on moving for longer than the wait of the rung it is on.
void BotRoom::JudgeProgress(bool loadedByRoom, bool onLoginRoad)
{
    const QString mark = bot_->ProgressMark();
    const bool wasBack = backAtStuck_;
    if (!stuckKey_.isEmpty() && bot_->PhaseKey() == stuckKey_)
        backAtStuck_ = true;
    if (mark == progressMark_)
        return;
    progressMark_ = mark;
    if (loadedByRoom)
        return;
    const qint64 now = Now();
    if (ladder_ == 0) {
        lastProgress_ = now;
        return;
    }
    if (onLoginRoad)
        return;
    lastProgress_ = now;
    if (ownProgressSince_ < 0)
        ownProgressSince_ = now;
    if (wasBack || now - ownProgressSince_ > RungWait()) {
        qCInfo(lcRoom) << "The bot moves on again after" << ladder_ << "recovery step(s)";
        ResetLadder();
    }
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
    playerWaitSince_ = -1;
    playerWaitAlerted_ = false;
    roomLoad_ = false;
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
    return bot_->ExpectsProgress();
}

bool BotRoom::ExpectingFight() const
{
    return run_ == Run::Chain && !bot_->AwaitingGame() && invasion_->ExpectsFight();
}

// --- the watchdog -------------------------------------------------------------

QString BotRoom::ReloadTarget() const
{
    return bot_->ReloadTarget();
}

void BotRoom::WatchPlayersWait()
{
    if (!bot_->WaitsForPlayer() || !Running()) {
        playerWaitSince_ = -1;
        playerWaitAlerted_ = false;
        return;
    }
    const qint64 now = Now();
    if (playerWaitSince_ < 0)
        playerWaitSince_ = now;
    // Nobody sees a box without a window: said at once. At a window, once
    // the wait has gone on as long as the watchdog would bear a stall.
    if (playerWaitAlerted_ || (options_.Attended && now - playerWaitSince_ < StallSeconds()))
        return;
    playerWaitAlerted_ = true;
    Alert(
        QStringLiteral("login-needed"),
        options_.Attended
            ? QStringLiteral("Бот ждёт входа в игру: нажмите «Войти» на странице игры (вкладка «Просмотр основного»).")
            : QStringLiteral("Бот ждёт входа в игру, но окна, где нажать «Войти», нет: запустите бота с окном "
                             "или выберите вход через портал."));
}

void BotRoom::WatchdogTick()
{
    if (CheckQuietHours())
        return;
    const qint64 now = Now();
    WatchPlayersWait();
    if (reloginDue_ >= 0 && now >= reloginDue_) {
        reloginDue_ = -1;
        BeginAgainFromEntrance();
        return;
    }
    if (reloginDue_ >= 0)
        return;

    if (!ExpectingWebProgress()) {
        // The player's wait holds the stall clock, but not the ladder: a bot
        // that stalls again once the player has logged it in goes on up.
        lastProgress_ = now;
        if (!bot_->WaitsForPlayer())
            ResetLadder();
    } else {
        const qint64 wait = RungWait();
        if (now - lastProgress_ >= wait) {
            ++ladder_;
            lastProgress_ = now;
            ownProgressSince_ = -1;
            stuckKey_ = bot_->PhaseKey();
            const QString page = ReloadTarget();
            const QString missing = bot_->MissingText();
            if (ladder_ == 1 && page.isEmpty())
                ++ladder_; // nothing to load again: straight to the entrance
            if (ladder_ == 1) {
                ui_.SetStatus(QStringLiteral("Бот не продвигается %1 с: открываем страницу заново...").arg(wait));
                qCWarning(lcRoom).noquote() << "No progress; reloading" << page << missing;
                Count(Stat::Recoveries);
                bot_->SubmissionUnanswered();
                NavigateWebOurselves(page);
            } else {
                if (ladder_ == 3) {
                    QString reason = QStringLiteral("Бот не продвигается и после входа заново; следующая попытка "
                                                    "через %1 мин.")
                                         .arg(Minutes(BackOffSeconds(ladder_ - 1) * options_.TimeScale));
                    if (!missing.isEmpty())
                        reason += u' ' + missing;
                    Alert(QStringLiteral("stuck"), reason);
                }
                ui_.SetStatus(QStringLiteral("Бот не продвигается: начинаем заново со входа в игру..."));
                qCWarning(lcRoom).noquote() << "No progress after a reload; beginning again from the entrance (step"
                                            << ladder_ << "of the recovery)" << missing;
                Count(Stat::Recoveries);
                BeginAgainFromEntrance();
                // The ladder stands: a further stall backs off instead of starting over.
            }
            backAtStuck_ = bot_->PhaseKey() == stuckKey_;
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
    bot_->ResetForNewLogin();
    invasion_->ResetForNewLogin();
    playerWaitSince_ = -1;
    playerWaitAlerted_ = false;
}

void BotRoom::BeginAgainFromEntrance()
{
    ClearMachinesForNewLogin();
    progressMark_.clear();
    lastProgress_ = Now();
    lastFight_ = Now();
    TakeLogin(true);
    if (run_ == Run::Clean)
        bot_->Clean();
    else
        bot_->Start();
}

void BotRoom::Relogin(const QString& why)
{
    if (reloginDue_ >= 0)
        return; // one is already waiting out its back-off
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
    ui_.SetStatus(
        QStringLiteral("Сессия снова потеряна: новый вход через %1 мин.").arg(Minutes(wait * options_.TimeScale)));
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
