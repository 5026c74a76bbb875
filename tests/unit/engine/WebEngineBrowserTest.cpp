// The game browser against the real engine and a local server.
#include "engine/WebEngineBrowser.h"
#include "HttpServer.h"
#include "core/Log.h"
#include "engine/GameProfile.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <QUdpSocket>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineView>

#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <sys/types.h>
#include <thread>

namespace {

using kv::test::HttpServer;
using kv::test::Reply;
using kv::test::Request;

void Pump(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 20000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        Pump(10);
    }
    return true;
}

std::string ReadFixture(const QString& name)
{
    QFile file(QStringLiteral(KV_SERIALIZER_FIXTURES "/") + name);
    if (!file.open(QIODevice::ReadOnly))
        ADD_FAILURE() << "missing fixture " << name.toStdString();
    return file.readAll().toStdString();
}

// What the handler of one page completion read.
struct Completion {
    std::string location;
    std::string title;
    std::string body;
    bool bodyUnreadable = false;
    bool reloadedByBrowser = false;
};

class WebEngineBrowserTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        sink_ = std::make_unique<kv::LogSink>([this](const QString& line) { log_.append(line); });
        Start();
    }

    void TearDown() override
    {
        Stop();
        sink_.reset();
    }

    void Start()
    {
        profile_ = kv::CreateGameProfile(dir_.path(), {QStringLiteral("127.0.0.1")}, nullptr);
        MakeBrowser({});
    }

    void MakeBrowser(kv::RendererRecovery recovery)
    {
        browser_.reset();
        // A port nothing listens on is among the game's origins: a load that
        // fails to connect is one the browser makes.
        const QStringList origins{server_.Url(QString()), QStringLiteral("http://127.0.0.1:%1").arg(closed_.Port())};
        browser_ = std::make_unique<kv::WebEngineBrowser>(profile_, origins, nullptr, recovery);
        browser_->SetPageHandler([this](const kv::Page& page) { Record(page); });
    }

    // Pages go before their profile; the engine then needs a moment to
    // write the profile's files.
    void Stop()
    {
        browser_.reset();
        delete profile_;
        profile_ = nullptr;
        Pump(1000);
    }

    void Record(const kv::Page& page)
    {
        Completion c;
        c.location = browser_->CurrentPage().url.toStdString();
        c.title = browser_->CurrentPage().title.toStdString();
        c.reloadedByBrowser = browser_->CurrentPage().reloadedByBrowser;
        try {
            c.body = browser_->BodyMarkup().toStdString();
        } catch (const kv::PageReadError&) {
            c.bodyUnreadable = true;
        }
        // The handler is given the page the browser reads back.
        if (page.url.toStdString() != c.location || page.title.toStdString() != c.title)
            ADD_FAILURE() << "the page handler was given another page than " << c.location;
        completions_.push_back(c);
    }

    bool WaitForCompletions(size_t count)
    {
        return WaitUntil([&] { return completions_.size() >= count; });
    }

    Completion Open(const QString& url)
    {
        const size_t before = completions_.size();
        browser_->Navigate(url);
        if (!WaitForCompletions(before + 1)) {
            ADD_FAILURE() << "no page completion for " << url.toStdString();
            return {};
        }
        return completions_.back();
    }

    // Runs a script in our own world of the current page and waits for its value.
    QVariant Evaluate(const QString& script)
    {
        QVariant result;
        bool done = false;
        browser_->view()->page()->runJavaScript(script, QWebEngineScript::ApplicationWorld, [&](const QVariant& v) {
            result = v;
            done = true;
        });
        EXPECT_TRUE(WaitUntil([&] { return done; }));
        return result;
    }

    bool Logged(const QString& text) const { return LogCount(text) > 0; }
    int LogCount(const QString& text) const
    {
        int n = 0;
        for (const QString& line : log_)
            n += line.contains(text) ? 1 : 0;
        return n;
    }

    // Waits for the log to show the renderer's end.
    bool KillRenderer()
    {
        const int before = LogCount(QStringLiteral("renderer process ended"));
        const qint64 pid = browser_->view()->page()->renderProcessPid();
        if (pid <= 0 || ::kill(pid_t(pid), SIGKILL) != 0)
            return false;
        return WaitUntil([&] { return LogCount(QStringLiteral("renderer process ended")) > before; });
    }

    QTemporaryDir dir_;
    HttpServer server_;
    QWebEngineProfile* profile_ = nullptr;
    kv::test::RefusingPort closed_;
    std::unique_ptr<kv::WebEngineBrowser> browser_;
    std::vector<Completion> completions_;
    std::unique_ptr<kv::LogSink> sink_;
    QStringList log_;
};

TEST_F(WebEngineBrowserTest, BodyIsReadInLegacyMarkupOutOfThePagesReach)
{
    const struct {
        const char* fixture;
        const char* title;
    } cases[] = {
        {"markers", "Главная — игра"},
        // The page breaks, in its own world, every helper a serializer leans on.
        {"tamper", "Подмена"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        const QString name = QString::fromLatin1(c.fixture);
        server_.Page("/" + name.toStdString(), ReadFixture(name + QStringLiteral(".html")));
        const Completion page = Open(server_.Url(QStringLiteral("/") + name));
        EXPECT_EQ(page.location, server_.Url(QStringLiteral("/") + name).toStdString());
        EXPECT_EQ(page.title, c.title);
        EXPECT_FALSE(page.bodyUnreadable);
        EXPECT_EQ(page.body, ReadFixture(name + QStringLiteral(".expected")));
    }
}

TEST_F(WebEngineBrowserTest, ScriptUrlsAndFieldWritesRunInIssueOrderAndTheSubmitCompletesOnce)
{
    server_.Page("/form", R"(<html><head><title>Форма</title><script>
function markFromPage() { document.getElementById('origin').value = 'page-world'; }
</script></head><body>
<form id="f" action="/sent" method="post">
<input name="x" id="x"><input type="hidden" name="y"><input type="hidden" id="origin" name="origin">
</form></body></html>)");
    server_.Page("/sent", "<html><head><title>Принято</title></head><body>\n<p>Принято</p>\n</body></html>");
    Open(server_.Url(QStringLiteral("/form")));

    browser_->SetFieldValue(QStringLiteral("x"), QStringLiteral("first"));
    // Sees the write above: the page's world, after our world's write.
    browser_->Navigate(QStringLiteral("javascript: document.getElementById('x').value += '+main';"));
    // Only the page's own world knows the page's functions.
    browser_->Navigate(QStringLiteral("javascript: markFromPage();"));
    browser_->SetFieldValue(QStringLiteral("y"), QStringLiteral("second"));
    browser_->Navigate(QStringLiteral("javascript: document.getElementById('f').submit();"));

    ASSERT_TRUE(WaitForCompletions(2));
    Pump(1000);
    ASSERT_EQ(completions_.size(), 2u) << "one load, one completion";
    const Completion& sent = completions_[1];
    EXPECT_EQ(sent.location, server_.Url(QStringLiteral("/sent")).toStdString());
    EXPECT_EQ(sent.title, "Принято");
    EXPECT_EQ(sent.body, "\n<P>Принято</P>\n");

    const std::vector<Request> seen = server_.Seen();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().method, "POST");
    EXPECT_EQ(seen.back().body, "x=first%2Bmain&y=second&origin=page-world");
}

