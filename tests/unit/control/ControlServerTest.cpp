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

// Stands in for the real bot behind the ControlSource interface the server talks to. Its fields
// are public so a test can set a state and read back what a request did. Each command counts the
// call before deciding on it, so a test can tell a request the server stopped (count unchanged)
// from one the bot itself declined (count up, false returned).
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
    // Returns false when there is nothing to do, which the server is expected to turn into a 409.
    // Pausing needs a bot that runs and is not yet paused.
    bool Pause() override
    {
        ++pauses;
        if (!running || paused)
            return false;
        paused = true;
        return true;
    }
    // Looks only at paused, not at running. That is enough because Stop clears both flags, so a
    // stopped bot is never left paused by the commands.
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
        // Clearing paused as well keeps a later Resume on a stopped bot from succeeding.
        running = paused = false;
        return true;
    }
    // Counts calls, refused ones included, so zero means that no command got through to the bot at
    // all.
    int Commands() const { return pauses + resumes + stops; }
};

struct Reply {
    int status = 0;                            // 0: no answer (the connection ended)
    // A multimap keeps repeated headers instead of overwriting them; Header gives the value
    // inserted last, or an empty array when the name is absent. Callers must ask in lower case,
    // since the names are stored that way.
    QMultiMap<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
    QByteArray Header(const char* name) const { return headers.value(QByteArray(name)); }
    // A body that is not a JSON object parses to an empty one, so lookups on it give undefined
    // values and the checks fail without a crash.
    QJsonObject Json() const { return QJsonDocument::fromJson(body).object(); }
};

// Sends raw bytes and runs the event loop (the server lives on it) until a
// whole answer has come, the connection ends or 5 s pass.
Reply Send(quint16 port, const QByteArray& raw)
{
    // An answer to HEAD may name a Content-Length yet carries no body, so waiting for that many
    // bytes would run into the timeout.
    const bool headOnly = raw.startsWith("HEAD ");
    QTcpSocket socket;
    QByteArray got;
    QEventLoop loop;
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    // Nothing can be written before the connection stands. Capturing raw by reference works
    // because loop.exec() below keeps this call, and so the argument, alive.
    QObject::connect(&socket, &QTcpSocket::connected, &socket, [&] { socket.write(raw); });
    // An ended connection or a socket error also stops the wait. Whatever bytes came before it
    // stay in got and are still parsed.
    QObject::connect(&socket, &QTcpSocket::disconnected, &loop, &QEventLoop::quit);
    QObject::connect(&socket, &QTcpSocket::errorOccurred, &loop, &QEventLoop::quit);
    // Says whether the answer is whole. The body starts 4 bytes past the index of the blank line:
    // with that index at 40 and a Content-Length of 10, it is whole once got holds 54 bytes. The
    // name "content-length:" is 15 characters long, hence mid(15), and trimmed() drops the space
    // and the carriage return. Without such a header the head alone counts as a whole answer.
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
    // One answer may arrive in several pieces, so each is appended and the whole is judged again.
    QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [&] {
        got += socket.readAll();
        if (complete())
            loop.quit();
    });
    // Started before the connect, so the 5 s cover connecting, sending and receiving together.
    timeout.start(5000);
    socket.connectToHost(QHostAddress::LocalHost, port);
    loop.exec();

    Reply r;
    const qsizetype end = got.indexOf("\r\n\r\n");
    // No complete head came, so the status stays 0. A timeout gives the same 0 as a closed
    // connection; a test that must tell them apart has to measure the time.
    if (end < 0)
        return r;
    const QList<QByteArray> lines = got.left(end).split('\n');
    // "HTTP/1.1 200 OK" split at spaces gives "200" at index 1. value() yields an empty array when
    // the piece is missing, which toInt() turns into 0.
    r.status = lines.value(0).split(' ').value(1).toInt();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        // Cutting at the first colon keeps values whole that hold colons themselves. Lines without
        // a name before the colon are skipped.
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
    // The condition is tested before the time, so a zero or negative ms still asks done once and
    // simply skips the loop. Each pass handles pending events for at most about 10 ms.
    while (!done() && clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Asked again after the loop, so an event handled in the last pass still counts.
    return done();
}

