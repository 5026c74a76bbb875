// The user's hand on a run (pause, resume, stop) and the count of what the
// bot did.
#include "room/BotRoom.h"

#include "core/Log.h"

#include <QDateTime>

namespace kv {

namespace {

const QString kPaused = QStringLiteral("Бот на паузе. Нажмите «Продолжить», чтобы он продолжил с того же шага.");
const QString kResumed = QStringLiteral("Бот продолжает работу...");
const QString kStopped = QStringLiteral("Бот остановлен. Нажмите «Старт», чтобы начать заново.");

} // namespace

// The local date by the room's own clock, which Count files its numbers under.
QDate BotRoom::Today() const
{
    return QDateTime::fromSecsSinceEpoch(Now()).date();
}

// --- pause, resume, stop ---------------------------------------------------------

bool BotRoom::Pause()
{
    if (!Running() || paused_)
        return false;
    paused_ = true;
    pausedAt_ = Now();
    // Which timers ran is noted before they are turned off, so that Resume does not start one that
    // was idle.
    for (std::size_t i = 0; i < timers_.size(); ++i) {
        timersBeforePause_[i] = timers_[i]->Enabled();
        timers_[i]->SetEnabled(false);
    }
    web_.Hold();
    web2_.Hold();
    qCInfo(lcRoom) << "Paused by the user.";
    ui_.SetStatus(kPaused);
    RunChanged();
    return true;
}

bool BotRoom::Resume()
{
    if (!paused_)
        return false;
    paused_ = false;
    const qint64 pausedFor = Now() - pausedAt_;
    for (std::size_t i = 0; i < timers_.size(); ++i)
        timers_[i]->SetEnabled(timersBeforePause_[i]);
    // The time paused is no stall.
    lastProgress_ = Now();
    lastFight_ = Now();
    // A login waiting out its back-off keeps the time it had left: due at 1000 and paused for 300
    // s, it is now due at 1300.
    if (reloginDue_ >= 0)
        reloginDue_ += pausedFor;
    qCInfo(lcRoom) << "Resumed by the user after" << pausedFor << "s.";
    ui_.SetStatus(kResumed);
    RunChanged();

    // What the machines asked while they were paused, then the pages that
    // came meanwhile, in the order they would have been handled.
    std::optional<Page> web = std::move(heldWeb_);
    std::optional<Page> web2 = std::move(heldWeb2_);
    // A moved-from optional still holds a value, so both are emptied by hand, and before any page
    // is handled: a pause during the handling below can then store new pages here.
    heldWeb_.reset();
    heldWeb2_.reset();
    if (resting_)
        return true; // the quiet hours go on; their end starts the bot again
    web_.Release();
    web2_.Release();
    if (web)
        OnWebPage(*web);
    if (web2 && !paused_)
        OnWeb2Page(*web2);
    // Only when no main page came during the pause. At a time scale of 1 StallSeconds() is 60 + 90
    // = 150, so a pause of 149 s leaves the page as it is and one of 150 s loads it again, if the
    // bot is expected to move on.
    if (!web && pausedFor >= StallSeconds() && ExpectingWebProgress()) {
        // The page has stood long enough for the game to have moved on (or
        // dropped the session): it is loaded again before the bot acts on it.
        const QString shown = ports_.Web.CurrentPage().url;
        // A shown address that does not begin with "http" is not one to load again; the bot's own
        // reload target stands in, and when that is empty too nothing is loaded.
        const QString page = shown.startsWith(QLatin1String("http")) ? shown : ReloadTarget();
        if (!page.isEmpty()) {
            qCInfo(lcRoom).noquote() << "The page is stale after the pause; reloading" << page;
            bot_->SubmissionUnanswered();
            NavigateWebOurselves(page);
        }
    }
    return true;
}

bool BotRoom::Stop()
{
    if (!Running())
        return false;
    qCInfo(lcRoom) << "Stopped by the user.";
    EndRun(Run::Stopped, kStopped);
    return true;
}

// Stop, StopRun and EndRunQuietly all end a run through here. The machines are reset and the
// watchdog is turned off whichever state follows, but the pause, the rest and the held pages are
// cleared only for Stopped. RunChanged comes last, so its listener finds the new state complete.
void BotRoom::EndRun(Run to, const QString& status)
{
    ClearMachinesForNewLogin();
    Timer(TimerId::Watchdog).SetEnabled(false);
    run_ = to;
    if (to == Run::Stopped) {
        // Nothing held or owed survives a stop.
        reloginDue_ = -1;
        paused_ = false;
        resting_ = false;
        heldWeb_.reset();
        heldWeb2_.reset();
        // Drop also ends the holding, not just the queue; otherwise what the machines ask later
        // would still be held back.
        web_.Drop();
        web2_.Drop();
    }
    ui_.SetStatus(status);
    ui_.SetStartEnabled(true);
    ui_.SetClearEnabled(true);
    ui_.SetSettingsPageEnabled(true);
    RunChanged();
}

void BotRoom::NavigateWebOurselves(const QString& url)
{
    // The room's own load is no move of the bot's (the machine was told it
    // answers no submission of its own).
    roomLoad_ = true;
    // The load below goes straight to the port and so does not raise web_.Loads(). TakeRoomLoad
    // compares the two numbers: 7 noted here and still 7 when the page comes means the room's
    // load, 8 means the machine has begun one of its own since.
    roomLoadAt_ = web_.Loads();
    // Going past web_ also means its OnAction is not told, so the action is added to the journal
    // line by hand, and only while Decide is recording one.
    if (recording_)
        journalActions_.append(QJsonObject{{QStringLiteral("browser"), QStringLiteral("main")},
                                           {QStringLiteral("kind"), QStringLiteral("navigate")},
                                           {QStringLiteral("what"), Masked(url)},
                                           {QStringLiteral("by"), QStringLiteral("room")}});
    try {
        ports_.Web.Navigate(url);
    } catch (...) {
        // dropped like any navigation error; the next step follows
    }
}

void BotRoom::RunChanged()
{
    if (OnRunChanged)
        OnRunChanged();
}

// --- what the bot did ---------------------------------------------------------------

void BotRoom::TakeOutcome(Outcome what, double amount)
{
    switch (what) {
    case Outcome::LoggedIn:
        qCInfo(lcRoom) << "In the game.";
        Count(Stat::Logins);
        break;
    case Outcome::PostAnswered: Count(Stat::ChatPosts); break;
    case Outcome::ApplicationAccepted: Count(Stat::Accepted); break;
    case Outcome::ApplicationRejected: Count(Stat::Rejected); break;
    case Outcome::DepositAnswered: Count(Stat::Deposits); break;
    case Outcome::DailyBonusTaken: Count(Stat::DailyBonuses); break;
    case Outcome::ClubBonusTaken: Count(Stat::ClubBonuses); break;
    case Outcome::MemberRemoved: Count(Stat::MembersRemoved); break;
    case Outcome::FightWon: Count(Stat::FightsWon); break;
    case Outcome::FightLost: Count(Stat::FightsLost); break;
    case Outcome::FightLowLoot: Count(Stat::FightsLowLoot); break;
    case Outcome::ArmyBeaten: Count(Stat::ArmiesBeaten); break;
    // The one outcome that passes its amount on; the others leave it to Count's default.
    case Outcome::LootRead: Count(Stat::LootM, amount); break;
    case Outcome::HitAnswered: Count(Stat::Hits); break;
    case Outcome::HealAnswered: Count(Stat::Heals); break;
    case Outcome::AmmoPause: Count(Stat::AmmoPauses); break;
    }
}

// The day is taken at the moment of counting, so a run that goes past midnight is split between
// two days.
void BotRoom::Count(Stat s, double amount)
{
    stats_.Add(s, Today(), amount);
}

} // namespace kv