TEST_F(WebEngineBrowserTest, FieldValuesArriveVerbatimAndRunNothing)
{
    // The page breaks the lookups a field write could use in its world.
    server_.Page("/fields", R"(<html><head><title>Поля</title><script>
document.getElementById = function () { return null; };
document.getElementsByName = function () { return []; };
</script></head><body>
<div id="dup">not an input</div><input name="dup" value="">
<input name="twice" value=""><input name="twice" value="">
<textarea name="area"></textarea>
<input type="hidden" name="v0"><input type="hidden" name="v1"><input type="hidden" name="v2"><input type="hidden" name="v3">
<input type="hidden" name="v4"><input type="hidden" name="v5"><input type="hidden" id="v6">
</body></html>)");
    Open(server_.Url(QStringLiteral("/fields")));

    const QString hostile[] = {
        QStringLiteral("it's \"quoted\" `back`"),
        QStringLiteral("back\\slash \\\\ \\n \\u0041"),
        QStringLiteral("</script><script>document.title='pwned'</script>"),
        QStringLiteral("line1\r\nline2\rline3\nline4"),
        QStringLiteral("sep\u2028para\u2029end"),
        QStringLiteral("emoji \U0001F600 and ${x} %41"),
        QStringLiteral("'); document.title='pwned'; location.href='/pwned'; ('"),
    };
    for (int i = 0; i < 6; ++i)
        browser_->SetFieldValue(QStringLiteral("v%1").arg(i), hostile[i]);
    browser_->SetFieldValue(QStringLiteral("x'); document.title='pwned'; ('"), QStringLiteral("nothing"));
    browser_->SetFieldValue(QStringLiteral("dup"), QStringLiteral("written"));
    browser_->SetFieldValue(QStringLiteral("twice"), QStringLiteral("written"));
    browser_->SetFieldValue(QStringLiteral("area"), QStringLiteral("written"));
    // Last, so that once it shows, every write before it ran.
    browser_->SetFieldValue(QStringLiteral("v6"), hostile[6]);

    const QString readBack =
        QStringLiteral("JSON.stringify({title: document.title, values: Array.from("
                       "document.querySelectorAll('input, textarea'), function (e) { return e.value; })})");
    QJsonObject page;
    ASSERT_TRUE(WaitUntil([&] {
        page = QJsonDocument::fromJson(Evaluate(readBack).toString().toUtf8()).object();
        return page.value(QStringLiteral("values")).toArray().last().toString() == hostile[6];
    }));
    Pump(500);
    page = QJsonDocument::fromJson(Evaluate(readBack).toString().toUtf8()).object();
    const QJsonArray values = page.value(QStringLiteral("values")).toArray();
    ASSERT_EQ(values.size(), 11);
    // The first element named or identified "dup" is the div: nothing written.
    EXPECT_EQ(values[0].toString(), QString());
    EXPECT_EQ(values[1].toString(), QStringLiteral("written"));
    EXPECT_EQ(values[2].toString(), QString()) << "only the first of two namesakes";
    EXPECT_EQ(values[3].toString(), QString()) << "a textarea is not an input";
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(values[4 + i].toString().toStdString(), hostile[i].toStdString()) << "v" << i;

    EXPECT_EQ(page.value(QStringLiteral("title")).toString().toStdString(), "Поля");
    EXPECT_EQ(server_.Hits("/pwned"), 0);
    EXPECT_EQ(completions_.size(), 1u);
}

TEST_F(WebEngineBrowserTest, DocumentWithoutBodyCannotBeReadButStillCompletes)
{
    server_.Handle("/nobody", [](const Request&) {
        return Reply{200,
                     R"(<?xml version="1.0" encoding="UTF-8"?>)"
                     R"(<html xmlns="http://www.w3.org/1999/xhtml"><head><title>Без тела</title></head></html>)",
                     "application/xhtml+xml; charset=utf-8"};
    });
    server_.Page("/home", "<html><body>\n<p>дом</p>\n</body></html>");

    const Completion bodiless = Open(server_.Url(QStringLiteral("/nobody")));
    EXPECT_TRUE(bodiless.bodyUnreadable);
    EXPECT_EQ(bodiless.title, "Без тела");
    EXPECT_EQ(bodiless.location, server_.Url(QStringLiteral("/nobody")).toStdString());

    const Completion home = Open(server_.Url(QStringLiteral("/home")));
    EXPECT_FALSE(home.bodyUnreadable);
    EXPECT_EQ(home.body, "\n<P>дом</P>\n");
}

