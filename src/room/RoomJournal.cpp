// The decision journal: what each page or tick was taken for, the machines'
// state before and after, and what was done.
#include "room/BotRoom.h"

#include <QJsonArray>

namespace kv {

namespace {

QJsonArray Strings(const QStringList& list)
{
    QJsonArray a;
    for (const QString& s : list)
        a.append(s);
    return a;
}

} // namespace

QString BotRoom::Masked(const QString& text) const
{
    return ui_.Masked(text);
}

// The room's fields and those of both machines share one flat object. A key used twice keeps the
// value inserted last, so a new field needs a name that neither machine nor the room has.
QJsonObject BotRoom::StateJson() const
{
    QStringList timers;
    for (std::size_t i = 0; i < timers_.size(); ++i)
        if (timers_[i]->Enabled())
            timers << QString::fromLatin1(TimerName(TimerId(i)));
    // Indexed by the value of run_, so the names must stay in the order of Run's values, and a new
    // value needs its name here.
    const char* runs[] = {"idle", "chain", "clean", "stopped"};
    QJsonObject state{
        {QStringLiteral("run"), QLatin1String(runs[int(run_)])},
        {QStringLiteral("paused"), paused_},
        {QStringLiteral("resting"), resting_},
        {QStringLiteral("timers"), Strings(timers)},
    };
    // The addresses the machines keep can carry the password.
    for (const QJsonObject& machine : {bot_->ToJson(), invasion_->ToJson()})
        for (auto it = machine.begin(); it != machine.end(); ++it)
            state.insert(it.key(), it->isString() ? QJsonValue(Masked(it->toString())) : *it);
    return state;
}

// Both machines read from the same flat object. A timer the list does not name is turned off, so a
// state without "timers" turns them all off; run, paused and resting are not restored.
void BotRoom::RestoreState(const QJsonObject& s)
{
    bot_->FromJson(s);
    invasion_->FromJson(s);
    const QJsonArray timers = s.value(QStringLiteral("timers")).toArray();
    for (std::size_t i = 0; i < timers_.size(); ++i)
        timers_[i]->SetEnabled(timers.contains(QLatin1String(TimerName(TimerId(i)))));
}

// The checks run in the order OnWebPage and OnWeb2Page make them, so a login page that comes
// during a pause is noted as held.
QString BotRoom::TakenFor(const Page& page, bool web2) const
{
    if (paused_)
        return QStringLiteral("held: paused");
    if (resting_)
        return QStringLiteral("ignored: quiet hours");
    if (run_ == Run::Stopped)
        return QStringLiteral("ignored: stopped");
    if (IsLoginPage(page))
        return QStringLiteral("login page");
    if (!page.readable)
        return QStringLiteral("unreadable page");
    return web2 ? invasion_->Describe() : bot_->Describe();
}

void BotRoom::Decide(const char* browser, const QString& takenFor, const Page* page, const std::function<void()>& run)
{
    // A decision made inside another runs plainly, and its actions fall into the outer one's line.
    if (!journal_ || recording_) {
        run();
        return;
    }
    const QJsonObject before = StateJson();
    journalActions_ = {};
    recording_ = true;
    try {
        run();
    } catch (...) {
        // Left set, the flag would keep later decisions out of the journal. A decision that throws
        // writes no line.
        recording_ = false;
        throw;
    }
    recording_ = false;
    QJsonObject line{
        {QStringLiteral("browser"), QLatin1String(browser)},
        {QStringLiteral("taken_for"), takenFor},
        {QStringLiteral("before"), before},
        {QStringLiteral("actions"), journalActions_},
        {QStringLiteral("after"), StateJson()},
    };
    // Without a page the line has no location or title.
    if (page) {
        line.insert(QStringLiteral("location"), Masked(page->url));
        line.insert(QStringLiteral("title"), page->title);
    }
    journal_->Write(line, page);
}

} // namespace kv
