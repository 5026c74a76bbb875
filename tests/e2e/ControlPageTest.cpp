// The control page of a headless bot, opened in a real browser engine: it
// follows the bot as it plays against the practice server, and its Pause,
// Resume and Stop buttons act on the bot. Its refusals are checked with
// plain requests.
//
// With KV_CONTROL_PAGE_SHOT=FILE.png (and a display, e.g. under xvfb-run)
// the page is also shown in a window and a picture of it written there.
#include "E2e.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QWebEngineCookieStore>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <gtest/gtest.h>

#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace kv::e2e;

namespace {

// Runs the event loop (the engine needs it) until `done` holds or the time
// is up.
bool Spin(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        if (done())
            return true;
        QEventLoop loop;
        QTimer::singleShot(100, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return done();
}

void Pump(int ms)
{
    Spin([] { return false; }, ms);
}

quint16 FreePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

// The bot with its control page on a port that was free a moment ago. A test
// beside this one may take it first; the program then says so and ends, and
// it is started again on another.
std::unique_ptr<App> StartWithControlPage(const Sim& sim, quint16& port)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        port = FreePort();
        if (port == 0)
            continue;
        auto app = std::make_unique<App>(
            sim, RecruitIni(),
            QStringList{QStringLiteral("--start"), QStringLiteral("--control-port"), QString::number(port)}, 20);
        const QString taken = QStringLiteral("Cannot listen on 127.0.0.1:%1").arg(port);
        Spin(
            [&] {
                return app->LogContains(QStringLiteral("Control page: ")) || app->LogContains(taken) || !app->Running();
            },
            30000);
        if (!app->LogContains(taken))
            return app;
    }
    return nullptr;
}

// The page's script run in the page; its value, or an invalid one after 5 s.
QVariant Js(QWebEnginePage& page, const QString& script)
{
    auto result = std::make_shared<std::optional<QVariant>>();
    page.runJavaScript(script, [result](const QVariant& v) { *result = v; });
    Spin([&] { return result->has_value(); }, 5000);
    return result->value_or(QVariant());
}

QString Text(QWebEnginePage& page, const char* id)
{
    return Js(page, QStringLiteral("document.getElementById('%1').textContent").arg(QLatin1String(id))).toString();
}

// One request on a connection of its own; the status code (0: no answer).
int Status(quint16 port, const QByteArray& method, const QByteArray& target, const QByteArray& headers,
           const QByteArray& host = {})
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(5000))
        return 0;
    socket.write(method + ' ' + target
                 + " HTTP/1.1\r\nHost: " + (host.isEmpty() ? "127.0.0.1:" + QByteArray::number(port) : host) + "\r\n"
                 + headers + (method == "POST" ? "Content-Length: 0\r\n" : "") + "Connection: close\r\n\r\n");
    QByteArray got;
    while (!got.contains("\r\n") && socket.waitForReadyRead(5000))
        got += socket.readAll();
    return got.split(' ').value(1).toInt();
}

int PageCount(const Sim& sim)
{
    return Count(sim.Events(), QStringLiteral("pages"));
}

} // namespace

