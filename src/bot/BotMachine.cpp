#include "BotMachine.h"

#include "Log.h"
#include "PageAccess.h"

namespace kv {

const std::array<const char*, 23> BotMachine::WalkPages = {
    "/game/index",
    "/bank/main/gold",
    "/bank/main/storage",
    "/bank/main/lombard",
    "/profile/user",
    "/profile/user/skills",
    "/profile/user/achievements",
    "/profile/user/property",
    "/mail/main/mail",
    "/mail/main/compose",
    "/mail/main/contacts",
    "/mail/main/ignore",
    "/game/hospital",
    "/operations/index",
    "/headquartersmissions/main",
    "/units/index",
    "/units/index/marines",
    "/units/index/aviation",
    "/units/index/unique_units",
    "/buildings/index",
    "/buildings/index/defense",
    "/buildings/index/energy",
    "/news/index",
};

BotMachine::BotMachine(BotPorts ports) : SiteRoot(ports.Shared.SiteRoot), p_(std::move(ports)) {}

void BotMachine::WebDocumentComplete(const Page& page)
{
    // A box opened by a handler runs a nested loop in which the next page may
    // complete: each completion keeps its own copy and puts the outer one back.
    const Page current = page;
    const Page* outer = page_;
    page_ = &current;
    try {
        RunBlocks();
    } catch (const HandlerError& e) {
        // The state reached so far stays; the user sees why this page was left.
        Status(e.message());
    } catch (const PageReadError& e) {
        // The status line speaks the user's language; the engine's detail goes to the log.
        qCWarning(lcBot) << e.what();
        Status(QStringLiteral("Не удалось прочитать страницу."));
    }
    page_ = outer;
}

void BotMachine::RunBlocks()
{
    if (MaintenanceCheck())
        return;
    if (AuthPhase && LoginBlock())
        return;
    if (EnterPhase && EnterBlock())
        return;
    if (!LogoLoaded)
        LogoBlock();
    if (BonusPhase && BonusBlock())
        return;
    if (ClubPhase && ClubBlock())
        return;
    if (ChatPhase && ChatBlock())
        return;
    if (RequestsPhase && RequestsBlock())
        return;
    if (CleanPhase && CleanBlock())
        return;
}

void BotMachine::NavigateMain(const QString& url)
{
    // Navigation errors are dropped: the next completion or timer moves on.
    try {
        p_.Web.Navigate(url);
    } catch (...) {
        qCWarning(lcBot).noquote() << "Navigation failed:" << url;
    }
}

void BotMachine::ReadBodyLines(QStringList& lines)
{
    lines = page_->Lines();
}

void BotMachine::ReadPageTitle()
{
    TextBuf = page_->title;
}

bool BotMachine::UrlContains(const QString& marker) const
{
    return page_->url.contains(marker);
}

void BotMachine::Status(const QString& text)
{
    p_.Ui.SetStatus(text);
}

void BotMachine::PauseNow()
{
    p_.Pause.Pause();
}

} // namespace kv
