// The light engine's browsers against a local server: the page as the full
// engine reads it, the requests its forms send, and how loads end.
#include "LightRig.h"
#include "core/PrivateFiles.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QNetworkCookie>

#include <sys/stat.h>

#include <algorithm>

namespace {

using kv::Page;
using kv::test::LightRig;
using kv::test::Reply;
using kv::test::Request;
using kv::test::WaitUntil;

// A missing file is recorded as a failure without stopping the test: the caller gets an empty
// string and goes on to its comparison.
std::string ReadFixture(const QString& name)
{
    QFile file(QStringLiteral(KV_SERIALIZER_FIXTURES "/") + name);
    if (!file.open(QIODevice::ReadOnly))
        ADD_FAILURE() << "missing fixture " << name.toStdString();
    return file.readAll().toStdString();
}

class LightBrowserTest : public LightRig { };

TEST_F(LightBrowserTest, PageIsReadInLegacyMarkupAsTheFullEngineReadsIt)
{
    // Each fixture is a pair: the .html file is what the server sends, the .expected file the body
    // markup that must be read back, compared whole.
    const struct {
        const char* fixture;
        const char* title;
    } cases[] = {{"markers", "Главная — игра"}, {"tamper", "Подмена"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        const QString name = QString::fromLatin1(c.fixture);
        server_.Page("/" + name.toStdString(), ReadFixture(name + QStringLiteral(".html")));
        const Page page = Open(server_.Url(QStringLiteral("/") + name));
        EXPECT_EQ(page.url, server_.Url(QStringLiteral("/") + name));
        EXPECT_EQ(page.title.toStdString(), c.title);
        EXPECT_TRUE(page.readable);
        EXPECT_EQ(Web().BodyMarkup().toStdString(), ReadFixture(name + QStringLiteral(".expected")));
    }
    // What the full engine gave for these, checked on it.
    const struct {
        const char* name;
        // The first two pages declare no charset in header or markup, and the outcome depends on
        // their bytes. The windows-1251 text is read as such, while the UTF-8 letter Ж, bytes D0
        // 96, is expected as the two windows-1252 characters Ð–.
        std::string bytes;
        std::string contentType;
        const char* title;
        // HTML parsing drops one newline straight after the start tag of pre, textarea and
        // listing, so two newlines before x leave one, and the single newline before w leaves
        // none. Tag names are expected in capitals, foreign elements of svg included.
        const char* body;
    } pages[] = {
        {"windows-1251 without a charset",
         "<title>\xcf\xf0\xe8\xe2\xe5\xf2</title><body>\xcf\xf0\xe8\xe2\xe5\xf2 \xec\xe8\xf0", "text/html", "Привет",
         "Привет мир"},
        {"UTF-8 without a charset", "<title>Ж</title><body>Ж", "text/html", "Ð–", "Ð–"},
        {"leading newlines of pre, textarea, listing",
         "<body><pre>\n\nx</pre><textarea>\n\ny</textarea><listing>\n\nz</listing><pre>\nw</pre>", "text/html", "",
         "<PRE>\nx</PRE><TEXTAREA>\ny</TEXTAREA><LISTING>\nz</LISTING><PRE>w</PRE>"},
        {"plain text", "a < b\nline2", "text/plain", "",
         "<PRE style=\"word-wrap: break-word; white-space: pre-wrap;\">a &lt; b\nline2</PRE>"},
        {"title white space", "<title>\n  a \t b  </title><body>x", "text/html", "a b", "x"},
        {"template and foreign case", "<body><template><b>t</b></template><svg><foreignObject>f</foreignObject></svg>",
         "text/html", "", "<TEMPLATE><B>t</B></TEMPLATE><SVG><FOREIGNOBJECT>f</FOREIGNOBJECT></SVG>"},
    };
    for (const auto& p : pages) {
        SCOPED_TRACE(p.name);
        // The same path gets a new page in each round, so a body left over from the case before
        // would show up as a mismatch.
        server_.Page("/p", p.bytes, p.contentType);
        const Page page = Open(server_.Url(QStringLiteral("/p")));
        EXPECT_EQ(page.title.toStdString(), p.title);
        EXPECT_EQ(Web().BodyMarkup().toStdString(), p.body);
    }
}

// Each case loads its form, makes its field writes, runs the statement and then compares the one
// request that follows with the expected method, path, query and body, byte for byte.
TEST_F(LightBrowserTest, FormsSendWhatABrowserBuildsFromThem)
{
    const struct {
        const char* name;
        // The x=1 in the address is there to be lost. A form with an empty action goes back to the
        // document, and a get replaces the query with its fields; with no fields, /form?x=1
        // becomes /form with an empty query.
        std::string page; // served at /form?x=1
        // Made in order before the submission. A name matches an id or a name attribute, whichever
        // comes first in the document. "w" finds the span by its id, so the input named w keeps
        // orig; "n" finds the input named n ahead of the one with that id, and the line break in
        // its value is dropped, giving linebreak.
        std::vector<std::pair<QString, QString>> writes;
        const char* statement;
        const char* method;
        // Taken from the action after clean-up: surrounding spaces and the newline inside go, and
        // so do the old query and the fragment, which turns the second case's action into /go.
        const char* path;
        const char* query;
        // Text is encoded in the page's charset first, then percent-escaped. In windows-1251 Ж is
        // C6 and € is 88; ✓ has no byte there, so it becomes the reference &#10003; and its &, #
        // and ; are escaped in turn. In the controls case, a checked box without a value sends
        // "on", a single select with nothing selected sends its first option, a textarea's line
        // break goes out as %0D%0A, and the field outside the form is sent only because its form
        // attribute names it.
        const char* body;
    } cases[] = {
        {"post in the page's charset, no submit button, unencodable as &#N;",
         "<meta charset=windows-1251><form id=f method=post action=/posted><input name=a value=\"x y\">"
         "<input name=b id=b><input type=submit name=s value=go></form>",
         {{"b", QStringLiteral("Ж€✓ &+=")}},
         "document.getElementById('f').submit();",
         "POST",
         "/posted",
         "",
         "a=x+y&b=%C6%88%26%2310003%3B+%26%2B%3D"},
        {"get replaces the action's query",
         "<form id=f action=\" /g\no?old=1#top\"><input name=q value=\"a/b\"></form>",
         {},
         "document.getElementById('f').submit();",
         "GET",
         "/go",
         "q=a%2Fb",
         ""},
        {"empty action is the document, a get with nothing sends an empty query",
         "<form id=f action=\"\"></form>",
         {},
         "document.getElementById('f').submit();",
         "GET",
         "/form",
         "",
         ""},
        {"controls: checked, selected, disabled, unnamed, textarea line breaks, form attribute",
         "<meta charset=utf-8><form id=f method=POST action=/posted>"
         "<input type=checkbox name=c1 checked><input type=checkbox name=c2 value=v>"
         "<input type=radio name=r value=1><input type=radio name=r value=2 checked>"
         "<input name=d value=1 disabled><fieldset disabled><input name=fd value=1></fieldset>"
         "<input value=nameless><input type=image name=i><input type=reset name=rs><input type=button name=bt>"
         "<button name=btn value=1>b</button>"
         "<select name=s1><option>first</option><option value=2>two</option></select>"
         "<select name=s2><option value=1>one</option><option selected value=2>two</option></select>"
         "<select name=s3 multiple><option selected>a</option><option>b</option><option selected>c</option></select>"
         "<textarea name=t>l1\nl2</textarea><input type=hidden name=h value=\"Ж\"></form>"
         "<input name=outside value=o form=f><input name=stray value=no>",
         {},
         "document.getElementById('f').submit();",
         "POST",
         "/posted",
         "",
         "c1=on&r=2&s1=first&s2=2&s3=a&s3=c&t=l1%0D%0Al2&h=%D0%96&outside=o"},
        {"a form between a table's rows owns the fields up to its end tag",
         "<table><form id=f method=post action=/posted><tr><td><input name=a value=1></td></tr></form></table>"
         "<input name=z value=9>",
         {},
         "document.getElementById('f').submit();",
         "POST",
         "/posted",
         "",
         "a=1"},
        {"a field write goes to the first element named so, only when it is an input",
         "<form id=f method=post action=/posted><span id=w></span><input name=w value=orig>"
         "<input name=n value=old><input id=n name=m value=other></form>",
         {{"w", QStringLiteral("new")}, {"n", QStringLiteral("line\nbreak")}},
         "document.getElementById('f').submit();",
         "POST",
         "/posted",
         "",
         "w=orig&n=linebreak&m=other"},
        {"the chat room's guarded submission",
         "<form id=alliance_room method=post action=/posted><input name=a value=1></form>",
         {},
         "var element=document.getElementById('alliance_room'); if(element) "
         "{document.getElementById('alliance_room').submit();}",
         "POST",
         "/posted",
         "",
         "a=1"},
    };
    // Both targets answer with a page, so a submission ends in a completed load that can be waited
    // for.
    server_.Page("/posted", "<title>P</title>posted");
    server_.Page("/go", "<title>G</title>go");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server_.Page("/form", c.page, "text/html");
        Open(server_.Url(QStringLiteral("/form?x=1")));
        // Counted once the form is loaded, so the single request beyond this count is the
        // submission itself.
        const size_t seen = server_.Seen().size();
        const size_t pages = pages_.size();
        for (const auto& [name, value] : c.writes)
            Web().SetFieldValue(name, value);
        Web().Navigate(QStringLiteral("javascript: ") + QString::fromLatin1(c.statement));
        // Checked straight after Navigate returns: a submission has to count as a load in progress
        // at once, not only when its request goes out.
        EXPECT_TRUE(Web().LoadInProgress());
        ASSERT_TRUE(WaitForPages(pages + 1));
        const std::vector<Request> all = server_.Seen();
        ASSERT_EQ(all.size(), seen + 1);
        // The size check above comes first and is fatal, so back() is the submission and not the
        // request for the form page.
        const Request& sent = all.back();
        EXPECT_EQ(sent.method, c.method);
        EXPECT_EQ(sent.path, c.path);
        EXPECT_EQ(sent.query, c.query);
        EXPECT_EQ(sent.body, c.body);
        EXPECT_FALSE(sent.HasHeader("Referer"));
        // Only a post carries a body, so only there is a form content type expected.
        if (std::string(c.method) == "POST") {
            EXPECT_EQ(sent.Header("Content-Type"), "application/x-www-form-urlencoded");
        }
    }
}

// A submission is recognised by its exact form. An extra statement, a missing final semicolon, or
// a guard that tests one id and submits another turns it into a script, which is logged and not
// run.
TEST_F(LightBrowserTest, StatementsOtherThanThePlainSubmissionRunNothingAndSendNothing)
{
    server_.Page("/form", "<form id=f method=post action=/posted><input name=a value=1></form>");
    server_.Page("/posted", "posted");
    Open(server_.Url(QStringLiteral("/form")));
    const size_t seen = server_.Seen().size();
    const struct {
        const char* statement;
        // Whether the statement is reported as script. A well-formed submission that names an
        // absent form is not: it does nothing, quietly, as its guard would in a full browser.
        bool warned;
    } cases[] = {
        {"alert(document.cookie)", true},
        {"document.getElementById('f').submit(); alert(1);", true},
        {"document.getElementById('f').submit()", true},
        {"document.getElementById('missing').submit();", false},
        {"var element=document.getElementById('gone'); if(element) {document.getElementById('gone').submit();}", false},
        {"var element=document.getElementById('f'); if(element) {document.getElementById('g').submit();}", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.statement);
        // Taken before each case, so that notices logged by the earlier ones do not count towards
        // this one.
        const int warnings = LogCount(QStringLiteral("runs no script"));
        Web().Navigate(QStringLiteral("javascript: ") + QString::fromLatin1(c.statement));
        EXPECT_FALSE(Web().LoadInProgress());
        // Leaves time for a request or notice that comes late; without it the checks could pass
        // before anything had a chance to go wrong.
        kv::test::Pump(50);
        EXPECT_EQ(LogCount(QStringLiteral("runs no script")) - warnings, c.warned ? 1 : 0);
    }
    EXPECT_EQ(server_.Seen().size(), seen);
    // The one page is the form opened at the start; none of the statements completed another.
    EXPECT_EQ(pages_.size(), 1u);
}

// Both pages have a form f and a field a, but the first one posts to /wrong. Had the write or the
// submission run on the page still shown, /wrong would be hit or the body would lack the value;
// "a=v" at /posted shows that both waited for the slow page.
TEST_F(LightBrowserTest, ActionsRunInOrderAndEachLoadCompletesOnce)
{
    server_.Handle("/slow", [](const Request&) {
        return Reply{200, "<form id=f method=post action=/posted><input name=a id=a></form>", "text/html", {}, 300};
    });
    server_.Page("/first", "<form id=f method=post action=/wrong><input name=a id=a></form>");
    server_.Page("/posted", "posted");
    Open(server_.Url(QStringLiteral("/first")));
    // Issued while the slow page is on its way: both wait for it.
    Web().Navigate(server_.Url(QStringLiteral("/slow")));
    Web().SetFieldValue(QStringLiteral("a"), QStringLiteral("v"));
    Web().Navigate(QStringLiteral("javascript: document.getElementById('f').submit();"));
    EXPECT_TRUE(Web().LoadInProgress());
    ASSERT_TRUE(WaitForPages(3));
    // A load that completed twice would add a fourth page in this time.
    kv::test::Pump(100);
    ASSERT_EQ(pages_.size(), 3u);
    EXPECT_EQ(pages_[1].url, server_.Url(QStringLiteral("/slow")));
    EXPECT_EQ(pages_[2].url, server_.Url(QStringLiteral("/posted")));
    EXPECT_EQ(server_.Hits("/wrong"), 0);
    ASSERT_EQ(server_.Seen("/posted").size(), 1u);
    EXPECT_EQ(server_.Seen("/posted")[0].body, "a=v");
    EXPECT_FALSE(Web().LoadInProgress());
}

TEST_F(LightBrowserTest, RedirectsAreFollowedWithinTheGameAndALimit)
{
    const std::string here = "http://127.0.0.1:" + std::to_string(server_.Port());
    // Builds a handler that answers with a status and a Location alone. The target is captured by
    // value because the handler is called long after this lambda has returned.
    const auto redirect = [](int status, std::string to) {
        return [status, to](const Request&) { return Reply{status, "", "", {{"Location", to}}, 0}; };
    };
    // The chain covers both kinds of Location: /r1 names a path, to be resolved against the
    // current address, and /r2 a full address.
    server_.Handle("/r1", redirect(302, "/r2"));
    server_.Handle("/r2", redirect(307, here + "/end"));
    server_.Page("/end", "<title>End</title>end");
    server_.Page("/form", "<form id=f method=post action=/r303><input name=a value=1></form>");
    server_.Handle("/r303", redirect(303, "/end"));
    server_.Handle("/loop", redirect(302, "/loop"));
    // The same server under another host name, so the refusal below can come only from the name.
    // Its mixed case matters again at the end of the test.
    server_.Handle("/away", redirect(302, "http://LocalHost:" + std::to_string(server_.Port()) + "/end"));

    Page page = Open(server_.Url(QStringLiteral("/r1")));
    // The page reports the address where the chain ended, not the one asked for.
    EXPECT_EQ(page.url, server_.Url(QStringLiteral("/end")));
    EXPECT_EQ(page.title, QStringLiteral("End"));

    // A post answered by "see other" is followed by a plain GET.
    Open(server_.Url(QStringLiteral("/form")));
    Web().Navigate(QStringLiteral("javascript: document.getElementById('f').submit();"));
    ASSERT_TRUE(WaitForPages(pages_.size() + 1));
    EXPECT_EQ(server_.Seen().back().method, "GET");
    EXPECT_EQ(server_.Seen().back().path, "/end");

    // Twenty redirects are followed, the twenty-first ends the load.
    page = Open(server_.Url(QStringLiteral("/loop")));
    // The first request and twenty followed redirects make 21; the Location in the last answer is
    // not asked for. The load still completes, as a failed one does: the host for a title and an
    // empty body.
    EXPECT_EQ(server_.Hits("/loop"), 21);
    EXPECT_EQ(page.title, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(Web().BodyMarkup(), QString());

    // A host outside the game's is never asked; like the full engine, the
    // refused navigation completes nothing and the page stays.
    const size_t pages = pages_.size();
    // /end was already asked for by the chains above, so only a change in its count would show
    // that the redirect had been followed.
    const int ends = server_.Hits("/end");
    Web().Navigate(server_.Url(QStringLiteral("/away")));
    // The log line is the signal to wait for, since a refused navigation completes no page.
    ASSERT_TRUE(WaitUntil([&] { return LogCount(QStringLiteral("Navigation refused, not a game origin")) == 1; }));
    kv::test::Pump(100);
    EXPECT_FALSE(Web().LoadInProgress());
    EXPECT_EQ(pages_.size(), pages);
    EXPECT_EQ(server_.Hits("/end"), ends);
    // Still the failed /loop page, the last one that completed.
    EXPECT_EQ(Web().CurrentPage().url, page.url);

    // The game's hosts are compared without regard to case.
    Restart();
    // The old engine goes before Start makes one with a second game host. That host is given as
    // LOCALHOST and the redirect says LocalHost, so the same /away that was refused above must now
    // lead to /end.
    engine_.reset();
    Start({server_.Url(QString()), server_.Url(QString(), QStringLiteral("LOCALHOST"))});
    page = Open(server_.Url(QStringLiteral("/away")));
    // Both sides are lowered because the case in which the host is reported is not what is tested
    // here.
    EXPECT_EQ(page.url.toLower(), server_.Url(QStringLiteral("/end"), QStringLiteral("localhost")).toLower());
}

// The game's host on another port is another server, and its address over
// the other scheme another origin: neither is asked, whichever way the
// browser is sent there.
TEST_F(LightBrowserTest, OnlyTheGamesOriginsAreAskedSchemeAndPortIncluded)
{
    kv::test::HttpServer other; // the same host, another port
    other.Page("/x", "<title>Other</title>x");
    const std::string otherUrl = "http://127.0.0.1:" + std::to_string(other.Port()) + "/x";
    // The game's own host and port, so that only the scheme differs.
    const std::string httpsUrl = "https://127.0.0.1:" + std::to_string(server_.Port()) + "/end";
    server_.Page("/end", "<title>End</title>end");
    // This handler and the next refer to the test's local strings, so they may run only while the
    // test body does.
    server_.Handle("/to-port", [&](const Request&) { return Reply{302, "", "", {{"Location", otherUrl}}, 0}; });
    server_.Handle("/to-https", [&](const Request&) { return Reply{302, "", "", {{"Location", httpsUrl}}, 0}; });
    server_.Page("/refresh-port", "<meta http-equiv=refresh content=\"0; url=" + otherUrl + "\">r");
    server_.Page("/form-port", "<form id=f method=post action=\"" + otherUrl + "\"><input name=a value=1></form>");

    Open(server_.Url(QStringLiteral("/end")));
    int refused = 0;
    // Refusals are counted over the whole test, so each wait is for a total one higher than the
    // last: four from the loop, the fifth from the page's refresh, the sixth from the form.
    const auto refusedOnce = [&] {
        return WaitUntil(
            [&] { return LogCount(QStringLiteral("Navigation refused, not a game origin")) == refused + 1; });
    };
    // Two addresses navigated to directly, then the same two reached through a redirect from the
    // game's own server.
    for (const QString& url : {QString::fromStdString(otherUrl), QString::fromStdString(httpsUrl),
                               server_.Url(QStringLiteral("/to-port")), server_.Url(QStringLiteral("/to-https"))}) {
        SCOPED_TRACE(url.toStdString());
        Web().Navigate(url);
        ASSERT_TRUE(refusedOnce());
        ++refused;
    }
    // The page itself belongs to the game and loads; only the refresh it asks for is refused.
    Open(server_.Url(QStringLiteral("/refresh-port")));
    ASSERT_TRUE(refusedOnce());
    ++refused;
    Open(server_.Url(QStringLiteral("/form-port")));
    Web().Navigate(QStringLiteral("javascript: document.getElementById('f').submit();"));
    ASSERT_TRUE(refusedOnce());
    // Gives a request that should not have been sent the time to arrive before the servers' logs
    // are checked.
    kv::test::Pump(100);
    EXPECT_TRUE(other.Seen().empty());
    // The one hit is the page opened at the start.
    EXPECT_EQ(server_.Hits("/end"), 1);
    EXPECT_EQ(Web().CurrentPage().url, server_.Url(QStringLiteral("/form-port")));
}

TEST_F(LightBrowserTest, FailedLoadsCompleteAsTheFullEngineCompletesThem)
{
    // A port nobody listens on.
    const kv::test::RefusingPort closed;
    const quint16 port = closed.Port();
    ASSERT_NE(port, 0);
    const QString refusedUrl = QStringLiteral("http://127.0.0.1:%1/x").arg(port);
    // Among the game's origins: the load is made, and fails.
    engine_.reset();
    // Without its address in this list the closed port would be refused as foreign, which
    // completes no page, and the wait below would run out.
    Start({server_.Url(QString()), QStringLiteral("http://127.0.0.1:%1").arg(port)});

    server_.Handle("/e500", [](const Request&) {
        return Reply{500, "<title>Oops</title><p>boom</p>", "text/html", {}, 0};
    });
    server_.Handle("/e404", [](const Request&) { return Reply{404, "", "", {}, 0}; });
    server_.Handle("/slow", [](const Request&) { return Reply{200, "late", "text/html", {}, 1500}; });
    // One byte over the cap, the smallest body that has to be given up.
    server_.Handle("/huge", [](const Request&) {
        return Reply{200, std::string(size_t(kv::LightBrowser::kMaxBodyBytes) + 1, 'x'), "text/html", {}, 0};
    });
    const struct {
        const char* name;
        QString url;
        // A failed load takes the host as its title, except where the error answer brings a page
        // with a title of its own; even then the body reads as empty.
        QString title;
    } cases[] = {
        {"refused connection", refusedUrl, QStringLiteral("127.0.0.1")},
        {"server error with a page: its title, no body", server_.Url(QStringLiteral("/e500")), QStringLiteral("Oops")},
        {"not found without a page", server_.Url(QStringLiteral("/e404")), QStringLiteral("127.0.0.1")},
        {"no answer in time", server_.Url(QStringLiteral("/slow")), QStringLiteral("127.0.0.1")},
        {"larger than the cap", server_.Url(QStringLiteral("/huge")), QStringLiteral("127.0.0.1")},
    };
    // Well below the delay of the slow reply, so that case ends by the time limit. It holds for
    // the other cases as well.
    Web().SetLoadTimeoutMs(300);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = pages_.size();
        Web().Navigate(c.url);
        EXPECT_TRUE(Web().LoadInProgress());
        ASSERT_TRUE(WaitForPages(before + 1));
        kv::test::Pump(20);
        // Checked again after a short wait: a load that failed and then also finished would have
        // completed twice.
        ASSERT_EQ(pages_.size(), before + 1);
        const Page& page = pages_.back();
        // Even with no answer the page carries the address that was asked for and counts as
        // readable, so a caller sees an empty page rather than none.
        EXPECT_EQ(page.url, c.url);
        EXPECT_EQ(page.title, c.title);
        EXPECT_TRUE(page.readable);
        EXPECT_EQ(Web().BodyMarkup(), QString());
        EXPECT_FALSE(Web().LoadInProgress());
    }
}

TEST_F(LightBrowserTest, RefreshLoadsThePageAgainButNeverSendsAPostAgain)
{
    server_.Page("/form", "<form id=f method=post action=/posted><input name=a value=1></form>");
    server_.Page("/posted", "<title>P</title>posted");
    server_.Page("/plain", "<title>Plain</title>plain");
    Open(server_.Url(QStringLiteral("/form")));
    Web().Navigate(QStringLiteral("javascript: document.getElementById('f').submit();"));
    ASSERT_TRUE(WaitForPages(2));
    Web().Refresh();
    EXPECT_TRUE(Web().LoadInProgress());
    ASSERT_TRUE(WaitForPages(3));
    // Both requests went to the same address: the submission as a POST, the refresh as a GET
    // without the form's data.
    const std::vector<Request> posted = server_.Seen("/posted");
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[0].method, "POST");
    EXPECT_EQ(posted[1].method, "GET");
    EXPECT_EQ(pages_.back().title, QStringLiteral("P"));

