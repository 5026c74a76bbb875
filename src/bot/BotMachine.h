#pragma once
// The main browser's state machine: every page completion of Web runs the
// maintenance check, then the blocks of the pending phases in a fixed order.
// Its state keeps the names the game's pages and our notes use (SiteRoot,
// Step, ListPos, ...). Everything outside it comes through the ports.
#include "core/Browser.h"
#include "core/Outcome.h"
#include "core/Ports.h"
#include "core/Shared.h"
#include "game/GameContract.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <initializer_list>
#include <optional>
#include <utility>

namespace kv {

// A form or field the bot needed and did not find on its page.
struct MissingElement {
    QString path;     // the page's path
    bool form = true; // a form to submit; otherwise an input to fill
    QString name;     // the form's id, the input's name, as the page would write it
    game::EntryId entry = game::EntryId::MaintenanceNotice; // the game table's entry it stands for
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

// What the cleanup's preview walk found: every member seen, and why the walk
// ended early (empty when it saw every page).
struct CleanupPreview {
    QList<CleanupEntry> Entries;
    QString Stop;
};

// Where the chain stands in what the alliance sees (the chat posts, the
// answers to applications), and since when, in seconds of the clock. It
// outlives a new login, so that a recovery that begins again from the
// entrance, or the service's start after a crash, goes on from here instead
// of posting and answering again sooner than the cycle's own intervals allow.
struct CycleMarks {
    enum class Stage {
        None,     // nothing of a cycle yet: it begins with the chat
        Posting,  // a chat pass is under way
        Posted,   // the chat pass is over, the applications are next
        Answered, // the applications pass is over, the deposit is next
        Ended,    // the cycle is over; the next one is an hourly pass away
    };
    Stage stage = Stage::None;
    qint64 since = -1; // when the stage was reached; while posting, the last post the game answered
    qint32 posts = 0;  // posts the game answered in the chat pass under way
    bool operator==(const CycleMarks&) const = default;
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
    OutcomeHandler Outcomes;             // what the game answered (none when empty)
    std::function<void(Tab)> Show;       // brings a browser's tab forward
    int TimeScale = 1;                   // the timers' intervals are divided by it
};

class BotMachine {
public:
    // The hourly pass's interval (HourTimer's, one shot), in the machine's own
    // milliseconds.
    static constexpr int kHourPassMs = 3630000;

    explicit BotMachine(BotPorts ports);

    // --- events -----------------------------------------------------------
    // One completed load of Web; the page is read from `page` alone.
    void WebDocumentComplete(const Page& page);
    // A load of Web completed, whether or not the bot acts on it now (it may
    // be paused): the page is the game's answer to the submission sent last,
    // which counts unless the page asks for a login.
    void TakeAnswer(const Page& page);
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
    // Where in the chain the bot is: the phases and the step, no counters
    // (the walker, in no phase, has no step).
    QString PhaseKey() const;
    // What failed where the bot is now, to tell one fault from another: the
    // step, and the forms and fields it found missing on the page it is on.
    QString FaultKey() const;
    // A login is under way and no page of the game has come since.
    bool AwaitingGame() const { return awaitingGame_; }
    // What is missing now, for a person: empty when nothing is.
    Phrase MissingText() const;
    // The login form or the entry into the game comes next.
    bool LoggingIn() const { return AuthPhase || EnterPhase; }
    // The next page is the login form the bot fills.
    bool LoginFormNext() const { return AuthPhase; }
    // The game's login form is filled and the player's press is awaited.
    bool WaitsForPlayer() const { return AwaitingPlayer; }
    // The next page answers a login the bot made.
    bool LoginAnswerExpected() const { return LoginAnswerDue; }
    bool Cleaning() const { return CleanPhase; }
    // The chain goes on: one of its phases is pending, or its timers run.
    bool ChainGoesOn() const;
    // The bot moves on by pages it asks for itself (a phase, the walker, the
    // chat), and waits neither for the player nor for the game's maintenance.
    bool ExpectsProgress() const;
    // The page to load again when the bot does not move on: the one it asked
    // for last, or when that was a script run in a page (a form submitted),
    // the page it ran in. Empty when neither is a page.
    QString ReloadTarget() const;
    // Where the bot is, for the journal: "chat, step 3".
    QString Describe() const;

    // --- its state as the decision journal keeps it ---------------------------
    // The phases, steps, counters, the list of ids and the page asked for last.
    QJsonObject ToJson() const;
    // The same back; a key that is missing reads as 0, false or empty.
    void FromJson(const QJsonObject& state);

