// The practice server, driven over HTTP as a browser would drive it. Page
// layouts are checked line by line, because the bot finds its data at fixed
// line offsets from marker texts.
#include "Launcher.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Ms = std::chrono::milliseconds;

bool Has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// Indexes of the lines that contain `part`.
std::vector<int> LinesWith(const QStringList& lines, const QString& part)
{
    std::vector<int> found;
    for (int i = 0; i < lines.size(); ++i) {
        if (lines[i].contains(part))
            found.push_back(i);
    }
    return found;
}

// The page body as the program's browser layer hands it to the bot: element
// names in upper case, plain attribute values unquoted, split into lines.
QStringList Legacy(const std::string& html)
{
    // Head and everything before it are dropped, so a script placed in the head cannot shift a
    // body line. That is what lets the dialog test compare whole bodies with and without a dialog.
    QString s = QString::fromStdString(html);
    // The 6 is the length of `<body>`. The closing tag is searched from the end, so an earlier
    // `</body>` in the text would not cut the page short.
    const int from = s.indexOf(QLatin1String("<body>")) + 6;
    s = s.mid(from, s.lastIndexOf(QLatin1String("</body>")) - from);
    // A value loses its quotes only when it is made up of these characters: `id="add_a1"` becomes
    // `id=add_a1`, while `href="/profile/x"` keeps its quotes because of the slashes. An empty
    // value keeps them too, since the pattern needs at least one character. The markers in the
    // tests below are written to match this.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_.-]+$"));
    QString out;
    bool inTag = false;
    for (int i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        // A `<` opens a tag only before a letter or a slash, so a lone `<` in running text is
        // copied as it is and does not switch on the attribute handling.
        if (!inTag && c == u'<' && i + 1 < s.size() && (s[i + 1].isLetter() || s[i + 1] == u'/')) {
            inTag = true;
            out += c;
            int j = i + 1;
            if (s[j] == u'/')
                out += s[j++];
            // Only the element name is raised to upper case. Attribute names pass through the last
            // branch unchanged, which gives forms such as `<FORM id=add_a1 method=post`.
            while (j < s.size() && s[j].isLetterOrNumber())
                out += s[j++].toUpper();
            // Steps back by one because the loop's own increment follows. The same reason makes
            // the next branch stop on the closing quote and not after it.
            i = j - 1;
        } else if (inTag && c == u'=' && i + 1 < s.size() && s[i + 1] == u'"') {
            // Jumping straight to the closing quote keeps a `>` or `=` inside a value from being
            // taken for the end of the tag or for another attribute.
            const int close = s.indexOf(u'"', i + 2);
            const QString value = s.mid(i + 2, close - i - 2);
            out += u'=' + (plain.match(value).hasMatch() ? value : u'"' + value + u'"');
            i = close;
        } else {
            if (c == u'>')
                inTag = false;
            out += c;
        }
    }
    // Line breaks outside the rewritten parts are copied untouched, so line distances measured
    // here are those of the served page.
    return out.split(u'\n');
}

// The bot's cut of a line between markers (1-based positions, 0 = absent).
QString Cut(const QString& line, const QString& start, int startOffset, const QString& end, int endTrim,
            const QString& end2, int end2Trim)
{
    // Shifting by one turns Qt's -1 for "not found" into 0, which the arithmetic below relies on:
    // an absent end marker with a trim of 0 or more gives a count of 0 or less, and so an empty
    // cut.
    const auto pos = [](const QString& marker, const QString& text) { return text.indexOf(marker) + 1; };
    // Takes a start below 1 as 1, and returns an empty string for a count of 0 or less or a start
    // past the end of the text.
    const auto copy = [](const QString& text, int at, int count) {
        at = std::max(at, 1);
        return count <= 0 || at > text.size() ? QString() : text.mid(at - 1, count);
    };
    // The first count is measured from the start of the line, not from the cut, so it usually
    // takes too much and the second cut trims it. With start `ById('add_`, offset 10, end `)` and
    // trims of 2, the line `ById('add_a1')` has its `)` at 14. The piece starts at 11 with at most
    // 12 characters, `a1')`. There `)` stands at 4, and 4 - 2 leaves `a1`. A negative trim
    // lengthens the cut so that it takes in the end marker.
    const QString piece = copy(line, pos(start, line) + startOffset, pos(end, line) - endTrim);
    return copy(piece, 1, pos(end2, piece) - end2Trim);
}

// The tests below count on these numbers. Two blows use up the health (20 at 10 each) and three
// the ammunition. Terrorist 1 falls to the second blow (50 at 25 each), while 2 and 7 outlast
// every test. Five members at two a page make three pages. The one-second refills let a test wait
// them out. A change here therefore changes expected results in several tests.
const char* const kBaseScenario = R"({
  "login": "commander", "password": "p@ss w",
  "cash": 1000, "cash_per_minute": 0,
  "applicants": [{"id": "a1", "rank": "Завсегдатай"}, {"id": "b2", "rank": "Новобранец"},
                 {"id": "c3", "rank": "Завсегдатай"}],
  "members": [{"id": "m1", "rank": "Недремлющий"}, {"id": "m2", "rank": "Рядовой"},
              {"id": "m3", "rank": "Завсегдатай"}, {"id": "m4", "rank": "Новобранец"},
              {"id": "m5", "rank": "Рядовой"}],
  "members_page_size": 2,
  "health": 20, "health_per_hit": 10, "ammo": 3, "ammo_per_hit": 1, "ammo_refill_seconds": 1,
  "club_bonus_refresh_seconds": 1, "damage": 25,
  "terrorists": [{"id": "1", "name": "Шакал", "hp": 50}, {"id": "2", "name": "Кобра", "hp": 1000}],
  "special_terrorists": [{"id": "7", "name": "Хаос", "hp": 1000}],
  "players": [{"id": "p1", "alliance": 1, "rating": 10, "outcome": "defeat"},
              {"id": "p2", "alliance": 2, "rating": 20, "hits": 1, "finish": "fatality"},
              {"id": "p3", "in_alliance": true, "hits": 1, "finish": "gold"},
              {"id": "p4", "hits": 2, "tripwire": "fail"},
              {"id": "p5", "hits": 1, "finish": "fail"}]
})";

// The base world with some keys replaced.
std::string Scenario(const QJsonObject& overrides = {})
{
    // Only top-level keys are replaced, and each as a whole: an override of `players` would put
    // its list in place of the five players and not add to them.
    QJsonObject o = QJsonDocument::fromJson(kBaseScenario).object();
    for (auto it = overrides.begin(); it != overrides.end(); ++it)
        o.insert(it.key(), it.value());
    return QJsonDocument(o).toJson().toStdString();
}

// One korvalen-sim process for one test, on the scenario's JSON text.
class SimProcess : public kv::launch::SimProcess {
public:
    // The process is started within the constructor, so an object that exists has already tried to
    // start. Success shows in `Port()`, which the tests below expect to be 0 for a refused
    // scenario.
    explicit SimProcess(const std::string& scenario, const QStringList& extraArgs = {})
    {
        kv::launch::SimOptions o;
        o.scenarioText = QString::fromStdString(scenario);
        // A limit in seconds, far above what a test needs, for a process that is not stopped any
        // other way.
        o.maxSeconds = 120;
        // The stop test passes its own `--max-seconds` through here and expects an exit within 3
        // seconds in spite of the limit set above.
        o.extraArgs = extraArgs;
        Start(o);
    }
};

// A browser session: keeps the cookie and follows redirects.
class Visitor {
public:
    // httplib does not follow redirects unless told to, and it is not told here: `Follow` does it
    // by hand, so that a test can see where it ended.
    explicit Visitor(int port) : client_("127.0.0.1", port)
    {
        client_.set_connection_timeout(2);
        // In seconds. It bounds the wait for a server that stops answering, and has to stay above
        // the longest delay a test asks for, now 300 ms.
        client_.set_read_timeout(5);
    }

    // Both request methods pass their result through `Keep`, so a cookie set on a redirect is
    // already sent with the next hop. They return the raw answer, without following it. Tests that
    // expect a failed request or a foreign `Location` use them directly.
    httplib::Result Get(const std::string& path) { return Keep(client_.Get(path, Headers())); }
    httplib::Result Post(const std::string& path, const httplib::Params& params = {})
    {
        // httplib encodes the parameters as a form body, so callers give plain text such as `p@ss
        // w`. Queries written into a path must come already encoded, as in `p%40ss%20w`.
        return Keep(client_.Post(path, Headers(), params));
    }