TEST(ControlPage, TheBrowserFollowsTheBotAndItsButtonsPauseResumeAndStopIt)
{
    Sim sim(QStringLiteral("faults.json"));
    ASSERT_FALSE(sim.Url().isEmpty()) << sim.Output().toStdString();
    quint16 port = 0;
    const std::unique_ptr<App> started = StartWithControlPage(sim, port);
    ASSERT_TRUE(started) << "no free port for the control page in three tries";
    App& app = *started;
    const QString address = QStringLiteral("http://127.0.0.1:%1/").arg(port);
    ASSERT_TRUE(Spin([&] { return app.LogContains(QStringLiteral("Control page: ") + address); }, 30000))
        << app.Log().toStdString();

    // The code: in an owner-only file, never in the log.
    const QString tokenFile = app.SettingsDir() + QStringLiteral("/control.token");
    ASSERT_TRUE(app.LogContains(tokenFile)) << "the log says where the code is";
    auto readCode = [&tokenFile] {
        QFile file(tokenFile);
        return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
    };
    const QByteArray code = readCode();
    ASSERT_EQ(code.size(), 64);
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(tokenFile).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_FALSE(app.LogContains(QString::fromLatin1(code)));

    // Without a session's key, or from elsewhere, nothing; the code is no
    // key and no cookie. The page itself holds nothing and is everyone's.
    const QByteArray asCookie = "Cookie: kv_control_" + QByteArray::number(port) + '=' + code + "\r\n";
    const QByteArray asKey = "X-Korvalen-Key: " + code + "\r\n";
    EXPECT_EQ(Status(port, "GET", "/", {}), 200);
    EXPECT_EQ(Status(port, "GET", "/?token=" + QByteArray(64, '0'), {}), 200);
    EXPECT_EQ(Status(port, "GET", "/api/state", {}), 403);
    EXPECT_EQ(Status(port, "GET", "/api/state", asCookie), 403);
    EXPECT_EQ(Status(port, "GET", "/api/state", asKey), 403);
    EXPECT_EQ(Status(port, "GET", "/api/state", asKey, "evil.example:" + QByteArray::number(port)), 403);
    EXPECT_EQ(Status(port, "POST", "/api/stop", asKey), 403);
    EXPECT_EQ(Status(port, "PUT", "/api/stop", asKey), 405);
    EXPECT_EQ(readCode(), code) << "refused requests used the code";

    // The page, opened at its plain address: the code goes into its form,
    // never into an address or a command line.
    QWebEngineProfile profile; // off the record
    int cookies = 0;
    QObject::connect(profile.cookieStore(), &QWebEngineCookieStore::cookieAdded, &profile, [&] { ++cookies; });
    QWebEnginePage page(&profile);
    auto loaded = std::make_shared<std::optional<bool>>();
    QObject::connect(&page, &QWebEnginePage::loadFinished, &page, [loaded](bool ok) { *loaded = ok; });
    auto shows = [](QWebEnginePage& p, const char* id) {
        return Js(p, QStringLiteral("document.getElementById('%1').hidden").arg(QLatin1String(id))) == false;
    };
    page.load(QUrl(address));
    ASSERT_TRUE(Spin([&] { return loaded->has_value(); }, 20000));
    ASSERT_TRUE(Spin([&] { return shows(page, "login"); }, 5000));
    EXPECT_FALSE(shows(page, "control"));
    // The code is hex digits: nothing in it can leave the string.
    Js(page,
       QStringLiteral("document.querySelector('input[name=code]').value = '%1';"
                      "document.getElementById('login-form').requestSubmit();")
           .arg(QString::fromLatin1(code)));
    ASSERT_TRUE(Spin([&] { return shows(page, "control"); }, 10000)) << app.Log().toStdString();
    EXPECT_FALSE(shows(page, "login"));
    EXPECT_EQ(page.url(), QUrl(address));
    const QByteArray next = readCode();
    EXPECT_EQ(next.size(), 64);
    EXPECT_NE(next, code) << "a used code is void and the file has a new one";
    // The session's key is in the tab's sessionStorage alone: not in the
    // page, and no cookie (which the browser would send to every port of
    // the host) was set.
    const QString key = Js(page, QStringLiteral("sessionStorage.getItem('kv-control-key')")).toString();
    EXPECT_EQ(key.size(), 64);
    for (const QString& secret : {QString::fromLatin1(code), QString::fromLatin1(next), key})
        EXPECT_EQ(Js(page, QStringLiteral("document.documentElement.outerHTML.includes('%1')").arg(secret)), false);
    EXPECT_EQ(Js(page, QStringLiteral("document.cookie")), QString());
    EXPECT_EQ(Js(page, QStringLiteral("localStorage.length")), 0);
    EXPECT_EQ(cookies, 0) << "the browser holds a cookie for 127.0.0.1";

    // The status line follows the bot as it plays: it changes while the page
    // watches. The page asks every 1.5 s, and at this scale the chain's lines
    // after the login pass within about two seconds, so how many of them it
    // catches on the way to the walker depends on the machine's load; that
    // it shows a line and then the next is what it owes.
    QStringList seen;
    Spin(
        [&] {
            const QString s = Text(page, "status");
            if (!s.isEmpty() && s != QStringLiteral("…") && s != QStringLiteral("—") && !seen.contains(s))
                seen.append(s);
            return seen.size() >= 2 && Text(page, "state") == QStringLiteral("работает");
        },
        40000);
    ASSERT_GE(seen.size(), 2) << "status lines seen: " << seen.join(QStringLiteral(" | ")).toStdString();
    ASSERT_EQ(Text(page, "state"), QStringLiteral("работает"));

    // A reload keeps the tab's session; a new tab asks for a code again.
    loaded->reset();
    page.triggerAction(QWebEnginePage::Reload);
    ASSERT_TRUE(Spin([&] { return loaded->has_value(); }, 20000));
    EXPECT_TRUE(Spin([&] { return shows(page, "control") && Text(page, "status") != QStringLiteral("…"); }, 5000));
    QWebEnginePage other(&profile);
    auto otherLoaded = std::make_shared<std::optional<bool>>();
    QObject::connect(&other, &QWebEnginePage::loadFinished, &other, [otherLoaded](bool ok) { *otherLoaded = ok; });
    other.load(QUrl(address));
    ASSERT_TRUE(Spin([&] { return otherLoaded->has_value(); }, 20000));
    EXPECT_TRUE(Spin([&] { return shows(other, "login"); }, 5000));
    EXPECT_FALSE(shows(other, "control"));
    EXPECT_EQ(readCode(), next) << "a reload or a new tab used a code";

    std::unique_ptr<QWebEngineView> view; // kept to the end: the page is drawn in it from now on
    if (const QString shot = qEnvironmentVariable("KV_CONTROL_PAGE_SHOT"); !shot.isEmpty()) {
        view = std::make_unique<QWebEngineView>();
        view->setPage(&page);
        view->resize(900, 1100);
        view->show();
        Pump(2500);
        EXPECT_TRUE(view->grab().save(shot)) << shot.toStdString();
    }

    // Pause: the bot's walker (a page every half second at this scale) stands still.
    EXPECT_EQ(Js(page, QStringLiteral("document.getElementById('pause').disabled")), false);
    Js(page, QStringLiteral("document.getElementById('pause').click()"));
    ASSERT_TRUE(Spin([&] { return app.LogContains(QStringLiteral("Paused by the user.")); }, 10000))
        << app.Log().toStdString();
    Pump(500); // a load already under way lands
    const int paused = PageCount(sim);
    Pump(3000);
    EXPECT_EQ(PageCount(sim), paused) << "pages requested while paused";
    EXPECT_TRUE(Spin([&] { return Text(page, "state") == QStringLiteral("на паузе"); }, 5000));
    EXPECT_EQ(Js(page, QStringLiteral("document.getElementById('resume').disabled")), false);
    EXPECT_TRUE(Text(page, "log").contains(QStringLiteral("Paused by the user."))) << "the log on the page";

    // Resume: it goes on.
    Js(page, QStringLiteral("document.getElementById('resume').click()"));
    ASSERT_TRUE(Spin([&] { return app.LogContains(QStringLiteral("Resumed by the user")); }, 10000))
        << app.Log().toStdString();
    EXPECT_TRUE(Spin([&] { return PageCount(sim) >= paused + 3; }, 10000)) << "the bot did not go on";
    EXPECT_TRUE(Spin([&] { return Text(page, "state") == QStringLiteral("работает"); }, 5000));

    // The statistics the page shows are the room's: the logins of this run
    // are the ones the server saw (through the portal: the portal's game).
    const QString logins = Js(page,
                              QStringLiteral("document.querySelector('tr[data-key=\"logins\"] td:nth-child(2)')"
                                             ".textContent"))
                               .toString();
    const int serverLogins = int(Strings(sim.Events(), QStringLiteral("logins"), QStringLiteral("entrance"))
                                     .count(QStringLiteral("portal_game")));
    EXPECT_GE(serverLogins, 1);
    EXPECT_EQ(logins, QString::number(serverLogins));

    // Stop: back to idle, and the program goes on.
    Js(page, QStringLiteral("document.getElementById('stop').click()"));
    ASSERT_TRUE(Spin([&] { return app.LogContains(QStringLiteral("Stopped by the user.")); }, 10000))
        << app.Log().toStdString();
    EXPECT_TRUE(Spin([&] { return Text(page, "state") == QStringLiteral("не запущен"); }, 5000));
    EXPECT_EQ(Js(page, QStringLiteral("document.getElementById('stop').disabled")), true);
    EXPECT_TRUE(app.Running());
    EXPECT_EQ(app.Stop(), 0);
}
