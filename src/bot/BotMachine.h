#pragma once
// The main browser's state machine: every page completion of Web runs the
// maintenance check, then the blocks of the pending phases in a fixed order.
// Its state keeps the names the game's pages and our notes use (SiteRoot,
// Step, ListPos, ...). Everything outside it comes through the ports.
#include "core/Browser.h"
#include "core/Ports.h"
#include "core/Shared.h"

#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <initializer_list>

namespace kv {

// A form or field the bot needed and did not find on its page.
struct MissingElement {
    QString path;     // the page's path
    bool form = true; // a form to submit; otherwise an input to fill
    QString name;     // the form's id, the input's name
};

// One member as the cleanup's preview saw them.
struct CleanupEntry {
    QString id;
    QString name;
    QString rank; // the rank line's text; empty when it cannot be seen
    int page = 1;
    bool remove = false;
    QString why; // why the member is kept
};

struct BotTimers {
    TimerPort& ChatTimer;
    TimerPort& HourTimer;
    TimerPort& ActiveTimer;
    TimerPort& ErrorTimer;
};

struct BotPorts {
    Browser& Web;
    UiPort& Ui;
    BotTimers Timers;
    PausePort& Pause;
    ClockPort& Clock;
    RandomPort& Random;
    LogoPort& Logo;
    SharedState& Shared;                 // the room's; SiteRoot is written here
    std::function<void()> StartInvasion; // the invasion machine's entry
};

class BotMachine {
public:
    explicit BotMachine(BotPorts ports);

    // --- events -----------------------------------------------------------
    // One completed load of Web; the page is read from `page` alone.
    void WebDocumentComplete(const Page& page);
    void ChatTimerTimer();
    void HourTimerTimer();
    void ActiveTimerTimer();
    void ErrorTimerTimer();
    // When the window is first shown: every flag false but CleanSecondPass.
    void ResetFlags();
    // The watchdog is about to load a page again because the last submission
    // brought none.
    void SubmissionUnanswered();
    // A new login begins: the phase being worked on starts again from its
    // first step; what must survive it (the message rotation, the cleanup's
    // second pass, the logo) stays.
    void ResetForNewLogin();

    // --- what the room watches --------------------------------------------
    // Changes whenever the bot moves on: its phases, step, counters and the
    // page it last asked for.
    QString ProgressMark() const;
    // Where in the chain the bot is: the phases and the step, no counters.
    QString PhaseKey() const;
    // What is missing now, for a person: empty when nothing is.
    QString MissingText() const;

    // --- commands, once the room has checked and taken the settings --------
    // Sends Web to the chosen entrance's login page and begins the chain.
    void Start();
    // The same for the alliance cleanup.
    void Clean();
    // Logged in already: the cleanup walks from the alliance's first page.
    void BeginCleanupWalk();

    // --- state ------------------------------------------------------------
    QString& SiteRoot; // the shared one: the invasion reads it too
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
    // The cleanup: the member page being walked, and why the walk must end
    // early (empty while it goes on).
    qint32 CleanPageNo = 1;
    QString CleanStop;
    // The preview walk: the member pages once, nobody removed; Preview holds
    // every member seen, PreviewDone is set when the walk is over (and
    // PreviewStop says why it ended early, if it did).
    bool CleanPreview = false;
    bool PreviewDone = false;
    QString PreviewStop;
    QList<CleanupEntry> Preview;
    // The logo was asked for since the last login: a failed one waits for the next.
    bool LogoTried = false;
    // A chat post was sent and its page has not come: the rotation moves on
    // when it does.
    bool PostPending = false;
    // The game's own login form is filled and the player's press on "Войти"
    // is awaited: set before the box that asks for it, cleared by whatever
    // page comes next. The room runs no recovery meanwhile.
    bool AwaitingPlayer = false;
    // The next page answers a login the bot made (the portal's login
    // address, or the player's press on the form the bot filled): a login
    // page then means the password was refused.
    bool LoginAnswerDue = false;
    // The forms and fields the bot's latest attempts did not find, newest
    // last; an entry goes when its element is found again.
    QList<MissingElement> Missing;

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
    bool DepositStep(); // tail of the applications block
    bool CleanBlock();

    // The page the bot acts on: the completion's, or for a timer the one
    // the browser shows.
    const Page& Shown() const { return page_ ? *page_ : p_.Web.CurrentPage(); }
    // Whether the shown page has the forms (by id) and inputs (by name or
    // id) the next action needs; what is missing is logged in one line with
    // the page's path, and remembered. A page without a readable body is not
    // judged.
    struct Needed {
        bool form;
        QString name;
    };
    bool Present(std::initializer_list<Needed> needed);
    // Submits the form with this id, present or not: a missing one sends
    // nothing, as in any browser.
    void SubmitForm(const QString& id);
    // A chat tick in the room holds back while a page is on its way, for as
    // long as the browser itself would wait for one.
    bool PageOnItsWay();

    void ModeDispatch();
    void EndOfCycle();
    void NavigateMain(const QString& url);
    void ReadBodyLines(QStringList& lines);
    void ReadPageTitle();
    bool UrlContains(const QString& marker) const;
    void Status(const QString& text);
    void PauseNow();
    QString EntranceLoginUrl(int authIndex, QString& siteRoot) const;
    // What Start and Clean share: Web to the chosen entrance's login page,
    // on its tab, and the chain at the login.
    void BeginLogin();
    // Web to a page of the game's site (remembered in LastUrl for a retry)
    // and the phase on to `nextStep`; the second puts `status` on the status
    // line first.
    void GoTo(const QString& path, qint32 nextStep);
    void GoTo(const QString& status, const QString& path, qint32 nextStep);
    const RunSettings& Settings() const { return p_.Shared.Settings; }

    BotPorts p_;
    const Page* page_ = nullptr; // the page being handled; null outside a completion
    qint64 loadWaitSince_ = -1;  // when a chat tick first found a page on its way
};

} // namespace kv
