// The user's hand on a run (pause, resume, stop) and the count of what the
// bot did.
#include "room/BotRoom.h"

#include "core/Log.h"
#include "core/PageAccess.h"

#include <QDateTime>
#include <QUrl>

namespace kv {

namespace {

const QString kPaused = QStringLiteral("Бот на паузе. Нажмите «Продолжить», чтобы он продолжил с того же шага.");
const QString kResumed = QStringLiteral("Бот продолжает работу...");
const QString kStopped = QStringLiteral("Бот остановлен. Нажмите «Старт», чтобы начать заново.");

// The form a script submits, when the script is a plain form submission.
QString SubmittedForm(const QString& url)
{
    static const QString scheme = QStringLiteral("javascript:");
    if (!url.startsWith(scheme))
        return {};
    return PlainSubmitId(url.mid(scheme.size()).trimmed());
}

} // namespace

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
    if (reloginDue_ >= 0)
        reloginDue_ += pausedFor;
    qCInfo(lcRoom) << "Resumed by the user after" << pausedFor << "s.";
    ui_.SetStatus(kResumed);
    RunChanged();

    // What the machines asked while they were paused, then the pages that
    // came meanwhile, in the order they would have been handled.
    std::optional<Page> web = std::move(heldWeb_);
    std::optional<Page> web2 = std::move(heldWeb2_);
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
    if (!web && pausedFor >= StallSeconds() && ExpectingWebProgress()) {
        // The page has stood long enough for the game to have moved on (or
        // dropped the session): it is loaded again before the bot acts on it.
        const QString shown = ports_.Web.CurrentPage().url;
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

void BotRoom::EndRun(Run to, const QString& status)
{
    ClearMachinesForNewLogin();
    Timer(TimerId::Watchdog).SetEnabled(false);
    run_ = to;
    awaitingGame_ = false;
    if (to == Run::Stopped) {
        // Nothing held or owed survives a stop.
        reloginDue_ = -1;
        paused_ = false;
        resting_ = false;
        heldWeb_.reset();
        heldWeb2_.reset();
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
    // The room's own load answers no submission of the machine's, and is
    // no move of the bot's.
    web_.Forget();
    roomLoad_ = true;
    roomLoadAt_ = web_.Loads();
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

std::optional<Stat> BotRoom::ClassifyWeb(const QString& url)
{
    const bool club = takingClubBonus_;
    takingClubBonus_ = false;
    const QString form = SubmittedForm(url);
    if (form.isEmpty())
        return std::nullopt;
    if (form == QLatin1String("send_message"))
        return Stat::ChatPosts;
    if (form == QLatin1String("take_bonus"))
        return Stat::DailyBonuses;
    if (form == QLatin1String("money_to_deposit"))
        return Stat::Deposits;
    if (form == QLatin1String("delete_member"))
        return Stat::MembersRemoved; // the removal confirmed
    if (form.startsWith(QLatin1String("add_")))
        return Stat::Accepted;
    if (form.startsWith(QLatin1String("delete_from_alliance_")))
        return std::nullopt; // asks for the confirmation
    if (form.startsWith(QLatin1String("delete_")))
        return Stat::Rejected;
    // The club page's own statement, sent right after the bot said it takes
    // the bonus, is the only other form the chain sends.
    if (club)
        return Stat::ClubBonuses;
    return std::nullopt;
}

std::optional<Stat> BotRoom::ClassifyWeb2(const QString& url) const
{
    if (QUrl(url).path().contains(QLatin1String("/game/restore_property/helth")))
        return Stat::Heals;
    const QString form = SubmittedForm(url);
    if (form.isEmpty())
        return std::nullopt;
    if (form == QLatin1String("money_to_deposit"))
        return Stat::Deposits;
    // The finishing actions after a won fight are not blows.
    for (const char* finishing : {"stretch_2", "catch_general", "disband", "make"})
        if (form == QLatin1String(finishing))
            return std::nullopt;
    // Every other form the invasion sends is an attack: the first one cut
    // from the page, then "attack_again".
    return Stat::Hits;
}

void BotRoom::CountStatus(const QString& text)
{
    if (text.endsWith(QStringLiteral("Текущее действие: получаем бонус.")))
        takingClubBonus_ = true;
    else if (text == QStringLiteral("Террорист уничтожен."))
        Count(Stat::FightsWon);
    else if (text == QStringLiteral("Поражение."))
        Count(Stat::FightsLost);
    else if (text == QStringLiteral("Слишком мало награблено."))
        Count(Stat::FightsLowLoot);
    else if (text == QStringLiteral("Игрок разбит."))
        Count(Stat::ArmiesBeaten);
    else if (text.startsWith(QStringLiteral("Закончились боеприпасы.")))
        Count(Stat::AmmoPauses);
}

void BotRoom::Count(Stat s, double amount)
{
    stats_.Add(s, Today(), amount);
}

} // namespace kv

namespace kv {

// --- the cleanup's preview ----------------------------------------------------------

void BotRoom::EndRunQuietly(const QString& status)
{
    EndRun(Run::Idle, status);
}

void BotRoom::FinishCleanupPreview()
{
    BotMachine& b = *bot_;
    QStringList lines;
    int going = 0;
    for (const CleanupEntry& e : b.Preview) {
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
              .arg(b.Preview.size())
        : QStringLiteral("Очистка удалит %1 из %2 игроков.").arg(going).arg(b.Preview.size());
    if (!b.PreviewStop.isEmpty())
        summary += QStringLiteral(" Просмотрены не все страницы: %1.").arg(b.PreviewStop);
    qCInfo(lcRoom).noquote() << "Cleanup preview:" << summary;
    for (const QString& line : lines)
        qCInfo(lcRoom).noquote() << "  " + line;
    if (OnCleanupPreview)
        OnCleanupPreview(summary, lines);

    const bool goOn = going > 0 && !cleanDryRun_
        && (!cleanAsk_ || ui_.ConfirmCleanup(summary + QStringLiteral("\nУдалить их?"), lines) == Answer::Yes);
    b.CleanPreview = false;
    b.Preview.clear();
    b.PreviewStop.clear();
    if (!goOn) {
        const QString status = cleanDryRun_ ? QStringLiteral("Предпросмотр очистки: ") + summary
            : going == 0                    ? summary
                         : QStringLiteral("Очистка отменена: никто не удалён.");
        EndRunQuietly(status);
        if (going == 0 && !cleanDryRun_)
            ui_.MessageBox(summary, MsgIcon::Information);
        return;
    }
    qCInfo(lcRoom) << "Cleanup: removing" << going << "member(s).";
    b.BeginCleanupWalk();
    NoteProgress();
}

} // namespace kv