TEST_F(WebEngineBrowserTest, OnlyAllowedHostsLoadPagesOpenNoWindowsAndOnlyEndedLoadsComplete)
{
    server_.Page("/home", "<html><head><title>Дом</title></head><body>дом</body></html>");
    server_.Page("/popup", "<html><body>popup</body></html>");
    server_.Page("/elsewhere", "<html><body>elsewhere</body></html>");
    Open(server_.Url(QStringLiteral("/home")));

    const QString foreign = QStringLiteral("http://localhost:%1").arg(server_.Port());
    EXPECT_NO_THROW(browser_->Navigate(foreign + QStringLiteral("/elsewhere")));
    browser_->Navigate(QStringLiteral("javascript: location.href = '%1/elsewhere';").arg(foreign));
    browser_->Navigate(QStringLiteral("javascript: window.open('/popup');"));
    for (const char* malformed : {"http://[::1", "ftp://127.0.0.1/file", "", "::::", "file:///etc/passwd"})
        EXPECT_NO_THROW(browser_->Navigate(QString::fromLatin1(malformed))) << malformed;
    Pump(2000);

    EXPECT_EQ(server_.Hits("/elsewhere"), 0);
    EXPECT_EQ(server_.Hits("/popup"), 0);
    EXPECT_EQ(completions_.size(), 1u) << "nothing that was refused completes";
    EXPECT_TRUE(Logged(QStringLiteral("not a game origin")));
    EXPECT_TRUE(Logged(QStringLiteral("new window")));
    EXPECT_TRUE(Logged(QStringLiteral("not a web address")));
    EXPECT_EQ(completions_.back().title, "Дом") << "the page stays where it was";

    // A load cut short by a newer navigation is not reported; the newer one is.
    server_.Handle("/slow", [](const Request&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        return Reply{200, "<html><head><title>Медленно</title></head><body>slow</body></html>"};
    });
    server_.Page("/next", "<html><head><title>Дальше</title></head><body>next</body></html>");
    browser_->Navigate(server_.Url(QStringLiteral("/slow")));
    ASSERT_TRUE(WaitUntil([&] { return server_.Hits("/slow") == 1; }));
    browser_->Navigate(server_.Url(QStringLiteral("/next")));
    ASSERT_TRUE(WaitForCompletions(2));
    Pump(1500); // past the slow page's answer
    ASSERT_EQ(completions_.size(), 2u);
    EXPECT_EQ(completions_.back().title, "Дальше");

    // A load that fails still completes, once.
    const QString unreachable = QStringLiteral("http://127.0.0.1:%1/gone").arg(closed_.Port());
    const Completion failed = Open(unreachable);
    Pump(1000);
    EXPECT_EQ(completions_.size(), 3u);
    EXPECT_EQ(failed.location, unreachable.toStdString());
    EXPECT_TRUE(Logged(QStringLiteral("Page load failed")));
}

// With loads overlapping, the engine may report nothing at all for the last
// one. Silencing the page's signals while it loads stands in for that: the
// page still has to complete, once, with what the new document holds.
TEST_F(WebEngineBrowserTest, LoadTheEngineNeverReportsStillCompletesOnce)
{
    server_.Page("/a", "<html><head><title>A</title></head><body>\n<p>list A</p>\n</body></html>");
    server_.Page("/b", "<html><head><title>B</title></head><body>\n<p>profile B</p>\n</body></html>");
    server_.Handle("/slow", [](const Request&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        return Reply{200, "<html><head><title>S</title></head><body>\n<p>slow</p>\n</body></html>"};
    });
    const struct {
        const char* path; // nullptr: a refresh of /a
        const char* title;
        const char* body;
    } cases[] = {
        {"/b", "B", "\n<P>profile B</P>\n"},
        {nullptr, "A", "\n<P>list A</P>\n"},
        // The old page, already reported, stays up while the server thinks.
        {"/slow", "S", "\n<P>slow</P>\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path ? c.path : "refresh");
        const Completion a = Open(server_.Url(QStringLiteral("/a")));
        ASSERT_EQ(a.title, "A");
        EXPECT_FALSE(Logged(QStringLiteral("Load watchdog"))) << "a load the engine reports needs no watchdog";
        const size_t before = completions_.size();
        const int hitsA = server_.Hits("/a");

        QWebEnginePage* page = browser_->view()->page();
        page->blockSignals(true);
        if (c.path)
            browser_->Navigate(server_.Url(QString::fromLatin1(c.path)));
        else
            browser_->Refresh();
        const bool completed = WaitUntil([&] { return completions_.size() > before; }, 10000);
        page->blockSignals(false);
        ASSERT_TRUE(completed) << "the page never completed";
        Pump(1000);

        ASSERT_EQ(completions_.size(), before + 1) << "exactly one completion";
        const Completion& done = completions_.back();
        const QString path = QString::fromLatin1(c.path ? c.path : "/a");
        EXPECT_EQ(done.location, server_.Url(path).toStdString());
        EXPECT_EQ(done.title, c.title);
        EXPECT_FALSE(done.bodyUnreadable);
        EXPECT_EQ(done.body, c.body);
        EXPECT_EQ(server_.Hits("/a"), hitsA + (c.path ? 0 : 1));
        EXPECT_TRUE(Logged(QStringLiteral("Load watchdog")));
        log_.clear();
    }
}

TEST_F(WebEngineBrowserTest, KilledRendererIsReplacedAndThePageCompletesAgain)
{
    server_.Page("/home", "<html><head><title>Дом</title></head><body>\n<b>дом</b>\n</body></html>");
    const Completion first = Open(server_.Url(QStringLiteral("/home")));
    ASSERT_EQ(first.body, "\n<B>дом</B>\n");

    const qint64 pid = browser_->view()->page()->renderProcessPid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid_t(pid), SIGKILL), 0);

    ASSERT_TRUE(WaitForCompletions(2));
    Pump(500);
    ASSERT_EQ(completions_.size(), 2u);
    EXPECT_EQ(completions_[1].location, first.location);
    EXPECT_EQ(completions_[1].title, "Дом");
    EXPECT_EQ(completions_[1].body, first.body);
    EXPECT_FALSE(completions_[0].reloadedByBrowser);
    EXPECT_TRUE(completions_[1].reloadedByBrowser) << "the browser's own reload is told from the bot's loads";
    EXPECT_EQ(server_.Hits("/home"), 2);
    EXPECT_TRUE(Logged(QStringLiteral("renderer process ended")));
    EXPECT_TRUE(Logged(QStringLiteral("(1 renderer death(s) within")));

    // The new renderer serves the usual actions.
    browser_->Refresh();
    ASSERT_TRUE(WaitForCompletions(3));
    EXPECT_EQ(server_.Hits("/home"), 3);
    EXPECT_EQ(completions_[2].body, first.body);
}