void Spin(int ms)
{
    // A condition that never holds makes this last the full time, while the server's timers and
    // sockets keep working. A plain sleep would stop them, as they share this thread.
    SpinUntil([] { return false; }, ms);
}

// A connection held open by the test, to send at its own pace.
struct Client {
    QTcpSocket socket;
    QByteArray got;
    // Set once the connection is gone, whichever side closed it; it is not reset.
    bool ended = false;

    explicit Client(quint16 port)
    {
        // The handlers capture this, so a Client must stay at one address. A test that keeps
        // several holds them through unique_ptr.
        QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [this] { got += socket.readAll(); });
        QObject::connect(&socket, &QTcpSocket::disconnected, &socket, [this] { ended = true; });
        socket.connectToHost(QHostAddress::LocalHost, port);
        // This can succeed while the connection still waits in the system's listen queue. The
        // server accepts it only when the event loop runs, so callers spin afterwards.
        socket.waitForConnected(2000);
    }
    // True once the head has ended; the body may still be on its way.
    bool Answered() const { return got.contains("\r\n\r\n"); }
};

// Gives an empty array when the file cannot be opened, which the callers' length checks against 64
// then catch. Trimming drops a line break at the end of the file.
QByteArray ReadToken(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed() : QByteArray();
}

// Gives every test a running server on a port of its own, with a temporary directory, a fake bot,
// a two-line log and one live session whose key is in key. Tests that need other limits or a
// journal call Open again, which replaces the server, the port and that key. The server runs on
// the test's own thread, so it answers only while Send, Spin or SpinUntil turns the event loop.
class ControlServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        log.Append(QStringLiteral("2024-05-01 10:00:00.000  first line"));
        // Markup in a log line lets the state test check that it comes back as plain text and
        // never raw in the answer.
        log.Append(QStringLiteral("2024-05-01 10:00:01.000  <img src=x onerror=alert(1)>"));
        Open(QString());
    }
    // Starts a server and logs in, which uses up the first code, so Code() afterwards gives the
    // one that followed it. Called a second time, it destroys the earlier server before the new
    // one starts. A failed ASSERT here leaves only this function, not the calling test.
    void Open(const QString& journal, int idleMs = kControlIdleMs, int headerMs = kControlHeaderMs,
              int codeMs = kControlCodeMs, int sessionIdleMs = kControlSessionIdleMs)
    {
        // The options are filled by position, so this list must keep the order of the fields in
        // ControlPageOptions. The port is given as 0 and the real one is read back after Start.
        server = std::make_unique<ControlServer>(
            bot, ControlPageOptions{0, TokenPath(), journal, &log, idleMs, headerMs, codeMs, sessionIdleMs});
        QString error;
        ASSERT_TRUE(server->Start(error)) << error.toStdString();
        port = server->Port();
        const QByteArray code = Code();
        ASSERT_EQ(code.size(), 64);
        const Reply in = LogIn(code);
        ASSERT_EQ(in.status, 200) << in.body.constData();
        key = KeyOf(in);
        ASSERT_EQ(key.size(), 64);
        // fromHex() skips characters that are not hex digits and toHex() writes lower case, so the
        // round trip gives the same text only for a key of lower-case hex digits. With a stray 'z'
        // or an 'A' the two would differ.
        ASSERT_EQ(QByteArray::fromHex(key).toHex(), key);
    }
    QString TokenPath() const { return dir.filePath(QStringLiteral("control.token")); }
    // The code the token file holds now.
    QByteArray Code() const { return ReadToken(TokenPath()); }
    // Built from the current port, so a host or origin string made before another Open no longer
    // fits.
    QByteArray Host() const { return "127.0.0.1:" + QByteArray::number(port); }
    // The line break is part of the result, so headers can be joined by plain concatenation. Every
    // string handed to Ask as headers must end the same way.
    static QByteArray KeyHeader(const QByteArray& value) { return "X-Korvalen-Key: " + value + "\r\n"; }
    // The session's key the login's answer hands out (empty: none).
    static QByteArray KeyOf(const Reply& r) { return r.Json().value(QStringLiteral("key")).toString().toLatin1(); }
    // What the page's script sends along with a request.
    QByteArray Good() const { return KeyHeader(key); }
    // A request with our Host unless `host` says otherwise (empty: none).
    Reply Ask(const QByteArray& method, const QByteArray& path, const QByteArray& headers = {},
              std::optional<QByteArray> host = std::nullopt, const QByteArray& body = {})
    {
        QByteArray raw = method + ' ' + path + " HTTP/1.1\r\n";
        // Three cases: no argument sends our own address, a given text is sent as it stands, and
        // an empty one leaves the header out.
        const QByteArray h = host.value_or(Host());
        if (!h.isEmpty())
            raw += "Host: " + h + "\r\n";
        raw += headers;
        // The length is sent even for an empty body, so that the server does not have to guess
        // whether one follows. The other methods go without it.
        if (method == "POST" || method == "PUT")
            raw += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
        // Asks the server to end the connection after the answer, so each Ask stands alone and
        // holds no slot for long.
        raw += "Connection: close\r\n\r\n" + body;
        return Send(port, raw);
    }
    // The script's POST of a code, as typed (or pasted) into the form.
    Reply LogIn(const QByteArray& code, const QByteArray& headers = {})
    {
        // Percent-encoding carries any character of the code through the form format: a pasted
        // line break travels as %0A.
        return Ask("POST", "/login", "Content-Type: application/x-www-form-urlencoded\r\n" + headers, std::nullopt,
                   "code=" + QUrl::toPercentEncoding(QString::fromLatin1(code)));
    }
    QByteArray CommandHeaders() const { return Good(); }

    QTemporaryDir dir;
    FakeBot bot;
    LogRing log{100};
    // Declared after dir, bot and log, so it is destroyed before them. The server is given a
    // pointer to the log and reads the bot while it runs, so both must outlive it.
    std::unique_ptr<ControlServer> server;
    quint16 port = 0;
    QByteArray key; // the test's own session
};

