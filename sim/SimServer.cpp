#include "SimServer.h"

#include "Pages.h"
#include "Png.h"

#include <QJsonDocument>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <random>
#include <thread>

namespace sim {

namespace {

const char* const kHtml = "text/html; charset=utf-8";
const char* const kJson = "application/json; charset=utf-8";
const char* const kCookie = "ksid";
const char* const kHost = "127.0.0.1";

using kv::game::PageId;

// Searching backwards from position 0 can only match at the very start, so a long string is not
// scanned. An empty prefix matches everything.
bool StartsWith(const std::string& s, const std::string& prefix)
{
    return s.rfind(prefix, 0) == 0;
}

QString Q(const std::string& s)
{
    return QString::fromStdString(s);
}

// The id that follows `prefix` in `path`, when the path is exactly that.
std::optional<std::string> IdAfter(const std::string& path, const std::string& prefix)
{
    if (!StartsWith(path, prefix))
        return std::nullopt;
    std::string id = path.substr(prefix.size());
    if (!IsSafeId(id))
        return std::nullopt;
    return id;
}

// Takes plain digits only: a sign, a space or an empty text gives no value, while leading zeros
// are accepted, so "007" is 7. Both bounds are inclusive.
std::optional<long long> WholeNumber(const std::string& text, long long min, long long max)
{
    // Eighteen digits stay below 10^18, which fits in a long long, so the sum in the loop cannot
    // overflow and the range test afterwards sees the true value.
    if (text.empty() || text.size() > 18)
        return std::nullopt;
    long long v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        v = v * 10 + (c - '0');
    }
    if (v < min || v > max)
        return std::nullopt;
    return v;
}

QJsonObject AlterationsJson(const Alterations& alter)
{
    QJsonObject o;
    for (const auto& [key, text] : alter)
        o.insert(QString::fromStdString(key), QString::fromStdString(text));
    return o;
}

// No value means the text was not understood, which callers report as an error; it must not be
// mistaken for off. The words are case-sensitive, so "On" is refused.
std::optional<bool> Switch(const std::string& text)
{
    if (text == "on" || text == "1" || text == "true")
        return true;
    if (text == "off" || text == "0" || text == "false")
        return false;
    return std::nullopt;
}

void Html(httplib::Response& res, const std::string& body, int status = 200)
{
    res.status = status;
    res.set_content(body, kHtml);
}

void Json(httplib::Response& res, const QJsonObject& o, int status = 200)
{
    res.status = status;
    res.set_content(QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString(), kJson);
}

// Returns nothing, so that a void handler can reject a request and leave in one statement, as in
// "return JsonError(...)".
void JsonError(httplib::Response& res, const std::string& message)
{
    Json(res, QJsonObject{{QStringLiteral("ok"), false}, {QStringLiteral("error"), Q(message)}}, 400);
}

// Form results are answered with a redirect, so that reloading the page
// that follows never submits the form again.
void SeeOther(httplib::Response& res, const std::string& path)
{
    res.set_redirect(path, 303);
}

// Sends the head and half the body, promising more than that, then drops the
// connection: the browser sees a page cut off in the middle.
void CutOff(httplib::Response& res)
{
    // httplib calls the provider after this function has returned and the body has been cleared,
    // so the half that is sent needs an owner of its own, shared with the lambda.
    auto sent = std::make_shared<std::string>(res.body.substr(0, res.body.size() / 2));
    // One byte more than the whole body, so the promise can never be met: a body of 1000 bytes
    // sends 500 and announces 1001. An empty body still announces 1, which makes the refusal case
    // in Handle break off as well.
    const size_t promised = res.body.size() + 1;
    std::string type = res.get_header_value("Content-Type");
    if (type.empty())
        type = kHtml;
    // set_content_provider adds its own Content-Type, and the headers are a multimap, so the old
    // entry has to go or two would be sent.
    res.headers.erase("Content-Type");
    res.body.clear();
    res.set_content_provider(promised, type, [sent](size_t offset, size_t length, httplib::DataSink& sink) {
        // Returning false once the half is used up makes httplib give up the response and close
        // the connection short of the announced length.
        if (offset >= sent->size())
            return false;
        sink.write(sent->data() + offset, std::min(length, sent->size() - offset));
        return true;
    });
}

// Makes a session cookie value of 32 hex digits, each from four bits of the engine's output. The
// static engine is shared by all threads; SessionFor calls this while Handle holds worldMutex_,
// which keeps the calls apart.
std::string NewToken()
{
    static std::random_device device;
    static std::mt19937_64 engine(device());
    static const char* const hex = "0123456789abcdef";
    std::string token;
    for (int i = 0; i < 32; ++i)
        token += hex[engine() & 15];
    return token;
}

// Walks the header part by part between semicolons: in "a=1; ksid=abc" the second part loses its
// leading space, matches "ksid=" and yields "abc". A missing cookie and an empty one both give an
// empty string.
std::string CookieValue(const std::string& header, const std::string& name)
{
    size_t pos = 0;
    while (pos < header.size()) {
        size_t end = header.find(';', pos);
        if (end == std::string::npos)
            end = header.size();
        std::string part = header.substr(pos, end - pos);
        // For a part made only of spaces the search gives npos, and erasing that many characters
        // simply empties the part.
        part.erase(0, part.find_first_not_of(' '));
        // The equals sign belongs to the comparison, so that a cookie whose name merely begins
        // with the wanted one is passed over.
        if (StartsWith(part, name + "="))
            return part.substr(name.size() + 1);
        pos = end + 1;
    }
    return {};
}

// Removals return to the member page they came from; anything else that
// arrives as "from" is not followed.
std::string MemberPageOrFirst(const std::string& from)
{
    if (from == "/alliance/index" || from == "/alliance/index/")
        return from;
    // The prefix is 16 characters long, so substr(16) is the page number alone:
    // "/alliance/index/3" leaves "3". "/alliance/index/requests" fails here and falls back to the
    // first page.
    if (StartsWith(from, "/alliance/index/") && WholeNumber(from.substr(16), 1, 100000))
        return from;
    return "/alliance/index";
}

const char* KindName(TargetKind kind)
{
    switch (kind) {
    case TargetKind::Terrorist: return "terrorist";
    case TargetKind::Special: return "special";
    case TargetKind::Player: return "player";
    }
    return "?";
}

// Texts the bot takes as signs of the game's state; a chat post holding one
// of them is not shown, so the room never fakes a state.
bool HoldsMarker(const std::string& post)
{
    // Matched as byte sequences anywhere in the post and case-sensitive, so the same word with a
    // capital first letter is let through.
    static const char* const markers[] = {"На сервере ведется работа!",
                                          "здоровье",
                                          "уничтожен",
                                          "успешно",
                                          "Поражение",
                                          "Армия игрока уже разбита",
                                          "Закончились боеприпасы?",
                                          "getElementById",
                                          "icon_alliance",
                                          "ById(",
                                          "/profile/",
                                          "green_sat",
                                          "public/img"};
    return std::any_of(std::begin(markers), std::end(markers),
                       [&](const char* m) { return post.find(m) != std::string::npos; });
}

// A text as a script string literal that cannot end the script element it
// stands in.
std::string JsString(const std::string& text)
{
    std::string out = "\"";
    for (const char ch : text) {
        // Where char is signed, the bytes of Cyrillic UTF-8 are negative and would pass for
        // control characters below. The cast keeps them above 0x20, so they are copied unchanged.
        const auto c = static_cast<unsigned char>(ch);
        if (ch == '"' || ch == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 0x20 || ch == '<' || ch == '>' || ch == '&') {
            // An escape takes four characters and the terminating zero, as in \x3c for "<", so it
            // fits in the buffer.
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

// The kinds SetFaults accepts besides "off". DefaultDialogText and DialogScript treat whatever
// they do not name as beforeunload, so a kind added here needs a branch in both.
const char* const kDialogKinds[] = {"alert", "confirm", "prompt", "beforeunload"};

std::string DefaultDialogText(const std::string& kind)
{
    if (kind == "alert")
        return "Командир, для вас новое донесение штаба.";
    if (kind == "confirm")
        return "Записаться на турнир альянсов?";
    if (kind == "prompt")
        return "Введите код приглашения:";
    return "Вы не сохранили изменения. Покинуть страницу?";
}

// The page's own script, run while the page is parsed. A leave-page guard
// only takes effect once the page is left; browsers show their own words
// for it, not the page's.
std::string DialogScript(const std::string& kind, const std::string& text)
{
    // Quoted and escaped once here, because the beforeunload statement uses the literal twice.
    const std::string t = JsString(text);
    std::string statement;
    if (kind == "alert")
        statement = "alert(" + t + ");";
    else if (kind == "confirm")
        statement = "var answer = confirm(" + t + ");";
    else if (kind == "prompt")
        statement = "var answer = prompt(" + t + ", \"\");";
    else
        statement = "window.addEventListener(\"beforeunload\", function (event) { event.preventDefault(); "
                    "event.returnValue = "
            + t + "; return " + t + "; });";
    return "<script>\n" + statement + "\n</script>\n";
}

// Takes the form `id` (its element up to its closing tag) out of the page; a
// line left with nothing on it goes too. False when the page has no such form.
bool RemoveForm(std::string& html, const std::string& id)
{
    // Finds the form only when id is its first attribute. The closing quote is part of the search,
    // so asking for "log" does not hit a form called "login".
    const size_t start = html.find("<form id=\"" + id + "\"");
    if (start == std::string::npos)
        return false;
    const size_t close = html.find("</form>", start);
    if (close == std::string::npos)
        return false;
    // Seven is the length of "</form>", so end points just behind the tag.
    size_t end = close + 7;
    // The newline after the form is removed only if the form also began its line. Taking it when
    // other text stands before the form would join that text to the next line.
    const bool lineStart = start == 0 || html[start - 1] == '\n';
    if (lineStart && end < html.size() && html[end] == '\n')
        ++end;
    html.erase(start, end - start);
    return true;
}

// A path a fault may be bound to.
bool IsPagePath(const std::string& path)
{
    if (path.empty() || path.size() > 300 || path[0] != '/')
        return false;
    return std::all_of(path.begin(), path.end(), [](char c) {
        // Matching uses req.path, which holds no query or fragment, so a path with "?" or "#"
        // could never match. The cast lets non-ASCII bytes count as ordinary characters.
        return static_cast<unsigned char>(c) > 0x20 && c != 0x7f && c != '?' && c != '#' && c != '"';
    });
}

// An address on another host to send the browser to; nothing that could
// break the Location header.
bool IsAwayUrl(const std::string& url)
{
    if (!StartsWith(url, "http://") && !StartsWith(url, "https://"))
        return false;
    if (url.size() > 500)
        return false;
    return std::all_of(url.begin(), url.end(),
                       [](char c) { return static_cast<unsigned char>(c) > 0x20 && c != 0x7f; });
}

} // namespace

namespace {

// Makes the control token: eight random words give eight hex digits each, 64 in all, lowest four
// bits first, so the word 0x12345678 adds "87654321".
std::string RandomToken()
{
    std::random_device device;
    static const char digits[] = "0123456789abcdef";
    std::string token;
    for (int i = 0; i < 8; ++i) {
        const unsigned int word = device();
        for (int j = 0; j < 8; ++j)
            token += digits[(word >> (4 * j)) & 0xf];
    }
    return token;
}

// Takes as long whatever the guess, so the token cannot be found a byte at a time.
bool SameToken(const std::string& given, const std::string& token)
{
    // Starting from the two lengths makes a wrong length fail even when every compared byte
    // agrees, such as a guess that is the token plus extra characters. The loop runs over the
    // token's length, and bytes missing from a short guess count as zero.
    unsigned int differ = given.size() ^ token.size();
    for (size_t i = 0; i < token.size(); ++i)
        differ |= static_cast<unsigned char>(i < given.size() ? given[i] : 0) ^ static_cast<unsigned char>(token[i]);
    return differ == 0;
}

} // namespace

// world_ is built from started_, and alter_ from world_'s configuration. Members are initialised
// in the order the class declares them, not the order written here, so the declarations must keep
// started_, world_, alter_ in that sequence.
SimServer::SimServer(Scenario scenario)
    : started_(Clock::now()), world_(std::move(scenario), started_), token_(RandomToken()),
      alter_(world_.Config().alter)
{
    // One request per connection: nothing is left open that could outlive a
    // refusal, and every request meets the fault counters.
    http_.set_keep_alive_max_count(1);
    http_.set_keep_alive_timeout(2);
    // httplib owns and deletes the pool and asks for a new one each time it listens. A delayed
    // answer sleeps inside its worker, so several threads are needed for other requests to go on
    // meanwhile.
    http_.new_task_queue = [] { return new httplib::ThreadPool(24); };
    // One handler takes every path, so routing and faults are decided in Handle and not by
    // httplib. HEAD requests also arrive through the GET registration, which is why the routes
    // treat both methods alike.
    const auto handler = [this](const httplib::Request& req, httplib::Response& res) { Handle(req, res); };
    http_.Get(".*", handler);
    http_.Post(".*", handler);
    // An exception can only be inspected by throwing it again. The client gets a general 500 page,
    // while the details go to stderr; anything not derived from std::exception is reported as
    // "unknown error".
    http_.set_exception_handler([](const httplib::Request& req, httplib::Response& res, std::exception_ptr ep) {
        std::string what = "unknown error";
        try {
            std::rethrow_exception(ep);
        } catch (const std::exception& e) {
            what = e.what();
        } catch (...) {
        }
        std::fprintf(stderr, "korvalen-sim: %s %s failed: %s\n", req.method.c_str(), req.path.c_str(), what.c_str());
        Html(res, "<h1>Ошибка сервера</h1>", 500);
    });
}

// Port 0 lets the system pick a free port. Returns the port in use, or -1 when binding failed, and
// notes in bound_ that Run's first round already has its socket.
int SimServer::Bind(int port)
{
    if (port == 0) {
        port_ = http_.bind_to_any_port(kHost);
    } else {
        port_ = http_.bind_to_port(kHost, port) ? port : -1;
    }
    bound_ = port_ > 0;
    return port_;
}

// Takes the same port again after a refusal, since clients keep using the old address. It tries up
// to 100 times, 50 ms apart, so it gives up after about five seconds.
bool SimServer::Rebind()
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (http_.bind_to_port(kHost, port_))
            return true;
        {
            std::lock_guard<std::mutex> lock(runMutex_);
            // True here means "carry on" and not "bound": Run checks quit_ once more before
            // listening and returns there.
            if (quit_)
                return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::fprintf(stderr, "korvalen-sim: cannot listen on port %d again\n", port_);
    return false;
}

// Each pass is one listening round: wait out a refusal, get a socket, listen until stopped.
// Returns true after Quit and false when the port could not be taken again.
bool SimServer::Run()
{
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(runMutex_);
            // The condition is tested again after every wake-up, because a wait may end without
            // cause and a new Refuse call may have moved the deadline.
            while (!quit_ && Clock::now() < refuseUntil_)
                runCv_.wait_until(lock, refuseUntil_);
            if (quit_)
                return true;
        }
        // The first round uses the socket Bind opened. Stopping closes it, so bound_ is cleared
        // below and each later round binds anew.
        if (!bound_ && !Rebind())
            return false;
        bound_ = false;
        {
            std::lock_guard<std::mutex> lock(runMutex_);
            // Opens the round for RequestStop, which does nothing while this flag is set.
            stopIssued_ = false;
            if (quit_)
                return true;
        }
        http_.listen_after_bind();
        std::lock_guard<std::mutex> lock(runMutex_);
        // Set however the listening ended, so that a request to stop arriving between two rounds
        // does not call stop() on a server that is not listening.
        stopIssued_ = true;
    }
}

void SimServer::RequestStop()
{
    // The library's stop() must be called once per listening round, and
    // only while it listens.
    std::lock_guard<std::mutex> lock(runMutex_);
    if (!stopIssued_ && http_.is_running()) {
        stopIssued_ = true;
        http_.stop();
    }
}

void SimServer::Quit()
{
    {
        // The lock covers only the flag: RequestStop takes runMutex_ itself, and locking it twice
        // in one thread would hang. Refuse is built the same way.
        std::lock_guard<std::mutex> lock(runMutex_);
        quit_ = true;
    }
    runCv_.notify_all();
    RequestStop();
}

void SimServer::Refuse(double seconds)
{
    {
        std::lock_guard<std::mutex> lock(runMutex_);
        // A new call replaces the deadline and does not add to it. The seconds are cut to whole
        // milliseconds, so 1.5 becomes 1500.
        refuseUntil_ = Clock::now() + std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
    }
    runCv_.notify_all();
    RequestStop();
}

bool SimServer::Refusing()
{
    std::lock_guard<std::mutex> lock(runMutex_);
    return Clock::now() < refuseUntil_;
}

long long SimServer::Millis(Clock::time_point t) const
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(t - started_).count();
}