// A refresh asks for the page again, fresh. A page that a form sent by POST
// (a fight after an attack, a deposit, a chat post) is asked for again with
// a plain GET: a reload would send the form a second time, and the server
// would take it for a second attack nobody asked for. The browser's own
// reload after its renderer died asks the same way. A page that came from a
// GET is still reloaded.
TEST_F(WebEngineBrowserTest, RefreshAsksForAPostedPageAgainWithoutSendingTheFormTwice)
{
    server_.Page("/arena", R"(<html><head><title>Арена</title></head><body>
<form id="attack" action="/fight" method="post"><input type="hidden" name="target" value="7"></form>
<form id="anchored" action="/fight#log" method="post"><input type="hidden" name="target" value="8"></form>
</body></html>)");
    // The page says how it was asked for.
    server_.Handle("/fight", [](const Request& r) {
        return Reply{
            200, "<html><head><title>Бой</title></head><body>\n<p>" + r.method + " " + r.body + "</p>\n</body></html>"};
    });
    const auto methodsSince = [&](size_t from, const std::string& path) {
        std::vector<std::string> methods;
        const std::vector<Request> seen = server_.Seen();
        for (size_t i = from; i < seen.size(); ++i)
            if (seen[i].path == path)
                methods.push_back(seen[i].method);
        return methods;
    };

    const struct {
        const char* form;
        const char* sent;
        bool rendererDies;
        const char* location;
    } cases[] = {
        {"attack", "target=7", false, "/fight"},
        {"attack", "target=7", true, "/fight"},
        // The address keeps the action's fragment: asked for as it stands, it
        // would be a jump within the live page, with no request and no
        // completion. A new renderer has no page to jump within.
        {"anchored", "target=8", false, "/fight"},
        {"anchored", "target=8", true, "/fight#log"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.form) + (c.rendererDies ? ", reloaded after the renderer died" : ", refreshed"));
        Open(server_.Url(QStringLiteral("/arena")));
        const size_t seenBefore = server_.Seen().size();
        const size_t before = completions_.size();
        browser_->Navigate(QStringLiteral("javascript: document.getElementById('%1').submit();").arg(c.form));
        ASSERT_TRUE(WaitForCompletions(before + 1));
        ASSERT_EQ(completions_.back().body, std::string("\n<P>POST ") + c.sent + "</P>\n");

        if (c.rendererDies) {
            ASSERT_TRUE(KillRenderer());
        } else {
            browser_->Refresh();
        }
        EXPECT_TRUE(browser_->LoadInProgress());
        ASSERT_TRUE(WaitForCompletions(before + 2));
        Pump(1000); // long enough for a second request, were one sent
        ASSERT_EQ(completions_.size(), before + 2);
        const Completion& again = completions_.back();
        EXPECT_EQ(again.location, server_.Url(QString::fromLatin1(c.location)).toStdString());
        EXPECT_EQ(again.title, "Бой");
        EXPECT_EQ(again.body, "\n<P>GET </P>\n");
        EXPECT_EQ(again.reloadedByBrowser, c.rendererDies);
        EXPECT_EQ(methodsSince(seenBefore, "/fight"), (std::vector<std::string>{"POST", "GET"}));
        EXPECT_FALSE(browser_->LoadInProgress());
    }

    // A page that came from a GET is reloaded, as it always was.
    const size_t seenBefore = server_.Seen().size();
    Open(server_.Url(QStringLiteral("/arena")));
    const size_t before = completions_.size();
    browser_->Refresh();
    ASSERT_TRUE(WaitForCompletions(before + 1));
    Pump(500);
    ASSERT_EQ(completions_.size(), before + 1);
    EXPECT_EQ(completions_.back().title, "Арена");
    EXPECT_EQ(methodsSince(seenBefore, "/arena"), (std::vector<std::string>{"GET", "GET"}));
}