namespace kv {

// --- the cleanup's preview ----------------------------------------------------------

void BotRoom::EndRunQuietly(const QString& status)
{
    // Ends as Idle with a status line alone, where StopRun also raises an alert and an error box.
    EndRun(Run::Idle, status);
}

// Called from OnWebPage once the bot has a preview ready. It either ends the run here or starts
// the walk that removes the members, so a run never stays waiting between the two.
void BotRoom::FinishCleanupPreview(const CleanupPreview& preview)
{
    QStringList lines;
    int going = 0;
    for (const CleanupEntry& e : preview.Entries) {
        const QString who = e.name.isEmpty() ? e.id : QStringLiteral("%1 (%2)").arg(e.name, e.id);
        const QString rank = e.rank.isEmpty() ? QStringLiteral("ранг не виден") : QStringLiteral("«%1»").arg(e.rank);
        if (e.remove) {
            ++going;
            lines << QStringLiteral("Удалить: %1, %2, стр. %3").arg(who, rank).arg(e.page);
        } else {
            lines << QStringLiteral("Оставить: %1, %2, стр. %3 — %4").arg(who, rank).arg(e.page).arg(e.why);
        }
    }
    QString summary = going == 0
        ? QStringLiteral("Удалять некого: из %1 игроков никто не ниже Недремлющих вне списка исключений.")
              .arg(preview.Entries.size())
        : QStringLiteral("Очистка удалит %1 из %2 игроков.").arg(going).arg(preview.Entries.size());
    if (!preview.Stop.isEmpty())
        summary += QStringLiteral(" Просмотрены не все страницы: %1.").arg(preview.Stop);
    qCInfo(lcRoom).noquote() << "Cleanup preview:" << summary;
    for (const QString& line : lines)
        qCInfo(lcRoom).noquote() << "  " + line;
    if (OnCleanupPreview)
        OnCleanupPreview(summary, lines);

    // The order matters: with nobody to remove, or in a dry run, the question is not asked at all.
    // With 3 to remove and cleanAsk_ set, only a Yes goes on; with cleanAsk_ off the removal
    // starts unasked.
    const bool goOn = going > 0 && !cleanDryRun_
        && (!cleanAsk_ || ui_.ConfirmCleanup(summary + QStringLiteral("\nУдалить их?"), lines) == Answer::Yes);
    if (!goOn) {
        const QString status = cleanDryRun_ ? QStringLiteral("Предпросмотр очистки: ") + summary
            : going == 0                    ? summary
                         : QStringLiteral("Очистка отменена: никто не удалён.");
        // The run is ended before the box is shown, so it is already over while the box is up.
        EndRunQuietly(status);
        if (going == 0 && !cleanDryRun_)
            ui_.MessageBox(summary, MsgIcon::Information);
        return;
    }
    qCInfo(lcRoom) << "Cleanup: removing" << going << "member(s).";
    bot_->BeginCleanupWalk();
    // The time the user took to answer must not count as a stall, so the progress clock and the
    // recovery ladder start afresh.
    NoteProgress();
}

} // namespace kv
