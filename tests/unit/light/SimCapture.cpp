/*
 * Starts the practice server once per scenario, drives it through a fixed script of requests and
 * returns the distinct chains of answers. CaptureSimPages runs the stages in order over one Walk,
 * whose single cookie and last reply carry from each request to the next, so a stage depends on
 * the server state left by those before it: Logins comes first and Faults, which logs out, comes
 * last. Each visit appends one page to a list shared by the scenarios, and ChainKey decides at the
 * end which pages repeat. Failed requests are reported as gtest failures and the walk goes on.
 */
#include "SimCapture.h"

#include "Launcher.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>

#include <memory>
#include <optional>
#include <set>

namespace kv::test {

namespace {

// Sent as the content type of each POST, also of those with an empty body.
const char* const kForm = "application/x-www-form-urlencoded";

// The walker pages the server knows besides the game's own.
const char* const kWalkerPages[] = {"/game/index",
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
                                    "/news/index"};

// Percent-encodes the UTF-8 bytes, so that '&', '=', '+' and line breaks inside a value cannot
// split or alter the form: "100%" goes out as "100%25".
std::string Encoded(const QString& text)
{
    return QUrl::toPercentEncoding(text).toStdString();
}

// A plain substring test: a marker is also found inside a longer one, which the order of the tests
// in Fights takes into account.
bool Has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// The ids that follow `prefix` in the page, each once, in page order.
std::vector<std::string> IdsAfter(const std::string& body, const QString& prefix)
{
    std::vector<std::string> ids;
    QSet<QString> seen;
    // The prefix is matched literally, anywhere in the text, and the id runs to the first
    // character outside the class, such as a quote, slash or space: with the prefix "add_", the
    // text add_17" gives "17".
    const QRegularExpression re(QRegularExpression::escape(prefix) + QStringLiteral("([A-Za-z0-9_.-]+)"));
    auto it = re.globalMatch(QString::fromStdString(body));
    while (it.hasNext()) {
        const QString id = it.next().captured(1);
        if (!seen.contains(id)) {
            seen.insert(id);
            ids.push_back(id.toStdString());
        }
    }
    return ids;
}

// One scenario's server and a client that behaves like a browser's
// network layer: one cookie, redirects followed by hand so that every hop
// is kept.
class Walk {
public:
    // The port is read here, so the process must have been started already. Both references are
    // kept, so the process and the list must outlive the walk.
    Walk(launch::SimProcess& sim, std::string scenarioName, std::vector<CapturedPage>& out)
        : sim_(sim), client_("127.0.0.1", sim.Port()), scenario_(std::move(scenarioName)), out_(out)
    {
        client_.set_keep_alive(false);
        // A server silent for ten seconds gives an empty result, which Ask turns into a test
        // failure.
        client_.set_read_timeout(10, 0);
    }

    // Asks for target and keeps the whole chain as one page.
    const Reply& Visit(const std::string& label, const std::string& method, const std::string& target,
                       const std::string& body = {})
    {
        CapturedPage page{scenario_ + ": " + label, target, target, {}};
        std::string next = target;
        std::string how = method;
        std::string sending = body;
        // Ten requests at most, so that a long run of redirects still ends; the page then keeps
        // the ten answers it has.
        for (int hop = 0; hop < 10; ++hop) {
            Reply answer = Ask(how, next, sending);
            const std::string location = answer.Header("Location");
            // Answers are keyed by target alone, so a chain holds one answer per target, and a
            // redirect to a target already in it ends the chain.
            page.answers.emplace(next, answer);
            // Moves on with each hop. If "/" redirects to "/authorization/login", target stays
            // "/", shown becomes "/authorization/login" and answers holds both.
            page.shown = next;
            last_ = answer;
            // Only paths on this server are followed: a hop to another host
            // is what the browsers themselves must refuse.
            if (answer.status < 300 || answer.status >= 400 || location.empty() || location.front() != '/'
                || page.answers.count(location))
                break;
            // After a redirect the next hop is a GET without a body, whatever the first method
            // was, as browsers do when a 302 answers a form post.
            next = location;
            how = "GET";
            sending.clear();
        }
        out_.push_back(std::move(page));
        // The reference is to a field that the next Visit overwrites. Callers that read a body
        // after further visits must copy the reply, as the stages below do.
        return last_;
    }

