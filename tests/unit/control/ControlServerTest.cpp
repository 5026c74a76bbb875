// The control page's server on its own: who gets in, which methods and
// commands it takes, what it answers, and the token file.
#include "control/ControlServer.h"
#include "control/ControlToken.h"
#include "control/LogRing.h"
#include "stats/Statistics.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMultiMap>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>

#include <optional>
#include <sys/stat.h>

using namespace kv;

namespace {

class FakeBot : public ControlSource {
public:
    QString status = QStringLiteral("Бот работает.");
    bool running = true, paused = false, resting = false;
    Statistics stats;
    QDate today{2024, 5, 1};
    int pauses = 0, resumes = 0, stops = 0;

    QString StatusText() const override { return status; }
    bool Running() const override { return running; }
    bool Paused() const override { return paused; }
    bool Resting() const override { return resting; }
    const Statistics& Stats() const override { return stats; }
    QDate Today() const override { return today; }
    bool Pause() override
    {
        ++pauses;
        if (!running || paused)
            return false;
        paused = true;
        return true;
    }
    bool Resume() override
    {
        ++resumes;
        if (!paused)
            return false;
        paused = false;
        return true;
    }
    bool Stop() override
    {
        ++stops;
        if (!running)
            return false;
        running = paused = false;
        return true;
    }
    int Commands() const { return pauses + resumes + stops; }
};

struct Reply {
    int status = 0;                            // 0: no answer (the connection ended)
    QMultiMap<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
    QByteArray Header(const char* name) const { return headers.value(QByteArray(name)); }
    QJsonObject Json() const { return QJsonDocument::fromJson(body).object(); }
};

// Sends raw bytes and runs the event loop (the server lives on it) until a
// whole answer has come, the connection ends or 5 s pass.
Reply Send(quint16 port, const QByteArray& raw)
{
    const bool headOnly = raw.startsWith("HEAD ");
    QTcpSocket socket;
    QByteArray got;
    QEventLoop loop;
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(&socket, &QTcpSocket::connected, &socket, [&] { socket.write(raw); });
    QObject::connect(&socket, &QTcpSocket::disconnected, &loop, &QEventLoop::quit);
    QObject::connect(&socket, &QTcpSocket::errorOccurred, &loop, &QEventLoop::quit);
    auto complete = [&got, headOnly] {
        const qsizetype end = got.indexOf("\r\n\r\n");
        if (end < 0)
            return false;
        if (headOnly)
            return true;
        for (const QByteArray& line : got.left(end).split('\n'))
            if (line.toLower().startsWith("content-length:"))
                return got.size() - (end + 4) >= line.mid(15).trimmed().toLongLong();
        return true;
    };
    QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [&] {
        got += socket.readAll();
        if (complete())
            loop.quit();
    });
    timeout.start(5000);
    socket.connectToHost(QHostAddress::LocalHost, port);
    loop.exec();

    Reply r;
    const qsizetype end = got.indexOf("\r\n\r\n");
    if (end < 0)
        return r;
    const QList<QByteArray> lines = got.left(end).split('\n');
    r.status = lines.value(0).split(' ').value(1).toInt();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            r.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    r.body = got.mid(end + 4);
    return r;
}

// Runs the event loop until `done` or `ms` pass; what `done` says last.
template <typename Done> bool SpinUntil(Done done, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

void Spin(int ms)
{
    SpinUntil([] { return false; }, ms);
}

// A connection held open by the test, to send at its own pace.
struct Client {
    QTcpSocket socket;
    QByteArray got;
    bool ended = false;

    explicit Client(quint16 port)
    {
        QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [this] { got += socket.readAll(); });
        QObject::connect(&socket, &QTcpSocket::disconnected, &socket, [this] { ended = true; });
        socket.connectToHost(QHostAddress::LocalHost, port);
        socket.waitForConnected(2000);
    }
    bool Answered() const { return got.contains("\r\n\r\n"); }
};

QByteArray ReadToken(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed() : QByteArray();
}

class ControlServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        log.Append(QStringLiteral("2024-05-01 10:00:00.000  first line"));
        log.Append(QStringLiteral("2024-05-01 10:00:01.000  <img src=x onerror=alert(1)>"));
        Open(QString());
    }
    void Open(const QString& journal, int idleMs = kControlIdleMs, int headerMs = kControlHeaderMs,
              int codeMs = kControlCodeMs)
    {
        server = std::make_unique<ControlServer>(
            bot, ControlPageOptions{0, TokenPath(), journal, &log, idleMs, headerMs, codeMs});
        QString error;
        ASSERT_TRUE(server->Start(error)) << error.toStdString();
        port = server->Port();
        const QByteArray code = Code();
        ASSERT_EQ(code.size(), 64);
        const Reply in = LogIn(code);
        ASSERT_EQ(in.status, 303) << in.body.constData();
        session = SessionOf(in);
        ASSERT_EQ(session.size(), 64);
        // The page key, where the page's script finds it.
        const QByteArray page = Ask("GET", "/", Good()).body;
        const qsizetype at = page.indexOf("data-key=\"");
        ASSERT_GE(at, 0) << page.constData();
        key = page.mid(at + 10, 64);
        ASSERT_EQ(QByteArray::fromHex(key).toHex(), key);
        ASSERT_NE(key, session);
    }
    QString TokenPath() const { return dir.filePath(QStringLiteral("control.token")); }
    // The code the token file holds now.
    QByteArray Code() const { return ReadToken(TokenPath()); }
    QByteArray Host() const { return "127.0.0.1:" + QByteArray::number(port); }
    QByteArray Cookie(const QByteArray& value) const
    {
        return "Cookie: " + server->CookieName().toLatin1() + '=' + value + "\r\n";
    }
    QByteArray Good() const { return Cookie(session); }
    // The cookie's value an answer sets (empty: none).
    QByteArray SessionOf(const Reply& r) const
    {
        const QByteArray first = r.Header("set-cookie").split(';').value(0).trimmed();
        const QByteArray name = server->CookieName().toLatin1() + '=';
        return first.startsWith(name) ? first.mid(name.size()) : QByteArray();
    }
    // A request with our Host unless `host` says otherwise (empty: none).
    Reply Ask(const QByteArray& method, const QByteArray& path, const QByteArray& headers = {},
              std::optional<QByteArray> host = std::nullopt, const QByteArray& body = {})
    {
        QByteArray raw = method + ' ' + path + " HTTP/1.1\r\n";
        const QByteArray h = host.value_or(Host());
        if (!h.isEmpty())
            raw += "Host: " + h + "\r\n";
        raw += headers;
        if (method == "POST" || method == "PUT")
            raw += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
        raw += "Connection: close\r\n\r\n" + body;
        return Send(port, raw);
    }
    // The form's POST of a code, as typed (or pasted) into it.
    Reply LogIn(const QByteArray& code, const QByteArray& headers = {})
    {
        return Ask("POST", "/login", "Content-Type: application/x-www-form-urlencoded\r\n" + headers, std::nullopt,
                   "code=" + QUrl::toPercentEncoding(QString::fromLatin1(code)));
    }
    QByteArray CommandHeaders() const { return Good() + "X-Korvalen-Key: " + key + "\r\n"; }

    QTemporaryDir dir;
    FakeBot bot;
    LogRing log{100};
    std::unique_ptr<ControlServer> server;
    quint16 port = 0;
    QByteArray session; // the cookie's value of the test's own session
    QByteArray key;
};