// The common start of a log entry: the session's running number, not its cookie, and the time in
// milliseconds since the server was constructed. Callers add their own fields.
QJsonObject SimServer::Stamp(const Session& s) const
{
    return {{QStringLiteral("session"), s.number}, {QStringLiteral("time"), Millis(Clock::now())}};
}

// Finds the caller's session by cookie or opens a new one. The reference points into sessions_,
// which SetFaults may clear, so it may be used only while worldMutex_ is held.
SimServer::Session& SimServer::SessionFor(const httplib::Request& req, httplib::Response& res)
{
    const std::string token = CookieValue(req.get_header_value("Cookie"), kCookie);
    const auto it = sessions_.find(token);
    if (!token.empty() && it != sessions_.end())
        return it->second;
    // An unknown token is never adopted: a cookie left over from before drop_sessions gets a new
    // token and an empty session. The cookie set below lasts 365 days, given in seconds.
    const std::string fresh = NewToken();
    Session& s = sessions_[fresh];
    // The counter is not reset when sessions are dropped, so a number in the logs stands for one
    // session throughout the run.
    s.number = ++sessionCount_;
    // A lasting cookie: a browser profile that logged in once stays logged in.
    res.set_header("Set-Cookie",
                   std::string(kCookie) + "=" + fresh + "; Path=/; Max-Age=31536000; HttpOnly; SameSite=Lax");
    return s;
}

