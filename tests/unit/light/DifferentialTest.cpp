// The light engine against the full one on the same pages from one server:
// the page each completes (location, title, body in legacy markup) and the
// request each sends for the same form and field writes must be the same.
#include "HttpServer.h"
#include "engine/GameProfile.h"
#include "engine/WebEngineBrowser.h"
#include "light/LightBrowser.h"
#include "light/LightEngineSet.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebEngineProfile>

#include <memory>
#include <vector>

namespace {

using kv::Page;
using kv::test::HttpServer;
using kv::test::Reply;
using kv::test::Request;

// Drives the full and the light engine through the same actions against one local server and
// compares what each ends up with. The fixture builds both browsers, and their page handlers
// append every completed page to a vector per engine. A test notes the vector's size, acts, and
// then turns the event loop until the vector has grown, so the size must be read before the
// action. The full engine goes first and its result is the reference; only agreement is checked
// for pages, not a fixed expected markup.
void Pump(int ms)
{
    QEventLoop loop;
    // Armed before exec, which blocks until quit. The loop is the timer's context object, so the
    // call cannot reach a loop that is already gone.
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Takes the vector by reference because the handlers add to it while this function waits. Returns
// at once if enough pages are there already.
bool WaitFor(const std::vector<Page>& pages, size_t count)
{
    QElapsedTimer clock;
    clock.start();
    while (pages.size() < count) {
        // Gives up after 20 seconds. The size is tested before the clock on each turn, so a page
        // that came during the last pump still counts.
        if (clock.elapsed() > 20000)
            return false;
        // Completions delivered through the event loop can only arrive while it turns; a plain
        // sleep here would wait out the whole limit.
        Pump(10);
    }
    return true;
}

// What one engine shows after an action. The body stays empty when the page is not readable, so
// two unreadable pages compare equal in it.
struct Taken {
    Page page;
    QString body;
};

class DifferentialTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A port nothing listens on, among the game's origins: a refused
        // connection is a load both engines make.
        ASSERT_NE(closed_.Port(), 0);
        const QStringList origins{server_.Url(QString()), QStringLiteral("http://127.0.0.1:%1").arg(closed_.Port())};
        // Each engine has a temporary directory of its own, so nothing stored by one can influence
        // the other.
        profile_ = kv::CreateGameProfile(fullDir_.path(), {QStringLiteral("127.0.0.1")}, nullptr);
        full_ = std::make_unique<kv::WebEngineBrowser>(profile_, origins);
        // The handler writes into the fixture, so the engine has to be gone before the vectors
        // are.
        full_->SetPageHandler([this](const Page& page) { fullPages_.push_back(page); });
        light_ = std::make_unique<kv::LightEngineSet>(lightDir_.path(), origins);
        light_->Web().SetPageHandler([this](const Page& page) { lightPages_.push_back(page); });
    }
    // Runs even when the assertion in SetUp stopped it early; the pointers are then still null,
    // and resetting or deleting null does nothing.
    void TearDown() override
    {
        // A web engine page must be destroyed before the profile it uses, so the browser goes
        // first.
        full_.reset();
        delete profile_;
        light_.reset();
        // Lets work posted by the teardown run while the server and the directories still exist,
        // since members are destroyed only after this.
        Pump(300);
    }

    // Valid only between SetUp and TearDown. Callers cast the result to LightBrowser when they
    // need its body markup.
    kv::Browser& Light() { return light_->Web(); }

    // Runs the same actions in both and takes the page each completes.
    std::pair<Taken, Taken> Both(const std::function<void(kv::Browser&)>& act)
    {
        // Both sizes are taken before anything happens: with 3 pages in the vector, the wait below
        // is for a 4th, and earlier completions cannot satisfy it.
        const size_t full = fullPages_.size();
        const size_t light = lightPages_.size();
        act(*full_);
        // A fatal assertion cannot be used in a function that returns a value, so after a timeout
        // the comparison still runs on whatever page is current.
        EXPECT_TRUE(WaitFor(fullPages_, full + 1)) << "no completion in the full engine";
        act(Light());
        EXPECT_TRUE(WaitFor(lightPages_, light + 1)) << "no completion in the light engine";
        Taken f{full_->CurrentPage(), {}};
        Taken l{Light().CurrentPage(), {}};
        // The markup is asked for only when the page reports itself readable; the light engine
        // gets the same treatment below.
        if (f.page.readable)
            f.body = full_->BodyMarkup();
        if (l.page.readable)
            l.body = static_cast<kv::LightBrowser&>(Light()).BodyMarkup();
        return {f, l};
    }