TEST_F(ControlServerTest, TheStateAndTheCommandsWantTheKeyOfALiveSession)
{
    const QByteArray code = Code();
    // Has the right length and valid hex digits, so only its value can be the reason for refusing
    // it.
    const QByteArray wrong = QByteArray(64, 'a');
    const QByteArray ours = "Origin: http://" + Host() + "\r\n";
    const struct {
        const char* what;
        QByteArray headers;
    } denied[] = {
        {"nothing", {}},
        {"wrong key", KeyHeader(wrong)},
        {"key cut short", KeyHeader(key.left(63))},
        {"empty key", KeyHeader({})},
        {"the code for the key", KeyHeader(code)},
        {"key twice", Good() + Good()},
        {"key as a cookie", "Cookie: kv_control_" + QByteArray::number(port) + '=' + key + "\r\n"},
        {"key in another header", "X-Korvalen-Token: " + key + "\r\n"},
        {"another origin", Good() + "Origin: http://evil.example\r\n"},
        {"an origin with another port", Good() + "Origin: http://127.0.0.1:1\r\n"},
        {"null origin", Good() + "Origin: null\r\n"},
        {"cross-site fetch", Good() + ours + "Sec-Fetch-Site: cross-site\r\n"},
        {"same-site fetch (another port)", Good() + ours + "Sec-Fetch-Site: same-site\r\n"},
    };
    // Each case is tried as a read, as a command and as a read with the currently valid code in
    // the address. The last one shows that a code in the query does not stand in for the key.
    for (const auto& c : denied) {
        const Reply r = Ask("GET", "/api/state", c.headers);
        EXPECT_EQ(r.status, 403) << c.what;
        // The refusal must not carry any of the state along with it.
        EXPECT_FALSE(r.body.contains("stats")) << c.what;
        EXPECT_EQ(Ask("POST", "/api/pause", c.headers).status, 403) << c.what;
        EXPECT_EQ(Ask("GET", "/api/state?token=" + code, c.headers).status, 403) << c.what;
    }
    EXPECT_EQ(bot.Commands(), 0) << "a refused command reached the bot";
    EXPECT_EQ(Code(), code) << "a refused request used the code";

    // As the page's own script sends them.
    EXPECT_EQ(Ask("GET", "/api/state", Good() + ours + "Sec-Fetch-Site: same-origin\r\n").status, 200);
    EXPECT_EQ(Ask("GET", "/api/state", Good()).status, 200) << "curl says nothing of where it comes from";
    // With a good key an unknown path is told apart from a refused one: 404, not 403.
    EXPECT_EQ(Ask("GET", "/nowhere", Good()).status, 404);
}