    // The page a browser would end on; `where` and `status` describe it.
    std::string Open(const std::string& path)
    {
        where = path;
        // `where` is set before the request and overwritten by each redirect, so it still equals
        // `path` when there was none. Tests use that to prove that a page was served directly.
        return Follow(Get(path));
    }
    std::string Submit(const std::string& path, const httplib::Params& params = {})
    {
        where = path;
        return Follow(Post(path, params));
    }

    // The status of the first answer, with redirects not followed, or 0 when there was no answer
    // at all. It leaves `where` and `status` alone but still keeps a new cookie.
    int StatusOf(const std::string& path)
    {
        const auto r = Get(path);
        return r ? r->status : 0;
    }

    // The address last asked for, exactly as it stood in the `Location` header, with query and
    // without a host for the server's own redirects.
    std::string where;
    // Status of the last page reached by `Open` or `Submit`; 0 after a failed request.
    int status = 0;

private:
    httplib::Headers Headers() const
    {
        // Before the first `Set-Cookie` no header is sent at all, so a new visitor is a stranger
        // to the server.
        return cookie_.empty() ? httplib::Headers{} : httplib::Headers{{"Cookie", cookie_}};
    }

    httplib::Result Keep(httplib::Result r)
    {
        // A failed request carries no response, so the result is tested before its headers are
        // read.
        if (r && r->has_header("Set-Cookie")) {
            const std::string c = r->get_header_value("Set-Cookie");
            // Keeps the name and value and drops the attributes: `a=b; Path=/` is sent back as
            // `a=b`. A later cookie replaces the earlier one, so a visitor holds one cookie at a
            // time.
            cookie_ = c.substr(0, c.find(';'));
        }
        return r;
    }

    std::string Follow(httplib::Result r)
    {
        // At most ten hops, so a redirect loop ends with a 3xx in `status` and does not hang the
        // test.
        for (int hops = 0; r && r->status >= 300 && r->status < 400 && hops < 10; ++hops) {
            where = r->get_header_value("Location");
            // The next hop is a GET even after a POST, as browsers do for a 302. The address goes
            // to the same local client, so this suits only redirects that stay on the server.
            r = Get(where);
        }
        // A request without an answer fails the test here. Where a refused or broken connection is
        // the expected outcome, `Get` is called instead.
        EXPECT_TRUE(r) << "request failed after " << where;
        status = r ? r->status : 0;
        return r ? r->body : std::string();
    }

    httplib::Client client_;
    std::string cookie_;
};

// googletest builds a new fixture for each test, so each has its own server process, records and
// session. `Start` has to come first, because the other helpers dereference `sim_` and `player_`.
// Page requests go through a Visitor with its cookie, while `Ask`, `Control` and `Events` use a
// separate client without one.
class SimTest : public ::testing::Test {
protected:
    void Start(const std::string& scenario = Scenario())
    {
        sim_ = std::make_unique<SimProcess>(scenario);
        // A port of 0 means the process never began to serve; its output then tells why.
        ASSERT_GT(sim_->Port(), 0) << "output: " << sim_->Output().toStdString();
        player_ = std::make_unique<Visitor>(sim_->Port());
    }

    // Logged in on the game's own site, with the daily bonus taken.
    Visitor& Player()
    {
        Visitor& v = *player_;
        // Logs in on the first call only. The flag is not reset when the server drops its
        // sessions, so a test that does this has to log in again by itself.
        if (!loggedIn_) {
            v.Submit("/authorization/login.html", {{"login", "commander"}, {"password", "p@ss w"}});
            // Taking the bonus leaves a `daily` entry in the records and adds to the cash, so
            // tests that count bonuses or money have to allow for it.
            if (v.where == "/game/daily_bonus")
                v.Submit("/game/daily_bonus/take");
            EXPECT_EQ(v.where, "/game/index");
            loggedIn_ = true;
        }
        return v;
    }

    // Fetches the server's records: lists such as `logins`, `hits` and `pages`, plus the current
    // `world` and `faults`. The tests check these because a page alone does not prove that an
    // action was counted, or counted once.
    QJsonObject Events()
    {
        const auto r = Ask("/__sim/events");
        EXPECT_TRUE(r && r->status == 200);
        return r ? QJsonDocument::fromJson(QByteArray::fromStdString(r->body)).object() : QJsonObject();
    }

    // Sends a setting or a fault and returns the server's JSON answer. Unlike `Events` it does not
    // check the status, because refused settings are tested through it as well.
    QJsonObject Control(const std::string& query)
    {
        const auto r = Ask(query);
        EXPECT_TRUE(r);
        return r ? QJsonDocument::fromJson(QByteArray::fromStdString(r->body)).object() : QJsonObject();
    }

    // A control request as the tests send it: POST, the token in its header.
    httplib::Result Ask(const std::string& path, const std::string& method = "POST",
                        const std::optional<std::string>& token = std::nullopt)
    {
        // A client of its own for each request, without the player's cookie, so that control
        // requests do not touch the session under test.
        httplib::Client client("127.0.0.1", sim_->Port());
        client.set_read_timeout(5);
        // No token given means the right one; an empty string is sent as an empty token. The
        // access test depends on that difference.
        const httplib::Headers headers{{"X-Sim-Token", token.value_or(sim_->ControlToken().toStdString())}};
        // The parameters travel in the query of the path, so the body stays empty. Any method
        // other than POST is sent as GET.
        return method == "POST" ? client.Post(path, headers, std::string(), "application/x-www-form-urlencoded")
                                : client.Get(path, headers);
    }

    // Reads one list of the records as ids, whether its entries are plain strings or objects with
    // an `id`.
    QStringList Ids(const char* key)
    {
        QStringList ids;
        for (const QJsonValue& v : Events().value(QLatin1String(key)).toArray())
            ids << (v.isString() ? v.toString() : v.toObject().value(QStringLiteral("id")).toString());
        return ids;
    }

    // Declared before `player_` and so destroyed after it: the client goes first, then the process
    // it talks to.
    std::unique_ptr<SimProcess> sim_;
    std::unique_ptr<Visitor> player_;
    bool loggedIn_ = false;
};

// Walks the login by hand with a separate Visitor, since `Player()` would already have logged in
// and taken the bonus.
TEST_F(SimTest, GameSiteLoginLeadsThroughTheDailyBonusOnce)
{
    Start();
    Visitor v(sim_->Port());
    v.Open("/bank/main/storage");
    EXPECT_EQ(v.where, "/authorization/login.html") << "game pages need a login";

    const std::string form = v.Open("/authorization/login");
    EXPECT_TRUE(Has(v.where, "login.html"));
    for (const char* part : {"name=\"login\"", "name=\"password\"", "value=\"Войти\""})
        EXPECT_TRUE(Has(form, part)) << part;

    v.Submit("/authorization/login.html", {{"login", "commander"}, {"password", "wrong"}});
    EXPECT_TRUE(Has(v.where, "login.html"));

    v.Submit("/authorization/login.html", {{"login", "commander"}, {"password", "p@ss w"}});
    EXPECT_EQ(v.where, "/game/daily_bonus");
    EXPECT_TRUE(Has(v.Open("/game/daily_bonus"), "id=\"take_bonus\""));
    v.Submit("/game/daily_bonus/take");
    EXPECT_EQ(v.where, "/game/index");

    // The bonus is gone: neither the login nor the old address leads to it.
    v.Open("/authorization/login");
    // A visitor who is logged in is sent on from the login address. The count of one login below
    // shows that this is not recorded as another.
    EXPECT_EQ(v.where, "/game/index");
    v.Open("/game/daily_bonus");
    EXPECT_EQ(v.where, "/game/index");

    const QJsonObject e = Events();
    ASSERT_EQ(e["logins"].toArray().size(), 1);
    EXPECT_EQ(e["logins"][0]["entrance"].toString(), "game");
    EXPECT_EQ(e["login_failures"].toArray().size(), 1);
    ASSERT_EQ(e["bonuses"].toArray().size(), 1);
    EXPECT_EQ(e["bonuses"][0]["kind"].toString(), "daily");
}