TEST_F(WebEngineBrowserTest, LoginSurvivesARestartAndLeavesNoSecretOnDisk)
{
    const QString secret = QStringLiteral("Hunter2-секрет");
    const QByteArray encoded = QUrl::toPercentEncoding(secret);
    // A session cookie: kept across restarts only because the profile forces it.
    server_.Handle("/login", [](const Request&) {
        return Reply{200,
                     "<html><head><title>Вход</title><link rel=\"icon\" href=\"/icon.png\"></head>"
                     "<body>\n<p>вход выполнен</p>\n</body></html>",
                     "text/html; charset=utf-8",
                     {{"Set-Cookie", "sid=player-session; Path=/; HttpOnly"}}};
    });
    server_.Handle("/icon.png", [](const Request&) {
        const QByteArray png = QByteArray::fromBase64(
            "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==");
        return Reply{200, png.toStdString(), "image/png"};
    });
    server_.Handle("/home", [](const Request& r) {
        const bool known = r.Header("Cookie").find("sid=player-session") != std::string::npos;
        return Reply{200,
                     std::string("<html><head><title>") + (known ? "свой" : "чужой")
                         + "</title></head><body>дом</body></html>"};
    });

    Open(server_.Url(QStringLiteral("/login?name=player&password=")) + QString::fromLatin1(encoded));
    // Long enough for an icon and its database entry, were they kept.
    Pump(2000);
    Stop();

    ASSERT_TRUE(QFileInfo::exists(kv::GameProfileStoragePath(dir_.path())));
    QDirIterator files(dir_.path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    int fileCount = 0;
    while (files.hasNext()) {
        const QString path = files.next();
        ++fileCount;
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        const QByteArray content = file.readAll();
        EXPECT_FALSE(content.contains(secret.toUtf8())) << path.toStdString();
        EXPECT_FALSE(content.contains(encoded)) << path.toStdString();
        EXPECT_FALSE(content.contains("Hunter2")) << path.toStdString();
        // The visited-link table holds a fingerprint of every URL opened.
        EXPECT_NE(QFileInfo(path).fileName().toStdString(), "Visited Links") << path.toStdString();
    }
    EXPECT_GT(fileCount, 0) << "the profile keeps its files in the settings folder";

    Start();
    const Completion home = Open(server_.Url(QStringLiteral("/home")));
    EXPECT_EQ(home.title, "свой") << "the session cookie came back after the restart";
}

// A script URL that sends a form leaves the page only after it has returned;
// the field write and the post queued behind it belong on the page the form
// brings, which has a field of the same name. Once on a live page, once with
// all three held while the renderer is dead, as the chat room is entered.
TEST_F(WebEngineBrowserTest, ActionsAfterAScriptThatSendsAFormRunOnTheNewPage)
{
    server_.Page("/chat", R"(<html><head><title>Чат</title></head><body>
<form id="room" action="/room" method="post"><input type="hidden" name="room" value="alliance"></form>
<form id="other" action="/elsewhere" method="post"><input name="message"></form>
</body></html>)");
    // Slow enough that the old page is still up when the write runs there.
    server_.Handle("/room", [](const Request&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        return Reply{200, R"(<html><head><title>Комната</title></head><body>
<form id="send" action="/post" method="post"><input name="message"></form>
</body></html>)"};
    });
    server_.Page("/post", "<html><head><title>Отправлено</title></head><body>ok</body></html>");
    server_.Page("/elsewhere", "<html><body>wrong form</body></html>");

    for (const bool held : {false, true}) {
        SCOPED_TRACE(held ? "held while the renderer is dead" : "live page");
        Open(server_.Url(QStringLiteral("/chat")));
        const size_t before = completions_.size();
        if (held) {
            ASSERT_TRUE(KillRenderer());
        }
        browser_->Navigate(QStringLiteral("javascript: document.getElementById('room').submit();"));
        browser_->SetFieldValue(QStringLiteral("message"), QStringLiteral("Первое"));
        browser_->Navigate(QStringLiteral("javascript: document.getElementById('send').submit();"));

        // The reload of the chat page, when there was one, then the room, then the post.
        const size_t expected = before + (held ? 3 : 2);
        ASSERT_TRUE(WaitForCompletions(expected));
        Pump(500);
        ASSERT_EQ(completions_.size(), expected);
        EXPECT_EQ(completions_[expected - 2].title, "Комната");
        EXPECT_EQ(completions_[expected - 1].title, "Отправлено");
        const std::vector<Request> seen = server_.Seen();
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.back().path, "/post");
        EXPECT_EQ(seen.back().body, "message=" + QUrl::toPercentEncoding(QStringLiteral("Первое")).toStdString());
        EXPECT_EQ(server_.Hits("/elsewhere"), 0);
    }
}

// A handler may open a box (a nested event loop) and wait for the person
// there: meanwhile the other browser's pages go on completing.
TEST_F(WebEngineBrowserTest, ABoxOpenInAHandlerLetsTheOtherBrowsersPagesComplete)
{
    server_.Page("/notice", "<html><head><title>Notice</title></head><body>notice</body></html>");
    server_.Page("/other", "<html><head><title>Other</title></head><body>other</body></html>");
    kv::WebEngineBrowser other(profile_, {server_.Url(QString())});
    bool otherCompleted = false;
    other.SetPageHandler([&](const kv::Page&) { otherCompleted = true; });

    bool boxShown = false;
    bool completedWhileOpen = false;
    browser_->SetPageHandler([&](const kv::Page& page) {
        Record(page);
        if (page.title != QLatin1String("Notice"))
            return;
        boxShown = true;
        QEventLoop box;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &box, [&] {
            if (otherCompleted)
                box.quit();
        });
        poll.start(10);
        QTimer::singleShot(15000, &box, &QEventLoop::quit);
        other.Navigate(server_.Url(QStringLiteral("/other")));
        box.exec();
        completedWhileOpen = otherCompleted;
    });

    Open(server_.Url(QStringLiteral("/notice")));
    EXPECT_TRUE(boxShown);
    EXPECT_TRUE(completedWhileOpen) << "the other browser's page waited for the box to close";
}

// What the chat tick waits on: a page is on its way from the moment a load
// is asked for (an address, or a script whose form is sent) until the page
// that ends it has completed; a script that sends nothing leaves nothing on
// its way, and neither does a field write.
TEST_F(WebEngineBrowserTest, LoadInProgressLastsFromTheRequestToTheCompletion)
{
    server_.Page("/chat", R"(<html><head><title>Чат</title></head><body>
<form id="room" action="/room" method="post"><input name="message"></form>
</body></html>)");
    server_.Handle("/room", [](const Request&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        return Reply{200, "<html><head><title>Комната</title></head><body>ok</body></html>"};
    });
    EXPECT_FALSE(browser_->LoadInProgress());
    bool inProgressInHandler = true;
    browser_->SetPageHandler([&](const kv::Page& page) {
        Record(page);
        inProgressInHandler = browser_->LoadInProgress();
    });

    const QString chat = server_.Url(QStringLiteral("/chat"));
    browser_->Navigate(chat);
    EXPECT_TRUE(browser_->LoadInProgress()) << "asked for, not yet begun";
    ASSERT_TRUE(WaitForCompletions(1));
    EXPECT_FALSE(inProgressInHandler) << "the completion ends it";
    EXPECT_FALSE(browser_->LoadInProgress());

    browser_->SetFieldValue(QStringLiteral("message"), QStringLiteral("Первое"));
    EXPECT_FALSE(browser_->LoadInProgress()) << "a field write loads nothing";

    browser_->Navigate(QStringLiteral("javascript: document.getElementById('room').submit();"));
    EXPECT_TRUE(browser_->LoadInProgress());
    Pump(300);
    EXPECT_EQ(completions_.size(), 1u);
    EXPECT_TRUE(browser_->LoadInProgress()) << "the form's page is held up at the server";
    ASSERT_TRUE(WaitForCompletions(2));
    EXPECT_EQ(completions_.back().title, "Комната");
    EXPECT_FALSE(browser_->LoadInProgress());

    Open(chat);
    browser_->Navigate(
        QStringLiteral("javascript: var element=document.getElementById('gone'); if(element) {element.submit();}"));
    EXPECT_TRUE(WaitUntil([&] { return !browser_->LoadInProgress(); })) << "a script that sent nothing";
    Pump(500);
    EXPECT_EQ(completions_.size(), 3u) << "and no page came";
    EXPECT_FALSE(browser_->LoadInProgress());
}

