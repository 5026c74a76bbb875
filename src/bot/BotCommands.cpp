// The bot's side of the Start and Clean commands, once the room has checked
// the login and taken the settings: pick the entrance, set the bot going and
// lock the controls it must not see changed under it.
#include "bot/BotMachine.h"

namespace kv {

namespace {
constexpr char16_t kStartingLogin[] = u"Начинаем авторизацию...";
} // namespace

QString BotMachine::EntranceLoginUrl(int authIndex, QString& siteRoot) const
{
    const Endpoints& urls = p_.Shared.Urls;
    switch (authIndex) {
    case 0: siteRoot = urls.GameSiteUrl; return urls.GameSiteUrl + QStringLiteral("/authorization/login");
    case 1: siteRoot = urls.PortalGameUrl; return urls.PortalUrl + QStringLiteral("/registration/?r=reg/loginform");
    default:
        // No entrance chosen: both stay as they were.
        return LastUrl;
    }
}

void BotMachine::BeginLogin()
{
    PageLines.clear();
    LogoTried = false;
    awaitingGame_ = true;
    LastUrl = EntranceLoginUrl(Settings().AuthGroup, SiteRoot);
    Status(kStartingLogin);
    NavigateMain(LastUrl);
    p_.Ui.SetActiveTab(Tab::Web);
    AuthPhase = true;
}

void BotMachine::SetOut()
{
    BeginLogin();
    p_.Ui.SetStartEnabled(false);
    p_.Ui.SetSettingsPageEnabled(false);
}

void BotMachine::Start()
{
    marks_ = {};
    goOn_ = false;
    SetOut();
}

void BotMachine::StartAgain()
{
    goOn_ = true;
    SetOut();
}

void BotMachine::Clean()
{
    CleanPhase = true;
    BeginLogin();
    IdList.clear();
    p_.Ui.SetClearEnabled(false);
    p_.Ui.SetSettingsPageEnabled(false);
}

} // namespace kv