// The other way in: first a portal login by query, then a step from the portal into the game. The
// records name the two steps separately.
TEST_F(SimTest, PortalLoginDecodesTheQueryAndEntersTheGame)
{
    Start();
    Visitor v(sim_->Port());
    v.Open("/app/?r=app/enter&enter=77");
    EXPECT_EQ(v.where, "/registration/?r=reg/loginform") << "entering needs the portal login";

    const auto titleOf = [](const std::string& page) {
        // The 7 is the length of `<title>`. The login page is told apart by its title, so the
        // title is cut out and not searched for in the whole page.
        const size_t from = page.find("<title>") + 7;
        return page.substr(from, page.find("</title>") - from);
    };
    const std::string loginPage = v.Open("/registration/?r=reg/loginform");
    EXPECT_TRUE(Has(titleOf(loginPage), "Вход"));
    EXPECT_TRUE(Has(loginPage, "name=\"name\"") && Has(loginPage, "name=\"password\""));

    // Decodes to `p@ss`, which lacks the last part of the password, so it is refused. The next
    // query decodes to `p@ss w` and is taken.
    v.Open("/mysite/?name=commander&password=p%40ss");
    EXPECT_TRUE(Has(v.where, "/registration/"));
    const std::string home = v.Open("/mysite/?name=commander&password=p%40ss%20w");
    EXPECT_EQ(v.status, 200);
    EXPECT_FALSE(Has(titleOf(home), "Вход"));
    EXPECT_FALSE(Has(titleOf(v.Open("/registration/?r=reg/loginform")), "Вход")) << "logged in: no login form";

    v.Open("/app/?r=app/enter&enter=77");
    EXPECT_EQ(v.where, "/game/daily_bonus");
    // The bonus was offered but not taken, and the other game pages open all the same.
    v.Open("/news/index");
    EXPECT_EQ(v.where, "/news/index") << "in the game now";
    EXPECT_EQ(v.status, 200);

    QStringList entrances;
    for (const QJsonValue& login : Events()["logins"].toArray())
        entrances << login["entrance"].toString();
    EXPECT_EQ(entrances, (QStringList{"portal", "portal_game"}));
}

// Sends texts through the form and compares the records with them character by character and in
// order.
TEST_F(SimTest, ChatPostsAreRecordedVerbatim)
{
    Start();
    Visitor& v = Player();
    const std::string room = v.Submit("/chat/enter");
    EXPECT_TRUE(Has(v.Open("/chat/index"), "id=\"alliance_room\""));
    EXPECT_TRUE(Has(room, "name=\"message\"") && Has(room, "id=\"send_message\""));

    // The texts hold what form decoding or markup could damage: quotes, `+`, `=`, `&`, `%`, tags,
    // characters outside the basic plane and an empty post, which must be recorded too. The last
    // one is the very text by which a maintenance page is known.
    const std::vector<std::string> posts = {
        "Вступайте в \"Альянс\" — 'лучший'!",
        "a+b=c & 100% <b>x</b>; 🙂🚀",
        "",
        "На сервере ведется работа!",
    };
    for (const std::string& text : posts)
        v.Submit("/chat/send", {{"message", text}});
    EXPECT_EQ(v.where, "/chat/room");

    QStringList recorded;
    for (const QJsonValue& post : Events()["chat"].toArray()) {
        EXPECT_EQ(post["room"].toString(), "Альянсы");
        recorded << post["text"].toString();
    }
    QStringList expected;
    for (const std::string& text : posts)
        expected << QString::fromStdString(text);
    EXPECT_EQ(recorded, expected);

    // Shown escaped, and a post never fakes a game state in the room.
    const std::string shown = v.Open("/chat/room");
    EXPECT_TRUE(Has(shown, "&lt;b&gt;x&lt;/b&gt;; 🙂🚀"));
    EXPECT_FALSE(Has(shown, "На сервере ведется работа!"));
}

// Checks the fixed distance between an applicant's button and rank, then accepts one applicant and
// rejects another, and compares both the pages and the records.
TEST_F(SimTest, ApplicantsCarryTheirRankFourLinesAboveAndAreDecided)
{
    Start();
    Visitor& v = Player();
    const QStringList lines = Legacy(v.Open("/alliance/index/requests"));
    const std::vector<int> adds = LinesWith(lines, QStringLiteral("ById('add_"));
    const std::vector<std::pair<QString, QString>> expected = {
        {"a1", "Завсегдатай"}, {"b2", "Новобранец"}, {"c3", "Завсегдатай"}};
    ASSERT_EQ(adds.size(), expected.size());
    for (size_t i = 0; i < adds.size(); ++i) {
        const QString& line = lines[adds[i]];
        // The start marker is 10 characters long, so the offset lands on the first character of
        // the id. The trims of 2 drop the closing quote and the bracket.
        EXPECT_EQ(Cut(line, "ById('add_", 10, ")", 2, ")", 2), expected[i].first) << line.toStdString();
        // Guards the index four lines up before it is used.
        ASSERT_GE(adds[i], 4);
        EXPECT_TRUE(lines[adds[i] - 4].contains(expected[i].second));
        // The three lines between must not name this rank, or a neighbour's rank could be read as
        // this applicant's.
        for (int k = adds[i] - 3; k < adds[i]; ++k)
            EXPECT_FALSE(lines[k].contains(QStringLiteral("Завсегдатай")));
        // The space after the id ends it, so `a1` would not also match an id such as `a10`. The id
        // has no quotes because `Legacy` removes them from plain values.
        EXPECT_EQ(LinesWith(lines, "<FORM id=add_" + expected[i].first + " ").size(), 1u);
        EXPECT_EQ(LinesWith(lines, "<FORM id=delete_" + expected[i].first + " ").size(), 1u);
    }

    v.Submit("/alliance/requests/accept/a1");
    EXPECT_EQ(v.where, "/alliance/index/requests");
    const std::string after = v.Submit("/alliance/requests/reject/b2");
    EXPECT_FALSE(Has(after, "add_a1") || Has(after, "add_b2"));
    EXPECT_TRUE(Has(after, "add_c3"));
    v.Submit("/alliance/requests/accept/b2"); // already gone: nothing to record

    // One entry each: the late request to accept `b2` changed neither list.
    EXPECT_EQ(Ids("accepted"), QStringList{"a1"});
    EXPECT_EQ(Ids("rejected"), QStringList{"b2"});
    // Five members at two a page leave one free place on page 3, next to `m5`, and the new member
    // fills it.
    EXPECT_TRUE(Has(v.Open("/alliance/index/3"), "delete_from_alliance_a1")) << "the accepted player joins";
}

// Goes through all the member pages by their numbers, checks on each the link to the next, and
// then removes two members by way of the confirmation page.
TEST_F(SimTest, MemberPagesLinkOnAndRemovalIsConfirmed)
{
    Start();
    Visitor& v = Player();
    const QString marker = QStringLiteral("</SPAN><A href=\"/profile/");
    // The five members of the base scenario, cut by its page size of 2.
    const std::vector<std::vector<std::pair<QString, QString>>> pages = {
        {{"m1", "Недремлющий"}, {"m2", "Рядовой"}}, {{"m3", "Завсегдатай"}, {"m4", "Новобранец"}}, {{"m5", "Рядовой"}}};
    for (size_t n = 0; n < pages.size(); ++n) {
        // The first page is asked for without a number; from the second on the number is `n + 1`.
        const std::string path = n == 0 ? "/alliance/index/" : "/alliance/index/" + std::to_string(n + 1);
        const QStringList lines = Legacy(v.Open(path));
        const std::vector<int> members = LinesWith(lines, marker);
        ASSERT_EQ(members.size(), pages[n].size()) << path;
        for (size_t i = 0; i < members.size(); ++i) {
            const QString& line = lines[members[i]];
            // The marker is 25 characters long. An offset of 36 skips 11 more, the length of
            // `enemy/info/`, and so lands on the id.
            EXPECT_EQ(Cut(line, marker, 36, "\">", 3, "\">", 1), pages[n][i].first) << line.toStdString();
            // On this page the rank stands two lines below the link, unlike the applications page,
            // where it stands four lines above the button.
            EXPECT_TRUE(lines[members[i] + 2].contains(pages[n][i].second));
            EXPECT_EQ(LinesWith(lines, "<FORM id=delete_from_alliance_" + pages[n][i].first + " ").size(), 1u);
        }
        const std::vector<int> next = LinesWith(lines, QStringLiteral("&gt;</A>"));
        if (n + 1 < pages.size()) {
            ASSERT_EQ(next.size(), 1u) << path;
            // After `index/` the rest reads like `2">&gt;`. There `&gt;` stands at 4, and 4 - 3
            // leaves the one digit. With a number of two digits the marker moves to 5 and two
            // characters remain. Page `n` counts from 0, so the link must name `n + 2`.
            EXPECT_EQ(Cut(lines[next[0]], "index/", 6, "&gt;", 3, "&gt;", 3).toInt(), int(n) + 2);
        } else {
            EXPECT_TRUE(next.empty()) << "the last page links nowhere";
        }
    }
    // The address without its closing slash gives the first page as well.
    EXPECT_EQ(LinesWith(Legacy(v.Open("/alliance/index")), marker).size(), 2u);

    // Removal takes two posts. The first only shows the confirmation form, and the second, to
    // `delete_member`, removes the member. `from` carries the page to return to through both.
    const std::string confirm = v.Submit("/alliance/delete_from_alliance/m4", {{"from", "/alliance/index/2"}});
    EXPECT_TRUE(Has(confirm, "id=\"delete_member\""));
    EXPECT_TRUE(Has(v.Open("/alliance/index/2"), "delete_from_alliance_m4")) << "not removed before confirming";
    const std::string back = v.Submit("/alliance/delete_member/m4", {{"from", "/alliance/index/2"}});
    EXPECT_EQ(v.where, "/alliance/index/2");
    EXPECT_FALSE(Has(back, "delete_from_alliance_m4"));
    // With `m4` gone, page 2 holds `m3` and `m5`, so someone who walks the pages while removing
    // members meets them at shifted places.
    EXPECT_TRUE(Has(back, "delete_from_alliance_m5")) << "the next member moves up";

    // A `from` that names another site must not become a redirect; the removal itself still takes
    // place, as the records show.
    v.Submit("/alliance/delete_from_alliance/m2", {{"from", "http://elsewhere.example/"}});
    v.Submit("/alliance/delete_member/m2", {{"from", "http://elsewhere.example/"}});
    EXPECT_EQ(v.where, "/alliance/index") << "a foreign return address is not followed";
    EXPECT_EQ(Ids("removals"), (QStringList{"m4", "m2"}));
}

