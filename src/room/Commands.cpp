#include "room/Commands.h"

#include "core/Log.h"
#include "core/PageAccess.h"
#include "settings/SettingsValues.h"

#include <array>

namespace kv {

QString ChooseUserHive(const QStringList& names)
{
    QString hive;
    for (const QString& name : names) {
        if (name.contains(QLatin1String("S-1-5-21")) && !name.contains(QLatin1String("Classes")))
            hive = name;
    }
    return hive;
}

bool SilenceNavigationSound(RegistryPort& registry)
{
    const QString hive = ChooseUserHive(registry.UserHives());
    if (hive.isEmpty()) {
        qCInfo(lcRoom) << "No user hive found; the navigation sound stays as it is.";
        return false;
    }
    if (!registry.SetDefaultValue(hive + SoundSchemeKey, QString())) {
        qCInfo(lcRoom).noquote() << "Could not empty the navigation sound of" << hive;
        return false;
    }
    return true;
}

int PauseIntervalFor(int pauseBoxIndex)
{
    static constexpr std::array<int, 5> kIntervals{600000, 1200000, 1800000, 2400000, 3000000};
    if (pauseBoxIndex < 0 || pauseBoxIndex >= int(kIntervals.size()))
        return 0;
    return kIntervals[std::size_t(pauseBoxIndex)];
}

namespace {

// Which mode reads a number: the main actions' choice (DBox: 0 all, 1 only
// recruiting, 2 only fighting) and the invasion's (AttackBox: 2 players).
bool Recruits(const SettingsValues& v)
{
    return v.DBox == 0 || v.DBox == 1;
}
bool FightsPlayers(const SettingsValues& v)
{
    return (v.DBox == 0 || v.DBox == 2) && v.AttackBox == 2;
}
// Without the ambassador at most this many applicants are taken a pass.
bool CountsDiplomats(const SettingsValues& v)
{
    return Recruits(v) && !v.Ambassador;
}

struct NumberSetting {
    const char* label; // as the settings tab names it
    QString SettingsValues::*text;
    int RunSettings::*value;
    bool count;                            // a count of things: never below zero
    bool (*readBy)(const SettingsValues&); // the chosen mode reads it
};

const std::array<NumberSetting, 5> kNumbers{{
    {"Бить игроков с рейтингом не больше", &SettingsValues::UserRating, &RunSettings::UserRating, false, FightsPlayers},
    {"Бить игроков с альянсом не больше", &SettingsValues::UserAlliance, &RunSettings::UserAlliance, false,
     FightsPlayers},
    {"Бить, если награблено больше", &SettingsValues::UserMoney, &RunSettings::UserMoney, false, FightsPlayers},
    {"Кол-во отправляемых сообщений за один проход", &SettingsValues::KolMessages, &RunSettings::KolMessages, true,
     Recruits},
    {"Кол-во дипломатов", &SettingsValues::Diplomats, &RunSettings::Diplomats, true, CountsDiplomats},
}};

} // namespace

bool ToRunSettings(const SettingsValues& v, RunSettings& out, QString& error, bool checkNumbers, QStringList* warnings)
{
    RunSettings run;
    run.AuthGroup = v.Type;
    run.Login = v.Login;
    run.Pass = v.Pass;
    run.DBox = v.DBox;
    run.AttackBox = v.AttackBox;
    // No pause chosen (a stored value out of range) would leave the pause at
    // the timer's first second: a bot out of ammunition would try again at
    // once, for ever. It takes the usual half hour instead.
    run.PauseBox = v.Pause >= 0 && v.Pause < PauseChoices().size() ? v.Pause : 2;
    run.FatBox = v.SpecialAttack;
    run.Fatality = v.Fatality;
    run.Money = v.Money;
    run.Messages = {v.Message1, v.Message2, v.Message3, v.Message4};
    run.SwitchMessages = v.SwitchMessages;
    run.AllowZavs = v.AllowZavs;
    run.Ambassador = v.Ambassador;

    for (const NumberSetting& n : kNumbers) {
        const QString& text = v.*(n.text);
        int value = 0;
        const bool whole = ToInt(text, value);
        QString problem;
        if (!whole)
            problem = QStringLiteral("Настройка «%1»: «%2» — не целое число.").arg(QString::fromUtf8(n.label), text);
        else if (n.count && value < 0)
            problem = QStringLiteral("Настройка «%1»: «%2» — число меньше нуля.").arg(QString::fromUtf8(n.label), text);
        if (checkNumbers && !problem.isEmpty()) {
            // A number the chosen mode reads must be right before the run;
            // one it never reads is only worth a word.
            if (n.readBy(v)) {
                error = problem;
                return false;
            }
            if (warnings)
                warnings->append(problem + QStringLiteral(" Выбранный режим её не читает."));
        }
        run.*(n.value) = whole ? value : 0;
    }
    if (!QuietHours::Parse(v.QuietHours, v.QuietShift, run.Quiet, error) && checkNumbers)
        return false;
    out = run;
    error.clear();
    return true;
}

} // namespace kv