    // Goes through the process object and not the client, so it adds no captured page. A refusal
    // is a non-fatal failure: the walk continues with the server as it was.
    void Control(const QString& pathAndQuery)
    {
        EXPECT_TRUE(sim_.Control(pathAndQuery)) << scenario_ << ": " << pathAndQuery.toStdString();
    }

    // Health and ammunition to full, so that a blow is struck.
    void Refill() { Control(QStringLiteral("/__sim/set?health=1000000&ammo=1000000")); }

private:
    // Makes one request and notes the cookie it brings. The client does not follow redirects by
    // default, so a 3xx comes back to Visit as an answer of its own.
    Reply Ask(const std::string& method, const std::string& target, const std::string& body)
    {
        httplib::Headers headers;
        if (!cookie_.empty())
            headers.emplace("Cookie", cookie_);
        const httplib::Result res =
            method == "POST" ? client_.Post(target, headers, body, kForm) : client_.Get(target, headers);
        Reply answer;
        answer.contentType.clear(); // only the one among the captured headers, if any
        // No result means that the exchange itself failed, not that the server answered with an
        // error. Status 0 ends the chain in Visit, and the page is still recorded.
        if (!res) {
            ADD_FAILURE() << scenario_ << ": no answer to " << method << " " << target;
            answer.status = 0;
            return answer;
        }
        answer.status = res->status;
        answer.body = res->body;
        for (const auto& [name, value] : res->headers) {
            // The date is dropped too: it changes with the clock, and would make equal pages
            // differ in ChainKey.
            const QString key = QString::fromStdString(name).toLower();
            // Framing is the replaying server's own business.
            if (key == u"content-length" || key == u"connection" || key == u"keep-alive" || key == u"transfer-encoding"
                || key == u"date")
                continue;
            answer.headers.emplace_back(name, value);
            if (key == u"set-cookie") {
                // Keeps only the name and value: "sid=abc; Path=/" gives "sid=abc". Without a
                // semicolon find returns npos and the whole value is taken.
                const std::string pair = value.substr(0, value.find(';'));
                // The newest cookie replaces the former one, whatever its name; its attributes,
                // such as expiry, are not acted upon.
                cookie_ = pair;
            }
        }
        return answer;
    }