// Cuts terrorists, the special terrorist and players out of the page with the same markers and
// trims the bot uses, then checks one player's own page and the end of a terrorist.
TEST_F(SimTest, InvasionPageLaysOutTargetsAsTheBotReadsThem)
{
    // Health far above what the blows below cost, so that running out of it cannot interfere.
    Start(Scenario({{"health", 1000}}));
    Visitor& v = Player();
    const QString statementEnd = QStringLiteral(";\"");
    QStringList lines = Legacy(v.Open("/battles/in_battle"));

    // A link without attributes marks an ordinary terrorist. Its submit statement stands two lines
    // below.
    const std::vector<int> bare = LinesWith(lines, QStringLiteral("<A>"));
    ASSERT_EQ(bare.size(), 2u);
    EXPECT_TRUE(lines[bare[0]].contains(QStringLiteral("Шакал")));
    for (int i : bare) {
        const QString id = i == bare[0] ? "1" : "2";
        // With trims of 0 the cut ends on the first character of the end marker, so the semicolon
        // stays and the quote after it goes.
        EXPECT_EQ(Cut(lines[i + 2], "document.getElementById", 0, statementEnd, 0, statementEnd, 0),
                  "document.getElementById('attack_terrorist_" + id + "').submit();");
    }
    // The quote after `terrorist` is left out on purpose, since the id follows it: the cut has to
    // return the whole statement with `_7`.
    const QString special = QStringLiteral("document.getElementById('hit_specific_terrorist");
    const std::vector<int> specials = LinesWith(lines, special);
    ASSERT_EQ(specials.size(), 1u);
    EXPECT_EQ(Cut(lines[specials[0]], special, 0, statementEnd, 0, statementEnd, 0),
              "document.getElementById('hit_specific_terrorist_7').submit();");

    const QString marker = QStringLiteral("</SPAN><A href=\"/profile/");
    QStringList chosen;
    for (int i : LinesWith(lines, marker)) {
        // An offset of 16 is the length of `</SPAN><A href="`, so the cut keeps the whole path,
        // where the member test cuts only the id.
        const QString path = Cut(lines[i], marker, 16, "\">", 3, "\">", 1);
        // In the scenario `p3` alone is marked as in the alliance, and only that player's line may
        // carry the icon.
        EXPECT_EQ(lines[i].contains(QStringLiteral("icon_alliance")), path.endsWith(QStringLiteral("/p3")));
        chosen << path;
    }
    EXPECT_EQ(chosen,
              (QStringList{"/profile/enemy/info/p1", "/profile/enemy/info/p2", "/profile/enemy/info/p3",
                           "/profile/enemy/info/p4", "/profile/enemy/info/p5"}));

    lines = Legacy(v.Open("/profile/enemy/info/p2"));
    // The start marker must be on exactly one line. Otherwise the cut returns a text that matches
    // no expected value and shows up in the failure message.
    const auto cutFrom = [&](const QString& start, int offset, const QString& end, int trim, int trim2) {
        const std::vector<int> at = LinesWith(lines, start);
        return at.size() == 1 ? Cut(lines[at[0]], start, offset, end, trim, end, trim2) : QStringLiteral("(not once)");
    };
    // The offsets here and below are the lengths of the start markers: 13 characters up to the
    // value, and 17 for the rating.
    EXPECT_EQ(cutFrom("<I>Ал. <SPAN>", 13, "</SPAN>", 8, 1), "2");
    EXPECT_EQ(cutFrom("<I>Рейтинг <SPAN>", 17, "</SPAN>", 8, 1), "20");
    // The negative trims lengthen the cut. `submit();` is 9 characters long, so its position plus
    // 8 is the position of its last character, and the statement comes out complete.
    EXPECT_EQ(cutFrom("document.getElementById('attack_user", 0, "submit();", -9, -8),
              "document.getElementById('attack_user_p2').submit();");

    // A destroyed terrorist is announced once and leaves the list.
    EXPECT_FALSE(Has(v.Submit("/battles/attack_terrorist/1"), "уничтожен"));
    // The terrorist has 50 points and a blow takes 25, so the second one destroys it. Afterwards
    // one bare link is left, that of terrorist 2.
    EXPECT_TRUE(Has(v.Submit("/battles/attack_terrorist/1"), "уничтожен"));
    EXPECT_EQ(LinesWith(Legacy(v.Open("/battles/in_battle")), QStringLiteral("<A>")).size(), 1u);
    EXPECT_FALSE(Has(v.Submit("/battles/attack_terrorist/1"), "attack_again")) << "a dead target cannot be hit";
}

// Follows both stocks down from 20 health at 10 a blow and 3 ammunition at 1 a blow. After two
// blows they stand at 0 and 1. The third attack is refused, and after healing the special target
// takes the last round.
TEST_F(SimTest, LongFightRunsOutOfHealthThenAmmunition)
{
    Start();
    Visitor& v = Player();
    // Terrorist 2 has 1000 points, so the target does not end the fight before the stocks do.
    const auto attack = [&] { return v.Submit("/battles/attack_terrorist/2"); };

    std::string page = attack();
    EXPECT_TRUE(Has(page, "id=\"attack_again\""));
    for (const char* marker : {"здоровье", "Закончились боеприпасы?", "уничтожен"})
        EXPECT_FALSE(Has(page, marker)) << marker;

    EXPECT_TRUE(Has(attack(), "здоровье")) << "the second blow uses the last health";
    // No health is left, so this attack strikes no blow. The page shows the marker but no button
    // to go on.
    page = attack();
    EXPECT_TRUE(Has(page, "здоровье"));
    EXPECT_FALSE(Has(page, "attack_again"));

    // The part after `helth` is the address to return to. The spelling belongs to the address and
    // has to stay as it is.
    v.Open("/game/restore_property/helth/battles/in_battle");
    EXPECT_EQ(v.where, "/battles/in_battle");
    page = v.Submit("/battles/hit_specific_terrorist/7");
    EXPECT_TRUE(Has(page, "Закончились боеприпасы?"));
    EXPECT_FALSE(Has(page, "здоровье"));
    EXPECT_TRUE(Has(attack(), "Закончились боеприпасы?")) << "no blow without ammunition";

    const QJsonObject e = Events();
    // Two ordinary blows and the special one. The two attacks without health or ammunition add no
    // hit, and each shortage is recorded once, though its page was shown more than once.
    EXPECT_EQ(e["hits"].toArray().size(), 3);
    EXPECT_EQ(e["hits"][2]["kind"].toString(), "special");
    EXPECT_EQ(e["heals"].toArray().size(), 1);
    ASSERT_EQ(e["runouts"].toArray().size(), 2);
    EXPECT_EQ(e["runouts"][0]["what"].toString(), "health");
    EXPECT_EQ(e["runouts"][1]["what"].toString(), "ammo");

    // A little more than the refill time of one second in the base scenario.
    std::this_thread::sleep_for(Ms(1100));
    EXPECT_FALSE(Has(attack(), "Закончились боеприпасы?")) << "ammunition refills after its pause";
}