// Where a successful login leads: the bonus page as long as the daily bonus is due, otherwise the
// main page.
std::string SimServer::EntryPath() const
{
    return world_.DailyBonusDue() ? "/game/daily_bonus" : "/game/index";
}

void SimServer::Handle(const httplib::Request& req, httplib::Response& res)
{
    res.set_header("Cache-Control", "no-store");
    if (Refusing()) {
        // Accepted just before the listening socket closed: answer as if
        // the connection had broken.
        CutOff(res);
        return;
    }
    const std::string& path = req.path;
    // Control paths branch off before the fault counters are touched, so a pending fault neither
    // hits nor is used up by a control request. A running refusal, tested above, does apply to
    // them.
    if (StartsWith(path, "/__sim/")) {
        Control(req, res);
        return;
    }
    if (path == "/public/img/logo.png" || path == "/public/img/icon_alliance.png") {
        // Built by the first request for an image and kept afterwards; the language guarantees a
        // single initialisation even when several threads arrive together. Images use up no faults
        // and do not appear in the page log.
        static const std::string logo = LogoPng();
        static const std::string icon = AllianceIconPng();
        res.status = 200;
        res.set_content(path == "/public/img/logo.png" ? logo : icon, "image/png");
        return;
    }
    if (path == "/favicon.ico" || StartsWith(path, "/public/")) {
        res.status = 404;
        return;
    }

    bool fail = false;
    int delayMs = 0;
    std::optional<std::string> away;
    Alterations alter;
    {
        std::lock_guard<std::mutex> lock(faultMutex_);
        // A copy, so that the request is translated on the way in and its answer on the way out by
        // the same alterations, even if SetFaults changes them in between.
        alter = alter_;
        // A failing request uses up no other fault. With error500=1 and delay=1, the first page
        // fails at once and the second one is delayed. A redirect off the host and a delay can
        // fall on the same request.
        if (error500_ > 0) {
            --error500_;
            fail = true;
        } else {
            away = TakeOffHost(path);
            if (delayed_ > 0) {
                --delayed_;
                delayMs = delayMs_;
            }
        }
    }
    // Sleeps with no mutex held, so that other requests and the control paths are answered during
    // the delay.
    if (delayMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));

    {
        // Held until the visit is logged, because the world, the session reference, served_ and
        // the logs are all shared between worker threads.
        std::lock_guard<std::mutex> lock(worldMutex_);
        const Clock::time_point now = Clock::now();
        world_.Advance(now);
        Session& s = SessionFor(req, res);
        // served_ carries the page kind from Serve to AlterAnswer. Without the reset, an answer
        // that is not a known page would be altered as the previous request's page.
        served_.reset();
        bool gone = false;
        // No value has two meanings, told apart by gone: either the address does not exist under
        // the alterations, or the request can be routed as it came.
        const std::optional<httplib::Request> altered = alter.empty() ? std::nullopt : Altered(req, alter, gone);
        // The failure, the off-host redirect and the missing address are settled before Route, so
        // that in these cases nothing the request asks for is carried out in the game.
        if (fail)
            Html(res, "<!DOCTYPE html>\n<html><body>\n<h1>Внутренняя ошибка сервера</h1>\n</body></html>\n", 500);
        else if (away)
            res.set_redirect(*away); // nothing behind the page is done
        else if (gone)
            Html(res, pages::Notice(world_, "Страница не найдена", "Такой страницы в игре нет."), 404);
        else
            Route(altered ? *altered : req, res, s, now);
        // httplib starts a response at status -1. It is settled here because the steps below act
        // only on an answer that is exactly 200.
        if (res.status == -1)
            res.status = 200;
        if (!alter.empty() && !away)
            AlterAnswer(res, alter);
        if (res.status == 200) {
            // faultMutex_ is taken inside worldMutex_, here and in EventsJson. Code that needs
            // both must keep this order, or two threads could block each other for good.
            std::lock_guard<std::mutex> faults(faultMutex_);
            // Runs after the alterations, so RemoveForm searches the text the browser will get.
            // The path is the one the browser asked for, not the one Altered translated it to; the
            // log entry below uses it as well.
            DamagePage(path, res);
        }
        QJsonObject visit = Stamp(s);
        visit.insert(QStringLiteral("method"), Q(req.method));
        visit.insert(QStringLiteral("path"), Q(path));
        visit.insert(QStringLiteral("status"), res.status);
        visit.insert(QStringLiteral("maintenance"), world_.Maintenance());
        pages_.append(visit);
    }

    // The cut comes last and only for a 200 answer with a body, so redirects and error pages leave
    // the counter as it is.
    if (res.status == 200 && !res.body.empty()) {
        bool cut = false;
        {
            std::lock_guard<std::mutex> lock(faultMutex_);
            if (cut_ > 0) {
                --cut_;
                cut = true;
            }
        }
        if (cut)
            CutOff(res);
    }
}