    Open(server_.Url(QStringLiteral("/plain?a=1")));
    Web().Refresh();
    // Three pages came from the form, its post and the refresh; the plain page and its own refresh
    // make five.
    ASSERT_TRUE(WaitForPages(5));
    ASSERT_EQ(server_.Seen("/plain").size(), 2u);
    // A refresh repeats the whole address, query included.
    EXPECT_EQ(server_.Seen("/plain")[1].query, "a=1");
}

TEST_F(LightBrowserTest, ARefreshThePageAsksForIsFollowedWithinTheGame)
{
    // The refresh is asked for in the markup here and in a response header below, with and without
    // a space before url; both have to be understood.
    server_.Page("/meta", "<meta http-equiv=refresh content=\"0; url=/next\"><title>M</title>m");
    server_.Handle("/header", [](const Request&) {
        return Reply{200, "<title>H</title>h", "text/html", {{"Refresh", "0;url=/next"}}, 0};
    });
    server_.Page("/next", "<title>N</title>n");
    server_.Page("/far", "<meta http-equiv=refresh content=\"0; url=http://localhost/\"><title>F</title>f");
    Open(server_.Url(QStringLiteral("/meta")));
    ASSERT_TRUE(WaitForPages(2));
    EXPECT_EQ(pages_[1].url, server_.Url(QStringLiteral("/next")));
    Open(server_.Url(QStringLiteral("/header")));
    // Four by now: /meta and /header, each followed by /next.
    ASSERT_TRUE(WaitForPages(4));
    EXPECT_EQ(pages_[3].url, server_.Url(QStringLiteral("/next")));
    Open(server_.Url(QStringLiteral("/far")));
    ASSERT_TRUE(WaitUntil([&] { return LogCount(QStringLiteral("Navigation refused")) == 1; }));
    // /far is the fifth page. It completes and stays, because the host its refresh names is not
    // among the game's.
    EXPECT_EQ(pages_.size(), 5u);
}