// Each of the five players stands for one way a fight can end: defeat, a finish with an ear, a
// finish paid in gold, a tripwire, and a finish that fails.
TEST_F(SimTest, PlayerFightsEndAsTheScenarioSays)
{
    // High stocks, so that neither shortage page can replace a fight page.
    Start(Scenario({{"health", 1000}, {"ammo", 1000}}));
    Visitor& v = Player();
    const auto attack = [&](const std::string& id) { return v.Submit("/battles/attack_user/" + id); };

    std::string page = attack("p1");
    EXPECT_TRUE(Has(page, "Поражение"));
    EXPECT_FALSE(Legacy(page).join(u'\n').contains(QStringLiteral("green_sat")));

    page = attack("p2");
    const QString loot = QStringLiteral("</SPAN><I class=green_sat>");
    const QStringList fight = Legacy(page);
    ASSERT_EQ(LinesWith(fight, loot).size(), 1u);
    // The marker is 26 characters long. The amount is followed by `M`, and the trim of 1 drops it:
    // `1.5M` gives `1.5`.
    EXPECT_EQ(Cut(fight[LinesWith(fight, loot)[0]], loot, 26, "M", 1, "M", 1), "1.5");
    EXPECT_TRUE(Has(page, "document.getElementById('catch_general').submit();"));
    EXPECT_TRUE(Has(page, "id=\"catch_general\"") && Has(page, "id=\"disband\""));
    EXPECT_FALSE(Has(page, "Армия игрока уже разбита") || Has(page, "Поражение"));
    // The finish takes two steps: `catch_general` leads to a page with the `make` form, and the
    // post to `make` is what the records count as an ear.
    page = v.Submit("/battles/catch_general/p2");
    EXPECT_TRUE(Has(page, "document.getElementById('make')") && Has(page, "id=\"make\"")
                && Has(page, "id=\"disband\""));
    v.Submit("/battles/make/p2");
    EXPECT_EQ(v.where, "/battles/in_battle");
    EXPECT_TRUE(Has(attack("p2"), "Армия игрока уже разбита"));
    // The closing quote ends the id, so the test looks for exactly this player's link.
    EXPECT_FALSE(Has(v.Open("/battles/in_battle"), "/profile/enemy/info/p2\"")) << "a beaten army leaves the list";

    page = attack("p3");
    EXPECT_TRUE(Has(page, "document.getElementById('catch_general_by_gold')"));
    // The quote after `catch_general` matters: without it the search would also match
    // `catch_general_by_gold`.
    EXPECT_FALSE(Has(page, "id=\"catch_general\""));

    page = attack("p4");
    EXPECT_TRUE(Has(page, "document.getElementById('stretch_1')") && Has(page, "id=\"stretch_2\""));
    EXPECT_FALSE(Has(v.Submit("/battles/stretch/p4"), "успешно"));
    EXPECT_FALSE(Has(attack("p4"), "stretch_1")) << "a tripwire is met once";

    EXPECT_FALSE(Has(attack("p5"), "Армия игрока уже разбита"));
    // With `finish` set to `fail` the catch is recorded as a failed fatality, and no `make` form
    // follows.
    EXPECT_FALSE(Has(v.Submit("/battles/catch_general/p5"), "document.getElementById('make')"));

    EXPECT_EQ(Ids("ears"), QStringList{"p2"});
    const QJsonObject e = Events();
    // `p2` succeeded and `p5` failed. `p3` adds nothing, because the form for gold was never sent.
    ASSERT_EQ(e["fatalities"].toArray().size(), 2);
    EXPECT_TRUE(e["fatalities"][0]["success"].toBool());
    EXPECT_FALSE(e["fatalities"][1]["success"].toBool());
    ASSERT_EQ(e["tripwires"].toArray().size(), 1);
    EXPECT_FALSE(e["tripwires"][0]["success"].toBool());
}

TEST_F(SimTest, ClubBonusIsOfferedAgainAfterItsRefresh)
{
    Start();
    Visitor& v = Player();
    const QString statement = QStringLiteral("document.getElementById");
    // Opens the page anew at each call, so the result is the state at that moment.
    const auto statementLines = [&] { return LinesWith(Legacy(v.Open("/officersclub/index")), statement); };

    const QStringList club = Legacy(v.Open("/officersclub/index"));
    const std::vector<int> offered = LinesWith(club, statement);
    ASSERT_EQ(offered.size(), 1u);
    EXPECT_EQ(Cut(club[offered[0]], statement, 0, ";\"", 1, ";\"", 0),
              "document.getElementById('club_bonus').submit();");
    EXPECT_EQ(LinesWith(club, QStringLiteral("<FORM id=club_bonus ")).size(), 1u);

    v.Submit("/officersclub/take_bonus");
    EXPECT_TRUE(statementLines().empty()) << "no statement at all while the bonus is taken";
    // Taken again too early. Nothing may be recorded for it, which the list of kinds at the end
    // confirms with two club entries for three attempts.
    v.Submit("/officersclub/take_bonus");
    std::this_thread::sleep_for(Ms(1100));
    EXPECT_EQ(statementLines().size(), 1u);
    v.Submit("/officersclub/take_bonus");

    QStringList kinds;
    for (const QJsonValue& b : Events()["bonuses"].toArray())
        kinds << b["kind"].toString();
    // The first entry comes from `Player()`, which takes the daily bonus on its way in.
    EXPECT_EQ(kinds, (QStringList{"daily", "club", "club"}));
}

TEST_F(SimTest, StorageDepositReturnsToTheStoragePage)
{
    // 600000 a minute is 10000 a second, so the 200 ms pause below brings in about 2000, plainly
    // more than nothing.
    Start(Scenario({{"cash_per_minute", 600000}}));
    Visitor& v = Player();
    EXPECT_TRUE(Has(v.Open("/bank/main/storage"), "id=\"money_to_deposit\""));
    v.Submit("/bank/main/deposit");
    EXPECT_EQ(v.where, "/bank/main/storage");
    std::this_thread::sleep_for(Ms(200));
    v.Submit("/bank/main/deposit");

    const QJsonArray deposits = Events()["deposits"].toArray();
    ASSERT_EQ(deposits.size(), 2);
    // A lower bound and not an exact sum, because cash has been growing since the start.
    EXPECT_GE(deposits[0]["amount"].toInteger(), 1500) << "the starting cash and the daily bonus";
    EXPECT_GT(deposits[1]["amount"].toInteger(), 0) << "cash grows between deposits";
    EXPECT_EQ(deposits[0]["session"].toInt(), deposits[1]["session"].toInt());

    EXPECT_TRUE(Control("/__sim/set?health=7")["ok"].toBool());
    // `toBool(true)` returns true when `ok` is missing, so an answer without the field fails the
    // check and does not pass for a refusal. One bad value refuses the whole request: the health
    // of 15 beside it is not taken either.
    EXPECT_FALSE(Control("/__sim/set?health=15&cash=lots")["ok"].toBool(true));
    EXPECT_TRUE(Has(v.Open("/bank/main/storage"), "Жизнь: 7/20")) << "a refused setting changes nothing";
}

