/*
 * Moves a run between running, paused and resting by switching the timers and by holding,
 * releasing or dropping what waits in the two browsers. Pause saves each timer's state and Resume
 * puts it back; in between, Withholds keeps pages for Resume to hand over. CheckQuietHours works
 * only when called again and again, and its result tells the caller when a rest begins, moves or
 * ends.
 */
#include "room/RunControl.h"

#include "core/Log.h"

#include <QDateTime>

namespace kv {

namespace {

constexpr char16_t kPaused[] = u"Бот на паузе. Нажмите «Продолжить», чтобы он продолжил с того же шага.";
constexpr char16_t kResumed[] = u"Бот продолжает работу...";

} // namespace

RunControl::RunControl(UiPort& ui, const ClockPort& clock, const std::array<TimerPort*, kTimerCount>& timers,
                       RoomBrowser& web, RoomBrowser& web2, RandomPort& scheduleRandom)
    : ui_(ui), clock_(clock), timers_(timers), web_(web), web2_(web2), schedule_(scheduleRandom)
{
}

void RunControl::Begin(Run run)
{
    run_ = run;
    paused_ = false;
    resting_ = false;
    restUntil_ = -1;
    heldWeb_.reset();
    heldWeb2_.reset();
    web_.Drop();
    web2_.Drop();
}

void RunControl::End(Run to)
{
    run_ = to;
    if (to != Run::Stopped)
        return;
    // Nothing held survives a stop.
    paused_ = false;
    resting_ = false;
    heldWeb_.reset();
    heldWeb2_.reset();
    web_.Drop();
    web2_.Drop();
}

bool RunControl::Pause()
{
    // A second pause would save every timer as off, and Resume would then leave them all off.
    if (!Running() || paused_)
        return false;
    paused_ = true;
    pausedAt_ = clock_.NowSeconds();
    for (std::size_t i = 0; i < timers_.size(); ++i) {
        timersBeforePause_[i] = timers_[i]->Enabled();
        timers_[i]->SetEnabled(false);
    }
    web_.Hold();
    web2_.Hold();
    qCInfo(lcRoom) << "Paused by the user.";
    ui_.SetStatus(kPaused);
    return true;
}

std::optional<RunControl::Resumed> RunControl::Resume()
{
    if (!paused_)
        return std::nullopt;
    paused_ = false;
    Resumed resumed;
    resumed.pausedFor = clock_.NowSeconds() - pausedAt_;
    for (std::size_t i = 0; i < timers_.size(); ++i)
        timers_[i]->SetEnabled(timersBeforePause_[i]);
    qCInfo(lcRoom) << "Resumed by the user after" << resumed.pausedFor << "s.";
    ui_.SetStatus(kResumed);
    // The exchange empties the slot; a plain move would leave the optional engaged, and a later
    // resume would hand over a page again.
    resumed.web = std::exchange(heldWeb_, std::nullopt);
    resumed.web2 = std::exchange(heldWeb2_, std::nullopt);
    // A pause taken during a rest leaves the rest in force: the browsers stay held until
    // CheckQuietHours finds it over and drops what waits.
    if (!resting_) {
        // What the machines asked while they were paused goes out before the
        // pages that came meanwhile are handled.
        web_.Release();
        web2_.Release();
    }
    return resumed;
}

bool RunControl::Withholds(const Page& page, bool web2)
{
    // Tested before the rest, so a page that comes while both hold is kept. There is one slot for
    // each browser: a later page replaces the earlier one.
    if (paused_) {
        (web2 ? heldWeb2_ : heldWeb_) = page; // handled when the bot goes on
        return true;
    }
    // Resting, the bot begins again from the entrance when the rest ends;
    // stopped, this is a load that was under way when the run ended.
    return resting_ || run_ == Run::Stopped;
}

RunControl::Rest RunControl::CheckQuietHours(const QuietHours& quiet)
{
    // A window that ends during a pause is noticed at the first check after the resume.
    if (run_ != Run::Chain || paused_)
        return Rest::Unchanged;
    const qint64 until = schedule_.RestUntil(quiet, clock_.NowSeconds());
    // A negative time means no rest now. If the end moves from 1000 to 1600 during a rest, the
    // status is renewed and Moves returned, without holding the browsers again.
    if (until >= 0 && (!resting_ || until != restUntil_)) {
        const bool begins = !resting_;
        if (begins) {
            resting_ = true;
            web_.Hold();
            web2_.Hold();
            qCInfo(lcRoom).noquote() << "Quiet hours: resting until"
                                     << QDateTime::fromSecsSinceEpoch(until).toString(Qt::ISODate);
        }
        restUntil_ = until;
        ui_.SetStatus(Phrase(u"Тихие часы: бот отдыхает до %1.")
                          .arg(QDateTime::fromSecsSinceEpoch(until).toString(QStringLiteral("HH:mm"))));
        return begins ? Rest::Begins : Rest::Moves;
    }
    if (until < 0 && resting_) {
        resting_ = false;
        restUntil_ = -1;
        web_.Drop();
        web2_.Drop();
        qCInfo(lcRoom) << "Quiet hours over; beginning again from the entrance.";
        ui_.SetStatus(u"Тихие часы закончились: начинаем заново со входа в игру...");
        return Rest::Ends;
    }
    return Rest::Unchanged;
}

} // namespace kv