TEST_F(LightBrowserTest, CookiesAreSharedKeptPrivateAndSentOnlyWhereTheyBelong)
{
    // One cookie of each sort: without a lifetime, with an hour to live, and already expired,
    // which must be neither sent nor stored.
    server_.Handle("/set", [](const Request&) {
        return Reply{200,
                     "set",
                     "text/html",
                     {{"Set-Cookie", "sid=abc; Path=/; HttpOnly"},
                      {"Set-Cookie", "keep=1; Max-Age=3600; Path=/"},
                      {"Set-Cookie", "old=1; Expires=Thu, 01 Jan 2015 00:00:00 GMT; Path=/"}},
                     0};
    });
    server_.Page("/check", "check");
    // A login answers with its session cookie and a redirect at once.
    server_.Handle("/login", [](const Request&) {
        return Reply{302, "", "", {{"Set-Cookie", "login=ok; Path=/"}, {"Location", "/home"}}, 0};
    });
    server_.Page("/home", "home");
    Restart();
    engine_.reset();
    // Both names lead to this one server, so a difference in the cookies sent can come only from
    // the host in the address.
    Start({server_.Url(QString()), server_.Url(QString(), QStringLiteral("localhost"))});

    Open(server_.Url(QStringLiteral("/login")));
    // The cookie arrived with the redirect itself, so it has to be in the jar before the redirect
    // is followed.
    EXPECT_EQ(server_.Seen("/home").back().Header("Cookie"), "login=ok");
    Open(server_.Url(QStringLiteral("/set")));
    Open(server_.Url(QStringLiteral("/check")), 1);
    // In the order they were set, the login's first; the expired one is missing.
    EXPECT_EQ(server_.Seen("/check").back().Header("Cookie"), "login=ok; sid=abc; keep=1");
    // Another of the game's hosts gets none of them.
    Open(server_.Url(QStringLiteral("/check"), QStringLiteral("localhost")));
    // Set without a Domain, the cookies belong to the exact host that sent them.
    EXPECT_FALSE(server_.Seen("/check").back().HasHeader("Cookie"));

    // Written a moment after the change, the owner's alone.
    const QString path = kv::LightEngineSet::CookieFilePath(dir_.path());
    ASSERT_TRUE(WaitUntil([&] { return QFileInfo::exists(path); }, 5000));
    struct stat st { };
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    // The mask leaves only the permission bits; 0600 is read and write for the owner and nothing
    // for group or others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // The session cookie outlives the run, as in the full engine's profile.
    engine_->ShutDown();
    engine_.reset();
    // A new engine over the same folder, so what it sends below can have come only from the file.
    Start({server_.Url(QString()), server_.Url(QString(), QStringLiteral("localhost"))});
    Open(server_.Url(QStringLiteral("/check")));
    EXPECT_EQ(server_.Seen("/check").back().Header("Cookie"), "login=ok; sid=abc; keep=1");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains("old="));
}