// The first image on each page has to be the logo, found by a marker of its own, and the logo
// itself has to be served as an image.
TEST_F(SimTest, EveryWalkedPageIsAnOrdinaryGamePageWithTheLogo)
{
    Start();
    Visitor& v = Player();
    for (const char* path : {"/game/index",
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
                             "/news/index"}) {
        const QStringList lines = Legacy(v.Open(path));
        EXPECT_EQ(v.status, 200) << path;
        // `where` would differ after a redirect, even one that ended on a page with status 200.
        EXPECT_EQ(v.where, path) << "no redirect";
        const QString image = QStringLiteral("src=\"/public/img/");
        const std::vector<int> images = LinesWith(lines, image);
        ASSERT_FALSE(images.empty()) << path;
        // The offset of 5 skips `src="`, and the trim of 1 stops before the closing quote.
        EXPECT_EQ(Cut(lines[images[0]], image, 5, "\">", 0, "\">", 1), "/public/img/logo.png") << path;
    }
    const auto logo = v.Get("/public/img/logo.png");
    ASSERT_TRUE(logo);
    EXPECT_EQ(logo->get_header_value("Content-Type"), "image/png");
    // The eight bytes of the PNG signature.
    EXPECT_EQ(logo->body.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
}

TEST_F(SimTest, MaintenanceCoversTheGameButNotThePortal)
{
    Start();
    Visitor& v = Player();
    EXPECT_FALSE(Has(v.Open("/game/index"), "На сервере ведется работа!"));
    Control("/__sim/fault?maintenance=on");
    // The login page belongs to the game and is covered too, while the portal's login page below
    // is not.
    for (const char* path : {"/game/index", "/authorization/login.html", "/battles/in_battle"})
        EXPECT_TRUE(Has(v.Open(path), "На сервере ведется работа!")) << path;
    EXPECT_FALSE(Has(v.Open("/registration/?r=reg/loginform"), "На сервере ведется работа!"));
    // A post during maintenance must not act: the club bonus is still available afterwards.
    v.Submit("/officersclub/take_bonus");
    const QJsonObject world = Events()["world"].toObject();
    EXPECT_TRUE(world["club_bonus_available"].toBool()) << "nothing happens in maintenance";
    Control("/__sim/fault?maintenance=off");
    EXPECT_FALSE(Has(v.Open("/game/index"), "На сервере ведется работа!"));
    // Each page says whether it was answered under maintenance: the five
    // above (the portal's too), not the pages before and after.
    QString marks;
    // Writes one digit for each recorded page, in order. Only the end of the string is compared,
    // since the login of `Player()` has put pages in front. Control requests are not among the
    // pages, or the pattern would have more digits.
    for (const QJsonValue& page : Events()["pages"].toArray())
        marks += page[QStringLiteral("maintenance")].toBool() ? u'1' : u'0';
    EXPECT_TRUE(marks.endsWith(QStringLiteral("0111110"))) << marks.toStdString();
}

TEST_F(SimTest, FaultsBreakTheNextPagesAndThenPass)
{
    Start();
    Visitor& v = Player();
    const std::string whole = v.Open("/game/index");

    // A fault with a number counts down over the next pages, whatever their paths, and then ends
    // by itself.
    Control("/__sim/fault?error500=2");
    EXPECT_EQ(v.StatusOf("/game/index"), 500);
    EXPECT_EQ(v.StatusOf("/news/index"), 500);
    EXPECT_EQ(v.StatusOf("/game/index"), 200);

    Control("/__sim/fault?cut=1");
    const auto cut = v.Get("/game/index");
    // The client may report a page cut off as a failed request or as a short body, so either is
    // accepted. `Get` is used because `Follow` would fail the test on the first.
    EXPECT_TRUE(!cut || cut->body.size() < whole.size()) << "the page arrives cut off";
    EXPECT_EQ(v.Open("/game/index"), whole);

    Control("/__sim/fault?delay=1&ms=300");
    auto started = std::chrono::steady_clock::now();
    v.Get("/game/index");
    EXPECT_GE(std::chrono::steady_clock::now() - started, Ms(300));
    started = std::chrono::steady_clock::now();
    v.Get("/game/index");
    EXPECT_LT(std::chrono::steady_clock::now() - started, Ms(300));

    // A bad number is refused, and so is a delay without its `ms`.
    EXPECT_EQ(Control("/__sim/fault?cut=x")["ok"].toBool(true), false);
    EXPECT_EQ(Control("/__sim/fault?delay=2")["ok"].toBool(true), false);
}

TEST_F(SimTest, RefusedConnectionsComeBackOnTheSamePort)
{
    Start();
    Visitor& v = Player();
    // The number is a time in seconds here, not a count of pages.
    Control("/__sim/fault?refuse=1");
    const auto started = std::chrono::steady_clock::now();
    const auto refused = v.Get("/game/index");
    EXPECT_FALSE(refused);
    EXPECT_EQ(refused.error(), httplib::Error::Connection);
    int status = 0;
    // Status 0 means there was no connection. Polling every 50 ms ends as soon as the port answers
    // again, and the limit of 5 seconds keeps a server that stays away from hanging the test.
    while (status == 0 && std::chrono::steady_clock::now() - started < Ms(5000)) {
        std::this_thread::sleep_for(Ms(50));
        status = v.StatusOf("/game/index");
    }
    // A lost session would give a redirect to the login, so a plain 200 shows that the old cookie
    // still counts.
    EXPECT_EQ(status, 200) << "back, and the session survived the outage";
    // Less than the full second, because the clock here starts only after the control request has
    // returned.
    EXPECT_GE(std::chrono::steady_clock::now() - started, Ms(900));
}

TEST_F(SimTest, DroppedSessionsAndRefusedLoginsLeadBackToTheLoginPages)
{
    Start();
    Visitor& game = Player();
    // A second visitor with its own cookie, to show that both entrances lose their sessions. The
    // bonus was already taken by `Player()`, so entering from the portal leads straight to the
    // index.
    Visitor portal(sim_->Port());
    portal.Open("/mysite/?name=commander&password=p%40ss%20w");
    portal.Open("/app/?r=app/enter&enter=77");
    EXPECT_EQ(portal.where, "/game/index");

    ASSERT_TRUE(Control("/__sim/fault?drop_sessions=1")["ok"].toBool());
    game.Open("/chat/room");
    EXPECT_EQ(game.where, "/authorization/login.html");
    for (const char* path : {"/mysite/", "/app/?r=app/enter&enter=77", "/game/index"}) {
        portal.Open(path);
        EXPECT_TRUE(Has(portal.where, "login")) << path << " led to " << portal.where;
    }
    game.Submit("/authorization/login.html", {{"login", "commander"}, {"password", "p@ss w"}});
    EXPECT_EQ(game.where, "/game/index") << "a new login is taken";

    // Refused from now on, on both entrances, the right password included.
    const QJsonObject set = Control("/__sim/fault?reject_logins=on&drop_sessions=on");
    EXPECT_TRUE(set["faults"]["reject_logins"].toBool());
    game.Submit("/authorization/login.html", {{"login", "commander"}, {"password", "p@ss w"}});
    EXPECT_EQ(game.where, "/authorization/login.html?error=1");
    portal.Open("/mysite/?name=commander&password=p%40ss%20w");
    EXPECT_EQ(portal.where, "/registration/?r=reg/loginform&error=1");
    game.Open("/game/index");
    EXPECT_EQ(game.where, "/authorization/login.html");

    Control("/__sim/fault?reject_logins=off");
    game.Submit("/authorization/login.html", {{"login", "commander"}, {"password", "p@ss w"}});
    EXPECT_EQ(game.where, "/game/index");

    const QJsonObject e = Events();
    QStringList logins, failures;
    for (const QJsonValue& v : e["logins"].toArray())
        logins << v["entrance"].toString();
    for (const QJsonValue& v : e["login_failures"].toArray())
        failures << v["entrance"].toString();
    // In order: the login of `Player()`, the portal, its step into the game, and the two game
    // logins after the drops. The refused attempts stand in the other list, one for each entrance.
    EXPECT_EQ(logins, (QStringList{"game", "portal", "portal_game", "game", "game"}));
    EXPECT_EQ(failures, (QStringList{"game", "portal"}));
    const QJsonArray all = e["logins"].toArray();
    EXPECT_NE(all.first()["session"].toInt(), all.last()["session"].toInt()) << "a dropped cookie names no session";
    EXPECT_FALSE(Control("/__sim/fault?drop_sessions=off")["ok"].toBool(true));
}

// The page's script stands in its head, so the body keeps its lines; the
// text is a script string that cannot close the script element.
TEST_F(SimTest, DialogsGoOnTheNamedPagesOnly)
{
    Start();
    Visitor& v = Player();
    const std::string plain = v.Open("/news/index");
    const std::string text = "Сбор в 20:00 \"у штаба\" </script> \\ конец";
    // What the script must contain: quotes and backslashes get a backslash, and the angle brackets
    // become `\x3c` and `\x3e`.
    const std::string escaped = "\"Сбор в 20:00 \\\"у штаба\\\" \\x3c/script\\x3e \\\\ конец\"";
    const std::string query = "&dialog_path=/news/index&dialog_pages=2&dialog_text="
        + QUrl::toPercentEncoding(QString::fromStdString(text)).toStdString();
    const struct {
        const char* kind;
        std::string call;
    } kinds[] = {{"alert", "alert(" + escaped + ");"},
                 {"confirm", "confirm(" + escaped + ");"},
                 {"prompt", "prompt(" + escaped + ", \"\");"},
                 {"beforeunload", "event.returnValue = " + escaped + ";"}};
    for (const auto& k : kinds) {
        ASSERT_TRUE(Control("/__sim/fault?dialog=" + std::string(k.kind) + query)["ok"].toBool()) << k.kind;
        // Opening another page neither shows the dialog nor uses up one of its two pages; the loop
        // below still finds both.
        EXPECT_FALSE(Has(v.Open("/game/index"), "<script>")) << k.kind << ": another page";
        for (int i = 0; i < 2; ++i) {
            const std::string page = v.Open("/news/index");
            const size_t script = page.find("<script>");
            ASSERT_NE(script, std::string::npos) << k.kind << " page " << i;
            EXPECT_LT(script, page.find("</head>")) << k.kind;
            EXPECT_TRUE(Has(page, k.call)) << k.kind << ": " << page.substr(script, 300);
            // `Legacy` drops the head, so equal results mean that no line of the body moved.
            EXPECT_EQ(Legacy(page), Legacy(plain)) << k.kind;
        }
        EXPECT_EQ(v.Open("/news/index"), plain) << k.kind << ": two pages only";
    }
    // Without a path or a count the dialog falls on the next page opened, and without a text the
    // server uses its own.
    Control("/__sim/fault?dialog=alert");
    const std::string any = v.Open("/bank/main/gold");
    EXPECT_TRUE(Has(any, "alert(\"Командир, для вас новое донесение штаба.\");")) << "any page, a text of its own";
    EXPECT_FALSE(Control("/__sim/fault?dialog=popup")["ok"].toBool(true));
    EXPECT_FALSE(Control("/__sim/fault?dialog_pages=3")["ok"].toBool(true)) << "needs dialog";
    EXPECT_FALSE(Control("/__sim/fault?dialog=alert&dialog_path=news")["ok"].toBool(true));
}

TEST_F(SimTest, MissingFormIsLeftOutOfTheNextPageThatHoldsIt)
{
    Start();
    Visitor& v = Player();
    const QStringList room = Legacy(v.Submit("/chat/enter"));
    ASSERT_EQ(v.where, "/chat/room");
    // The fault waits for a page that holds the named form. `/chat/index` does not, so it is not
    // used up there.
    ASSERT_TRUE(Control("/__sim/fault?no_form=send_message")["ok"].toBool());
    EXPECT_TRUE(Has(v.Open("/chat/index"), "id=\"alliance_room\"")) << "a page without that form is left alone";

    // The form and what it held go, every other line stays.
    QStringList expected = room;
    // Qt's list search needs the pattern to match the whole line, hence the `.*` after the id.
    const int from = int(room.indexOf(QRegularExpression(QStringLiteral("<FORM id=send_message .*"))));
    ASSERT_GE(from, 0) << room.join(u'\n').toStdString();
    // The form covers three lines, the first being its opening tag. These must go, and the
    // comparison below allows no other change.
    expected.remove(from, 3);
    const std::string bare = v.Open("/chat/room");
    EXPECT_EQ(Legacy(bare), expected);
    EXPECT_FALSE(Has(bare, "name=\"message\""));
    EXPECT_TRUE(Has(v.Open("/chat/room"), "id=\"send_message\"")) << "the next one has it again";

    Control("/__sim/fault?no_form=money_to_deposit&no_form_pages=2");
    for (int i = 0; i < 2; ++i) {
        const std::string storage = v.Open("/bank/main/storage");
        EXPECT_FALSE(Has(storage, "money_to_deposit")) << i;
        // The rest of the storage page is still there, so the form was left out and no other page
        // was served in its place.
        EXPECT_TRUE(Has(storage, "class=\"stored\"")) << i;
    }
    EXPECT_TRUE(Has(v.Open("/bank/main/storage"), "id=\"money_to_deposit\""));
    EXPECT_FALSE(Control("/__sim/fault?no_form=a'b")["ok"].toBool(true));
    EXPECT_FALSE(Control("/__sim/fault?no_form_pages=1")["ok"].toBool(true)) << "needs no_form";
}

TEST_F(SimTest, OffHostRedirectsDoNothingBehindThePage)
{
    Start();
    Visitor& v = Player();
    ASSERT_TRUE(Control("/__sim/fault?offhost=1&offhost_path=/bank/main/deposit")["ok"].toBool());
    EXPECT_EQ(v.StatusOf("/game/index"), 200) << "another path is served";
    // Posted without `Follow`, which would take the foreign address for a path on the test server.
    const auto away = v.Post("/bank/main/deposit");
    ASSERT_TRUE(away);
    EXPECT_EQ(away->status, 302);
    EXPECT_EQ(away->get_header_value("Location"), "http://offsite.invalid/bank/main/deposit");
    // The redirect replaces the action. The second post is the first one to be recorded.
    EXPECT_TRUE(Events()["deposits"].toArray().isEmpty());
    v.Submit("/bank/main/deposit");
    EXPECT_EQ(v.where, "/bank/main/storage");
    EXPECT_EQ(Events()["deposits"].toArray().size(), 1);

    // The `?` and `=` of the target are encoded so that they stay part of its address and are not
    // read as parameters of the control request. With no `offhost_path` the next two pages are
    // hit, and the given address is used as it is, with no path added.
    Control("/__sim/fault?offhost=2&offhost_url=https://ads.example.invalid/x%3Fy%3D1");
    for (const char* path : {"/news/index", "/chat/index"}) {
        const auto r = v.Get(path);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->get_header_value("Location"), "https://ads.example.invalid/x?y=1") << path;
    }
    EXPECT_EQ(v.StatusOf("/news/index"), 200);
    const QJsonArray pages = Events()["pages"].toArray();
    // The last page is the 200 just above, so the one before it is the second redirect.
    EXPECT_EQ(pages[pages.size() - 2]["status"].toInt(), 302);

    EXPECT_FALSE(Control("/__sim/fault?offhost_url=http://x.invalid/")["ok"].toBool(true)) << "needs offhost";
    EXPECT_FALSE(Control("/__sim/fault?offhost=1&offhost_url=javascript:alert(1)")["ok"].toBool(true));
    // `%0d%0a` decodes to a line break, which would start a new header in the redirect.
    EXPECT_FALSE(
        Control("/__sim/fault?offhost=1&offhost_url=http://x.invalid/%0d%0aSet-Cookie:%20a=b")["ok"].toBool(true));
}