    // --- commands, once the room has checked and taken the settings --------
    // Sends Web to the chosen entrance's login page and begins the chain:
    // a cycle from its start.
    void Start();
    // The same for a new login of a run under way (a recovery, a lost
    // session, the end of the quiet hours, the service's start after a
    // crash): past the club the chain goes on where its cycle stands, and
    // what the alliance sees that is not due yet is skipped.
    void StartAgain();
    // Where the cycle stands: kept on disk by the room, and given back by it
    // before StartAgain when the program starts after a crash.
    const CycleMarks& Marks() const { return marks_; }
    void GoOnFrom(const CycleMarks& marks) { marks_ = marks; }
    // The hourly pass's interval in seconds of the clock.
    qint64 HourSeconds() const;
    // The same for the alliance cleanup (again after a lost session: what a
    // preview found so far stays).
    void Clean();
    // The cleanup command: with `preview` the member pages are walked once
    // and nobody is removed; what it found is taken with TakePreview.
    void BeginCleanup(bool preview);
    // The preview's walk is over: what it found (then forgotten); empty while
    // it goes on or when there was none.
    std::optional<CleanupPreview> TakePreview();
    // Logged in already: the cleanup walks from the alliance's first page.
    void BeginCleanupWalk();

private:
    // Calls `visit(name, member)` for each phase flag the journal lists, and
    // for each other member it keeps; ToJson and FromJson go by these alone.
    template <typename Self, typename Visit> static void EachPhase(Self& self, Visit&& visit);
    template <typename Self, typename Visit> static void EachKept(Self& self, Visit&& visit);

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
    // A form or field of the game table; `suffix` completes an id the table
    // gives the beginning of ("add_" and the applicant's id).
    struct Needed {
        Needed(game::EntryId e, QString s = {}) : entry(e), suffix(std::move(s)) { }
        game::EntryId entry;
        QString suffix;
        QString Name() const { return game::Text(entry) + suffix; }
    };
    bool Present(std::initializer_list<Needed> needed);
    // Submits the form, present or not: a missing one sends nothing, as in
    // any browser. The page that follows is `answer`.
    void SubmitForm(const Needed& form, std::optional<Outcome> answer = std::nullopt);
    // A chat tick in the room holds back while a page is on its way, for as
    // long as the browser itself would wait for one.
    bool PageOnItsWay();

    void ModeDispatch();
    // The chain's recruiting part begins: with the chat, or after a new login
    // of a run under way, where the cycle stands (see StartAgain).
    void EnterCycle();
    // The cycle ended a while ago: the walker runs until the hourly pass,
    // which comes the rest of its interval after that end.
    void WalkUntilTheHour();
    void EndOfCycle();
    // Web to `url`; the page that comes next is `answer` (or answers nothing).
    void NavigateMain(const QString& url, std::optional<Outcome> answer = std::nullopt);
    void Raise(Outcome what, double amount = 1);
    // The first page of the game after a login: the login is over.
    void NoteGameReached(const Page& page);
    void ReadBodyLines(QStringList& lines);
    void ReadPageTitle();
    bool UrlContains(const QString& marker) const;
    void Status(const Phrase& text);
    void PauseNow();
    QString EntranceLoginUrl(int authIndex, QString& siteRoot) const;
    // What Start and Clean share: Web to the chosen entrance's login page,
    // on its tab, and the chain at the login.
    void BeginLogin();
    // Start and StartAgain: the login, and the controls the run must not see changed.
    void SetOut();
    // Web to a page of the game's site (remembered in LastUrl for a retry)
    // and the phase on to `nextStep`; the second puts `status` on the status
    // line first.
    void GoTo(const QString& path, qint32 nextStep);
    void GoTo(const Phrase& status, const QString& path, qint32 nextStep);
    const RunSettings& Settings() const { return p_.Shared.Settings; }

    // --- state: the names our notes use -------------------------------------
    QString& SiteRoot; // the shared one: the invasion reads it too
    QString LastUrl;
    QString TextBuf;
    QStringList PageLines;
    QStringList IdList;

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

    BotPorts p_;
    const Page* page_ = nullptr;       // the page being handled; null outside a completion
    qint64 loadWaitSince_ = -1;        // when a chat tick first found a page on its way
    std::optional<Outcome> answerDue_; // what the next page of Web answers
    bool awaitingGame_ = false;        // a login began and no game page has come since
    CycleMarks marks_;
    bool goOn_ = false; // a new login of a run under way: the cycle goes on past the club
};

} // namespace kv