// Sends a page and remembers its kind, which lets AlterAnswer apply AlterPage to it. Pages sent
// through Html alone only have their addresses moved.
void SimServer::Serve(httplib::Response& res, PageId page, const std::string& body)
{
    Html(res, body);
    served_ = page;
}

// Translates a request made under altered addresses and field names back into the game's own, so
// that Route and the routes behind it need to know nothing of alterations.
std::optional<httplib::Request> SimServer::Altered(const httplib::Request& req, const Alterations& alter,
                                                   bool& gone) const
{
    const size_t q = req.target.find('?');
    const std::string query = q == std::string::npos ? std::string() : req.target.substr(q);
    const std::string target = req.path + query;
    const std::optional<std::string> inbound = InboundTarget(target, alter);
    gone = !inbound;
    if (!inbound)
        return std::nullopt;
    const size_t iq = inbound->find('?');
    // Without a question mark iq is npos, and substr then takes the whole target.
    const std::string path = inbound->substr(0, iq);
    const std::map<std::string, std::string> fields = RenamedFields(path, alter);
    if (*inbound == target && fields.empty())
        return std::nullopt;
    httplib::Request moved = req;
    moved.path = path;
    // The fields are parsed again only if the translation changed the query; when just the path
    // moved, those httplib already parsed stay in place.
    if (*inbound != target && inbound->substr(path.size()) != query) {
        moved.params.clear();
        if (iq != std::string::npos)
            httplib::detail::parse_query_text(inbound->substr(iq + 1), moved.params);
    }
    // The game reads its fields by their new names: a value under the old
    // one is not the form's.
    for (const auto& [old, renamed] : fields) {
        // If field a is renamed to b, a request with b=1 reaches the game as a=1, while one still
        // sending a=1 loses it. The values are copied out first, because the erase below would
        // destroy them, and repeated values keep their order.
        std::vector<std::string> values;
        for (auto [it, end] = moved.params.equal_range(renamed); it != end; ++it)
            values.push_back(it->second);
        moved.params.erase(old);
        moved.params.erase(renamed);
        for (const std::string& v : values)
            moved.params.emplace(old, v);
    }
    return moved;
}

void SimServer::AlterAnswer(httplib::Response& res, const Alterations& alter) const
{
    if (res.has_header("Location")) {
        const std::string location = res.get_header_value("Location");
        const std::string moved = MoveAddress(location, alter);
        if (moved != location) {
            // set_header adds a header and does not replace one, so the old Location must be
            // removed first or both would be sent.
            res.headers.erase("Location");
            res.set_header("Location", moved);
        }
    }
    if (!StartsWith(res.get_header_value("Content-Type"), "text/html"))
        return;
    // The page's own alteration works on the body before MoveAddresses runs, so AlterPage still
    // sees the game's original addresses.
    if (served_ && res.status == 200)
        AlterPage(res.body, *served_, alter);
    MoveAddresses(res.body, alter);
}