// The game changed: each kind of entry of the program's game table served
// under another text, on its own page kind only; an address moves on the
// whole site.
TEST_F(SimTest, AlteredEntriesAreServedChangedOnTheirOwnPagesOnly)
{
    // The keys name entries of the game table, and each value is the text served in place of the
    // usual one. The five cover a text marker, a marker of markup, a field, a form and an address.
    Start(Scenario({{"alter",
                     QJsonObject{{"members.marker.regular", "Ветеран"},
                                 {"invasion.marker.player", "</SPAN><A href=\"/player/"},
                                 {"chat_room.field.message", "text"},
                                 {"storage.form.deposit", "money_in"},
                                 {"daily_bonus.marker.address", "prize"}}}}));
    // Not `Player()`, because that looks for the bonus under its usual address and would leave it
    // untaken.
    Visitor v(sim_->Port());
    // A marker in an address: the login lands on the bonus under its new address.
    v.Submit("/authorization/login.html", {{"login", "commander"}, {"password", "p@ss w"}});
    EXPECT_EQ(v.where, "/game/prize");
    EXPECT_TRUE(Has(v.Open("/game/prize"), "id=\"take_bonus\""));
    EXPECT_EQ(v.StatusOf("/game/daily_bonus"), 404) << "the old address is gone";
    v.Submit("/game/prize/take");
    EXPECT_EQ(v.where, "/game/index");
    EXPECT_EQ(Events()["bonuses"].toArray().size(), 1);

    // A text marker: changed on the member pages, the same text on the
    // applications page is the game's as before.
    const std::string members = v.Open("/alliance/index/2");
    // Page 2 is used because `m3`, the one member with this rank, stands there.
    EXPECT_TRUE(Has(members, ">Ветеран<")) << members;
    EXPECT_FALSE(Has(members, "Завсегдатай"));
    EXPECT_TRUE(Has(v.Open("/alliance/index/requests"), ">Завсегдатай<"));

    // A marker of markup, as the bot reads it: on the invasion page only.
    const QStringList invasion = Legacy(v.Open("/battles/in_battle"));
    EXPECT_TRUE(LinesWith(invasion, QStringLiteral("</SPAN><A href=\"/profile/")).empty());
    EXPECT_EQ(LinesWith(invasion, QStringLiteral("</SPAN><A href=\"/player/")).size(), 5u);
    // The same markup on the member page keeps its old form, so the change follows the entry and
    // not the text.
    EXPECT_FALSE(LinesWith(Legacy(members), QStringLiteral("</SPAN><A href=\"/profile/")).empty());

    // A form's id; its action stays.
    const std::string storage = v.Open("/bank/main/storage");
    EXPECT_TRUE(Has(storage, "<form id=\"money_in\" method=\"post\" action=\"/bank/main/deposit\">"));
    EXPECT_FALSE(Has(storage, "money_to_deposit"));

    // A field's name: the game reads the post under it, and no longer under the old one.
    v.Submit("/chat/enter");
    const std::string room = v.Open("/chat/room");
    EXPECT_TRUE(Has(room, "name=\"text\"") && !Has(room, "name=\"message\""));
    // Sent under the old field name and not recorded; the single entry below is the second post.
    v.Submit("/chat/send", {{"message", "old name"}});
    v.Submit("/chat/send", {{"text", "new name"}});
    const QJsonArray chat = Events()["chat"].toArray();
    ASSERT_EQ(chat.size(), 1);
    EXPECT_EQ(chat[0]["text"].toString(), "new name");

    // A link, through the test control: the page moves, every link and
    // redirect names its new address, and the change can be taken back.
    const QJsonObject moved = Control("/__sim/fault?alter=main.link.page&alter_text=/game/home");
    ASSERT_TRUE(moved["ok"].toBool()) << QJsonDocument(moved).toJson().toStdString();
    EXPECT_EQ(moved["faults"]["alter"]["main.link.page"].toString(), "/game/home");
    EXPECT_EQ(moved["faults"]["alter"]["storage.form.deposit"].toString(), "money_in") << "the scenario's stay";
    EXPECT_EQ(v.StatusOf("/game/index"), 404);
    const std::string home = v.Open("/game/home");
    EXPECT_EQ(v.status, 200);
    EXPECT_TRUE(Has(home, "Добро пожаловать"));
    EXPECT_TRUE(Has(v.Open("/chat/index"), "<a href=\"/game/home\">Главная</a>"));
    EXPECT_FALSE(Has(v.Open("/chat/index"), "href=\"/game/index\""));
    v.Open("/");
    EXPECT_EQ(v.where, "/game/home");

    // Takes back every alteration, those of the scenario included, so the storage form has its
    // usual id again.
    ASSERT_TRUE(Control("/__sim/fault?alter=off")["ok"].toBool());
    EXPECT_TRUE(Events()["faults"].toObject()["alter"].toObject().isEmpty());
    EXPECT_EQ(v.StatusOf("/game/index"), 200);
    EXPECT_TRUE(Has(v.Open("/bank/main/storage"), "id=\"money_to_deposit\""));

    // Refused whole: an entry the table does not have, a form id that would
    // break out of its attribute, an address that is not a path.
    for (const char* bad :
         {"/__sim/fault?alter=no.such.entry&alter_text=x", "/__sim/fault?alter=chat.form.room&alter_text=a%22b",
          "/__sim/fault?alter=chat.link.page&alter_text=chat", "/__sim/fault?alter=chat.form.room",
          "/__sim/fault?alter_text=x"}) {
        const QJsonObject answer = Control(bad);
        EXPECT_FALSE(answer["ok"].toBool(true)) << bad;
    }
    EXPECT_TRUE(Control("/__sim/fault?alter=no.such.entry&alter_text=x")["error"].toString().contains(
        QStringLiteral("no.such.entry")));
    EXPECT_TRUE(Events()["faults"].toObject()["alter"].toObject().isEmpty());
}

