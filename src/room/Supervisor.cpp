#include "room/Supervisor.h"

#include "core/Log.h"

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

qint64 Supervisor::StallSeconds() const
{
    const qint64 scaled = (kLongestOwnIntervalMs / 1000 + kMarginSeconds) / qMax(1, p_.TimeScale);
    return qMax(kLeastStallSeconds, scaled);
}

qint64 Supervisor::BackOffSeconds(int step) const
{
    // Doubles from one stall period, capped (the cap shrinks with the time
    // scale, never below one period).
    const qint64 base = StallSeconds();
    const qint64 cap = qMax(base, kBackOffCapSeconds / qMax(1, p_.TimeScale));
    qint64 wait = base;
    for (int i = 0; i < step && wait < cap; ++i)
        wait *= 2;
    return qMin(wait, cap);
}

qint64 Supervisor::RungWait() const
{
    return ladder_ < 2 ? StallSeconds() : BackOffSeconds(ladder_ - 1);
}

void Supervisor::ResetLadder()
{
    ladder_ = 0;
    stuckKey_.clear();
    stuckFault_.clear();
    backAtStuck_ = false;
    ownProgressSince_ = -1;
}

// --- the run ------------------------------------------------------------------

void Supervisor::BeginRun()
{
    ForgetPlayersWait();
    roomLoad_ = false;
    reloginStreak_ = 0;
    reloginDue_ = -1;
    NoteProgress();
    lastFight_ = Now();
    fightLadder_ = 0;
}

void Supervisor::ForgetPlayersWait()
{
    playerWaitSince_ = -1;
    playerWaitAlerted_ = false;
}

void Supervisor::LoginBegins()
{
    // The new login leaves the step that failed: the bot is back there only
    // once it is seen there again.
    backAtStuck_ = false;
    progressMark_.clear();
    lastProgress_ = Now();
    lastFight_ = Now();
}

void Supervisor::NoteProgress()
{
    progressMark_ = p_.Bot.ProgressMark();
    lastProgress_ = Now();
    ResetLadder();
}

void Supervisor::Resumed(qint64 pausedFor)
{
    lastProgress_ = Now();
    lastFight_ = Now();
    if (reloginDue_ >= 0)
        reloginDue_ += pausedFor;
}

// --- progress -----------------------------------------------------------------

bool Supervisor::TakeRoomLoad()
{
    // A load the machine began since replaced the room's.
    const bool ours = roomLoad_ && p_.Web.Loads() == roomLoadAt_;
    roomLoad_ = false;
    return ours;
}

// Once the ladder is climbing, coming back to where the bot was stuck is no
// progress, whatever page the game serves there now: a page the room loaded
// never counts, nor does the login an entrance step began, nor do the steps
// a new login runs on its way back there. Progress is progress past the step
// that failed: the ladder goes back to its foot when the bot, back at that
// step, moves on from it by its own action. (A bot that never comes back
// there and stalls elsewhere has a fault of another kind: see WatchProgress.)
void Supervisor::JudgeProgress(bool loadedByRoom, bool onLoginRoad)
{
    const QString mark = p_.Bot.ProgressMark();
    const QString key = p_.Bot.PhaseKey();
    const bool wasBack = backAtStuck_;
    if (!stuckKey_.isEmpty() && key == stuckKey_)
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
    if (wasBack && key != stuckKey_) {
        qCInfo(lcRoom) << "The bot moves on again after" << ladder_ << "recovery step(s)";
        ResetLadder();
    }
}

void Supervisor::JudgeFight()
{
    if (!p_.Invasion.AtFight())
        return;
    lastFight_ = Now();
    fightLadder_ = 0;
}

bool Supervisor::ExpectingWebProgress() const
{
    return p_.Run.Running() && p_.Bot.ExpectsProgress();
}

bool Supervisor::ExpectingFight() const
{
    return p_.Run.Current() == RunControl::Run::Chain && !p_.Bot.AwaitingGame() && p_.Invasion.ExpectsFight();
}

// --- the watchdog -------------------------------------------------------------

void Supervisor::WatchPlayersWait()
{
    if (!p_.Bot.WaitsForPlayer() || !p_.Run.Running()) {
        ForgetPlayersWait();
        return;
    }
    const qint64 now = Now();
    if (playerWaitSince_ < 0)
        playerWaitSince_ = now;
    // Nobody sees a box without a window: said at once. At a window, once
    // the wait has gone on as long as the watchdog would bear a stall.
    if (playerWaitAlerted_ || (p_.Attended && now - playerWaitSince_ < StallSeconds()))
        return;
    playerWaitAlerted_ = true;
    Alert(QStringLiteral("login-needed"),
          p_.Attended
              ? Phrase(u"Бот ждёт входа в игру: нажмите «Войти» на странице игры (вкладка «Просмотр основного»).")
              : Phrase(u"Бот ждёт входа в игру, но окна, где нажать «Войти», нет: запустите бота с окном "
                       u"или выберите вход через портал."));
}

void Supervisor::Tick()
{
    const qint64 now = Now();
    WatchPlayersWait();
    if (reloginDue_ >= 0 && now >= reloginDue_) {
        reloginDue_ = -1;
        p_.BeginAgain();
        return;
    }
    if (reloginDue_ >= 0)
        return;
    WatchProgress(now);
    WatchFights(now);
}

