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

BotMachine::BotMachine(BotPorts ports) : p_(std::move(ports)) {}

void BotMachine::WebDocumentComplete()
{
    try {
        RunBlocks();
    } catch (const HandlerError& e) {
        // The state reached so far stays; the user sees why this page was left.
        Status(e.message());
    } catch (const PageReadError& e) {
        Status(QStringLiteral("Не удалось прочитать страницу: ") + QString::fromStdString(e.what()));
    }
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
        Log::Write(QStringLiteral("Navigation failed: ") + url);
    }
}

void BotMachine::ReadBodyLines(QStringList& lines)
{
    lines = SplitLines(p_.Web.BodyMarkup());
}

void BotMachine::ReadPageTitle()
{
    TextBuf = p_.Web.Title();
}

bool BotMachine::UrlContains(const QString& marker) const
{
    return p_.Web.LocationURL().contains(marker);
}

void BotMachine::Status(const QString& text)
{
    p_.Form.SetStatus(text);
}

void BotMachine::PauseNow()
{
    p_.Pause.Pause();
}

int BotMachine::ReadWholeNumber(const QString& setting, const QString& text) const
{
    int value = 0;
    if (!ToInt(text, value))
        throw HandlerError(QStringLiteral("Настройка «%1»: «%2» — не целое число.").arg(setting, text));
    return value;
}

} // namespace kv
