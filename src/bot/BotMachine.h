#pragma once
// The main browser's state machine: every page completion of Web runs the
// maintenance check, then the blocks of the pending phases in a fixed order.
// Its state keeps the names the game's pages and our notes use (SiteRoot,
// Step, ListPos, ...). Everything outside it comes through the ports.
#include "Browser.h"
#include "Endpoints.h"
#include "Ports.h"

#include <QString>
#include <QStringList>
#include <array>
#include <functional>

namespace kv {

struct BotTimers {
    TimerPort& ChatTimer;
    TimerPort& HourTimer;
    TimerPort& ActiveTimer;
    TimerPort& ErrorTimer;
};

struct BotPorts {
    Browser& Web;
    FormPort& Form;
    BotTimers Timers;
    PausePort& Pause;
    ClockPort& Clock;
    RandomPort& Random;
    LogoPort& Logo;
    Endpoints Urls;
    std::function<void()> StartInvasion;   // the invasion machine's entry
};

class BotMachine {
public:
    explicit BotMachine(BotPorts ports);

    // --- events -----------------------------------------------------------
    void WebDocumentComplete();
    void ChatTimerTimer();
    void HourTimerTimer();
    void ActiveTimerTimer();
    void ErrorTimerTimer();
    // When the window is first shown: every flag false but CleanSecondPass.
    void ResetFlags();

    // --- commands (Start and Clean) ---------------------------------------
    void StartButtonClick(SettingsPort& settings, RegistryPort& registry, TimerPort& pauseTimer,
                          bool askFirst = true);
    void ClearButtonClick(bool askFirst = true);

    // --- state ------------------------------------------------------------
    QString SiteRoot;
    QString LastUrl;
    QString TextBuf;
    QStringList PageLines;
    QStringList IdList;
    static const std::array<const char*, 23> WalkPages;

    bool LogoLoaded = false;
    bool AuthPhase = false;
    bool EnterPhase = false;
    bool BonusPhase = false;
    bool ClubPhase = false;
    bool ChatPhase = false;
    bool RequestsPhase = false;
    bool DepositSent = false;
    bool CleanPhase = false;
    bool CleanSecondPass = false;

    qint32 Step = 0;
    qint32 TickCount = 0;
    qint32 ListPos = 0;
    qint32 MessageNo = 1;
    qint32 NextPage = 0;

private:
    // One completion; throws HandlerError / PageReadError to end it early.
    void RunBlocks();

    // Block results: true = the handler ends here.
    bool MaintenanceCheck();
    bool LoginBlock();
    bool EnterBlock();
    void LogoBlock();
    bool BonusBlock();
    bool ClubBlock();
    bool ChatBlock();
    bool RequestsBlock();
    bool DepositStep();            // tail of the applications block
    bool CleanBlock();

    void ModeDispatch();
    void EndOfCycle();
    void NavigateMain(const QString& url);
    void ReadBodyLines(QStringList& lines);
    void ReadPageTitle();
    bool UrlContains(const QString& marker) const;
    void Status(const QString& text);
    void PauseNow();
    int ReadWholeNumber(const QString& setting, const QString& text) const;
    QString EntranceLoginUrl(int authIndex, QString& siteRoot) const;

    BotPorts p_;
};

} // namespace kv