// Every request goes to the allowed hosts only, images, scripts, frames and
// XHR included, and none names the page it came from: the first page's
// address holds the password, as the portal login's does.
TEST_F(WebEngineBrowserTest, RequestsGoOnlyToAllowedHostsAndCarryNoReferrer)
{
    const QString foreign = QStringLiteral("http://localhost:%1").arg(server_.Port());
    // The game's host on another port, and over the other scheme: other
    // origins, as refused as another host.
    HttpServer otherPort;
    otherPort.Page("/other-port.png", "");
    otherPort.Page("/other-port", "<html><body>other</body></html>");
    const QString onOtherPort = QStringLiteral("http://127.0.0.1:%1").arg(otherPort.Port());
    const QString overHttps = QStringLiteral("https://127.0.0.1:%1").arg(server_.Port());
    server_.Page("/login",
                 QStringLiteral(R"(<html><head><title>Вход</title>
<script src="%1/foreign.js"></script><script src="/own.js"></script></head><body>
<img src="/own.png"><img src="%1/foreign.png"><img src="%2/other-port.png"><img src="%3/secure.png">
<iframe src="%1/foreign-frame"></iframe><iframe src="/own-frame"></iframe>
<script>
fetch('%1/foreign-fetch').catch(function () {});
var xhr = new XMLHttpRequest(); xhr.open('GET', '%1/foreign-xhr'); xhr.send();
new Image().src = '%1/foreign-late.png';
fetch('/own-fetch');
</script>
</body></html>)")
                     .arg(foreign, onOtherPort, overHttps)
                     .toStdString());
    for (const char* path : {"/own.js", "/own.png", "/own-frame", "/own-fetch", "/foreign.js", "/foreign.png",
                             "/foreign-frame", "/foreign-fetch", "/foreign-xhr", "/foreign-late.png"})
        server_.Page(path, "");
    server_.Page("/next", "<html><head><title>Дальше</title></head><body><img src=\"/next.png\"></body></html>");
    server_.Page("/next.png", "");

    Open(server_.Url(QStringLiteral("/login?name=player&password=Hunter2")));
    ASSERT_TRUE(WaitUntil([&] {
        return server_.Hits("/own.js") && server_.Hits("/own.png") && server_.Hits("/own-frame")
            && server_.Hits("/own-fetch");
    })) << "the page's own requests are let through";
    browser_->Navigate(QStringLiteral("javascript: location.href = '/next';"));
    ASSERT_TRUE(WaitForCompletions(2));
    ASSERT_TRUE(WaitUntil([&] { return server_.Hits("/next.png") == 1; }));
    Pump(500);

    for (const char* path :
         {"/foreign.js", "/foreign.png", "/foreign-frame", "/foreign-fetch", "/foreign-xhr", "/foreign-late.png"})
        EXPECT_EQ(server_.Hits(path), 0) << path;
    for (const Request& r : server_.Seen())
        EXPECT_EQ(r.Header("Referer"), "") << r.path;
    EXPECT_EQ(LogCount(QStringLiteral("Request blocked, not a game origin: http://localhost:")), 1);
    EXPECT_EQ(LogCount(QStringLiteral("Request blocked, not a game origin: ") + overHttps), 1);

    // Nor does the page itself go there.
    browser_->Navigate(onOtherPort + QStringLiteral("/other-port"));
    ASSERT_TRUE(WaitUntil([&] { return Logged(QStringLiteral("Navigation refused, not a game origin")); }));
    Pump(300);
    EXPECT_EQ(otherPort.Hits("/other-port.png"), 0);
    EXPECT_EQ(otherPort.Hits("/other-port"), 0);
    EXPECT_EQ(completions_.size(), 2u);
}

// What leaves a page other than by an ordinary request is held to the same
// hosts: a redirect of a subresource, a WebSocket, a beacon and a prefetch
// reach our own host and never a foreign one.
TEST_F(WebEngineBrowserTest, RedirectsSocketsBeaconsAndPrefetchesReachNoForeignHost)
{
    const QString foreign = QStringLiteral("http://localhost:%1").arg(server_.Port());
    const std::string away = foreign.toStdString();
    server_.Redirect("/redirect-away", away + "/foreign-redirected");
    server_.Redirect("/redirect-home", "/own-redirected");
    for (const char* path : {"/own-redirected", "/foreign-redirected", "/own-prefetch", "/foreign-prefetch",
                             "/own-beacon", "/foreign-beacon", "/own-ws", "/foreign-ws"})
        server_.Page(path, "");
    const QString ws = QStringLiteral("ws://localhost:%1").arg(server_.Port());
    const QString ownWs = QStringLiteral("ws://127.0.0.1:%1").arg(server_.Port());
    server_.Page("/leaks",
                 QStringLiteral(R"(<html><head><title>Утечки</title>
<link rel="prefetch" href="/own-prefetch"><link rel="prefetch" href="%1/foreign-prefetch">
</head><body>
<img src="/redirect-home"><img src="/redirect-away">
<script>
navigator.sendBeacon('/own-beacon', 'x');
navigator.sendBeacon('%1/foreign-beacon', 'x');
try { new WebSocket('%2/own-ws'); } catch (e) {}
try { new WebSocket('%3/foreign-ws'); } catch (e) {}
</script>
</body></html>)")
                     .arg(foreign, ownWs, ws)
                     .toStdString());

    Open(server_.Url(QStringLiteral("/leaks")));
    ASSERT_TRUE(WaitUntil([&] {
        return server_.Hits("/own-redirected") && server_.Hits("/own-prefetch") && server_.Hits("/own-beacon")
            && server_.Hits("/own-ws");
    })) << "our own host's requests get through, so the foreign ones were made too";
    Pump(1000);
    for (const char* path : {"/foreign-redirected", "/foreign-prefetch", "/foreign-beacon", "/foreign-ws"})
        EXPECT_EQ(server_.Hits(path), 0) << path;
}