TEST(SimProcessTest, BadScenariosAreRefusedWithExitCodeTwo)
{
    // Broken in different ways: no JSON, an unknown key, a quote in an id, an id used twice, a
    // value out of range, an unknown finish, a form id with a space, and a list where an object
    // belongs.
    for (const char* scenario : {"not json", R"({"bogus": 1})", R"({"players": [{"id": "x'y"}]})",
                                 R"({"members": [{"id": "1"}, {"id": "1"}]})", R"({"health": 0})",
                                 R"({"players": [{"id": "1", "finish": "maybe"}]})",
                                 R"({"alter": {"chat.form.room": "a b"}})", R"({"alter": ["chat.form.room"]})"}) {
        SimProcess sim(scenario);
        // The process has to end by itself with code 2 and never open a port, so a bad scenario
        // cannot pass for a slow start.
        EXPECT_EQ(sim.WaitExit(3000), 2) << scenario;
        EXPECT_EQ(sim.Port(), 0) << scenario;
    }
    // An entry the game table does not have is named.
    SimProcess sim(R"({"alter": {"chat.form.lobby": "x"}})");
    EXPECT_EQ(sim.WaitExit(3000), 2);
    EXPECT_TRUE(sim.Output().contains(QStringLiteral("unknown entry chat.form.lobby"))) << sim.Output().toStdString();
}

TEST(SimProcessTest, ShippedScenariosLoad)
{
    const QDir dir(QStringLiteral(KV_SIM_SCENARIOS));
    const QStringList files = dir.entryList({QStringLiteral("*.json")}, QDir::Files);
    // Keeps the loop below from passing with nothing to do when the folder is empty or the path is
    // wrong.
    EXPECT_TRUE(files.contains(QStringLiteral("demo.json")));
    for (const QString& name : files) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        SimProcess sim(file.readAll().toStdString());
        // A port means that the scenario was accepted; the process is ended with the object before
        // the next file is tried.
        EXPECT_GT(sim.Port(), 0) << name.toStdString();
    }
}

// Four ways to stop, each on a new process that is first shown to be serving. All must end with
// code 0, so a stop can be told from the code 2 of a refused scenario.
TEST(SimProcessTest, StopsBySignalTimeLimitParentOrQuit)
{
    {
        SimProcess sim("{}");
        ASSERT_GT(sim.Port(), 0);
        ::kill(pid_t(sim.Pid()), SIGTERM);
        // A process killed outright by the signal would have no exit code of its own; 0 means that
        // it handled SIGTERM and left in order.
        EXPECT_EQ(sim.WaitExit(3000), 0);
    }
    {
        SimProcess sim("{}", {QStringLiteral("--max-seconds"), QStringLiteral("0.3")});
        ASSERT_GT(sim.Port(), 0);
        EXPECT_EQ(sim.WaitExit(3000), 0);
    }
    {
        // Makes the id of a process that no longer exists. The child leaves by `_exit`, so the
        // test program's exit handlers do not run a second time, and `waitpid` clears it away,
        // since an ended child keeps its id until then.
        const pid_t gone = ::fork();
        if (gone == 0)
            ::_exit(0);
        ::waitpid(gone, nullptr, 0);
        SimProcess sim("{}", {QStringLiteral("--parent-pid"), QString::number(gone)});
        ASSERT_GT(sim.Port(), 0);
        // The parent is already gone at the start, and the server has to notice this by itself.
        EXPECT_EQ(sim.WaitExit(3000), 0);
    }
    {
        SimProcess sim("{}");
        ASSERT_GT(sim.Port(), 0);
        ASSERT_TRUE(sim.Control(QStringLiteral("/__sim/quit")));
        EXPECT_EQ(sim.WaitExit(3000), 0);
    }
}

// What a page in the user's own browser can send reaches no control path:
// a link or a form is no POST with the header, a script's request with the
// header is asked about first and refused, and nothing on the page knows
// the token.
TEST_F(SimTest, ControlPathsTakeOnlyPostWithTheToken)
{
    Start();
    ASSERT_EQ(sim_->ControlToken().size(), 64);
    struct Case {
        const char* method;
        // Without a value `Ask` sends the right token, so the GET case shows that the method alone
        // is reason enough to refuse.
        std::optional<std::string> token;
        int status;
    };
    // Besides an empty and a short token there is one of the right length with the wrong content,
    // so a check of the length alone would not pass.
    const Case cases[] = {
        {"GET", std::nullopt, 405},
        {"POST", std::string(), 403},
        {"POST", std::string("0123"), 403},
        {"POST", std::string(64, 'a'), 403},
    };
    for (const char* path : {"/__sim/quit", "/__sim/fault?maintenance=on", "/__sim/events", "/__sim/set?health=1"})
        for (const Case& c : cases) {
            const auto r = Ask(path, c.method, c.token);
            ASSERT_TRUE(r) << path;
            EXPECT_EQ(r->status, c.status) << c.method << ' ' << path;
            // `world` is a key of the records, so its absence shows that a refusal does not carry
            // them.
            EXPECT_EQ(r->body.find("\"world\""), std::string::npos) << "nothing of the records leaks";
        }
    {
        httplib::Client client("127.0.0.1", sim_->Port());
        // A browser sends this question before a script on another site may use a custom header.
        // Without the two allowing headers in the answer it does not send the request itself.
        const auto preflight = client.Options("/__sim/quit");
        ASSERT_TRUE(preflight);
        EXPECT_FALSE(preflight->has_header("Access-Control-Allow-Origin"));
        EXPECT_FALSE(preflight->has_header("Access-Control-Allow-Headers"));
    }
    EXPECT_TRUE(sim_->Running());
    // The refused requests changed nothing: the process still runs and maintenance is off. The
    // default of true makes a missing field fail the check.
    EXPECT_FALSE(Events().value(QStringLiteral("world")).toObject().value(QStringLiteral("maintenance")).toBool(true));
    // The same request with POST and the right token is taken, so the refusals above were due to
    // method and token and not to the path.
    EXPECT_TRUE(Control("/__sim/fault?maintenance=on")[QStringLiteral("ok")].toBool());
}

} // namespace