    launch::SimProcess& sim_;
    httplib::Client client_;
    std::string scenario_;
    std::vector<CapturedPage>& out_;
    std::string cookie_;
    // Backs the reference that Visit returns.
    Reply last_;
};

struct Credentials {
    QString login = QStringLiteral("commander");
    QString password = QStringLiteral("secret");
};

// Each field falls back on its own: a file that names only a login keeps the default password. An
// empty path, an unreadable file or invalid JSON gives both defaults.
Credentials CredentialsOf(const QString& scenarioPath)
{
    Credentials c;
    if (scenarioPath.isEmpty())
        return c;
    QFile file(scenarioPath);
    if (!file.open(QIODevice::ReadOnly))
        return c;
    const QJsonObject o = QJsonDocument::fromJson(file.readAll()).object();
    c.login = o.value(QStringLiteral("login")).toString(c.login);
    c.password = o.value(QStringLiteral("password")).toString(c.password);
    return c;
}

// The forms and both wrong passwords are asked for before the right password is sent, because the
// cookie carries over. The login targets are then asked for again, to capture what they answer
// afterwards.
void Logins(Walk& w, const Credentials& c)
{
    w.Visit("root, logged out", "GET", "/");
    w.Visit("game login", "GET", "/authorization/login");
    w.Visit("game login failed", "GET", "/authorization/login.html?error=1");
    w.Visit("portal login", "GET", "/registration/?r=reg/loginform");
    w.Visit("portal login failed", "GET", "/registration/?r=reg/loginform&error=1");
    w.Visit("portal page, logged out", "GET", "/mysite/");
    w.Visit("portal, wrong password", "GET", "/mysite/?name=" + Encoded(c.login) + "&password=wrong");
    w.Visit("game, wrong password", "POST", "/authorization/login.html",
            "login=" + Encoded(c.login) + "&password=wrong");
    w.Visit("portal page", "GET", "/mysite/?name=" + Encoded(c.login) + "&password=" + Encoded(c.password));
    w.Visit("portal, logged in", "GET", "/registration/?r=reg/loginform");
    w.Visit("game entered from the portal", "GET", "/app/?r=app/enter&enter=77");
    w.Visit("game login, logged in", "GET", "/authorization/login");
}

// Runs before the stages that deposit, fight and take bonuses, so the pages are taken before those
// changes.
void Ordinary(Walk& w)
{
    w.Visit("daily bonus", "GET", "/game/daily_bonus");
    for (const char* path : kWalkerPages)
        w.Visit(path, "GET", path);
    w.Visit("club", "GET", "/officersclub/index");
    w.Visit("not found", "GET", "/no/such/page");
}

void Chat(Walk& w)
{
    w.Visit("chat", "GET", "/chat/index");
    // The room name travels as UTF-8 bytes; its first letter becomes %D0%90.
    w.Visit("chat room entered", "POST", "/chat/enter", "room=" + Encoded(QStringLiteral("Альянсы")));
    // Posts that the page must escape, and one the moderator hides.
    for (const QString& text : {QStringLiteral("Набор в альянс <b>&amp;</b> \"кавычки\" 'и' > < & + 100%"),
                                QStringLiteral("document.getElementById('x').submit();"),
                                QStringLiteral("  пробелы   \u00a0 и перевод\r\nстроки  ")})
        w.Visit("chat room with posts", "POST", "/chat/send", "message=" + Encoded(text));
    w.Control(QStringLiteral("/__sim/fault?no_form=send_message"));
    w.Visit("chat room without its form", "GET", "/chat/room");
}

void Alliance(Walk& w)
{
    const Reply requests = w.Visit("applications", "GET", "/alliance/index/requests");
    const std::vector<std::string> applicants = IdsAfter(requests.body, QStringLiteral("add_"));
    // A scenario may have no applicants; the request is then left out rather than sent without an
    // id.
    if (!applicants.empty())
        w.Visit("application accepted", "POST", "/alliance/requests/accept/" + applicants.front());
    const Reply first = w.Visit("members", "GET", "/alliance/index");
    w.Visit("members, slash", "GET", "/alliance/index/");
    w.Visit("members page 2", "GET", "/alliance/index/2");
    w.Visit("members past the end", "GET", "/alliance/index/999");
    // Read from the copy of the first page, since three more visits have replaced the last reply
    // by now.
    const std::vector<std::string> members = IdsAfter(first.body, QStringLiteral("delete_from_alliance_"));
    if (!members.empty()) {
        // Removal takes two posts with the same id: this one asks, the next one carries it out.
        // Both name the page they came from, encoded as %2Falliance%2Findex.
        w.Visit("removal asked", "POST", "/alliance/delete_from_alliance/" + members.front(),
                "from=" + Encoded(QStringLiteral("/alliance/index")));
        w.Visit("member removed", "POST", "/alliance/delete_member/" + members.front(),
                "from=" + Encoded(QStringLiteral("/alliance/index")));
    }
    w.Visit("removal of nobody", "POST", "/alliance/delete_from_alliance/nobody", "from=%2Falliance%2Findex");
}

void Storage(Walk& w)
{
    w.Visit("storage", "GET", "/bank/main/storage");
    w.Visit("deposit", "POST", "/bank/main/deposit", "amount=10");
}

// Every fight the world offers, to its end: each blow's page, the tripwire,
// the fatality and what follows it.
void Fights(Walk& w)
{
    // Copied, because the fights below overwrite the last reply while the ids of players are still
    // to be read from this list.
    const Reply list = w.Visit("invasion", "GET", "/battles/in_battle");
    for (const std::string& id : IdsAfter(list.body, QStringLiteral("attack_terrorist_"))) {
        // The fight ends when the page no longer offers another blow; twelve is the limit should
        // it go on offering one.
        for (int blow = 0; blow < 12; ++blow) {
            w.Refill();
            const Reply a = w.Visit("terrorist fight", "POST", "/battles/attack_terrorist/" + id);
            if (!Has(a.body, "attack_again"))
                break;
        }
    }
    for (const std::string& id : IdsAfter(list.body, QStringLiteral("hit_specific_terrorist_"))) {
        // Three blows in any case: the page is not consulted here.
        for (int blow = 0; blow < 3; ++blow) {
            w.Refill();
            w.Visit("special terrorist fight", "POST", "/battles/hit_specific_terrorist/" + id);
        }
    }
    const std::vector<std::string> players = IdsAfter(list.body, QStringLiteral("/profile/enemy/info/"));
    for (const std::string& id : players)
        w.Visit("player profile", "GET", "/profile/enemy/info/" + id);
    w.Visit("profile of nobody", "GET", "/profile/enemy/info/nobody");
    for (const std::string& id : players) {
        for (int blow = 0; blow < 12; ++blow) {
            w.Refill();
            const Reply a = w.Visit("player fight", "POST", "/battles/attack_user/" + id);
            // The tests that follow still look at the blow's own page, a copy, and not at the
            // answer to the tripwire.
            if (Has(a.body, "stretch_2"))
                w.Visit("tripwire", "POST", "/battles/stretch/" + id);
            // Must be tested before "catch_general", which is a part of this marker and would
            // match here as well.
            if (Has(a.body, "catch_general_by_gold")) {
                w.Visit("fatality for gold", "POST", "/battles/catch_general_by_gold/" + id);
                w.Visit("rob storage", "POST", "/battles/rob_storage/" + id);
            } else if (Has(a.body, "catch_general")) {
                const Reply end = w.Visit("fatality", "POST", "/battles/catch_general/" + id);
                // The quotes belong to the marker, so "make" inside a longer word does not count.
                if (Has(end.body, "\"make\""))
                    w.Visit("ear", "POST", "/battles/make/" + id);
            }
            if (!Has(a.body, "attack_again"))
                break;
        }
        // Sent once per player after the loop, whether the page or the twelfth blow ended it.
        w.Visit("beaten army attacked", "POST", "/battles/attack_user/" + id);
    }
    w.Visit("invasion after the fights", "GET", "/battles/in_battle");

    // What stops a blow: no health, then no ammunition.
    const Reply now = w.Visit("invasion", "GET", "/battles/in_battle");
    // Takes the first ordinary terrorist still listed, else the first special one. With neither
    // left there is nothing to strike, and the rest of the stage is skipped.
    std::string blow;
    if (const auto t = IdsAfter(now.body, QStringLiteral("attack_terrorist_")); !t.empty())
        blow = "/battles/attack_terrorist/" + t.front();
    else if (const auto s = IdsAfter(now.body, QStringLiteral("hit_specific_terrorist_")); !s.empty())
        blow = "/battles/hit_specific_terrorist/" + s.front();
    if (blow.empty())
        return;
    w.Control(QStringLiteral("/__sim/set?health=0"));
    w.Visit("no health", "POST", blow);
    w.Visit("health restored", "GET", "/game/restore_property/helth/battles/in_battle");
    // Set only after the request to restore health, so that the two obstacles are met one at a
    // time.
    w.Control(QStringLiteral("/__sim/set?ammo=0"));
    w.Visit("no ammunition", "POST", blow);
}

void Bonuses(Walk& w)
{
    // Ordinary has already asked for both pages before this switch. The daily page is asked for
    // again after the bonus is taken, so the same target is captured at several moments.
    w.Control(QStringLiteral("/__sim/set?daily_bonus=on&club_bonus=on"));
    w.Visit("daily bonus offered", "GET", "/game/daily_bonus");
    w.Visit("club bonus offered", "GET", "/officersclub/index");
    w.Visit("daily bonus taken", "POST", "/game/daily_bonus/take");
    w.Visit("club bonus taken", "POST", "/officersclub/take_bonus");
    w.Visit("daily bonus gone", "GET", "/game/daily_bonus");
}

void Faults(Walk& w)
{
    w.Control(QStringLiteral("/__sim/set?maintenance=on"));
    w.Visit("maintenance", "GET", "/game/index");
    w.Visit("maintenance, chat", "GET", "/chat/room");
    // Switched off explicitly before the next fault, so that the maintenance setting does not
    // carry over into the pages below.
    w.Control(QStringLiteral("/__sim/set?maintenance=off"));
    w.Control(QStringLiteral("/__sim/fault?error500=1"));
    w.Visit("server error", "GET", "/game/index");
    // A page whose script asks a question: the body is the game's all the same.
    for (const char* kind : {"alert", "confirm", "prompt"}) {
        w.Control(QStringLiteral("/__sim/fault?dialog=%1").arg(QLatin1String(kind)));
        w.Visit(std::string("a page with a ") + kind, "GET", "/game/index");
    }
    w.Control(QStringLiteral("/__sim/fault?offhost=1"));
    // If the answer redirects to a full URL, Visit keeps the redirect itself as the last answer
    // and does not follow it.
    w.Visit("sent to another host", "GET", "/game/index");
    // Kept to the end, as the stages before it send the cookie that Logins obtained.
    w.Visit("logout", "GET", "/authorization/logout");
    w.Visit("game page, logged out", "GET", "/chat/room");
}

// Joins the target with the status, headers and body of each answer; a chain of one begins "/",
// then "/ 200" on the next line. The label and the shown target are left out: labels carry the
// scenario's name and would make every scenario's pages distinct.
std::string ChainKey(const CapturedPage& page)
{
    std::string key = page.target;
    for (const auto& [target, answer] : page.answers) {
        key += '\n' + target + ' ' + std::to_string(answer.status) + '\n';
        for (const auto& [name, value] : answer.headers) {
            // The session cookie is new for every server: not a difference.
            if (QString::fromStdString(name).compare(QStringLiteral("Set-Cookie"), Qt::CaseInsensitive) != 0)
                key += name + ": " + value + '\n';
        }
        key += answer.body;
    }
    return key;
}

} // namespace

std::vector<QString> AllScenarios()
{
    // The empty path stands for the built-in scenario and comes first. Files follow sorted by name
    // within each folder, which keeps the order steady and with it the label that survives among
    // equal pages.
    std::vector<QString> paths{QString()};
    for (const QString& dir : {QStringLiteral(KV_SIM_SCENARIOS), QStringLiteral(KV_E2E_SCENARIOS)}) {
        const QDir d(dir);
        for (const QString& name : d.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name))
            paths.push_back(d.filePath(name));
    }
    return paths;
}