TEST_F(ControlServerTest, EveryPathWantsASession)
{
    const QByteArray code = Code();
    const QByteArray wrong = QByteArray(64, 'a');
    const QByteArray otherName = "Cookie: kv_control_1=" + session + "\r\n";
    const struct {
        const char* what;
        QByteArray path;
        QByteArray headers;
    } denied[] = {
        {"page, nothing", "/", {}},
        {"page, wrong code", "/?token=" + wrong, {}},
        {"page, code cut short", "/?token=" + code.left(63), {}},
        {"page, empty code", "/?token=", {}},
        {"page, wrong cookie", "/", Cookie(wrong)},
        {"page, the code as the cookie", "/", Cookie(code)},
        {"page, session under another port's name", "/", otherName},
        {"state, nothing", "/api/state", {}},
        {"state, the code as the cookie", "/api/state", Cookie(code)},
        {"state, code in the address only", "/api/state?token=" + code, {}},
        {"script, nothing", "/control.js", {}},
        {"unknown path, nothing", "/nowhere", {}},
    };
    for (const auto& c : denied) {
        const Reply r = Ask("GET", c.path, c.headers);
        EXPECT_EQ(r.status, 403) << c.what;
        EXPECT_TRUE(r.Header("set-cookie").isEmpty()) << c.what;
        EXPECT_FALSE(r.body.contains(code)) << c.what;
        EXPECT_FALSE(r.body.contains(session)) << c.what;
    }
    EXPECT_EQ(Code(), code) << "a wrong code or a cookie used no code";
    for (const QByteArray& path : {QByteArrayLiteral("/"), QByteArrayLiteral("/api/state"),
                                   QByteArrayLiteral("/control.js"), QByteArrayLiteral("/control.css")})
        EXPECT_EQ(Ask("GET", path, "Cookie: other=1; " + Good().mid(8)).status, 200) << path.constData();
    EXPECT_EQ(Ask("GET", "/nowhere", Good()).status, 404);
    // The form's style is no secret.
    EXPECT_EQ(Ask("GET", "/control.css").status, 200);
}

