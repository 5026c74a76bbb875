// The invasion's state as the room and its journal see it: what it is at,
// whether fights are due, its reset for a new login and its state as JSON.
#include "invasion/InvasionMachine.h"

#include <QJsonArray>

namespace kv {

// The single table tying each mode's saved name to its flag. Self is deduced as const or mutable,
// so ToJson and FromJson walk the same list and cannot drift apart. A renamed entry makes states
// saved under the old name load as off.
template <typename Self, typename Visit> void InvasionMachine::EachMode(Self& self, Visit&& visit)
{
    visit("Regular", self.RegularMode);
    visit("Special", self.SpecialMode);
    visit("Player", self.PlayerMode);
    visit("Deposit", self.DepositPending);
}

// Same idea for plain values, each stored under its own key. A new member needs a ToValue and a
// FromValue overload for its type.
template <typename Self, typename Visit> void InvasionMachine::EachKept(Self& self, Visit&& visit)
{
    visit("AttackStep", self.AttackStep);
    visit("AttackUrl", self.AttackUrl);
}

namespace {

QJsonValue ToValue(qint32 n)
{
    return n;
}
QJsonValue ToValue(const QString& s)
{
    return s;
}

// A missing or non-numeric value becomes 0, so loading overwrites the old number.
void FromValue(const QJsonValue& v, qint32& n)
{
    n = v.toInt();
}
void FromValue(const QJsonValue& v, QString& s)
{
    s = v.toString();
}

} // namespace

// In player mode at step 3 this gives modes ["Player"], AttackStep 3 and the current AttackUrl.
QJsonObject InvasionMachine::ToJson() const
{
    QJsonArray modes;
    EachMode(*this, [&](const char* name, bool on) {
        if (on)
            modes.append(QLatin1String(name));
    });
    QJsonObject state{{QStringLiteral("modes"), modes}};
    EachKept(*this, [&](const char* key, const auto& member) { state.insert(QLatin1String(key), ToValue(member)); });
    return state;
}

// Flags not named in the array are switched off. Timers are not touched here.
void InvasionMachine::FromJson(const QJsonObject& state)
{
    const QJsonArray modes = state.value(QStringLiteral("modes")).toArray();
    EachMode(*this, [&](const char* name, bool& on) { on = modes.contains(QLatin1String(name)); });
    EachKept(*this, [&](const char* key, auto& member) { FromValue(state.value(QLatin1String(key)), member); });
}

void InvasionMachine::ResetForNewLogin()
{
    p_.USTimer.SetEnabled(false);
    p_.PauseTimer.SetEnabled(false);
    ResetFlags();
    DepositPending = false;
    AttackStep = 0;
}

// A pending deposit alone is no fight, and a running pause suspends the expectation.
bool InvasionMachine::ExpectsFight() const
{
    return (RegularMode || SpecialMode || PlayerMode) && !p_.PauseTimer.Enabled();
}

QString InvasionMachine::Describe() const
{
    return PlayerMode    ? QStringLiteral("invasion: players, step %1").arg(AttackStep)
        : SpecialMode    ? QStringLiteral("invasion: special, step %1").arg(AttackStep)
        : RegularMode    ? QStringLiteral("invasion: regular, step %1").arg(AttackStep)
        : DepositPending ? QStringLiteral("invasion: deposit")
                         : QStringLiteral("invasion: none");
}

} // namespace kv