std::vector<CapturedPage> CaptureSimPages(const std::vector<QString>& scenarioPaths)
{
    std::vector<CapturedPage> all;
    for (const QString& path : scenarioPaths) {
        // A new process for each scenario, so no fight, bonus or fault carries over into the next.
        launch::SimProcess sim;
        launch::SimOptions options;
        options.scenarioPath = path;
        options.maxSeconds = 300;
        if (!sim.Start(options)) {
            ADD_FAILURE() << "the practice server did not start on " << path.toStdString() << ": "
                          << sim.Output().toStdString();
            // Ends the whole capture: later scenarios are not tried, and the pages gathered so far
            // are returned with their repeats.
            return all;
        }
        const std::string name = path.isEmpty() ? std::string("built-in") : QFileInfo(path).fileName().toStdString();
        Walk w(sim, name, all);
        Logins(w, CredentialsOf(path));
        Ordinary(w);
        Chat(w);
        Alliance(w);
        Storage(w);
        Fights(w);
        Bonuses(w);
        Faults(w);
        sim.Stop();
    }
    // Most scenarios share most pages: each chain of answers is shown once.
    std::vector<CapturedPage> distinct;
    std::set<std::string> keys;
    for (CapturedPage& page : all) {
        // Insertion succeeds only for a key not seen before, so the earliest page keeps its label:
        // if the built-in scenario and a later file give the same chain for the club, only
        // "built-in: club" remains.
        if (keys.insert(ChainKey(page)).second)
            distinct.push_back(std::move(page));
    }
    return distinct;
}

} // namespace kv::test