TEST_F(ControlServerTest, ACodeOpensOneSessionOnceAndTheFileGetsANewOne)
{
    // Without a session the page is the form that takes the code.
    const Reply form = Ask("GET", "/");
    EXPECT_EQ(form.status, 403);
    EXPECT_TRUE(form.Header("content-type").startsWith("text/html"));
    EXPECT_TRUE(form.body.contains("<form method=\"post\" action=\"/login\"")) << form.body.constData();
    EXPECT_TRUE(form.body.contains("name=\"code\"")) << form.body.constData();
    EXPECT_FALSE(form.body.contains("<script"));

    const QByteArray code = Code();
    const Reply r = LogIn(code + '\n'); // pasted with the file's line break
    EXPECT_EQ(r.status, 303);
    EXPECT_EQ(r.Header("location"), "/");
    const QByteArray cookie = r.Header("set-cookie");
    const QByteArray fresh = SessionOf(r);
    EXPECT_EQ(QByteArray::fromHex(fresh).toHex(), fresh) << cookie.constData();
    EXPECT_EQ(fresh.size(), 64);
    EXPECT_NE(fresh, code) << "the cookie is a secret of its own, not the code";
    EXPECT_NE(fresh, session);
    QList<QByteArray> attributes;
    for (const QByteArray& part : cookie.split(';').mid(1))
        attributes.append(part.trimmed().toLower());
    EXPECT_TRUE(attributes.contains("httponly")) << cookie.constData();
    EXPECT_TRUE(attributes.contains("samesite=strict")) << cookie.constData();
    EXPECT_TRUE(attributes.contains("path=/")) << cookie.constData();
    EXPECT_EQ(attributes.size(), 3) << "lives for the run only: " << cookie.constData();

    // Used: void, and a new one in the file, owner-only.
    const QByteArray next = Code();
    EXPECT_EQ(next.size(), 64);
    EXPECT_NE(next, code);
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(TokenPath()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(LogIn(code).status, 403);
    EXPECT_EQ(Ask("GET", "/?token=" + code).status, 403);
    EXPECT_EQ(Code(), next) << "a void code used no code";

    // The session opens the page, which holds neither the code nor the
    // cookie, and loads its script and style from files (the policy allows
    // no inline script). The test's own session still opens it too.
    const Reply page = Ask("GET", "/", Cookie(fresh));
    EXPECT_EQ(page.status, 200);
    EXPECT_TRUE(page.body.contains("data-key=\"" + key + "\"")) << page.body.constData();
    for (const QByteArray& secret : {code, next, fresh})
        EXPECT_FALSE(page.body.contains(secret));
    EXPECT_TRUE(page.body.contains("<script src=\"/control.js\""));
    EXPECT_EQ(page.body.count("<script"), 1);
    EXPECT_FALSE(page.body.contains("<style"));
    EXPECT_EQ(Ask("GET", "/api/state", Good()).status, 200);

    // A code in the address (an old link) is taken the same way, once, and
    // leaves the address.
    const Reply link = Ask("GET", "/?token=" + next);
    EXPECT_EQ(link.status, 303);
    EXPECT_EQ(link.Header("location"), "/");
    EXPECT_EQ(SessionOf(link).size(), 64);
    EXPECT_NE(Code(), next);
    EXPECT_EQ(Ask("GET", "/?token=" + next).status, 403);
    EXPECT_EQ(Ask("GET", "/api/state", Cookie(SessionOf(link))).status, 200);
}

TEST_F(ControlServerTest, ACodeNotUsedInItsTimeIsVoidAndANewOneIsWritten)
{
    const int codeMs = 300;
    Open(QString(), kControlIdleMs, kControlHeaderMs, codeMs);
    const QByteArray code = Code();
    EXPECT_TRUE(SpinUntil([&] { return Code() != code; }, 3000)) << "no new code in the file";
    EXPECT_EQ(LogIn(code).status, 403) << "a code past its time";
    EXPECT_EQ(LogIn(Code()).status, 303);
    EXPECT_EQ(ControlServer::kCodeMs, 60 * 1000);
    EXPECT_EQ(ControlPageOptions{}.codeMs, ControlServer::kCodeMs);
}

TEST_F(ControlServerTest, TheCodeIsTakenFromThisPageOnlyAndByPostOnly)
{
    const QByteArray code = Code();
    const QByteArray ours = "Origin: http://" + Host() + "\r\n";
    const struct {
        const char* what;
        QByteArray headers;
    } refused[] = {
        {"another origin", "Origin: http://evil.example\r\n"},
        {"null origin", "Origin: null\r\n"},
        {"cross-site form", ours + "Sec-Fetch-Site: cross-site\r\n"},
        {"null origin, cross-site", "Origin: null\r\nSec-Fetch-Site: cross-site\r\n"},
    };
    for (const auto& c : refused) {
        const Reply r = LogIn(code, c.headers);
        EXPECT_EQ(r.status, 403) << c.what;
        EXPECT_TRUE(r.Header("set-cookie").isEmpty()) << c.what;
    }
    EXPECT_EQ(Ask("GET", "/login").status, 405);
    EXPECT_EQ(Code(), code) << "a refused request used the code";
    // As the form sends it: under the page's no-referrer policy a browser
    // names the form's origin "null", and says where it comes from.
    EXPECT_EQ(LogIn(code, "Origin: null\r\nSec-Fetch-Site: same-origin\r\n").status, 303);
    EXPECT_EQ(LogIn(Code(), ours + "Sec-Fetch-Site: same-origin\r\n").status, 303);
}

TEST_F(ControlServerTest, OnlyGetReadsAndOnlyPostCommands)
{
    const struct {
        QByteArray method;
        QByteArray path;
        QByteArray allow;
    } cases[] = {
        {"PUT", "/", "GET, POST"},
        {"DELETE", "/", "GET, POST"},
        {"PATCH", "/api/state", "GET, POST"},
        {"HEAD", "/", "GET, POST"},
        {"OPTIONS", "/api/pause", "GET, POST"},
        {"PUT", "/api/pause", "GET, POST"},
        {"DELETE", "/api/stop", "GET, POST"},
        {"GET", "/api/pause", "POST"},
        {"GET", "/api/stop", "POST"},
        {"POST", "/api/state", "GET"},
        {"POST", "/", "GET"},
    };
    for (const auto& c : cases) {
        const QByteArray what = c.method + ' ' + c.path;
        const Reply r = Ask(c.method, c.path, CommandHeaders());
        EXPECT_EQ(r.status, 405) << what.constData();
        EXPECT_EQ(r.Header("allow"), c.allow) << what.constData();
    }
    EXPECT_EQ(bot.Commands(), 0);
}

TEST_F(ControlServerTest, ACommandWantsTheCookieTheHeaderAndThisPageAsItsSource)
{
    const QByteArray header = "X-Korvalen-Key: " + key + "\r\n";
    const QByteArray ours = "Origin: http://" + Host() + "\r\n";
    const struct {
        const char* what;
        QByteArray headers;
    } refused[] = {
        {"cookie only (a form of another site)", Good()},
        {"header only", header},
        {"wrong key", Good() + "X-Korvalen-Key: " + QByteArray(64, 'b') + "\r\n"},
        {"the session for the key", Good() + "X-Korvalen-Key: " + session + "\r\n"},
        {"header twice", CommandHeaders() + header},
        {"another origin", CommandHeaders() + "Origin: http://evil.example\r\n"},
        {"an origin with another port", CommandHeaders() + "Origin: http://127.0.0.1:1\r\n"},
        {"null origin", CommandHeaders() + "Origin: null\r\n"},
        {"cross-site fetch", CommandHeaders() + ours + "Sec-Fetch-Site: cross-site\r\n"},
        {"same-site fetch", CommandHeaders() + ours + "Sec-Fetch-Site: same-site\r\n"},
    };
    for (const auto& c : refused)
        EXPECT_EQ(Ask("POST", "/api/pause", c.headers).status, 403) << c.what;
    EXPECT_EQ(bot.Commands(), 0) << "a refused command reached the bot";

    // As the page's own script sends it.
    const Reply r = Ask("POST", "/api/pause", CommandHeaders() + ours + "Sec-Fetch-Site: same-origin\r\n");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.Json().value(QStringLiteral("ok")), true);
    EXPECT_EQ(bot.pauses, 1);
    EXPECT_TRUE(bot.paused);
}