// A server that sets 90 new cookies with every answer: the jar keeps a
// browser's 180 for the host (the oldest go), so the Cookie header stops
// growing, and no lifetime runs past 400 days.
TEST_F(LightBrowserTest, ManyCookiesKeepTheJarAndTheHeaderBounded)
{
    // Small, so that 180 of them and a big one fit the test server's 8 KiB
    // of request headers.
    const std::string value(8, 'v');
    // The query is the round's number and becomes part of the names, c1_0 to c1_89 and so on, so
    // each answer adds 90 cookies and replaces none. The Max-Age asked for is 3650 days, far
    // beyond the limit checked at the end.
    server_.Handle("/many", [&](const Request& seen) {
        Reply answer{200, "many", "text/html", {}, 0};
        for (int i = 0; i < 90; ++i)
            answer.headers.push_back(
                {"Set-Cookie",
                 "c" + seen.query + "_" + std::to_string(i) + "=" + value + "; Max-Age=315360000; Path=/"});
        return answer;
    });
    // Name and value count together: "fits" and its 4092 bytes make exactly 4096, "over" and its
    // 4093 make 4097.
    server_.Handle("/big", [](const Request&) {
        return Reply{200,
                     "big",
                     "text/html",
                     {{"Set-Cookie", "fits=" + std::string(4096 - 4, 'f') + "; Path=/"},
                      {"Set-Cookie", "over=" + std::string(4096 - 3, 'o') + "; Path=/"}},
                     0};
    });
    server_.Page("/check", "check");

    std::vector<size_t> headerSizes;
    std::vector<int> counts;
    for (int round = 1; round <= 4; ++round) {
        Open(server_.Url(QStringLiteral("/many?%1").arg(round)));
        Open(server_.Url(QStringLiteral("/check")));
        const std::string header = server_.Seen("/check").back().Header("Cookie");
        headerSizes.push_back(header.size());
        // The values hold no "=", so each one in the header stands for one cookie.
        counts.push_back(int(std::count(header.begin(), header.end(), '=')));
    }
    // Held after each cookie: the 181st takes the host down to 150, and so
    // on; 177 after the third answer, 174 after the fourth.
    EXPECT_EQ(counts, (std::vector<int>{90, 180, 177, 174}));
    // The longest name form with its "=", the value, and two bytes for the separator: 6 + 8 + 2 =
    // 16, so 180 cookies stay within 2880 bytes.
    const size_t cookieBytes = std::string("c1_10=").size() + value.size() + 2;
    EXPECT_LE(headerSizes.back(), 180 * cookieBytes);
    const std::string last = server_.Seen("/check").back().Header("Cookie");
    EXPECT_NE(last.find("c4_89="), std::string::npos) << "the newest are kept";
    // The third round's three cuts drop 31 each, 93 in all, more than the first round's 90.
    EXPECT_EQ(last.find("c1_"), std::string::npos) << "the oldest went first";

    // Name and value past 4096 bytes are not kept; up to it they are.
    Open(server_.Url(QStringLiteral("/big")));
    Open(server_.Url(QStringLiteral("/check")));
    const std::string withBig = server_.Seen("/check").back().Header("Cookie");
    EXPECT_NE(withBig.find("fits="), std::string::npos);
    EXPECT_EQ(withBig.find("over="), std::string::npos);

    // Kept with a lifetime of at most 400 days.
    engine_->ShutDown();
    QFile file(kv::LightEngineSet::CookieFilePath(dir_.path()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Taken after the cookies were stored, so a lifetime cut to 400 days at that time cannot lie
    // beyond it.
    const QDateTime latest = QDateTime::currentDateTimeUtc().addDays(400);
    int lasting = 0;
    for (const QByteArray& line : file.readAll().split('\n'))
        for (const QNetworkCookie& cookie : QNetworkCookie::parseCookies(line)) {
            // Only the numbered cookies must have a lifetime; "fits" was sent without one and is
            // rightly a session cookie.
            EXPECT_FALSE(cookie.isSessionCookie() && cookie.name().startsWith("c")) << cookie.name().constData();
            EXPECT_LE(cookie.expirationDate(), latest) << cookie.name().constData();
            lasting += cookie.isSessionCookie() ? 0 : 1;
        }
    // Keeps the checks in the loop from passing on an empty or unreadable file: at least as many
    // lasting cookies must be found as a cut leaves.
    EXPECT_GE(lasting, 150);
}

TEST_F(LightBrowserTest, APageWithScriptsIsNotedOnceForEachKind)
{
    // The plain submission, as a link and as a click handler. Both are statements the browser
    // carries out itself, so a page with nothing else is not reported.
    const std::string plainSubmit = "<a href=\"javascript: document.getElementById('f').submit();\">go</a>"
                                    "<span onclick=\"document.getElementById('f').submit();\">go</span>";
    server_.Page("/plain", "<form id=f></form>" + plainSubmit);
    server_.Page("/club", "<form id=f></form><script>var x = 1;</script>");
    server_.Page("/club2", "<form id=f></form><form id=bonus></form><a onclick=\"go()\">x</a>");
    const QString notice = QStringLiteral("does not run this page's scripts");
    Open(server_.Url(QStringLiteral("/plain")));
    EXPECT_EQ(LogCount(notice), 0);
    Open(server_.Url(QStringLiteral("/club")));
    Open(server_.Url(QStringLiteral("/club?again=1")));
    // The second visit differs only in its query, which does not make it a new kind of page.
    EXPECT_EQ(LogCount(notice), 1);
    server_.Page("/club", "<form id=f></form><form id=bonus></form><script>var x = 1;</script>");
    Open(server_.Url(QStringLiteral("/club")));
    // The same path with one more form counts as new.
    EXPECT_EQ(LogCount(notice), 2);
    Open(server_.Url(QStringLiteral("/club2")));
    // /club2 has the same two forms as /club by now, yet is noted for itself. Its only script is a
    // click handler that is not a plain submission, which is enough.
    EXPECT_EQ(LogCount(notice), 3);
}

} // namespace
