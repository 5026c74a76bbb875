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

QJsonObject BotRoom::StateJson() const
{
    const BotMachine& b = *bot_;
    QStringList phases;
    const std::pair<bool, const char*> flags[] = {
        {b.AuthPhase, "Auth"}, {b.EnterPhase, "Enter"},       {b.BonusPhase, "Bonus"}, {b.ClubPhase, "Club"},
        {b.ChatPhase, "Chat"}, {b.RequestsPhase, "Requests"}, {b.CleanPhase, "Clean"},
    };
    for (const auto& [on, name] : flags)
        if (on)
            phases << QString::fromLatin1(name);
    QStringList modes;
    const InvasionMachine& inv = *invasion_;
    for (const auto& [on, name] : {std::pair{inv.RegularMode, "Regular"}, std::pair{inv.SpecialMode, "Special"},
                                   std::pair{inv.PlayerMode, "Player"}, std::pair{inv.DepositPending, "Deposit"}})
        if (on)
            modes << QString::fromLatin1(name);
    QStringList timers;
    for (std::size_t i = 0; i < timers_.size(); ++i)
        if (timers_[i]->Enabled())
            timers << QString::fromLatin1(TimerName(TimerId(i)));
    const char* runs[] = {"idle", "chain", "clean", "stopped"};
    return {
        {QStringLiteral("run"), QLatin1String(runs[int(run_)])},
        {QStringLiteral("paused"), paused_},
        {QStringLiteral("resting"), resting_},
        {QStringLiteral("phases"), Strings(phases)},
        {QStringLiteral("Step"), b.Step},
        {QStringLiteral("TickCount"), b.TickCount},
        {QStringLiteral("ListPos"), b.ListPos},
        {QStringLiteral("MessageNo"), b.MessageNo},
        {QStringLiteral("NextPage"), b.NextPage},
        {QStringLiteral("CleanPageNo"), b.CleanPageNo},
        {QStringLiteral("CleanSecondPass"), b.CleanSecondPass},
        {QStringLiteral("DepositSent"), b.DepositSent},
        {QStringLiteral("PostPending"), b.PostPending},
        {QStringLiteral("AwaitingPlayer"), b.AwaitingPlayer},
        {QStringLiteral("LoginAnswerDue"), b.LoginAnswerDue},
        {QStringLiteral("LastUrl"), Masked(b.LastUrl)},
        {QStringLiteral("IdList"), Strings(b.IdList)},
        {QStringLiteral("modes"), Strings(modes)},
        {QStringLiteral("AttackStep"), inv.AttackStep},
        {QStringLiteral("AttackUrl"), Masked(inv.AttackUrl)},
        {QStringLiteral("timers"), Strings(timers)},
    };
}

void BotRoom::RestoreState(const QJsonObject& s)
{
    BotMachine& b = *bot_;
    const QJsonArray phases = s.value(QStringLiteral("phases")).toArray();
    const auto has = [](const QJsonArray& list, const char* name) { return list.contains(QLatin1String(name)); };
    b.AuthPhase = has(phases, "Auth");
    b.EnterPhase = has(phases, "Enter");
    b.BonusPhase = has(phases, "Bonus");
    b.ClubPhase = has(phases, "Club");
    b.ChatPhase = has(phases, "Chat");
    b.RequestsPhase = has(phases, "Requests");
    b.CleanPhase = has(phases, "Clean");
    b.Step = s.value(QStringLiteral("Step")).toInt();
    b.TickCount = s.value(QStringLiteral("TickCount")).toInt();
    b.ListPos = s.value(QStringLiteral("ListPos")).toInt();
    b.MessageNo = s.value(QStringLiteral("MessageNo")).toInt();
    b.NextPage = s.value(QStringLiteral("NextPage")).toInt();
    b.CleanPageNo = s.value(QStringLiteral("CleanPageNo")).toInt();
    b.CleanSecondPass = s.value(QStringLiteral("CleanSecondPass")).toBool();
    b.DepositSent = s.value(QStringLiteral("DepositSent")).toBool();
    b.PostPending = s.value(QStringLiteral("PostPending")).toBool();
    b.AwaitingPlayer = s.value(QStringLiteral("AwaitingPlayer")).toBool();
    b.LoginAnswerDue = s.value(QStringLiteral("LoginAnswerDue")).toBool();
    b.LastUrl = s.value(QStringLiteral("LastUrl")).toString();
    b.IdList.clear();
    for (const QJsonValue& v : s.value(QStringLiteral("IdList")).toArray())
        b.IdList << v.toString();
    InvasionMachine& inv = *invasion_;
    const QJsonArray modes = s.value(QStringLiteral("modes")).toArray();
    inv.RegularMode = has(modes, "Regular");
    inv.SpecialMode = has(modes, "Special");
    inv.PlayerMode = has(modes, "Player");
    inv.DepositPending = has(modes, "Deposit");
    inv.AttackStep = s.value(QStringLiteral("AttackStep")).toInt();
    inv.AttackUrl = s.value(QStringLiteral("AttackUrl")).toString();
    const QJsonArray timers = s.value(QStringLiteral("timers")).toArray();
    for (std::size_t i = 0; i < timers_.size(); ++i)
        timers_[i]->SetEnabled(has(timers, TimerName(TimerId(i))));
}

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
    if (web2) {
        const InvasionMachine& inv = *invasion_;
        return inv.PlayerMode    ? QStringLiteral("invasion: players, step %1").arg(inv.AttackStep)
            : inv.SpecialMode    ? QStringLiteral("invasion: special, step %1").arg(inv.AttackStep)
            : inv.RegularMode    ? QStringLiteral("invasion: regular, step %1").arg(inv.AttackStep)
            : inv.DepositPending ? QStringLiteral("invasion: deposit")
                                 : QStringLiteral("invasion: none");
    }
    const BotMachine& b = *bot_;
    const char* phase = b.AuthPhase ? "login"
        : b.EnterPhase              ? "entering the game"
        : b.BonusPhase              ? "daily bonus"
        : b.ClubPhase               ? "club"
        : b.ChatPhase               ? "chat"
        : b.RequestsPhase           ? "applications"
        : b.CleanPhase              ? "cleanup"
                                    : "walker";
    return QStringLiteral("%1, step %2").arg(QLatin1String(phase)).arg(b.Step);
}

void BotRoom::Decide(const char* browser, const QString& takenFor, const Page* page, const std::function<void()>& run)
{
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
    if (page) {
        line.insert(QStringLiteral("location"), Masked(page->url));
        line.insert(QStringLiteral("title"), page->title);
    }
    journal_->Write(line, page);
}

} // namespace kv