TEST_F(ControlServerTest, ThePageItsScriptAndStyleHoldNoSecretAndSetNoCookie)
{
    const QByteArray code = Code();
    const QByteArray cookie = "Cookie: kv_control_" + QByteArray::number(port) + '=' + key + "\r\n";
    // Four paths times three sets of headers make twelve requests. Sending a live key or a live
    // code must not cause either to be echoed in the page.
    for (const QByteArray& path : {QByteArrayLiteral("/"), QByteArrayLiteral("/?token=") + code,
                                   QByteArrayLiteral("/control.js"), QByteArrayLiteral("/control.css")}) {
        for (const QByteArray& headers : {QByteArray(), Good(), cookie}) {
            const Reply r = Ask("GET", path, headers);
            EXPECT_EQ(r.status, 200) << path.constData();
            EXPECT_FALSE(r.body.contains(key)) << path.constData();
            EXPECT_FALSE(r.body.contains(code)) << path.constData();
            EXPECT_FALSE(r.headers.contains("set-cookie")) << path.constData();
        }
    }
    EXPECT_EQ(Code(), code) << "the page takes no code itself: its script does";

    // The page: the form for the code and the control, with its script and
    // style from files (the policy allows no inline script).
    const Reply page = Ask("GET", "/");
    EXPECT_TRUE(page.Header("content-type").startsWith("text/html"));
    EXPECT_TRUE(page.body.contains("<form id=\"login-form\" method=\"post\" action=\"/login\""))
        << page.body.constData();
    EXPECT_TRUE(page.body.contains("name=\"code\""));
    EXPECT_TRUE(page.body.contains("<script src=\"/control.js\""));
    // Counting the opening tags rules out a second, inline script beside the one loaded from the
    // file.
    EXPECT_EQ(page.body.count("<script"), 1);
    EXPECT_FALSE(page.body.contains("<style"));
    EXPECT_FALSE(page.body.contains("data-key"));
    const Reply script = Ask("GET", "/control.js");
    EXPECT_TRUE(script.body.contains("sessionStorage")) << "the key is kept where the port scopes it";
    EXPECT_FALSE(script.body.contains("localStorage"));
}

TEST_F(ControlServerTest, WhatABrowserSendsToAnotherPortOfTheHostOpensNothing)
{
    // A page on another port of 127.0.0.1 that the player's browser visits
    // gets whatever cookies the browser holds for the host. The login's
    // answer sets none, and a request with the cookies the browser could
    // have (this run's or an older one's) gets neither the key nor the state.
    const Reply in = LogIn(Code(), "Origin: http://" + Host() + "\r\nSec-Fetch-Site: same-origin\r\n");
    ASSERT_EQ(in.status, 200);
    EXPECT_FALSE(in.headers.contains("set-cookie")) << in.Header("set-cookie").constData();
    const QByteArray fresh = KeyOf(in);
    ASSERT_EQ(fresh.size(), 64);
    // A second login opens a separate session and does not hand out the first one's key again.
    EXPECT_NE(fresh, key);
    const QByteArray name = "kv_control_" + QByteArray::number(port);
    // Two keys of live sessions and one that was never given out. All must fail alike, as a cookie
    // is no way to present a key.
    for (const QByteArray& value : {fresh, key, QByteArray(64, 'c')}) {
        const QByteArray cookie = "Cookie: " + name + '=' + value + "\r\n";
        const Reply page = Ask("GET", "/", cookie);
        EXPECT_FALSE(page.body.contains(fresh));
        EXPECT_FALSE(page.body.contains(key));
        const Reply state = Ask("GET", "/api/state", cookie);
        EXPECT_EQ(state.status, 403);
        EXPECT_FALSE(state.body.contains("status"));
        EXPECT_EQ(Ask("POST", "/api/stop", cookie).status, 403);
    }
    EXPECT_EQ(bot.stops, 0);
    // The same key works in its header, which shows that it was live all along and that the
    // refusals above came from how it was sent.
    EXPECT_EQ(Ask("GET", "/api/state", KeyHeader(fresh)).status, 200);
}