// A peer connection goes around every request rule, so the engine keeps
// every one of them off the network whichever frame makes it: the page's
// own, one the parser makes (reached as window[0] and by its name, where no
// script of ours could come first), one it loads, one it writes, one it makes
// empty and reaches into. Each is offered a STUN server and a TURN server over
// TCP on a host that is not the game's, and the far end's answer names that
// host too, by UDP and by TCP: whatever left would show there.
TEST_F(WebEngineBrowserTest, NoFrameOfAPageCanOpenAPeerConnection)
{
    const QHostAddress elsewhere(QStringLiteral("127.0.0.2"));
    QUdpSocket udp;
    ASSERT_TRUE(udp.bind(elsewhere, 0));
    QTcpServer tcp;
    ASSERT_TRUE(tcp.listen(elsewhere, 0));
    int connections = 0;
    QObject::connect(&tcp, &QTcpServer::newConnection, [&] { ++connections; });

    const QString attempt = QStringLiteral(R"(
var results = {}, peers = [];
function note(label, what) {
  results[label] = what;
  document.documentElement.setAttribute('data-rtc', JSON.stringify(results));
}
function attempt(win, label) {
  var P = win.RTCPeerConnection || win.webkitRTCPeerConnection;
  if (typeof P !== 'function') return note(label, 'none');
  try {
    var pc = new P({iceServers: [{urls: 'stun:127.0.0.2:%1'},
                                 {urls: 'turn:127.0.0.2:%2?transport=tcp', username: 'u', credential: 'c'}]});
    peers.push(pc);
    pc.createDataChannel('x');
    note(label, 'made');
    pc.createOffer().then(function (offer) {
      return pc.setLocalDescription(offer).then(function () { return offer; });
    }).then(function (offer) {
      var sdp = offer.sdp.replace('a=setup:actpass', 'a=setup:active')
        .replace(/a=ice-ufrag:.*\r\n/, 'a=ice-ufrag:abcd\r\n')
        .replace(/a=ice-pwd:.*\r\n/, 'a=ice-pwd:abcdefghijklmnopqrstuvwx\r\n');
      return pc.setRemoteDescription({type: 'answer', sdp: sdp});
    }).then(function () {
      return Promise.all([
        pc.addIceCandidate({candidate: 'candidate:1 1 udp 2122260223 127.0.0.2 %1 typ host', sdpMid: '0', sdpMLineIndex: 0}),
        pc.addIceCandidate({candidate: 'candidate:2 1 tcp 1518280447 127.0.0.2 %2 typ host tcptype passive',
                            sdpMid: '0', sdpMLineIndex: 0})]);
    }).then(function () { note(label, 'answered'); }, function (e) { note(label, 'failed: ' + e); });
  } catch (e) { note(label, 'threw: ' + e); }
}
)")
                                .arg(udp.localPort())
                                .arg(tcp.serverPort());
    server_.Page("/frame", "<html><body><script>parent.attempt(window, 'loaded');</script></body></html>");
    server_.Page("/rtc",
                 QStringLiteral(R"(<html><head><title>RTC</title><script>%1</script></head><body>
<iframe name="parsed"></iframe>
<script>
attempt(window[0], 'parsed-index');
attempt(frames['parsed'], 'parsed-name');
</script>
<iframe src="/frame"></iframe>
<iframe srcdoc="<script>parent.attempt(window, 'srcdoc')</script>"></iframe>
<div id="box"></div>
<script>
attempt(window, 'main');
var empty = document.createElement('iframe');
document.body.appendChild(empty);
attempt(window[window.length - 1], 'appended-index');
attempt(empty.contentWindow, 'appended');
document.getElementById('box').innerHTML = '<iframe></iframe>';
attempt(window[window.length - 1], 'inner');
document.write('<iframe></iframe>');
attempt(window[window.length - 1], 'written');
</script>
</body></html>)")
                     .arg(attempt)
                     .toStdString());

    const char* labels[] = {"parsed-index",   "parsed-name", "loaded", "srcdoc", "main",
                            "appended-index", "appended",    "inner",  "written"};
    Open(server_.Url(QStringLiteral("/rtc")));
    QJsonObject results;
    ASSERT_TRUE(WaitUntil([&] {
        results = QJsonDocument::fromJson(
                      Evaluate(QStringLiteral("document.documentElement.getAttribute('data-rtc') || '{}'"))
                          .toString()
                          .toUtf8())
                      .object();
        for (const char* label : labels) {
            const QString state = results.value(QLatin1String(label)).toString();
            if (state.isEmpty() || state == QStringLiteral("made"))
                return false;
        }
        return true;
    })) << QJsonDocument(results).toJson().toStdString();
    Pump(2000);

    // The page may build its connections; none of them reaches anybody.
    for (const char* label : labels)
        EXPECT_EQ(results.value(QLatin1String(label)).toString().toStdString(), "answered") << label;
    EXPECT_FALSE(udp.hasPendingDatagrams()) << "a STUN request or a connectivity check went out by UDP";
    EXPECT_EQ(connections, 0) << "a TURN server or the far end was reached by TCP";
}

