#pragma once
// A check of the game before the bot plays: it logs in by the chosen
// entrance and asks, by address and with GET alone, for each kind of page
// the chosen modes read, at the walker's pace, and reads on each what the
// bot relies on. It submits no form but the login's (on the game's own site
// the player presses its button), and runs no script in a page.
//
// With a second engine at hand (the twin), it reads the same pages after
// the main browser has read them all, never in between: the twin's own
// login through the portal may end the main browser's session when the game
// allows one per account, and a page the main browser reads after that
// would be a login page, taken for a fault of the game. The main browser's
// findings are whole before the twin logs in; the twin's pass only adds the
// comparison, and stops at the first login page it meets.
#include "check/CheckReport.h"
#include "core/Browser.h"
#include "core/Endpoints.h"
#include "core/Ports.h"

#include <QHash>
#include <QObject>
#include <QTimer>
#include <functional>

namespace kv::check {

// How the check gets into the game: the same entrance and login the bot
// would use.
struct CheckSetup {
    Endpoints urls;
    int entrance = 1; // 0 the game's own site, 1 the portal
    QString login;
    QString pass;
    // A person at a window can press the game's own "Войти"; without one
    // the game's site cannot be entered and the check says so.
    bool attended = false;
    // Between two pages asked for; the walker's shortest step at the time scale.
    int paceMs = 7000;
};

struct CheckPorts {
    Browser& web;
    // The light engine, for a page read by both engines (null: one engine
    // only). Through the portal it logs in by itself once the main browser
    // is done; on the game's own site it goes with the main one's cookies.
    Browser* twin = nullptr;
    // Asks the player to press the game's login button (null without a window).
    UiPort* ui = nullptr;
    // Where the check stands, for the status line.
    std::function<void(const QString&)> status;
};

class GameCheck : public QObject {
public:
    // `plan`: the pages in the order they are asked for, each with its
    // entries; those with `visited` set are asked for, the others are
    // reported with their reason as they are.
    GameCheck(CheckPorts ports, CheckSetup setup, CheckReport plan);
    ~GameCheck() override;

    void Begin();
    bool Running() const { return step_ != Step::Idle && step_ != Step::Done; }
    // Told once, at the end, with the whole report.
    std::function<void(const CheckReport&)> Finished;

    // The entries of `check` read on `page`: `reached` says the page is the
    // game's and readable; `linkAsked` (when not empty) is the address asked
    // for, whose Link entry is found when `linkOk`. Found stays found.
    static void ReadEntries(const Page& page, PageCheck& check, bool reached, const QString& linkAsked = {},
                            bool linkOk = false);
    // Why a page that came is not the game's page (empty when it is).
    static QString NotReached(const Page& page);
    static ScriptKinds ScriptsOn(const QStringList& lines);
    // Empty when the two read alike, else the first line that differs.
    static QString FirstDifference(const QStringList& full, const QStringList& light);

    // What the twin's pass needs of a page the main browser read, bounded:
    // its first lines up to kKeptChars in all, and of the rest a digest
    // (figures aside, as the comparison sets them aside).
    static constexpr qsizetype kKeptChars = 64 * 1024;
    struct Reading {
        int page = -1; // in the report
        QString url;   // where the main browser's request ended
        QStringList lines;
        qsizetype lineCount = 0; // of the whole page
        QByteArray restDigest;   // of the lines past those kept

        static Reading Of(int page, const QString& url, const QStringList& lines);
        qsizetype Size() const;
    };
    // FirstDifference against a bounded reading: a difference past the kept
    // lines is told without its line.
    static QString FirstDifference(const Reading& full, const QStringList& light);

private:
    enum class Step { Idle, PortalForm, PortalAnswer, Entering, GameForm, AwaitPress, Visiting, TwinLogin, Twin, Done };

    void OnPage(const Page& page);
    void OnTwinPage(const Page& page);
    void Go(Step next, const QString& url);
    void LoggedIn(const Page& page);
    // The report's page of this kind, or null when the plan has none.
    PageCheck* PageOf(std::string_view key);
    void ReadLogin(std::string_view key, const Page& page, const QString& linkAsked, bool linkOk);
    void FailLogin(const QString& why);
    void TwinLoggedIn(bool in);
    void NextVisit();
    void AskNext();
    void StartTwin();
    void NextTwin();
    void AskTwin();
    void TwinStopped(const QString& why);
    void Finish();
    void Say(const QString& text);
    bool IsLoginPage(const Page& page) const;
    QString SiteRoot() const;
    QString PortalLoginAddress() const;

    CheckPorts ports_;
    CheckSetup setup_;
    CheckReport report_;
    Step step_ = Step::Idle;
    struct Visit {
        int page = -1;
        QString address; // on the site's root; empty: a link found on the page before
    };
    QList<Visit> visits_;
    int current_ = -1;                    // the visit under way
    QHash<QString, QStringList> linesOf_; // the lines of each page kind read so far
    QList<Reading> readings_;             // the first page of each kind reached, for the twin's pass
    int twinCurrent_ = -1;                // the reading the twin is on
    int twinStage_ = 0;                   // its way in through the portal
    QTimer pace_;
    QTimer noAnswer_;
};

} // namespace kv::check