TEST_F(ControlServerTest, ACodeOpensOneSessionOnceAndTheFileGetsANewOne)
{
    const QByteArray code = Code();
    // The server must trim the code before comparing, or this extra character would make it fail.
    const Reply r = LogIn(code + '\n'); // pasted with the file's line break
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.Header("content-type"), "application/json");
    const QByteArray fresh = KeyOf(r);
    EXPECT_EQ(QByteArray::fromHex(fresh).toHex(), fresh) << r.body.constData();
    EXPECT_EQ(fresh.size(), 64);
    EXPECT_NE(fresh, code) << "the key is a secret of its own, not the code";
    EXPECT_NE(fresh, key);

    // Used: void, and a new one in the file, owner-only.
    const QByteArray next = Code();
    EXPECT_EQ(next.size(), 64);
    EXPECT_NE(next, code);
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(TokenPath()).constData(), &st), 0);
    // The mask keeps the permission bits along with set-user, set-group and sticky, and drops the
    // file type. 0600 is read and write for the owner and nothing for others.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    const Reply again = LogIn(code);
    EXPECT_EQ(again.status, 403);
    EXPECT_TRUE(KeyOf(again).isEmpty());
    EXPECT_FALSE(again.Json().value(QStringLiteral("message")).toString().isEmpty()) << "the form says why";
    EXPECT_EQ(LogIn(QByteArray(64, '0')).status, 403);
    EXPECT_EQ(LogIn({}).status, 403);
    // Failed logins must leave the current code in place, or a stream of wrong guesses would keep
    // replacing the one the user is about to type.
    EXPECT_EQ(Code(), next) << "a void code used no code";

    // Both sessions are live, each with its own key.
    EXPECT_EQ(Ask("GET", "/api/state", KeyHeader(fresh)).status, 200);
    EXPECT_EQ(Ask("GET", "/api/state", Good()).status, 200);
}

TEST_F(ControlServerTest, ASessionUnusedForItsIdleTimeEnds)
{
    const int idleMs = 1000;
    // Only the session's idle time is shortened. The connection's idle time is a separate limit
    // and keeps its default.
    Open(QString(), kControlIdleMs, kControlHeaderMs, kControlCodeMs, idleMs);
    const QByteArray quiet = KeyOf(LogIn(Code()));
    ASSERT_EQ(quiet.size(), 64);
    // Used now and then, the test's session lasts past the idle time; the
    // other one, unused, ends.
    QElapsedTimer clock;
    clock.start();
    // Runs for 2000 ms with a request about every 250 ms, well inside the 1000 ms limit. Each
    // accepted request must restart the session's idle time, or the later ones would fail.
    while (clock.elapsed() < idleMs * 2) {
        ASSERT_EQ(Ask("GET", "/api/state", Good()).status, 200) << "after " << clock.elapsed() << " ms";
        Spin(idleMs / 4);
    }
    // By now this key has gone unused for at least 2000 ms, twice its limit. Asking with it does
    // not touch the test's own session.
    EXPECT_EQ(Ask("GET", "/api/state", KeyHeader(quiet)).status, 403);
    EXPECT_EQ(Ask("POST", "/api/pause", KeyHeader(quiet)).status, 403);
    // Now the test's session is left alone for 1100 ms, just past its limit, so it must end too.
    Spin(idleMs + 100);
    EXPECT_EQ(Ask("GET", "/api/state", Good()).status, 403);
    EXPECT_EQ(Ask("POST", "/api/pause", Good()).status, 403);
    EXPECT_EQ(bot.Commands(), 0);
    // A new code opens a new session.
    EXPECT_EQ(Ask("GET", "/api/state", KeyHeader(KeyOf(LogIn(Code())))).status, 200);

    EXPECT_EQ(ControlServer::kSessionIdleMs, 30 * 60 * 1000);
    EXPECT_EQ(ControlPageOptions{}.sessionIdleMs, ControlServer::kSessionIdleMs);
}

