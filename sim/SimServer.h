#pragma once
// The practice game over HTTP on 127.0.0.1: cookie sessions, the game and
// portal pages, the test control under /__sim/ and the injected faults.
#include "Alter.h"
#include "World.h"

#include <httplib.h>

#include <QJsonArray>
#include <QJsonObject>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace sim {

class SimServer {
public:
    explicit SimServer(Scenario scenario);

    // Takes 127.0.0.1:port (0: any free port). Returns the port, or -1.
    int Bind(int port);
    // Serves until Quit(). A refusal closes the listening socket for a while
    // and takes the same port again afterwards. False when it could not.
    bool Run();
    // From any thread, any number of times.
    void Quit();
    // What a request to /__sim/ must carry in its X-Sim-Token header: made
    // at random for each server, so a page in the user's own browser can
    // neither read the server's records nor fault it or stop it.
    const std::string& ControlToken() const { return token_; }

private:
    struct Session {
        int number = 0;
        bool game = false;   // logged in to the game
        bool portal = false; // logged in to the partner portal
    };

    void Handle(const httplib::Request& req, httplib::Response& res);
    // A page of the game, of the kind `page` (the entries it holds may be
    // served altered); under worldMutex_.
    void Serve(httplib::Response& res, kv::game::PageId page, const std::string& body);
    // The request as the game reads it when addresses have moved or fields
    // been renamed; null when it is read as it came, and `gone` when it asks
    // for an address that has moved away.
    std::optional<httplib::Request> Altered(const httplib::Request& req, const Alterations& alter, bool& gone) const;
    // The altered entries in the answer; `alter` is a copy taken under faultMutex_.
    void AlterAnswer(httplib::Response& res, const Alterations& alter) const;
    void Control(const httplib::Request& req, httplib::Response& res);
    void SetFaults(const httplib::Request& req, httplib::Response& res);
    // The page faults that change a page as it is served; under faultMutex_.
    std::optional<std::string> TakeOffHost(const std::string& path);
    void DamagePage(const std::string& path, httplib::Response& res);
    // Takes faultMutex_ itself.
    QJsonObject FaultsJson() const;
    bool LoginsRefused() const { return rejectLogins_.load(); }
    void Route(const httplib::Request& req, httplib::Response& res, Session& s, Clock::time_point now);
    bool RoutePortal(const httplib::Request& req, httplib::Response& res, Session& s);
    bool RouteGameLogin(const httplib::Request& req, httplib::Response& res, Session& s);
    bool RouteAlliance(const httplib::Request& req, httplib::Response& res, Session& s);
    bool RouteBattles(const httplib::Request& req, httplib::Response& res, Session& s, Clock::time_point now);

    Session& SessionFor(const httplib::Request& req, httplib::Response& res);
    std::string EntryPath() const;
    long long Millis(Clock::time_point t) const;
    QJsonObject Stamp(const Session& s) const;
    void RecordFight(const FightReport& r, const Session& s);
    QJsonObject EventsJson();
    std::vector<std::string> RecentPosts() const;

    bool Refusing();
    void Refuse(double seconds);
    void RequestStop();
    bool Rebind();

    httplib::Server http_;
    int port_ = 0;
    const Clock::time_point started_;

    // Game state, sessions and the event log share one lock.
    std::mutex worldMutex_;
    World world_;
    std::map<std::string, Session> sessions_;
    int sessionCount_ = 0;
    std::vector<std::string> posts_;
    // The kind of game page the request being handled was answered with.
    std::optional<kv::game::PageId> served_;
    QJsonArray logins_, loginFailures_, bonuses_, pages_, chat_, accepted_, rejected_, deposits_, hits_, heals_,
        runouts_, tripwires_, fatalities_, ears_, pardons_, robberies_, removals_;

    mutable std::mutex faultMutex_;
    int error500_ = 0;
    int cut_ = 0;
    int delayed_ = 0;
    int delayMs_ = 0;
    // A page dialog: its kind (empty: none), how many more pages get it,
    // on which path only (empty: any page) and its text.
    std::string dialogKind_;
    int dialogPages_ = 0;
    std::string dialogPath_;
    std::string dialogText_;
    // The form left out of the next pages that hold it.
    std::string noForm_;
    int noFormPages_ = 0;
    std::string token_;
    // Redirects to another host.
    int offHost_ = 0;
    std::string offHostPath_;
    std::string offHostUrl_;
    // The game table's entries served under another text (the scenario's
    // "alter", then the test control's).
    Alterations alter_;
    // Read inside the world lock, set from the control thread.
    std::atomic<bool> rejectLogins_{false};

    std::mutex runMutex_;
    std::condition_variable runCv_;
    bool quit_ = false;
    bool bound_ = false;
    bool stopIssued_ = false;
    Clock::time_point refuseUntil_{};
};

} // namespace sim
