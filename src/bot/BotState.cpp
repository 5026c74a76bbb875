// The bot's state as the room and its journal see it: what it is at, whether
// it is expected to move on, and its state as JSON, to and from.
#include "bot/BotMachine.h"

#include <QJsonArray>
#include <QUrl>

namespace kv {

// Turns the machine's state into JSON and back, and answers questions about it from its flags and
// timers. EachPhase and EachKept are the single lists of what is stored: ToJson and FromJson both
// walk them, with Self const when saving and mutable when restoring. A member added to EachKept
// therefore travels both ways, provided ToValue and FromValue take its type. The strings are the
// JSON keys, so after renaming one, states saved earlier no longer restore that member.
template <typename Self, typename Visit> void BotMachine::EachPhase(Self& self, Visit&& visit)
{
    visit("Auth", self.AuthPhase);
    visit("Enter", self.EnterPhase);
    visit("Bonus", self.BonusPhase);
    visit("Club", self.ClubPhase);
    visit("Chat", self.ChatPhase);
    visit("Requests", self.RequestsPhase);
    visit("Clean", self.CleanPhase);
}

template <typename Self, typename Visit> void BotMachine::EachKept(Self& self, Visit&& visit)
{
    visit("Step", self.Step);
    visit("TickCount", self.TickCount);
    visit("ListPos", self.ListPos);
    visit("MessageNo", self.MessageNo);
    visit("NextPage", self.NextPage);
    visit("CleanPageNo", self.CleanPageNo);
    visit("CleanSecondPass", self.CleanSecondPass);
    visit("DepositSent", self.DepositSent);
    visit("PostPending", self.PostPending);
    visit("AwaitingPlayer", self.AwaitingPlayer);
    visit("LoginAnswerDue", self.LoginAnswerDue);
    visit("LastUrl", self.LastUrl);
    visit("IdList", self.IdList);
}

namespace {

QJsonValue ToValue(bool b)
{
    return b;
}
QJsonValue ToValue(qint32 n)
{
    return n;
}
QJsonValue ToValue(const QString& s)
{
    return s;
}
QJsonValue ToValue(const QStringList& list)
{
    return QJsonArray::fromStringList(list);
}

void FromValue(const QJsonValue& v, bool& b)
{
    b = v.toBool();
}
// A missing key, a value of another type or a fraction such as 2.5 gives 0, so restoring resets
// the member instead of keeping its old value.
void FromValue(const QJsonValue& v, qint32& n)
{
    n = v.toInt();
}
void FromValue(const QJsonValue& v, QString& s)
{
    s = v.toString();
}
void FromValue(const QJsonValue& v, QStringList& list)
{
    // The loop appends, so without this the restored entries would join the old ones.
    list.clear();
    for (const QJsonValue& item : v.toArray())
        list << item.toString();
}

} // namespace

QJsonObject BotMachine::ToJson() const
{
    QJsonArray phases;
    EachPhase(*this, [&](const char* name, bool on) {
        if (on)
            phases.append(QLatin1String(name));
    });
    QJsonObject state{{QStringLiteral("phases"), phases}};
    EachKept(*this, [&](const char* key, const auto& member) { state.insert(QLatin1String(key), ToValue(member)); });
    return state;
}

void BotMachine::FromJson(const QJsonObject& state)
{
    const QJsonArray phases = state.value(QStringLiteral("phases")).toArray();
    // Each phase is assigned, not just those found: one absent from the array is switched off, and
    // an unknown name in the array is ignored.
    EachPhase(*this, [&](const char* name, bool& on) { on = phases.contains(QLatin1String(name)); });
    EachKept(*this, [&](const char* key, auto& member) { FromValue(state.value(QLatin1String(key)), member); });
}

QString BotMachine::Describe() const
{
    // Several phases may be on at once; the first in this order wins, so ClubPhase with ChatPhase
    // reads "club".
    const char* phase = AuthPhase ? "login"
        : EnterPhase              ? "entering the game"
        : BonusPhase              ? "daily bonus"
        : ClubPhase               ? "club"
        : ChatPhase               ? "chat"
        : RequestsPhase           ? "applications"
        : CleanPhase              ? "cleanup"
                                  : "walker";
    return QStringLiteral("%1, step %2").arg(QLatin1String(phase)).arg(Step);
}

// HourTimer counts here but not in ExpectsProgress: when it alone is running, the chain goes on
// although no progress is expected.
bool BotMachine::ChainGoesOn() const
{
    const BotTimers& t = p_.Timers;
    return t.ActiveTimer.Enabled() || t.HourTimer.Enabled() || t.ChatTimer.Enabled() || ClubPhase || ChatPhase
        || RequestsPhase;
}

bool BotMachine::ExpectsProgress() const
{
    // These override the phases: with ErrorTimer running, even an active ClubPhase is not expected
    // to move.
    if (AwaitingPlayer || p_.Timers.ErrorTimer.Enabled())
        return false;
    return AuthPhase || EnterPhase || BonusPhase || ClubPhase || ChatPhase || RequestsPhase || CleanPhase
        || p_.Timers.ActiveTimer.Enabled() || p_.Timers.ChatTimer.Enabled();
}

QString BotMachine::ReloadTarget() const
{
    // Running the script again would only repeat what brought nothing.
    const auto isPage = [](const QString& url) {
        const QString scheme = QUrl(url).scheme();
        return scheme == QLatin1String("http") || scheme == QLatin1String("https");
    };
    // A "javascript:" LastUrl fails this test, so the page on show is used; if that is no web page
    // either, the result is a null string.
    if (isPage(LastUrl))
        return LastUrl;
    const QString& shown = p_.Web.CurrentPage().url;
    return isPage(shown) ? shown : QString();
}

void BotMachine::BeginCleanup(bool preview)
{
    // The mode is set and old results are wiped before Clean() starts, so TakePreview cannot hand
    // out an earlier run's findings.
    CleanPreview = preview;
    PreviewDone = false;
    PreviewStop.clear();
    Preview.clear();
    Clean();
}

std::optional<CleanupPreview> BotMachine::TakePreview()
{
    if (!PreviewDone)
        return std::nullopt;
    // Copied before the members are cleared; a second call then returns nullopt until PreviewDone
    // is set again.
    CleanupPreview found{Preview, PreviewStop};
    PreviewDone = false;
    CleanPreview = false;
    Preview.clear();
    PreviewStop.clear();
    return found;
}

} // namespace kv