TEST_F(ControlServerTest, CommandsReachTheBotAndSayWhenThereWasNothingToDo)
{
    const struct {
        const char* path;
        int status;
        bool paused, running;
    } steps[] = {
        {"/api/resume", 409, false, true}, {"/api/pause", 200, true, true},  {"/api/pause", 409, true, true},
        {"/api/resume", 200, false, true}, {"/api/stop", 200, false, false}, {"/api/stop", 409, false, false},
        {"/api/pause", 409, false, false},
    };
    for (const auto& s : steps) {
        const Reply r = Ask("POST", s.path, CommandHeaders());
        EXPECT_EQ(r.status, s.status) << s.path;
        EXPECT_EQ(r.Json().value(QStringLiteral("ok")).toBool(), s.status == 200) << s.path;
        EXPECT_EQ(r.Json().contains(QStringLiteral("message")), s.status != 200) << s.path;
        EXPECT_EQ(bot.paused, s.paused) << s.path;
        EXPECT_EQ(bot.running, s.running) << s.path;
    }
    EXPECT_EQ(bot.pauses, 3);
    EXPECT_EQ(bot.resumes, 2);
    EXPECT_EQ(bot.stops, 2);
}

TEST_F(ControlServerTest, OnlyOurOwnHostNamesAreServed)
{
    const QByteArray p = QByteArray::number(port);
    const QByteArray refused[] = {
        "evil.example:" + p, // a rebound DNS name
        "evil.example",
        "127.0.0.1", // another port (80)
        "127.0.0.1:" + QByteArray::number(port + 1),
        "127.0.0.2:" + p,
        "localhost.evil.example:" + p,
        "", // none
    };
    for (const QByteArray& host : refused) {
        EXPECT_EQ(Ask("GET", "/api/state", Good(), host).status, 403) << host.constData();
        EXPECT_EQ(Ask("POST", "/api/stop", CommandHeaders(), host).status, 403) << host.constData();
    }
    EXPECT_EQ(Ask("GET", "/api/state", Good() + "Host: evil.example:" + p + "\r\n").status, 403) << "two Host headers";
    EXPECT_EQ(bot.Commands(), 0);
    for (const QByteArray& host : {"127.0.0.1:" + p, "localhost:" + p, "LocalHost:" + p})
        EXPECT_EQ(Ask("GET", "/api/state", Good(), host).status, 200) << host.constData();
}