// Nobody answers a dialog in a program left alone: the page gets its answer
// at once (no to every question), permissions are denied, downloads refused,
// and what the page says lands in our log, masked, never in the engine's own
// "js" category.
TEST_F(WebEngineBrowserTest, DialogsPermissionsAndDownloadsAreAnsweredWithNobodyThere)
{
    sink_->AddSecret(QStringLiteral("Hunter2"));
    struct Seen {
        std::string category;
        QtMsgType type;
    };
    static std::vector<Seen>* seenMessages = nullptr;
    static QtMessageHandler sinkHandler = nullptr;
    std::vector<Seen> seen;
    seenMessages = &seen;
    sinkHandler = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& text) {
        seenMessages->push_back({context.category ? context.category : "", type});
        sinkHandler(type, context, text);
    });
    QLoggingCategory::setFilterRules(QStringLiteral("kv.browser.debug=true"));
    struct Restore {
        ~Restore()
        {
            QLoggingCategory::setFilterRules(QString());
            qInstallMessageHandler(sinkHandler);
        }
    } restore;

    server_.Page("/dialogs", R"(<html><head><title>Диалоги</title><script>
var results = {};
function note(key, value) {
  results[key] = value;
  document.documentElement.dataset.results = JSON.stringify(results);
}
window.addEventListener('load', function () {
  alert('alert Hunter2');
  note('confirm', confirm('confirm Hunter2'));
  note('prompt', prompt('prompt Hunter2', 'default'));
  console.error('console Hunter2');
  Notification.requestPermission().then(function (p) { note('notifications', p); });
  navigator.clipboard.readText().then(function () { note('clipboard', 'granted'); },
                                      function (e) { note('clipboard', e.name); });
});
</script></head><body>диалоги</body></html>)");
    server_.Handle("/file.bin", [](const Request&) {
        return Reply{
            200, "payload", "application/octet-stream", {{"Content-Disposition", "attachment; filename=\"file.bin\""}}};
    });

    Open(server_.Url(QStringLiteral("/dialogs")));
    const QString read = QStringLiteral("document.documentElement.dataset.results || '{}'");
    QJsonObject results;
    ASSERT_TRUE(WaitUntil([&] {
        results = QJsonDocument::fromJson(Evaluate(read).toString().toUtf8()).object();
        return results.size() == 4;
    })) << Evaluate(read).toString().toStdString()
        << log_.join(QStringLiteral("\n")).toStdString();
    EXPECT_EQ(results.value(QStringLiteral("confirm")), QJsonValue(false));
    EXPECT_TRUE(results.value(QStringLiteral("prompt")).isNull()) << "a cancelled prompt gives null";
    EXPECT_EQ(results.value(QStringLiteral("notifications")).toString().toStdString(), "denied");
    EXPECT_EQ(results.value(QStringLiteral("clipboard")).toString().toStdString(), "NotAllowedError");

    browser_->Navigate(server_.Url(QStringLiteral("/file.bin")));
    ASSERT_TRUE(WaitUntil([&] { return Logged(QStringLiteral("Download refused")); }));
    Pump(500);
    EXPECT_EQ(completions_.back().location, server_.Url(QStringLiteral("/dialogs")).toStdString())
        << "the page stays where it was";

    for (const char* text : {"alert; dismissed: alert ******", "confirm; declined: confirm ******",
                             "text; cancelled: prompt ******", "console ******", "denied to the page: Notifications"})
        EXPECT_TRUE(Logged(QString::fromUtf8(text))) << text;
    for (const QString& line : log_)
        EXPECT_FALSE(line.contains(QStringLiteral("Hunter2"))) << line.toStdString();
    bool consoleAtDebug = false;
    for (const Seen& m : seen) {
        EXPECT_NE(m.category, "js") << "the page's console reached the engine's own category";
        consoleAtDebug = consoleAtDebug || (m.category == "kv.browser" && m.type == QtDebugMsg);
    }
    EXPECT_TRUE(consoleAtDebug);
}

// A renderer that dies right after every load is reloaded later and later,
// and never given up on; the actions that wait for it are bounded, the
// newest kept.
TEST_F(WebEngineBrowserTest, RendererThatKeepsDyingIsReloadedLaterAndLaterForEver)
{
    MakeBrowser({100, 400, 60000});
    server_.Page("/home", "<html><head><title>Дом</title></head><body>\n<b>дом</b>\n</body></html>");
    Open(server_.Url(QStringLiteral("/home")));

    const qint64 expectedDelays[] = {100, 200, 400, 400, 400, 400, 400};
    for (const qint64 delay : expectedDelays) {
        SCOPED_TRACE(delay);
        const size_t before = completions_.size();
        QElapsedTimer sinceDeath;
        ASSERT_TRUE(KillRenderer());
        sinceDeath.start();
        EXPECT_TRUE(Logged(QStringLiteral("Reloading the page in %1 ms").arg(delay)));
        ASSERT_TRUE(WaitForCompletions(before + 1)) << "the page was not reloaded";
        EXPECT_GE(sinceDeath.elapsed(), delay - 20);
        EXPECT_EQ(completions_.back().title, "Дом");
        log_.clear();
    }
    EXPECT_EQ(server_.Hits("/home"), 1 + int(std::size(expectedDelays)));

    // Held while the renderer is dead: a hundred numbered scripts, of which
    // the newest fit.
    const size_t before = completions_.size();
    ASSERT_TRUE(KillRenderer());
    const int issued = 100;
    for (int i = 0; i < issued; ++i)
        browser_->Navigate(
            QStringLiteral("javascript: document.body.dataset.ran = (document.body.dataset.ran || '') + '%1,';")
                .arg(i));
    EXPECT_TRUE(Logged(QStringLiteral("dropped, the oldest")));
    ASSERT_TRUE(WaitForCompletions(before + 1));
    QString ran;
    ASSERT_TRUE(WaitUntil([&] {
        ran = Evaluate(QStringLiteral("document.body.dataset.ran || ''")).toString();
        return ran.endsWith(QStringLiteral("%1,").arg(issued - 1));
    })) << ran.toStdString();
    QStringList expected;
    for (int i = issued - kv::WebEngineBrowser::kMaxPendingActions; i < issued; ++i)
        expected.append(QString::number(i));
    EXPECT_EQ(ran.toStdString(), (expected.join(u',') + u',').toStdString());
}

// The profile folder holds the session cookies: the owner's only, whether
// it is new or was left open by an older version.
TEST_F(WebEngineBrowserTest, ProfileFolderIsTheOwnersOnly)
{
    const QString storage = kv::GameProfileStoragePath(dir_.path());
    const auto mode = [&] {
        struct stat st { };
        return ::stat(QFile::encodeName(storage).constData(), &st) == 0 ? (st.st_mode & 07777) : 0xFFFFu;
    };
    EXPECT_EQ(mode(), 0700u) << "new";
    Stop();
    ASSERT_EQ(::chmod(QFile::encodeName(storage).constData(), 0755), 0);
    Start();
    EXPECT_EQ(mode(), 0700u) << "left open";
}

} // namespace