    void ExpectSame(const Taken& f, const Taken& l)
    {
        // Converted to std::string so that a failure prints the text itself.
        EXPECT_EQ(l.page.url.toStdString(), f.page.url.toStdString());
        EXPECT_EQ(l.page.title.toStdString(), f.page.title.toStdString());
        EXPECT_EQ(l.page.readable, f.page.readable);
        EXPECT_EQ(l.body.toStdString(), f.body.toStdString());
    }

    QTemporaryDir fullDir_;
    QTemporaryDir lightDir_;
    HttpServer server_;
    kv::test::RefusingPort closed_;
    // Owned by the fixture and deleted by hand in TearDown, because its place between the browser
    // and the pump matters.
    QWebEngineProfile* profile_ = nullptr;
    std::unique_ptr<kv::WebEngineBrowser> full_;
    std::unique_ptr<kv::LightEngineSet> light_;
    // Not cleared during a test, so code waits for growth over an earlier size, not for an
    // absolute count. Members are destroyed in reverse order, which would take these vectors
    // before the engines; TearDown resets the engines first for that reason.
    std::vector<Page> fullPages_;
    std::vector<Page> lightPages_;
};

TEST_F(DifferentialTest, BothEnginesReadTheSamePage)
{
    const struct {
        const char* name;
        // Raw bytes as the server sends them. Some rows are windows-1251 written as escapes, so
        // the charset decision is part of what is compared.
        std::string bytes;
        std::string contentType;
        int status;
    } pages[] = {
        {"markup the parser repairs",
         "<!DOCTYPE html><TITLE> Ремонт </TITLE><BODY>\r\n<P>one<P>two<b><i>x</b>y</i>\r\n"
         "<table><tr><td>1<td>2</tr>stray<tr><td>3</table>\n<ul><li>a<li>b</ul><br/><IMG SRC=a.png ALT='x\"y'>\n"
         "<p>&copy; &amp;amp; &#x41; &nbsp;&lt;&gt; &unknown; a&b</p><div title='&nbsp;a&amp;b<c>'>d</div>",
         "text/html; charset=utf-8", 200},
        {"raw text and foreign content",
         "<body><script>if (a < b && c > d) {}</script><style>a>b{}</style><noscript><b>n</b></noscript>"
         "<iframe><b>f</b></iframe><xmp><i>x</i></xmp><textarea>a<b>&amp;</textarea>"
         "<svg viewbox='0 0 1 1'><clippath><rect/></clippath><a xlink:href='#x'>l</a></svg>"
         "<math><mi>x</mi></math><!-- c -- d --><select><option selected>o</select>",
         "text/html; charset=utf-8", 200},
        {"windows-1251 named by a meta",
         "<html><head><meta http-equiv='Content-Type' content='text/html; charset=windows-1251'><title>\xc8\xe3\xf0\xe0"
         "</title></head><body><a href='/\xef?\xe0=1'>\xf1\xf1\xfb\xeb\xea\xe0</a> \xab\xbb \x96</body></html>",
         "text/html", 200},
        {"windows-1251 named nowhere",
         "<title>\xcf\xf0\xe8\xe2\xe5\xf2</title><p>\xcf\xf0\xe8\xe2\xe5\xf2 \xec\xe8\xf0", "text/html", 200},
        {"server error with a page", "<title>Сбой</title><p>boom</p>", "text/html; charset=utf-8", 503},
        {"frameset", "<frameset><frame src=a></frameset>", "text/html", 200},
        {"noscript in the head",
         "<html><head><noscript><img src=x><p>on</p><meta http-equiv=refresh content='0; "
         "url=/nojs'></noscript><title>T</title></head><body>b</body></html>",
         "text/html", 200},
        {"misnested and implied elements", "<p><div>x</div></p><a href=1><a href=2>y</a><b>1<p>2</b>3</p><image src=i>",
         "text/html", 200},
        {"attribute case and repeats, select content",
         "<DIV ID=A CLASS=B a=1 a=2>u</DIV><select><div>x</div><option>o</option></select><keygen name=k>", "text/html",
         200},
        {"foreign content",
         "<svg><foreignObject><p>x</p></foreignObject><desc>d</desc><feGaussianBlur stdDeviation=1 "
         "/><![CDATA[a<b]]></svg><math definitionURL=x><mi>i</mi></math>",
         "text/html", 200},
        {"character references and line breaks in attributes",
         "<p title='a\r\nb'>&#0;&#x80;&#150;&notit; &copy=2 <a href='?a=1&copy=2&amp;b'>l</a></p><br></br></p>",
         "text/html", 200},
        {"comments, stray doctype, template in a table, nested forms",
         "<!--><!---><!-- a -- b --><?php x ?><!DOCTYPE "
         "html><table><template><td>t</td></template><caption>c<td>d</table><form><form id=z><input></form>",
         "text/html", 200},
        {"formatting and scoped elements",
         "<main><ruby>r<rt>t</ruby></main><nobr>a<nobr>b</nobr><dl><dt>a<dd>b</dl><h1><h2>x</h2></"
         "h1><button><button>b</button>",
         "text/html", 200},
        {"nested tables, late frameset, plaintext",
         "<table><tr><td><table><tr><td>i</table></td><p>stray</table><frameset><frame></frameset><plaintext><b>raw & "
         "</b>",
         "text/html", 200},
        {"not found with a page", "<p>missing</p>", "text/html", 404},
        {"plain text", "\na < b & c\r\nline2\rline3\n", "text/plain; charset=utf-8", 200},
        {"no body", "<html><head><title>t</title></head></html>", "text/html", 200},
        {"leading newlines and entities in raw text",
         "<pre>\n\nx</pre><textarea>\ny</textarea><listing>\r\nz</listing><script>a&amp;b</script><p>\xc2\xa0</p>",
         "text/html; charset=utf-8", 200},
    };
    for (const auto& p : pages) {
        SCOPED_TRACE(p.name);
        // The row is copied into the handler because the server outlives this test body and its
        // table. Each turn registers the same path anew.
        server_.Handle("/page", [p](const Request&) { return Reply{p.status, p.bytes, p.contentType, {}, 0}; });
        // The query is there to be compared: it belongs to the address both engines must report.
        const auto [f, l] = Both([&](kv::Browser& b) { b.Navigate(server_.Url(QStringLiteral("/page?n=1"))); });
        ExpectSame(f, l);
    }
}