TEST_F(ControlServerTest, StateIsJsonTextEvenWhenItHoldsMarkup)
{
    bot.status = QStringLiteral("<script>alert('x')</script> & \"кавычки\"");
    bot.paused = true;
    bot.stats.Add(Stat::Deposits, bot.today.addDays(-1), 2); // this run and all time, not today
    bot.stats.Add(Stat::ChatPosts, bot.today, 3);
    const Reply r = Ask("GET", "/api/state", Good());
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.Header("content-type"), "application/json");
    for (const char* markup : {"<", ">", "&"})
        EXPECT_FALSE(r.body.contains(markup)) << markup << " in " << r.body.constData();

    const QJsonObject o = r.Json();
    EXPECT_EQ(o.value(QStringLiteral("status")).toString(), bot.status);
    EXPECT_EQ(o.value(QStringLiteral("running")), true);
    EXPECT_EQ(o.value(QStringLiteral("paused")), true);
    EXPECT_EQ(o.value(QStringLiteral("resting")), false);
    const QJsonArray logLines = o.value(QStringLiteral("log")).toArray();
    ASSERT_EQ(logLines.size(), 2);
    EXPECT_EQ(logLines[1].toString(), log.Lines()[1]);
    EXPECT_FALSE(o.contains(QStringLiteral("journal"))) << "no journal file was given";

    const QJsonArray stats = o.value(QStringLiteral("stats")).toArray();
    ASSERT_EQ(stats.size(), qsizetype(kStatCount));
    const struct {
        Stat stat;
        double run, today, all;
    } figures[] = {{Stat::ChatPosts, 3, 3, 3}, {Stat::Deposits, 2, 0, 2}, {Stat::Hits, 0, 0, 0}};
    for (const auto& f : figures) {
        const QJsonObject row = stats[qsizetype(f.stat)].toObject();
        EXPECT_EQ(row.value(QStringLiteral("key")).toString(), QLatin1String(InfoOf(f.stat).key));
        EXPECT_EQ(row.value(QStringLiteral("title")).toString(), QString::fromUtf8(InfoOf(f.stat).title));
        EXPECT_EQ(row.value(QStringLiteral("run")).toDouble(), f.run) << InfoOf(f.stat).key;
        EXPECT_EQ(row.value(QStringLiteral("today")).toDouble(), f.today) << InfoOf(f.stat).key;
        EXPECT_EQ(row.value(QStringLiteral("all")).toDouble(), f.all) << InfoOf(f.stat).key;
    }
}

TEST_F(ControlServerTest, EveryAnswerCarriesThePolicyHeaders)
{
    const Reply replies[] = {
        Ask("GET", "/", Good()),
        Ask("GET", "/api/state", Good()),
        Ask("GET", "/control.js", Good()),
        Ask("GET", "/?token=" + Code()),
        LogIn(Code()),
        Ask("GET", "/"),
        Ask("GET", "/", Good(), "evil.example"),
        Ask("PUT", "/"),
        Ask("GET", "/nowhere", Good()),
        Ask("POST", "/api/resume", CommandHeaders()),
    };
    for (const Reply& r : replies) {
        ASSERT_NE(r.status, 0);
        EXPECT_EQ(r.Header("content-security-policy"),
                  "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; img-src 'self'; "
                  "frame-ancestors 'none'; base-uri 'none'; form-action 'self'")
            << r.status;
        EXPECT_EQ(r.Header("x-content-type-options"), "nosniff") << r.status;
        EXPECT_EQ(r.Header("referrer-policy"), "no-referrer") << r.status;
        EXPECT_EQ(r.Header("cache-control"), "no-store") << r.status;
    }
    EXPECT_TRUE(Ask("GET", "/control.js", Good()).Header("content-type").startsWith("text/javascript"));
    EXPECT_TRUE(Ask("GET", "/control.css", Good()).Header("content-type").startsWith("text/css"));
}

