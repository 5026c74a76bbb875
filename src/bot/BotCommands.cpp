// The Start and Clean commands: check the login, pick the entrance, set the
// bot going and lock the controls it must not see changed under it.
#include "BotCommands.h"
#include "BotMachine.h"

#include "Log.h"

#include <array>

namespace kv {

namespace {

const QString kNeedLogin = QStringLiteral("Сначала введите ваш логин и пароль!");
const QString kVisitSettings =
    QStringLiteral("Рекомендуется более тщательно настроить бота.\nВы уже посетили раздел настроек?");
const QString kConfirmClean =
    QStringLiteral("Вы действительно хотите очистить альянс от всех, кто ниже Недремлющих?");
const QString kStartingLogin = QStringLiteral("Начинаем авторизацию...");

} // namespace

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
        Log::Write(QStringLiteral("No user hive found; the navigation sound stays as it is."));
        return false;
    }
    if (!registry.SetDefaultValue(hive + SoundSchemeKey, QString())) {
        Log::Write(QStringLiteral("Could not empty the navigation sound of ") + hive);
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

QString BotMachine::EntranceLoginUrl(int authIndex, QString& siteRoot) const
{
    switch (authIndex) {
    case 0:
        siteRoot = p_.Urls.GameSiteUrl;
        return p_.Urls.GameSiteUrl + QStringLiteral("/authorization/login");
    case 1:
        siteRoot = p_.Urls.PortalGameUrl;
        return p_.Urls.PortalUrl + QStringLiteral("/registration/?r=reg/loginform");
    default:
        // No entrance chosen: both stay as they were.
        return LastUrl;
    }
}

void BotMachine::StartButtonClick(SettingsPort& settings, RegistryPort& registry, TimerPort& pauseTimer,
                                  bool askFirst)
{
    if (p_.Form.LoginText().isEmpty() || p_.Form.PassText().isEmpty()) {
        p_.Form.MessageBox(kNeedLogin, MsgIcon::Error);
        return;
    }
    if (askFirst && p_.Form.ActiveTab() != Tab::Settings) {
        const Answer answer = p_.Form.MessageBox(kVisitSettings, MsgIcon::Warning);
        p_.Form.SetActiveTab(Tab::Settings);
        if (answer != Answer::Yes)
            return;
        // The user has now seen the settings: start over without asking again.
        StartButtonClick(settings, registry, pauseTimer, false);
        return;
    }

    try {
        settings.SaveSettings();
    } catch (const HandlerError& e) {
        // The bot must not run on settings the user believes are saved.
        p_.Form.MessageBox(e.message(), MsgIcon::Error);
        return;
    }
    if (const int interval = PauseIntervalFor(p_.Form.PauseBoxIndex()))
        pauseTimer.SetInterval(interval);

    PageLines.clear();
    LastUrl = EntranceLoginUrl(p_.Form.AuthGroupIndex(), SiteRoot);
    SilenceNavigationSound(registry);
    Status(kStartingLogin);
    NavigateMain(LastUrl);
    p_.Form.SetActiveTab(Tab::Web);
    AuthPhase = true;
    p_.Form.SetStartEnabled(false);
    p_.Form.SetSettingsPageEnabled(false);
}

void BotMachine::ClearButtonClick(bool askFirst)
{
    if (askFirst && p_.Form.MessageBox(kConfirmClean, MsgIcon::Question) != Answer::Yes)
        return;
    if (p_.Form.LoginText().isEmpty() || p_.Form.PassText().isEmpty()) {
        p_.Form.MessageBox(kNeedLogin, MsgIcon::Error);
        return;
    }

    PageLines.clear();
    CleanPhase = true;
    LastUrl = EntranceLoginUrl(p_.Form.AuthGroupIndex(), SiteRoot);
    Status(kStartingLogin);
    NavigateMain(LastUrl);
    p_.Form.SetActiveTab(Tab::Web);
    AuthPhase = true;
    IdList.clear();
    p_.Form.SetClearEnabled(false);
    p_.Form.SetSettingsPageEnabled(false);
}

} // namespace kv
