// The bot's side of the Start and Clean commands, once the room has checked
// the login and taken the settings: pick the entrance and set the bot going.
// The controls a run locks are the room's to tell (its run state).
#include "bot/BotMachine.h"
#include "game/GameContract.h"

namespace kv {

namespace {
constexpr char16_t kStartingLogin[] = u"Начинаем авторизацию...";
} // namespace

QString BotMachine::EntranceLoginUrl(int authIndex, QString& siteRoot) const
{
    const Endpoints& urls = p_.Shared.Urls;
    switch (authIndex) {
    case 0: siteRoot = urls.GameSiteUrl; return urls.GameSiteUrl + game::Text(game::EntryId::GameLoginPage);
    case 1: siteRoot = urls.PortalGameUrl; return urls.PortalUrl + game::Text(game::EntryId::PortalLoginPage);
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
    p_.Show(Tab::Web);
    AuthPhase = true;
}

void BotMachine::SetOut()
{
    BeginLogin();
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
}

} // namespace kv