TEST_F(ControlServerTest, ACodeNotUsedInItsTimeIsVoidAndANewOneIsWritten)
{
    const int codeMs = 300;
    Open(QString(), kControlIdleMs, kControlHeaderMs, codeMs);
    const QByteArray code = Code();
    // No request is sent while waiting, only the file is read, so the server has to replace the
    // code by its own timer.
    EXPECT_TRUE(SpinUntil([&] { return Code() != code; }, 3000)) << "no new code in the file";
    EXPECT_EQ(LogIn(code).status, 403) << "a code past its time";
    // The code is read right before use, since with a life of 300 ms one kept from earlier may
    // already be void.
    EXPECT_EQ(LogIn(Code()).status, 200);
    EXPECT_EQ(ControlServer::kCodeMs, 60 * 1000);
    EXPECT_EQ(ControlPageOptions{}.codeMs, ControlServer::kCodeMs);
}

TEST_F(ControlServerTest, TheCodeIsTakenFromThisPageOnlyAndByPostOnly)
{
    const QByteArray code = Code();
    const QByteArray ours = "Origin: http://" + Host() + "\r\n";
    // The third case has the right origin but a cross-site mark, so either sign alone must be
    // enough to refuse. The second shows that a null origin without a same-origin mark is not
    // enough.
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
        EXPECT_TRUE(KeyOf(r).isEmpty()) << c.what;
    }
    // A wrong method on the login path gives 405, so an address opened in a browser cannot log in.
    EXPECT_EQ(Ask("GET", "/login").status, 405);
    EXPECT_EQ(Code(), code) << "a refused request used the code";
    // As the page's script sends it, and as a browser names a form's origin
    // under the page's no-referrer policy ("null", saying where it comes from).
    EXPECT_EQ(LogIn(code, ours + "Sec-Fetch-Site: same-origin\r\n").status, 200);
    // The login just above used up the earlier code, so this one must be read anew from the file.
    EXPECT_EQ(LogIn(Code(), "Origin: null\r\nSec-Fetch-Site: same-origin\r\n").status, 200);
}

TEST_F(ControlServerTest, OnlyGetReadsAndOnlyPostCommands)
{
    // The Allow header depends on the case: a method used nowhere gets "GET, POST", while GET or
    // POST on the wrong path gets just the one that path takes.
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
        // A valid key goes along, so the method is the only thing left to refuse.
        const Reply r = Ask(c.method, c.path, CommandHeaders());
        EXPECT_EQ(r.status, 405) << what.constData();
        EXPECT_EQ(r.Header("allow"), c.allow) << what.constData();
    }
    EXPECT_EQ(bot.Commands(), 0);
}

TEST_F(ControlServerTest, ACommandFromThisPageReachesTheBot)
{
    const Reply r = Ask("POST", "/api/pause",
                        CommandHeaders() + "Origin: http://" + Host() + "\r\nSec-Fetch-Site: same-origin\r\n");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.Json().value(QStringLiteral("ok")), true);
    EXPECT_EQ(bot.pauses, 1);
    EXPECT_TRUE(bot.paused);
}

TEST_F(ControlServerTest, CommandsReachTheBotAndSayWhenThereWasNothingToDo)
{
    // The order matters, because each step starts from the state the one before it left. The first
    // resume finds nothing paused (409), the pause takes (200), a second pause does not (409), and
    // after the stop neither another stop nor a pause has anything to do.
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
        // A message is expected exactly when the command did nothing.
        EXPECT_EQ(r.Json().contains(QStringLiteral("message")), s.status != 200) << s.path;
        EXPECT_EQ(bot.paused, s.paused) << s.path;
        EXPECT_EQ(bot.running, s.running) << s.path;
    }
    // Declined calls count too: three pauses, two resumes and two stops make the seven steps, so
    // every request reached the bot once.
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
    // The key is good in each request, so the Host alone decides. The empty entry makes Ask leave
    // the header out.
    for (const QByteArray& host : refused) {
        EXPECT_EQ(Ask("GET", "/api/state", Good(), host).status, 403) << host.constData();
        EXPECT_EQ(Ask("POST", "/api/stop", CommandHeaders(), host).status, 403) << host.constData();
    }
    // Ask writes the right Host first and the foreign one follows. A server that looked at just
    // one of them could be led to accept the request.
    EXPECT_EQ(Ask("GET", "/api/state", Good() + "Host: evil.example:" + p + "\r\n").status, 403) << "two Host headers";
    EXPECT_EQ(bot.Commands(), 0);
    for (const QByteArray& host : {"127.0.0.1:" + p, "localhost:" + p, "LocalHost:" + p})
        EXPECT_EQ(Ask("GET", "/api/state", Good(), host).status, 200) << host.constData();
}