// Tries the routes in an order that matters: the portal, maintenance, the game login, the login
// check, then the game itself. Whatever no route takes ends as a 404.
void SimServer::Route(const httplib::Request& req, httplib::Response& res, Session& s, Clock::time_point now)
{
    const std::string& path = req.path;
    const bool get = req.method == "GET" || req.method == "HEAD";
    const bool post = req.method == "POST";

    if (path == "/") {
        res.set_redirect("/game/index");
        return;
    }
    // Asked before the maintenance check, so the portal keeps answering while the game is closed,
    // whereas the game's own login page does not.
    if (RoutePortal(req, res, s))
        return;
    if (world_.Maintenance()) {
        Serve(res, PageId::Maintenance, pages::Maintenance());
        return;
    }
    // Must come before the login check, which would otherwise send the login page back to itself
    // without end.
    if (RouteGameLogin(req, res, s))
        return;
    if (!s.game) {
        res.set_redirect("/authorization/login.html");
        return;
    }

    if (get && path == "/game/index") {
        Serve(res, PageId::Main, pages::Home(world_));
    } else if (get && path == "/game/daily_bonus") {
        if (world_.DailyBonusDue())
            Serve(res, PageId::DailyBonus, pages::DailyBonus(world_));
        else
            res.set_redirect("/game/index");
    } else if (post && path == "/game/daily_bonus/take") {
        // Logged only when the world accepts the claim, so sending the form again leads to the
        // same redirect without a second entry. The club bonus works the same way.
        if (world_.TakeDailyBonus(now)) {
            QJsonObject e = Stamp(s);
            e.insert(QStringLiteral("kind"), QStringLiteral("daily"));
            bonuses_.append(e);
        }
        SeeOther(res, "/game/index");
    } else if (get && path == "/officersclub/index") {
        Serve(res, PageId::Club, pages::Club(world_, world_.ClubSecondsLeft(now)));
    } else if (post && path == "/officersclub/take_bonus") {
        if (world_.TakeClubBonus(now)) {
            QJsonObject e = Stamp(s);
            e.insert(QStringLiteral("kind"), QStringLiteral("club"));
            bonuses_.append(e);
        }
        SeeOther(res, "/officersclub/index");
    } else if (get && path == "/chat/index") {
        Serve(res, PageId::Chat, pages::ChatIndex(world_));
    } else if (post && path == "/chat/enter") {
        SeeOther(res, "/chat/room");
    } else if (get && path == "/chat/room") {
        Serve(res, PageId::ChatRoom, pages::ChatRoom(world_, RecentPosts()));
    } else if (post && path == "/chat/send") {
        if (req.has_param("message")) {
            const std::string text = req.get_param_value("message");
            // posts_ holds the raw texts that RecentPosts shows in the room; chat_ below is the
            // record for the event log. An empty message counts as a post, since only the field's
            // presence is tested.
            posts_.push_back(text);
            QJsonObject e = Stamp(s);
            e.insert(QStringLiteral("room"), QStringLiteral("Альянсы"));
            e.insert(QStringLiteral("text"), Q(text));
            chat_.append(e);
        }
        SeeOther(res, "/chat/room");
    } else if (get && path == "/bank/main/storage") {
        Serve(res, PageId::Storage, pages::Storage(world_));
    } else if (post && path == "/bank/main/deposit") {
        // Anything but a plain whole number up to 10^15 reaches Deposit as -1. Every submission is
        // logged with the amount Deposit returned.
        const auto asked = WholeNumber(req.get_param_value("amount"), 0, 1'000'000'000'000'000LL);
        const long long moved = world_.Deposit(asked ? *asked : -1);
        QJsonObject e = Stamp(s);
        e.insert(QStringLiteral("amount"), moved);
        deposits_.append(e);
        SeeOther(res, "/bank/main/storage");
    } else if (get && StartsWith(path, "/game/restore_property/helth/")) {
        world_.Heal();
        heals_.append(Stamp(s));
        // The prefix is cut without its final slash, so the rest is itself a path:
        // "/game/restore_property/helth/battles/in_battle" returns to "/battles/in_battle".
        const std::string back = path.substr(std::string("/game/restore_property/helth").size());
        const bool plain = back.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_/") == std::string::npos;
        // A double slash is refused because a browser reads "//name" as another host. A lone "/"
        // or a character outside the list also leads to the main page.
        res.set_redirect(plain && back.size() > 1 && back.find("//") == std::string::npos ? back : "/game/index");
    } else if (RouteAlliance(req, res, s) || RouteBattles(req, res, s, now)) {
        // answered
    } else if (const std::string page = get ? pages::Walk(world_, path) : std::string(); !page.empty()) {
        // Walk is asked only for GET and HEAD and only after every other route has declined; an
        // empty text from it means there is no such page.
        Serve(res, PageId::Walker, page);
    } else {
        Html(res, pages::Notice(world_, "Страница не найдена", "Такой страницы в игре нет."), 404);
    }
}

// Returns true once the request is answered and false for a path outside the portal. Login goes
// from the form at /registration/ to the check at /mysite/ and on through /app/ into the game.
bool SimServer::RoutePortal(const httplib::Request& req, httplib::Response& res, Session& s)
{
    const std::string& path = req.path;
    const std::string loginForm = "/registration/?r=reg/loginform";
    if (path == "/registration/") {
        if (s.portal)
            res.set_redirect("/mysite/");
        else
            Serve(res, PageId::PortalLogin, pages::PortalLogin(req.has_param("error")));
        return true;
    }
    if (path == "/mysite/") {
        if (req.has_param("name")) {
            const std::string name = req.get_param_value("name");
            // The result is assigned directly, so a failed attempt also ends a portal login the
            // session already had. A failed game login, in contrast, leaves an existing one alone.
            s.portal = !LoginsRefused() && name == world_.Config().login
                && req.get_param_value("password") == world_.Config().password;
            QJsonObject e = Stamp(s);
            e.insert(QStringLiteral("entrance"), QStringLiteral("portal"));
            if (!s.portal) {
                // A failure records the name that was tried but not the password.
                e.insert(QStringLiteral("login"), Q(name));
                loginFailures_.append(e);
                res.set_redirect(loginForm + "&error=1");
                return true;
            }
            logins_.append(e);
        }
        if (s.portal)
            Serve(res, PageId::PortalHome, pages::PortalHome(world_.Config().login));
        else
            res.set_redirect(loginForm);
        return true;
    }
    if (path == "/app/") {
        if (req.get_param_value("r") != "app/enter") {
            res.set_redirect("/mysite/");
        } else if (!s.portal) {
            res.set_redirect(loginForm);
        } else {
            // The portal login is enough to enter the game; no game password is asked for on this
            // way in.
            s.game = true;
            QJsonObject e = Stamp(s);
            e.insert(QStringLiteral("entrance"), QStringLiteral("portal_game"));
            logins_.append(e);
            res.set_redirect(EntryPath());
        }
        return true;
    }
    return false;
}

bool SimServer::RouteGameLogin(const httplib::Request& req, httplib::Response& res, Session& s)
{
    const std::string& path = req.path;
    if (path == "/authorization/login") {
        res.set_redirect(s.game ? EntryPath() : "/authorization/login.html");
        return true;
    }
    if (path == "/authorization/logout") {
        // Only the game login ends. The portal login stays, so the session can come back in
        // through /app/.
        s.game = false;
        res.set_redirect("/authorization/login.html");
        return true;
    }
    if (path != "/authorization/login.html")
        return false;
    // Every method but POST shows the form. Only a POST is treated as an attempt and leaves an
    // entry in one of the two login logs.
    if (req.method != "POST") {
        Serve(res, PageId::GameLogin, pages::GameLogin(req.has_param("error")));
        return true;
    }
    const std::string login = req.get_param_value("login");
    const bool ok = !LoginsRefused() && login == world_.Config().login
        && req.get_param_value("password") == world_.Config().password;
    QJsonObject e = Stamp(s);
    e.insert(QStringLiteral("entrance"), QStringLiteral("game"));
    if (ok) {
        s.game = true;
        logins_.append(e);
        SeeOther(res, EntryPath());
    } else {
        e.insert(QStringLiteral("login"), Q(login));
        loginFailures_.append(e);
        SeeOther(res, "/authorization/login.html?error=1");
    }
    return true;
}

bool SimServer::RouteAlliance(const httplib::Request& req, httplib::Response& res, Session& s)
{
    (void)s;
    const std::string& path = req.path;
    const bool get = req.method == "GET" || req.method == "HEAD";
    const bool post = req.method == "POST";

    // Has to stand before the numbered member pages, which share the prefix "/alliance/index/" and
    // would decline "requests" as not being a number.
    if (get && path == "/alliance/index/requests") {
        Serve(res, PageId::Applications, pages::Requests(world_));
        return true;
    }
    if (get && (path == "/alliance/index" || path == "/alliance/index/")) {
        Serve(res, PageId::Members, pages::Members(world_, 1, path));
        return true;
    }
    if (get && StartsWith(path, "/alliance/index/")) {
        // The upper limit also keeps the number well within int for the cast below.
        const auto page = WholeNumber(path.substr(16), 1, 100000);
        if (!page)
            return false;
        Serve(res, PageId::Members, pages::Members(world_, static_cast<int>(*page), path));
        return true;
    }
    if (!post)
        return false;
    if (const auto id = IdAfter(path, "/alliance/requests/accept/")) {
        // Logged only if the world accepted it. The redirect follows either way, so submitting the
        // same decision twice leaves one entry for each time it took effect.
        if (world_.AcceptApplicant(*id))
            accepted_.append(Q(*id));
        SeeOther(res, "/alliance/index/requests");
        return true;
    }
    if (const auto id = IdAfter(path, "/alliance/requests/reject/")) {
        if (world_.RejectApplicant(*id))
            rejected_.append(Q(*id));
        SeeOther(res, "/alliance/index/requests");
        return true;
    }
    // First of two steps: this only shows the confirmation page. The member is removed under
    // /alliance/delete_member/, which takes the page to return to from the same "from" field.
    if (const auto id = IdAfter(path, "/alliance/delete_from_alliance/")) {
        const std::string from = MemberPageOrFirst(req.get_param_value("from"));
        if (const Person* member = world_.FindMember(*id))
            Serve(res, PageId::Removal, pages::ConfirmRemoval(world_, *member, from));
        else
            Html(res, pages::Notice(world_, "Альянс", "Этого игрока нет в альянсе."));
        return true;
    }
    if (const auto id = IdAfter(path, "/alliance/delete_member/")) {
        if (world_.RemoveMember(*id))
            removals_.append(Q(*id));
        SeeOther(res, MemberPageOrFirst(req.get_param_value("from")));
        return true;
    }
    return false;
}

// One fight can leave up to three entries: a hit, and one each for health and ammunition running
// out.
void SimServer::RecordFight(const FightReport& r, const Session& s)
{
    if (r.struck) {
        QJsonObject e = Stamp(s);
        e.insert(QStringLiteral("kind"), QLatin1String(KindName(r.kind)));
        e.insert(QStringLiteral("id"), Q(r.id));
        hits_.append(e);
    }
    // Inside std::pair both literals become const char*, so the two elements have one type, which
    // a braced list in a range-for requires.
    for (const auto& [ranOut, what] : {std::pair{r.healthRanOut, "health"}, std::pair{r.ammoRanOut, "ammo"}}) {
        if (ranOut) {
            QJsonObject e = Stamp(s);
            e.insert(QStringLiteral("what"), QLatin1String(what));
            runouts_.append(e);
        }
    }
}

bool SimServer::RouteBattles(const httplib::Request& req, httplib::Response& res, Session& s, Clock::time_point now)
{
    const std::string& path = req.path;
    const bool get = req.method == "GET" || req.method == "HEAD";
    const bool post = req.method == "POST";

    if (get && path == "/battles/in_battle") {
        Serve(res, PageId::Invasion, pages::Invasion(world_));
        return true;
    }
    // A GET that is neither the invasion list nor a profile is declined here, which leaves it to
    // Walk. Everything below handles POST only.
    if (get) {
        const auto id = IdAfter(path, "/profile/enemy/info/");
        if (!id)
            return false;
        if (const Player* p = world_.FindPlayer(*id))
            Serve(res, PageId::Profile, pages::Profile(world_, *p));
        else
            Html(res, pages::Notice(world_, "Профиль игрока", "Игрок не найден."), 404);
        return true;
    }
    if (!post)
        return false;

    using Attack = FightReport (World::*)(const std::string&, Clock::time_point);
    // Pairs each address with the World method behind it. All three return a FightReport, so
    // logging and the answer are written once in the loop.
    const std::pair<const char*, Attack> attacks[] = {
        {"/battles/attack_terrorist/", &World::AttackTerrorist},
        {"/battles/hit_specific_terrorist/", &World::HitSpecial},
        {"/battles/attack_user/", &World::AttackPlayer},
    };
    for (const auto& [prefix, attack] : attacks) {
        if (const auto id = IdAfter(path, prefix)) {
            const FightReport r = (world_.*attack)(*id, now);
            RecordFight(r, s);
            Serve(res, PageId::Fight, pages::Fight(world_, r));
            return true;
        }
    }
    if (const auto id = IdAfter(path, "/battles/stretch/")) {
        // Three outcomes: no value means there was no tripwire and nothing is logged, while true
        // and false are both logged as attempts.
        const std::optional<bool> disarmed = world_.DisarmTripwire(*id);
        if (!disarmed) {
            Html(res, pages::Notice(world_, "Растяжка", "Растяжки здесь нет."));
            return true;
        }
        QJsonObject e = Stamp(s);
        e.insert(QStringLiteral("id"), Q(*id));
        e.insert(QStringLiteral("success"), *disarmed);
        tripwires_.append(e);
        // FindPlayer's result is used without a test, which relies on DisarmTripwire giving a
        // value only for an id that FindPlayer still finds. GeneralResult below relies on
        // CatchGeneral in the same way.
        Serve(res, PageId::Tripwire, pages::TripwireResult(world_, *world_.FindPlayer(*id), *disarmed));
        return true;
    }
    if (const auto id = IdAfter(path, "/battles/catch_general/")) {
        const CatchResult result = world_.CatchGeneral(*id);
        if (result == CatchResult::NotOffered) {
            Html(res, pages::Notice(world_, "Фаталити", "Генерала здесь нет."));
            return true;
        }
        QJsonObject e = Stamp(s);
        e.insert(QStringLiteral("id"), Q(*id));
        e.insert(QStringLiteral("success"), result == CatchResult::Caught);
        fatalities_.append(e);
        Serve(res, PageId::General,
              pages::GeneralResult(world_, *world_.FindPlayer(*id), result == CatchResult::Caught));
        return true;
    }
    // The gold variant changes nothing and logs nothing. The slash that ends the earlier prefix
    // keeps this address from being taken for a plain catch.
    if (IdAfter(path, "/battles/catch_general_by_gold/")) {
        Html(res, pages::Notice(world_, "Фаталити", "Недостаточно золота."));
        return true;
    }
    const std::pair<const char*, QJsonArray*> finishes[] = {
        {"/battles/make/", &ears_}, {"/battles/pardon/", &pardons_}, {"/battles/rob_storage/", &robberies_}};
    for (const auto& [prefix, log] : finishes) {
        if (const auto id = IdAfter(path, prefix)) {
            // Made a string so that the comparisons below look at the text and not at the
            // addresses of literals. The last branch takes any prefix not named, so a new table
            // entry needs its own comparison.
            const std::string action = prefix;
            const bool done = action == "/battles/make/" ? world_.CutEar(*id)
                : action == "/battles/pardon/"           ? world_.Pardon(*id)
                                                         : world_.RobStorage(*id);
            if (done)
                log->append(Q(*id));
            // The game shows the invasion list after a finishing action.
            SeeOther(res, "/battles/in_battle");
            return true;
        }
    }
    return false;
}

// Shows at most the last eight posts, oldest first: with ten stored, from is 2 and posts 2 to 9
// are returned. The size test also keeps the unsigned subtraction from wrapping round.
std::vector<std::string> SimServer::RecentPosts() const
{
    std::vector<std::string> shown;
    const size_t from = posts_.size() > 8 ? posts_.size() - 8 : 0;
    for (size_t i = from; i < posts_.size(); ++i) {
        std::string text = posts_[i];
        // Line breaks become spaces before the marker test, because a marker containing spaces
        // could otherwise be split across lines and slip through. Only the copy is changed; posts_
        // keeps the original text.
        std::replace(text.begin(), text.end(), '\n', ' ');
        std::replace(text.begin(), text.end(), '\r', ' ');
        shown.push_back(HoldsMarker(text) ? "(сообщение скрыто модератором)" : text);
    }
    return shown;
}

// Expects the caller to hold worldMutex_, and not faultMutex_, which FaultsJson locks itself.
QJsonObject SimServer::EventsJson()
{
    QJsonArray applicants, members;
    for (const Person& p : world_.Applicants())
        applicants.append(QJsonObject{{QStringLiteral("id"), Q(p.id)}, {QStringLiteral("rank"), Q(p.rank)}});
    for (const Person& p : world_.Members())
        members.append(QJsonObject{{QStringLiteral("id"), Q(p.id)}, {QStringLiteral("rank"), Q(p.rank)}});
    const QJsonObject state{
        {QStringLiteral("cash"), world_.Cash()},
        {QStringLiteral("stored"), world_.Stored()},
        {QStringLiteral("health"), world_.Health()},
        {QStringLiteral("ammo"), world_.Ammo()},
        {QStringLiteral("daily_bonus_due"), world_.DailyBonusDue()},
        {QStringLiteral("club_bonus_available"), world_.ClubBonusAvailable()},
        {QStringLiteral("maintenance"), world_.Maintenance()},
        {QStringLiteral("applicants"), applicants},
        {QStringLiteral("members"), members},
    };
    const QJsonObject faults = FaultsJson();
    return {
        {QStringLiteral("time"), Millis(Clock::now())},
        {QStringLiteral("logins"), logins_},
        {QStringLiteral("login_failures"), loginFailures_},
        {QStringLiteral("bonuses"), bonuses_},
        {QStringLiteral("pages"), pages_},
        {QStringLiteral("chat"), chat_},
        {QStringLiteral("accepted"), accepted_},
        {QStringLiteral("rejected"), rejected_},
        {QStringLiteral("deposits"), deposits_},
        {QStringLiteral("hits"), hits_},
        {QStringLiteral("heals"), heals_},
        {QStringLiteral("runouts"), runouts_},
        {QStringLiteral("tripwires"), tripwires_},
        {QStringLiteral("fatalities"), fatalities_},
        {QStringLiteral("ears"), ears_},
        {QStringLiteral("pardons"), pardons_},
        {QStringLiteral("robberies"), robberies_},
        {QStringLiteral("removals"), removals_},
        {QStringLiteral("world"), state},
        {QStringLiteral("faults"), faults},
    };
}

void SimServer::Control(const httplib::Request& req, httplib::Response& res)
{
    // POST with the token in a header of its own: a form or a link on
    // another site can send neither, and a script there must first ask, and
    // is refused.
    if (req.method != "POST") {
        res.set_header("Allow", "POST");
        Json(res, {{QStringLiteral("ok"), false}, {QStringLiteral("error"), QStringLiteral("POST only")}}, 405);
        return;
    }
    // Tested before the path is looked at, so a caller without the token gets 403 for known and
    // unknown controls alike. A missing header reads as an empty string and fails on its length.
    if (!SameToken(req.get_header_value("X-Sim-Token"), token_)) {
        Json(res,
             {{QStringLiteral("ok"), false},
              {QStringLiteral("error"), QStringLiteral("the X-Sim-Token header must hold the token printed at start")}},
             403);
        return;
    }
    const std::string& path = req.path;
    if (path == "/__sim/events") {
        std::lock_guard<std::mutex> lock(worldMutex_);
        world_.Advance(Clock::now());
        Json(res, EventsJson());
        return;
    }
    if (path == "/__sim/quit") {
        // The answer is filled in before Quit starts to end the listening.
        Json(res, {{QStringLiteral("ok"), true}});
        Quit();
        return;
    }
    if (path == "/__sim/fault") {
        SetFaults(req, res);
        return;
    }
    if (path == "/__sim/set") {
        std::lock_guard<std::mutex> lock(worldMutex_);
        const Clock::time_point now = Clock::now();
        world_.Advance(now);
        // All or nothing: every setting is checked before any is applied.
        std::vector<std::function<void()>> changes;
        // A setting given twice is applied twice in the order it arrived, so the last value
        // stands.
        for (const auto& [key, value] : req.params) {
            if (key == "daily_bonus" || key == "club_bonus" || key == "maintenance") {
                const auto on = Switch(value);
                if (!on)
                    return JsonError(res, key + " must be on or off");
                // The changes run after the loop, when the values parsed in each pass are gone, so
                // every lambda captures its own copy.
                if (key == "daily_bonus")
                    changes.push_back([this, on] { world_.SetDailyBonusDue(*on); });
                else if (key == "club_bonus")
                    changes.push_back([this, on] { world_.SetClubBonusAvailable(*on); });
                else
                    changes.push_back([this, on] { world_.SetMaintenance(*on); });
            } else if (key == "cash" || key == "health" || key == "ammo") {
                // The limits are 10^12 for cash and 10^6 for health and ammunition, which keeps
                // the casts to int below within range.
                const auto n = WholeNumber(value, 0, key == "cash" ? 1'000'000'000'000LL : 1'000'000);
                if (!n)
                    return JsonError(res, key + " must be a whole number");
                if (key == "cash")
                    changes.push_back([this, n] { world_.SetCash(*n); });
                else if (key == "health")
                    changes.push_back([this, n] { world_.SetHealth(static_cast<int>(*n)); });
                else
                    changes.push_back([this, n, now] { world_.SetAmmo(static_cast<int>(*n), now); });
            } else {
                return JsonError(res, "unknown setting " + key);
            }
        }
        for (const auto& change : changes)
            change();
        Json(res,
             {{QStringLiteral("ok"), true}, {QStringLiteral("world"), EventsJson().value(QStringLiteral("world"))}});
        return;
    }
    Json(res, {{QStringLiteral("ok"), false}, {QStringLiteral("error"), QStringLiteral("unknown control")}}, 404);
}

// Uses up one off-host redirect if the path qualifies; an empty offHostPath_ matches every path,
// and a path that does not match leaves the counter alone. The caller must hold faultMutex_.
std::optional<std::string> SimServer::TakeOffHost(const std::string& path)
{
    if (offHost_ <= 0 || (!offHostPath_.empty() && offHostPath_ != path))
        return std::nullopt;
    --offHost_;
    if (!offHostUrl_.empty())
        return offHostUrl_;
    // The top-level name "invalid" is reserved and never resolves, so the browser ends on an
    // address that cannot load. A path with characters unfit for the header is replaced by "/".
    return "http://offsite.invalid" + (IsPagePath(path) ? path : std::string("/"));
}

// Called with faultMutex_ held, as it reads and lowers the counters. Answers that are not HTML use
// up nothing.
void SimServer::DamagePage(const std::string& path, httplib::Response& res)
{
    if (!StartsWith(res.get_header_value("Content-Type"), "text/html"))
        return;
    // The counter falls only when a form was really taken out, so pages without that form can come
    // in between without spending the fault.
    if (noFormPages_ > 0 && RemoveForm(res.body, noForm_))
        --noFormPages_;
    if (dialogPages_ > 0 && (dialogPath_.empty() || dialogPath_ == path)) {
        // In the head, so that the body's lines stay where the bot reads them.
        const size_t head = res.body.find("</head>");
        // A page without a closing head tag gets no dialog and does not use up the count.
        if (head != std::string::npos) {
            res.body.insert(head, DialogScript(dialogKind_, dialogText_));
            --dialogPages_;
        }
    }
}

// Locks faultMutex_ itself, so it must not be called with that mutex held; it is not recursive.
QJsonObject SimServer::FaultsJson() const
{
    std::lock_guard<std::mutex> lock(faultMutex_);
    // The dialog kind and the form id are reported as empty once their counters reach zero, even
    // though the stored values remain.
    return {{QStringLiteral("error500"), error500_},
            {QStringLiteral("cut"), cut_},
            {QStringLiteral("delay"), delayed_},
            {QStringLiteral("delay_ms"), delayMs_},
            {QStringLiteral("dialog"), dialogPages_ > 0 ? Q(dialogKind_) : QString()},
            {QStringLiteral("dialog_pages"), dialogPages_},
            {QStringLiteral("dialog_path"), Q(dialogPath_)},
            {QStringLiteral("no_form"), noFormPages_ > 0 ? Q(noForm_) : QString()},
            {QStringLiteral("no_form_pages"), noFormPages_},
            {QStringLiteral("offhost"), offHost_},
            {QStringLiteral("offhost_path"), Q(offHostPath_)},
            {QStringLiteral("reject_logins"), rejectLogins_.load()},
            {QStringLiteral("alter"), AlterationsJson(alter_)}};
}

// Works in three steps: read each parameter alone, check which ones need each other, then apply.
// An absent parameter leaves its fault untouched, whereas an explicit 0 switches a counter off,
// which is why the values are optional.
void SimServer::SetFaults(const httplib::Request& req, httplib::Response& res)
{
    // All or nothing: every parameter is checked before any is applied.
    std::optional<bool> maintenance, rejectLogins;
    bool dropSessions = false;
    double refuse = 0;
    std::optional<long long> error500, cut, delay, ms, dialogPages, noFormPages, offHost;
    std::optional<std::string> dialog, dialogPath, dialogText, noForm, offHostPath, offHostUrl, alter, alterText;
    for (const auto& [key, value] : req.params) {
        if (key == "maintenance" || key == "reject_logins") {
            const auto on = Switch(value);
            if (!on)
                return JsonError(res, key + " must be on or off");
            (key == "maintenance" ? maintenance : rejectLogins) = on;
        } else if (key == "drop_sessions") {
            // Dropping sessions is a single act and not a state, so there is nothing that "off"
            // could mean.
            const auto on = Switch(value);
            if (!on || !*on)
                return JsonError(res, "drop_sessions must be on");
            dropSessions = true;
        } else if (key == "refuse") {
            try {
                size_t used = 0;
                refuse = std::stod(value, &used);
                // stod stops at the first character it cannot use, so "5s" reads as 5 with one of
                // two characters used and is refused. The range is written as a negation so that
                // NaN, which fails every comparison, is refused too.
                if (used != value.size() || !(refuse > 0 && refuse <= 3600))
                    throw std::invalid_argument(value);
            } catch (const std::exception&) {
                return JsonError(res, "refuse must be a number of seconds above 0, at most 3600");
            }
        } else if (key == "error500" || key == "cut" || key == "delay" || key == "ms" || key == "dialog_pages"
                   || key == "no_form_pages" || key == "offhost") {
            // The limits are ten minutes for ms and 100000 for the counters, so the casts to int
            // further down lose nothing.
            const auto n = WholeNumber(value, 0, key == "ms" ? 600000 : 100000);
            if (!n)
                return JsonError(res, key + " must be a whole number");
            (key == "error500"            ? error500
                 : key == "cut"           ? cut
                 : key == "delay"         ? delay
                 : key == "ms"            ? ms
                 : key == "dialog_pages"  ? dialogPages
                 : key == "no_form_pages" ? noFormPages
                                          : offHost) = n;
        } else if (key == "dialog") {
            if (value != "off"
                && std::find(std::begin(kDialogKinds), std::end(kDialogKinds), value) == std::end(kDialogKinds))
                return JsonError(res, "dialog must be alert, confirm, prompt, beforeunload or off");
            dialog = value;
        } else if (key == "dialog_path" || key == "offhost_path") {
            if (!IsPagePath(value))
                return JsonError(res, key + " must be a path such as /chat/room");
            (key == "dialog_path" ? dialogPath : offHostPath) = value;
        } else if (key == "dialog_text") {
            if (value.empty() || value.size() > 1000)
                return JsonError(res, "dialog_text must hold 1 to 1000 bytes");
            dialogText = value;
        } else if (key == "no_form") {
            if (!IsSafeId(value))
                return JsonError(res, "no_form must be a form id");
            noForm = value;
        } else if (key == "alter") {
            // Kept unchecked for now, because the name can only be judged together with
            // alter_text, which may not have been read yet. AlterationError tests the pair after
            // the loop.
            alter = value;
        } else if (key == "alter_text") {
            alterText = value;
        } else if (key == "offhost_url") {
            if (!IsAwayUrl(value))
                return JsonError(res, "offhost_url must be an http:// or https:// address");
            offHostUrl = value;
        } else {
            return JsonError(res, "unknown fault " + key);
        }
    }
    if (delay.has_value() != ms.has_value())
        return JsonError(res, "delay needs ms, and ms needs delay");
    if (!dialog && (dialogPages || dialogPath || dialogText))
        return JsonError(res, "dialog_pages, dialog_path and dialog_text need dialog");
    if (!noForm && noFormPages)
        return JsonError(res, "no_form_pages needs no_form");
    if (!offHost && (offHostPath || offHostUrl))
        return JsonError(res, "offhost_path and offhost_url need offhost");
    if (alterText && (!alter || *alter == "off"))
        return JsonError(res, "alter_text needs alter");
    if (alter && *alter != "off") {
        if (!alterText)
            return JsonError(res, "alter needs alter_text (or is off)");
        if (const auto error = AlterationError(*alter, *alterText))
            return JsonError(res, *error);
    }

    if (maintenance || dropSessions) {
        // Released before faultMutex_ is taken below, so this function never holds both.
        std::lock_guard<std::mutex> lock(worldMutex_);
        if (maintenance)
            world_.SetMaintenance(*maintenance);
        // Every cookie handed out so far names nothing any more.
        if (dropSessions)
            sessions_.clear();
    }
    if (rejectLogins)
        rejectLogins_ = *rejectLogins;
    {
        // All counters change under one lock, so Handle sees either the old set of faults or the
        // new one and never a mixture.
        std::lock_guard<std::mutex> lock(faultMutex_);
        if (error500)
            error500_ = static_cast<int>(*error500);
        if (cut)
            cut_ = static_cast<int>(*cut);
        // The given count replaces what was left of the old one and is not added to it; this holds
        // for the other counters as well.
        if (delay) {
            delayed_ = static_cast<int>(*delay);
            delayMs_ = static_cast<int>(*ms);
        }
        if (dialog) {
            // A dialog setting replaces the former one whole. "dialog=alert" alone means one page,
            // any path and the default text, whatever was set before, and "off" clears all four
            // fields.
            const bool on = *dialog != "off";
            dialogKind_ = on ? *dialog : std::string();
            dialogPages_ = on ? static_cast<int>(dialogPages.value_or(1)) : 0;
            dialogPath_ = on ? dialogPath.value_or(std::string()) : std::string();
            dialogText_ = on ? dialogText.value_or(DefaultDialogText(*dialog)) : std::string();
        }
        if (noForm) {
            noForm_ = *noForm;
            noFormPages_ = static_cast<int>(noFormPages.value_or(1));
        }
        // "off" clears every alteration, including those that came with the scenario. Any other
        // name sets or replaces that one and leaves the rest.
        if (alter && *alter == "off")
            alter_.clear();
        else if (alter)
            alter_[*alter] = *alterText;
        if (offHost) {
            // The path and the address are reset along with the count, so "offhost=2" alone
            // applies to any page and uses the default host, even after an earlier call named
            // others.
            offHost_ = static_cast<int>(*offHost);
            offHostPath_ = offHostPath.value_or(std::string());
            offHostUrl_ = offHostUrl.value_or(std::string());
        }
    }
    Json(res, {{QStringLiteral("ok"), true}, {QStringLiteral("faults"), FaultsJson()}});
    // Comes last, when the answer is already set. This request passed Handle's refusal test before
    // the deadline existed, so its own answer is not cut off.
    if (refuse > 0)
        Refuse(refuse);
}

} // namespace sim