TEST_F(DifferentialTest, BothEnginesEndALoadAlike)
{
    const quint16 port = closed_.Port();
    // Two hops with a fragment on the first target and an escaped tilde in the second. The engines
    // must agree on what becomes of #x and %7e in the final address.
    server_.Handle("/r1", [](const Request&) { return Reply{302, "", "", {{"Location", "/r2#x"}}, 0}; });
    server_.Handle("/r2", [](const Request&) { return Reply{301, "", "", {{"Location", "/end?a=%7e"}}, 0}; });
    server_.Page("/end", "<title>End</title>end");
    server_.Page("/file", "PK\x03\x04zzzz", "application/zip");
    // The type is one an engine would display, so only the Content-Disposition header makes this a
    // download.
    server_.Handle("/attachment", [](const Request&) {
        return Reply{
            200, "<title>A</title>a", "text/html", {{"Content-Disposition", "attachment; filename=a.html"}}, 0};
    });
    const struct {
        const char* name;
        QString url;
    } cases[] = {
        {"refused connection", QStringLiteral("http://127.0.0.1:%1/x?p=1").arg(port)},
        {"redirects", server_.Url(QStringLiteral("/r1"))},
        // Refused, and completed where the page was.
        {"a download", server_.Url(QStringLiteral("/file"))},
        {"an attachment", server_.Url(QStringLiteral("/attachment"))},
    };
    // The rows share one pair of browsers and their order counts: the page that stays in place
    // under both downloads is the one the redirects row ended on.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [f, l] = Both([&](kv::Browser& b) { b.Navigate(c.url); });
        ExpectSame(f, l);
    }
}