TEST_F(ControlServerTest, StateIsJsonTextEvenWhenItHoldsMarkup)
{
    bot.status = QStringLiteral("<script>alert('x')</script> & \"кавычки\"");
    bot.paused = true;
    // Dated the day before, so the row must read 2 for the run, 0 for today and 2 for all time.
    // The posts below are dated today and count 3 in all three.
    bot.stats.Add(Stat::Deposits, bot.today.addDays(-1), 2); // this run and all time, not today
    bot.stats.Add(Stat::ChatPosts, bot.today, 3);
    const Reply r = Ask("GET", "/api/state", Good());
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.Header("content-type"), "application/json");
    // The raw body must hold none of these characters, so the server has to write them as JSON
    // escapes. The checks below then show that parsing gives back the very same text.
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
    // One row for each figure, in the order of the Stat enum: the loop below uses the enum's value
    // as the row's index.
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
    // Gathers answers of different kinds: pages, state, logins, and refusals for key, host,
    // method, path and command. A braced list is evaluated from left to right, so the second login
    // reads the code written after the first one used its own, and the added 'x' spoils it.
    const Reply replies[] = {
        Ask("GET", "/"),
        Ask("GET", "/api/state", Good()),
        Ask("GET", "/api/state"),
        Ask("GET", "/control.js"),
        LogIn(Code()),
        LogIn(Code() + 'x'),
        Ask("GET", "/", Good(), "evil.example"),
        Ask("PUT", "/"),
        Ask("GET", "/nowhere", Good()),
        Ask("POST", "/api/resume", CommandHeaders()),
    };
    for (const Reply& r : replies) {
        // Without an answer there are no headers, so each check below would fail with a misleading
        // message.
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
    const QByteArray oldKey = key;
    const quint16 oldPort = port;
    // A second start in the same directory, with the widened file still there. It has to write a
    // new file or narrow the rights, and drop the old sessions.
    Open(QString());
    ASSERT_EQ(::stat(QFile::encodeName(TokenPath()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_NE(Code(), code);
    EXPECT_NE(port, oldPort);
    EXPECT_EQ(Ask("GET", "/api/state", KeyHeader(oldKey)).status, 403);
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
    // The lines end in CRLF, and the checks below expect them without the carriage return. Of 80
    // lines the last ones are shown, from 31 to 80, which makes 50.
    for (int i = 1; i <= 80; ++i)
        f.write(QStringLiteral("запись %1 <b>\r\n").arg(i).toUtf8());
    // Closing flushes the lines to the file before the server reads it.
    f.close();
    Open(path);
    QJsonArray lines = Ask("GET", "/api/state", Good()).Json().value(QStringLiteral("journal")).toArray();
    ASSERT_EQ(lines.size(), ControlServer::kJournalLines);
    EXPECT_EQ(lines.first().toString(), QStringLiteral("запись 31 <b>"));
    EXPECT_EQ(lines.last().toString(), QStringLiteral("запись 80 <b>"));

    // Only the last bytes of a long one are read, from a whole line on.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Twice the byte limit without a line break, then one short line. A read of only the tail
    // starts inside the run of x, and that partial line must not be shown at full length.
    f.write(QByteArray(ControlServer::kJournalBytes * 2, 'x') + "\nlast\n");
    f.close();
    // The server is not restarted, so it has to read the file again for each request.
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
    // 1024 bytes over the limit. The filler case sends over / 1000 headers of 1012 bytes each;
    // rounding down loses at most 999 of the surplus, so the request still passes the limit.
    const qint64 over = ControlServer::kMaxRequestBytes + 1024;
    // Carries a valid key and Host, so a server that read the request to its end would pause the
    // bot and answer 200.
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
        // Send also gives status 0 after its own 5 s timeout. Staying under 4 s proves that the
        // server closed the connection.
        EXPECT_LT(clock.elapsed(), 4000) << c.what << ": the connection was left open";
    }
    EXPECT_EQ(bot.Commands(), 0);
    EXPECT_EQ(Ask("GET", "/api/state", Good()).status, 200);
}

TEST_F(ControlServerTest, TheProgramKeepsItsOwnLimits)
{
    // The other tests pass shorter times to run quickly, so the real values are pinned here: 10 s
    // for the headers, 60 s idle and 32 connections. The options' defaults must match them.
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
        // Stopping one byte short means the request can never be complete, however long the
        // trickle goes on. In the silent round sent stays 0, and the closed connection or the 3 s
        // end the loop.
        while (!client.ended && clock.elapsed() < 3000 && sent < request.size() - 1) {
            if (trickle)
                client.socket.write(request.mid(sent++, 1));
            Spin(50);
        }
        // Waits out what is left of the 3 s; if nothing is left, the flag is just read once.
        SpinUntil([&] { return client.ended; }, 3000 - int(clock.elapsed()));
        EXPECT_TRUE(client.ended) << what << ": still open after " << clock.elapsed() << " ms";
        // With a limit of 400 ms the end must come between 350 and 1400 ms. The 50 ms below allow
        // for the clock starting slightly after the server's own. A deadline that each byte
        // restarted would miss the upper bound in the trickling round.
        EXPECT_GE(clock.elapsed(), headerMs - 50) << what;
        EXPECT_LT(clock.elapsed(), headerMs + 1000) << what;
        EXPECT_FALSE(client.Answered()) << what;
    }

    // The deadline is each request's: a connection that asked in time may
    // wait between requests as long as it is not idle too long.
    Client client(port);
    // This request has no "Connection: close", so under HTTP/1.1 the connection stays open for the
    // second one.
    client.socket.write(request);
    ASSERT_TRUE(SpinUntil([&] { return client.Answered(); }, 2000));
    EXPECT_TRUE(client.got.startsWith("HTTP/1.1 200")) << client.got.constData();
    // 1200 ms, three times the header limit, pass without a request under way. The header timer
    // must therefore not run between requests.
    Spin(headerMs * 3);
    ASSERT_FALSE(client.ended) << "closed while idle between requests";
    // Cleared so that Answered() below looks at the second answer and not at the first.
    client.got.clear();
    client.socket.write(request);
    EXPECT_TRUE(SpinUntil([&] { return client.Answered(); }, 2000));
    EXPECT_TRUE(client.got.startsWith("HTTP/1.1 200")) << client.got.constData();
}

TEST_F(ControlServerTest, WhenEverySlotIsTakenANewcomerClosesTheQuietestConnection)
{
    std::vector<std::unique_ptr<Client>> held;
    // Fills every slot. None of these connections ever completes a request, so the default header
    // limit has to outlast the whole test, or they would be closed for another reason.
    for (int i = 0; i < ControlServer::kMaxConnections; ++i) {
        held.push_back(std::make_unique<Client>(port));
        Spin(5); // accepted in this order
    }
    Spin(100);
    // All but the first have spoken since: the first is the quietest.
    for (std::size_t i = 1; i < held.size(); ++i)
        held[i]->socket.write("G");
    Spin(100);
    // Reaching the limit exactly must not close anything; only one more connection may.
    for (const auto& c : held)
        ASSERT_FALSE(c->ended);

    EXPECT_EQ(Ask("GET", "/api/state", Good()).status, 200) << "the newcomer was turned away";
    // The close reaches the client through the event loop, so it may arrive a little after the
    // newcomer's answer.
    EXPECT_TRUE(SpinUntil([&] { return held[0]->ended; }, 1000)) << "the quietest connection stayed";
    for (std::size_t i = 1; i < held.size(); ++i)
        EXPECT_FALSE(held[i]->ended) << "connection " << i << " was closed";
}

} // namespace

int main(int argc, char** argv)
{
    // Sockets, timers and event loops need the application object, so it is created before any
    // test runs and lives until they have all ended.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