TEST_F(ControlServerTest, TheTokenFileIsTheOwnersAloneAndNewAtEachStart)
{
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(TokenPath()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    const QByteArray code = Code();
    EXPECT_EQ(QByteArray::fromHex(code).toHex(), code) << "64 hex digits: 256 bits";

    // A file left with wider rights is replaced by an owner-only one, and
    // neither the code nor the sessions of the last start open anything.
    ASSERT_EQ(::chmod(QFile::encodeName(TokenPath()).constData(), 0644), 0);
    const QByteArray oldSession = session;
    const quint16 oldPort = port;
    Open(QString());
    ASSERT_EQ(::stat(QFile::encodeName(TokenPath()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_NE(Code(), code);
    EXPECT_NE(port, oldPort);
    EXPECT_EQ(Ask("GET", "/api/state", Cookie(oldSession)).status, 403);
    EXPECT_EQ(LogIn(code).status, 403);
    EXPECT_EQ(Ask("GET", "/api/state", Good()).status, 200);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("control.token")})
        << "no temporary file left behind";
}

TEST_F(ControlServerTest, TheJournalsTailIsShownWhenThereIsOne)
{
    const QString path = dir.filePath(QStringLiteral("journal.txt"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    for (int i = 1; i <= 80; ++i)
        f.write(QStringLiteral("запись %1 <b>\r\n").arg(i).toUtf8());
    f.close();
    Open(path);
    QJsonArray lines = Ask("GET", "/api/state", Good()).Json().value(QStringLiteral("journal")).toArray();
    ASSERT_EQ(lines.size(), ControlServer::kJournalLines);
    EXPECT_EQ(lines.first().toString(), QStringLiteral("запись 31 <b>"));
    EXPECT_EQ(lines.last().toString(), QStringLiteral("запись 80 <b>"));

    // Only the last bytes of a long one are read, from a whole line on.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(QByteArray(ControlServer::kJournalBytes * 2, 'x') + "\nlast\n");
    f.close();
    lines = Ask("GET", "/api/state", Good()).Json().value(QStringLiteral("journal")).toArray();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.last().toString(), QStringLiteral("last"));
    EXPECT_LT(lines.first().toString().size(), ControlServer::kJournalBytes);

    // Gone: the section stays, empty.
    ASSERT_TRUE(QFile::remove(path));
    const QJsonObject o = Ask("GET", "/api/state", Good()).Json();
    EXPECT_TRUE(o.value(QStringLiteral("journal")).isArray());
    EXPECT_TRUE(o.value(QStringLiteral("journal")).toArray().isEmpty());
}

TEST_F(ControlServerTest, AnOversizedRequestEndsTheConnectionAndTheServerGoesOn)
{
    const qint64 over = ControlServer::kMaxRequestBytes + 1024;
    const QByteArray start = "POST /api/pause HTTP/1.1\r\nHost: " + Host() + "\r\n" + CommandHeaders();
    const struct {
        const char* what;
        QByteArray raw;
    } cases[] = {
        {"many headers",
         start + QByteArray("X-Filler: " + QByteArray(1000, 'a') + "\r\n").repeated(over / 1000)
             + "Content-Length: 0\r\n\r\n"},
        {"a long body", start + "Content-Length: " + QByteArray::number(over) + "\r\n\r\n" + QByteArray(over, 'a')},
    };
    for (const auto& c : cases) {
        QElapsedTimer clock;
        clock.start();
        EXPECT_EQ(Send(port, c.raw).status, 0) << c.what << ": answered, so read whole";
        EXPECT_LT(clock.elapsed(), 4000) << c.what << ": the connection was left open";
    }
    EXPECT_EQ(bot.Commands(), 0);
    EXPECT_EQ(Ask("GET", "/api/state", Good()).status, 200);
}

TEST_F(ControlServerTest, TheProgramKeepsItsOwnLimits)
{
    EXPECT_EQ(ControlServer::kHeaderMs, 10 * 1000);
    EXPECT_EQ(ControlServer::kIdleMs, 60 * 1000);
    EXPECT_EQ(ControlServer::kMaxConnections, 32);
    const ControlPageOptions defaults;
    EXPECT_EQ(defaults.headerMs, ControlServer::kHeaderMs);
    EXPECT_EQ(defaults.idleMs, ControlServer::kIdleMs);
}

TEST_F(ControlServerTest, HeadersThatDoNotComeInTimeEndTheConnectionHoweverTheyTrickle)
{
    const int headerMs = 400;
    Open(QString(), kControlIdleMs, headerMs);
    const QByteArray request = "GET /api/state HTTP/1.1\r\nHost: " + Host() + "\r\n" + Good() + "\r\n";
    for (const bool trickle : {false, true}) {
        const char* what = trickle ? "a byte every 50 ms" : "silent";
        Client client(port);
        ASSERT_EQ(client.socket.state(), QAbstractSocket::ConnectedState) << what;
        QElapsedTimer clock;
        clock.start();
        qsizetype sent = 0;
        while (!client.ended && clock.elapsed() < 3000 && sent < request.size() - 1) {
            if (trickle)
                client.socket.write(request.mid(sent++, 1));
            Spin(50);
        }
        SpinUntil([&] { return client.ended; }, 3000 - int(clock.elapsed()));
        EXPECT_TRUE(client.ended) << what << ": still open after " << clock.elapsed() << " ms";
        EXPECT_GE(clock.elapsed(), headerMs - 50) << what;
        EXPECT_LT(clock.elapsed(), headerMs + 1000) << what;
        EXPECT_FALSE(client.Answered()) << what;
    }

    // The deadline is each request's: a connection that asked in time may
    // wait between requests as long as it is not idle too long.
    Client client(port);
    client.socket.write(request);
    ASSERT_TRUE(SpinUntil([&] { return client.Answered(); }, 2000));
    EXPECT_TRUE(client.got.startsWith("HTTP/1.1 200")) << client.got.constData();
    Spin(headerMs * 3);
    ASSERT_FALSE(client.ended) << "closed while idle between requests";
    client.got.clear();
    client.socket.write(request);
    EXPECT_TRUE(SpinUntil([&] { return client.Answered(); }, 2000));
    EXPECT_TRUE(client.got.startsWith("HTTP/1.1 200")) << client.got.constData();
}

TEST_F(ControlServerTest, WhenEverySlotIsTakenANewcomerClosesTheQuietestConnection)
{
    std::vector<std::unique_ptr<Client>> held;
    for (int i = 0; i < ControlServer::kMaxConnections; ++i) {
        held.push_back(std::make_unique<Client>(port));
        Spin(5); // accepted in this order
    }
    Spin(100);
    // All but the first have spoken since: the first is the quietest.
    for (std::size_t i = 1; i < held.size(); ++i)
        held[i]->socket.write("G");
    Spin(100);
    for (const auto& c : held)
        ASSERT_FALSE(c->ended);

    EXPECT_EQ(Ask("GET", "/api/state", Good()).status, 200) << "the newcomer was turned away";
    EXPECT_TRUE(SpinUntil([&] { return held[0]->ended; }, 1000)) << "the quietest connection stayed";
    for (std::size_t i = 1; i < held.size(); ++i)
        EXPECT_FALSE(held[i]->ended) << "connection " << i << " was closed";
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