void Supervisor::WatchProgress(qint64 now)
{
    if (!ExpectingWebProgress()) {
        // The player's wait holds the stall clock, but not the ladder: a bot
        // that stalls again once the player has logged it in goes on up.
        lastProgress_ = now;
        if (!p_.Bot.WaitsForPlayer())
            ResetLadder();
        return;
    }
    if (now - lastProgress_ < StallSeconds())
        return;
    // The same step failing the same way after a recovery is the same fault,
    // however many other steps went well on the way back to it: the ladder
    // climbs on to its alert and its back-off. Stuck elsewhere, or failing
    // otherwise, after moving on by itself, the bot has met a new fault,
    // which the ladder takes from its foot.
    const QString fault = p_.Bot.FaultKey();
    const bool newFault = ladder_ > 0 && ownProgressSince_ >= 0 && fault != stuckFault_;
    const qint64 wait = newFault ? StallSeconds() : RungWait();
    if (now - lastProgress_ < wait)
        return;
    if (newFault) {
        qCInfo(lcRoom) << "A fault of another kind after" << ladder_ << "recovery step(s); the recovery begins again";
        ResetLadder();
    }
    ++ladder_;
    lastProgress_ = now;
    ownProgressSince_ = -1;
    stuckKey_ = p_.Bot.PhaseKey();
    stuckFault_ = fault;
    const QString page = p_.Bot.ReloadTarget();
    const Phrase missing = p_.Bot.MissingText();
    if (ladder_ == 1 && page.isEmpty())
        ++ladder_; // nothing to load again: straight to the entrance
    if (ladder_ == 1) {
        p_.Ui.SetStatus(Phrase(u"Бот не продвигается %1 с: открываем страницу заново...").arg(wait));
        LogPhrase(lcRoom(), QtWarningMsg, Phrase(u"No progress; reloading %1 ").arg(page) + missing);
        p_.Stats.Count(Stat::Recoveries);
        ReloadWeb(page);
    } else {
        if (ladder_ == 3) {
            Phrase reason = Phrase(u"Бот не продвигается и после входа заново; следующая попытка через %1 мин.")
                                .arg(Minutes(BackOffSeconds(ladder_ - 1) * p_.TimeScale));
            if (!missing.IsEmpty())
                reason = reason + Phrase(u" ") + missing;
            Alert(QStringLiteral("stuck"), reason);
        }
        p_.Ui.SetStatus(u"Бот не продвигается: начинаем заново со входа в игру...");
        LogPhrase(lcRoom(), QtWarningMsg,
                  Phrase(u"No progress after a reload; beginning again from the entrance (step %1 of the recovery) ")
                          .arg(ladder_)
                      + missing);
        p_.Stats.Count(Stat::Recoveries);
        p_.BeginAgain();
        // The ladder stands: a further stall backs off instead of starting over.
    }
    backAtStuck_ = p_.Bot.PhaseKey() == stuckKey_;
}

void Supervisor::WatchFights(qint64 now)
{
    if (!ExpectingFight()) {
        lastFight_ = now;
        fightLadder_ = 0;
        return;
    }
    const qint64 wait = BackOffSeconds(fightLadder_);
    if (now - lastFight_ < wait)
        return;
    ++fightLadder_;
    lastFight_ = now;
    if (fightLadder_ == 3)
        Alert(QStringLiteral("stuck"), u"Во вторжении нет боёв; бот открывает его заново всё реже.");
    p_.Ui.SetStatus(Phrase(u"Во вторжении нет боёв %1 с: открываем вторжение заново...").arg(wait));
    qCWarning(lcRoom) << "No fight; starting the invasion again (step" << fightLadder_ << ")";
    p_.Stats.Count(Stat::Recoveries);
    p_.Invasion.StartInvasion();
}

void Supervisor::ReloadWeb(const QString& url)
{
    p_.Bot.SubmissionUnanswered();
    // The room's own load is no move of the bot's.
    roomLoad_ = true;
    roomLoadAt_ = p_.Web.Loads();
    p_.LoadWeb(url);
}

// --- logging in again ------------------------------------------------------------

void Supervisor::Relogin(const Phrase& why)
{
    if (reloginDue_ >= 0)
        return; // one is already waiting out its back-off
    const qint64 now = Now();
    ++relogins_;
    reloginStreak_ = lastRelogin_ >= 0 && now - lastRelogin_ < kReloginSpacingSeconds / qMax(1, p_.TimeScale)
        ? reloginStreak_ + 1
        : 0;
    lastRelogin_ = now;
    qCWarning(lcRoom).noquote() << "Session lost; logging in again (" << relogins_ << "in this run)";
    p_.Stats.Count(Stat::Relogins);
    if (reloginStreak_ == 0) {
        p_.Ui.SetStatus(why);
        p_.BeginAgain();
        return;
    }
    // Lost again soon after the last login: wait, longer each time.
    p_.ClearMachines();
    const qint64 wait = BackOffSeconds(reloginStreak_ - 1);
    reloginDue_ = now + wait;
    p_.Ui.SetStatus(Phrase(u"Сессия снова потеряна: новый вход через %1 мин.").arg(Minutes(wait * p_.TimeScale)));
    if (reloginStreak_ >= 2)
        Alert(QStringLiteral("stuck"), u"Игра раз за разом теряет сессию; бот входит заново всё реже.");
}

void Supervisor::Alert(const QString& event, const Phrase& reason)
{
    const qint64 now = Now();
    const auto last = lastAlert_.constFind(event);
    if (last != lastAlert_.constEnd() && now - *last < kAlertSpacingSeconds) {
        LogPhrase(lcRoom(), QtInfoMsg, Phrase(u"Alert %1 not repeated so soon: ").arg(event) + reason);
        return;
    }
    lastAlert_.insert(event, now);
    LogPhrase(lcRoom(), QtWarningMsg, Phrase(u"Alert %1: ").arg(event) + reason);
    // The reason leaves the program (the window's tray, the alert command's
    // argument): what came from a page is masked before it goes.
    if (p_.Alerts)
        p_.Alerts->Alert(event, p_.Ui.MaskedText(reason));
}

} // namespace kv