TEST_F(DifferentialTest, BothEnginesSendTheSameForm)
{
    // The form f opens between a table and its row, where the HTML parser leaves the form element
    // empty and ties the controls to it separately. The charset is named only in the meta and
    // governs how the fields are encoded. In g the submitted fields replace the action's query and
    // the disabled field is left out, so h goes out as h=1+2 without drop=1.
    server_.Page(
        "/form",
        "<html><head><meta charset=windows-1251><title>F</title></head><body>"
        "<table><form id=f method=post action='posted'><tr><td><input name=login id=login>"
        "<input type=password name=pass><input type=checkbox name=remember checked>"
        "<select name=s><option>a b<option value=c>C</select><textarea name=t>x\ny</textarea>"
        "<input type=submit name=go value=go></td></tr></form></table>"
        "<form id=g action='/found?drop=1'><input type=hidden name=h value='1 2'><input name=e disabled></form>"
        "</body></html>",
        "text/html");
    server_.Page("/posted", "<title>P</title>posted");
    server_.Page("/found", "<title>G</title>found");
    const struct {
        const char* name;
        // The id that is put into the submitting script below.
        const char* form;
    } cases[] = {{"post from a form between table rows", "f"}, {"get", "g"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One engine after the other: the form page, the writes, the
        // submission, the answer; what the server saw last is its request.
        const auto run = [&](kv::Browser& b, std::vector<Page>& pages) {
            // Each run adds two completions, the form page and the answer, counted from here.
            const size_t before = pages.size();
            b.Navigate(server_.Url(QStringLiteral("/form")));
            EXPECT_TRUE(WaitFor(pages, before + 1));
            // Written only after the form page has completed. The text mixes a letter and a euro
            // sign that windows-1251 has, a check mark it lacks, and the separators & and + that
            // must be escaped in a form body.
            b.SetFieldValue(QStringLiteral("login"), QStringLiteral("Игрок €✓ & 1+1"));
            // This field has a name but no id, unlike login. The line break tests what a
            // single-line field does with one.
            b.SetFieldValue(QStringLiteral("pass"), QStringLiteral("p@ss w\nrd"));
            // Calling submit() from a script names no submitting button, so go=go does not belong
            // in the request.
            b.Navigate(
                QStringLiteral("javascript: document.getElementById('%1').submit();").arg(QLatin1String(c.form)));
            EXPECT_TRUE(WaitFor(pages, before + 2));
            Pump(100);
            // The last request recorded is taken as this engine's own, so one run must be over
            // before the other engine starts. Anything requested during the pump above would be
            // taken instead.
            return server_.Seen().back();
        };
        const Request byFull = run(*full_, fullPages_);
        const Request byLight = run(Light(), lightPages_);
        // The answer pages are compared as well, here without asking whether they are readable.
        ExpectSame({full_->CurrentPage(), full_->BodyMarkup()},
                   {Light().CurrentPage(), static_cast<kv::LightBrowser&>(Light()).BodyMarkup()});
        // Without this check two engines that both failed to submit would agree on their request
        // for the form page and pass.
        EXPECT_NE(byLight.path, "/form");
        EXPECT_EQ(byLight.method, byFull.method);
        EXPECT_EQ(byLight.path, byFull.path);
        EXPECT_EQ(byLight.query, byFull.query);
        // Compared as sent, so field order, escapes, line breaks and the numeric reference for the
        // check mark all have to match.
        EXPECT_EQ(byLight.body, byFull.body);
        EXPECT_EQ(byLight.Header("Content-Type"), byFull.Header("Content-Type"));
        EXPECT_EQ(byLight.Header("User-Agent"), byFull.Header("User-Agent"));
        // The full engine sends no Accept-Language; QtNetwork cannot send
        // none, and the light engine asks for any.
        EXPECT_FALSE(byFull.HasHeader("Accept-Language"));
        EXPECT_EQ(byLight.Header("Accept-Language"), "*");
        EXPECT_EQ(byLight.Header("Origin"), byFull.Header("Origin"));
        EXPECT_FALSE(byFull.HasHeader("Referer"));
        EXPECT_FALSE(byLight.HasHeader("Referer"));
    }
}

} // namespace
