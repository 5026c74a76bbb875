// The light engine held to the full engine's results through the Browser
// interface alone: the same answers, captured once from the practice server
// or written here, are served to both, and both must complete the same page,
// send the same requests and carry the same cookies.
#include "HttpServer.h"
#include "SimCapture.h"
#include "core/BrowserEngine.h"
#include "engine/WebEngineSet.h"
#include "light/LightEngineSet.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <sstream>

namespace {

using kv::Browser;
using kv::Page;
using kv::test::CapturedPage;
using kv::test::HttpServer;
using kv::test::Reply;
using kv::test::Request;

// Not a game host, yet it reaches the replaying server: a browser that went
// there anyway would show in what the server saw.
const QString kForeignHost = QStringLiteral("localhost");

// Runs this thread's event loop for ms milliseconds. A plain sleep would hold up the timers,
// signals and queued calls delivered on this thread, and a load that waits for one of them would
// not move on.
void Pump(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Asks done() about every 5 ms and lets the event loop run in between. A condition that already
// holds returns true without running the loop at all. As done() is asked before the clock, one
// that comes true during the last pump still counts, and the limit can be overrun by about one
// pump.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 30000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        Pump(5);
    }
    return true;
}

// One engine on a settings folder of its own, and every page its browsers
// completed.
class Side {
public:
    // Both handlers hold `this`, so the object must stay where it was built for as long as its
    // engine lives. The settings folder belongs to dir_ and is new for each Side, so two engines
    // in one test do not share it.
    Side(std::string name, const kv::EngineFactory& factory, const QStringList& gameOrigins) : name_(std::move(name))
    {
        engine_ = factory(dir_.path(), gameOrigins);
        engine_->Web().SetPageHandler([this](const Page& page) { Record(Web(), page, pages_); });
        engine_->Web2().SetPageHandler([this](const Page& page) { Record(Web2(), page, pages2_); });
    }
    ~Side()
    {
        // The engine has to be shut down and gone before its folder is removed. Removal is tried
        // again and again with the event loop running, for up to ten seconds; a folder that still
        // cannot be removed by then does not fail the test.
        engine_->ShutDown();
        engine_.reset();
        // The engine writes its profile's files for a moment after it went.
        WaitUntil([this] { return dir_.remove(); }, 10000);
    }

    const std::string& Name() const { return name_; }
    Browser& Web() { return engine_->Web(); }
    Browser& Web2() { return engine_->Web2(); }
    // Filled by the second browser alone. Take() does not empty it, so pages pile up here for the
    // life of the Side.
    std::vector<Page>& Pages2() { return pages2_; }

    // Until `count` pages have completed in the main browser since the
    // last Take() and nothing is on its way. A load that was refused
    // completes nothing: it ends with nothing on its way.
    bool Settle(size_t count)
    {
        // More pages than asked for also satisfy this, so callers that care compare the sizes
        // afterwards. With a count of 0 the wait rests on LoadInProgress() alone: it must already
        // be true when Navigate() returns, or the wait would end before the load began.
        return WaitUntil([&] { return pages_.size() >= count && !Web().LoadInProgress(); });
    }
    // Hands over the pages and leaves the list empty, so the count in the next Settle() starts
    // from zero.
    std::vector<Page> Take() { return std::exchange(pages_, {}); }
    // LoadInProgress() as each handler call found it.
    std::vector<bool> TakeBusy() { return std::exchange(busyAtHandler_, {}); }

    // Loads url and returns the page it completed with.
    std::optional<Page> Load(const QString& url)
    {
        // Pages left from an earlier load would meet the count of one and be returned in place of
        // the page asked for.
        Take();
        Web().Navigate(url);
        if (!Settle(1)) {
            ADD_FAILURE() << name_ << ": no page completed for " << url.toStdString();
            return std::nullopt;
        }
        // The first page completed, even if the load went on to complete more.
        return Take().front();
    }
    // Loads url and returns what completed, if anything did.
    std::vector<Page> Visit(const QString& url)
    {
        Take();
        Web().Navigate(url);
        // Zero pages is a valid outcome here, as for a redirect that is refused. A load that does
        // not end is reported, and whatever completed by then is still returned.
        EXPECT_TRUE(Settle(0)) << name_ << ": the load of " << url.toStdString() << " never ended";
        return Take();
    }

private:
    // What a timer reads is the page the handler was given.
    void Record(const Browser& browser, const Page& page, std::vector<Page>& pages)
    {
        // Runs inside the engine's page handler, so it requires the engine to have made the page
        // current before it calls the handler. An engine that did so afterwards would fail here on
        // each completion.
        const Page& current = browser.CurrentPage();
        EXPECT_TRUE(current.url == page.url && current.title == page.title && current.lines == page.lines
                    && current.readable == page.readable)
            << name_ << ": the current page is not the one completed, " << page.url.toStdString();
        pages.push_back(page);
        // True when more work was already waiting as the page completed, such as a submission
        // issued together with the load.
        busyAtHandler_.push_back(browser.LoadInProgress());
    }

    std::string name_;
    // Declared before engine_, so that the folder is still there when members are destroyed in
    // reverse order.
    QTemporaryDir dir_;
    std::unique_ptr<kv::BrowserEngine> engine_;
    std::vector<Page> pages_;
    std::vector<Page> pages2_;
    // One entry for each handler call of either browser. It lines up with pages_ entry by entry as
    // long as the second browser completes nothing.
    std::vector<bool> busyAtHandler_;
};

// The quotes make spaces at the ends of a title or a line visible in a failure message.
std::string Quoted(const QString& text)
{
    return '"' + text.toStdString() + '"';
}

// Empty when the pages are the same; else what differs first, both sides.
std::string Difference(const Page& full, const Page& light)
{
    std::ostringstream out;
    if (full.url != light.url)
        out << "url: full " << Quoted(full.url) << ", light " << Quoted(light.url) << '\n';
    if (full.title != light.title)
        out << "title: full " << Quoted(full.title) << ", light " << Quoted(light.title) << '\n';
    if (full.readable != light.readable)
        out << "readable: full " << full.readable << ", light " << light.readable << '\n';
    if (full.reloadedByBrowser != light.reloadedByBrowser)
        out << "reloadedByBrowser: full " << full.reloadedByBrowser << ", light " << light.reloadedByBrowser << '\n';
    const qsizetype lines = std::max(full.lines.size(), light.lines.size());
    for (qsizetype i = 0; i < lines; ++i) {
        const QString a = i < full.lines.size() ? full.lines[i] : QStringLiteral("(no line)");
        const QString b = i < light.lines.size() ? light.lines[i] : QStringLiteral("(no line)");
        if (a != b) {
            out << "line " << i + 1 << " of " << full.lines.size() << " (full) and " << light.lines.size()
                << " (light):\n  full:  " << Quoted(a) << "\n  light: " << Quoted(b) << '\n';
            // One line is enough: a line too many or too few shifts all that follow, and the rest
            // of the list would only repeat that.
            break;
        }
    }
    return out.str();
}

// The parts of a request that both engines must agree on. Other headers are left out; cookies have
// a test of their own. A plain load of /m/2 without a type or a body reads "GET /m/2 [] ", with
// the space at the end, and the reload check in ExpectSameSubmission() relies on exactly that
// form.
std::string Describe(const Request& s)
{
    return s.method + ' ' + s.target + " [" + s.Header("Content-Type") + "] " + s.body;
}

// The requests for documents: the full engine also asks for images and an
// icon, which the light engine never fetches.
std::vector<Request> Documents(const std::vector<Request>& sent)
{
    std::vector<Request> kept;
    for (const Request& s : sent) {
        // rfind() from position 0 can match only at the start, so this asks whether the target
        // begins with /public/. A target with that text further along is kept.
        if (s.target.rfind("/public/", 0) != 0 && s.target != "/favicon.ico")
            kept.push_back(s);
    }
    return kept;
}

// Empty when both sent the same requests, the same way.
std::string RequestDifference(const std::vector<Request>& full, const std::vector<Request>& light)
{
    std::ostringstream out;
    // The longer list sets the count, so a request that one engine sent and the other did not
    // shows up against "(none)".
    const size_t n = std::max(full.size(), light.size());
    for (size_t i = 0; i < n; ++i) {
        const std::string a = i < full.size() ? Describe(full[i]) : "(none)";
        const std::string b = i < light.size() ? Describe(light[i]) : "(none)";
        if (a != b) {
            out << "request " << i + 1 << " of " << full.size() << " (full) and " << light.size() << " (light):\n"
                << "  full:  " << a << "\n  light: " << b << '\n';
            break;
        }
    }
    return out.str();
}

// The body goes out as the bytes it is given, so a caller that names another charset in type must
// have encoded the body to match. An empty type adds no Content-Type header at all, which the rows
// for answers without a type depend on.
Reply Html(std::string body, int status = 200, std::vector<std::pair<std::string, std::string>> headers = {},
           std::string type = "text/html; charset=utf-8")
{
    Reply a;
    a.contentType.clear(); // only the one among the headers, if any
    a.status = status;
    a.headers = std::move(headers);
    if (!type.empty())
        a.headers.emplace_back("Content-Type", type);
    a.body = std::move(body);
    return a;
}

// The location may be a path or a whole address; the chain of redirects below uses both. The body
// is empty but still has the default Content-Type.
Reply Redirect(int status, std::string location)
{
    return Html("", status, {{"Location", std::move(location)}});
}

// Title and text are put in as they are, without escaping, so markup in them would become part of
// the page.
std::string SmallPage(const std::string& title, const std::string& text)
{
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + title + "</title></head>\n<body>\n<div>"
        + text + "</div>\n</body></html>\n";
}

// The folder is a string literal that the build defines. A missing file fails the test but does
// not stop it: an empty page is served instead, on which the engines might well agree, so the
// recorded failure is what counts.
std::string ReadFixture(const QString& name)
{
    QFile file(QStringLiteral(KV_SERIALIZER_FIXTURES "/") + name);
    if (!file.open(QIODevice::ReadOnly))
        ADD_FAILURE() << "missing fixture " << name.toStdString();
    return file.readAll().toStdString();
}

// The same page in windows-1251, said so in its header and its meta line.
Reply InWindows1251(const Reply& utf8)
{
    QStringEncoder encoder("windows-1251", QStringConverter::Flag::Stateless);
    EXPECT_TRUE(encoder.isValid()) << "this Qt cannot write windows-1251";
    QString text = QString::fromStdString(utf8.body);
    // Finds the meta line only in this exact spelling. A page that spells it otherwise keeps its
    // old line, and the charset in the header then decides, as a header goes before a meta line.
    text.replace(QStringLiteral("<meta charset=\"utf-8\">"), QStringLiteral("<meta charset=\"windows-1251\">"));
    Reply a = utf8;
    const QByteArray bytes = encoder.encode(text);
    a.body = bytes.toStdString();
    // The pairs are bound by reference, so the value changes in the copied answer itself. Header
    // names are compared without regard to case, and the other headers stay as they were.
    for (auto& [name, value] : a.headers) {
        if (QString::fromStdString(name).compare(QStringLiteral("Content-Type"), Qt::CaseInsensitive) == 0)
            value = "text/html; charset=windows-1251";
    }
    return a;
}

// Each test gets a server and two engines of its own, so cookies and current pages do not pass
// from one test to the next. The comparisons take the full engine as the measure; the light engine
// has to match whatever it did.
class EnginesDifferentialTest : public ::testing::Test {
protected:
    // The practice server's pages, walked once for all the tests that use
    // them.
    static const std::vector<CapturedPage>& Captured()
    {
        // A local static, so the walk happens when a test first asks for it and not at all in a
        // run that needs no captured page. The list does not change afterwards, which keeps the
        // pointers from PageWith() valid.
        static const std::vector<CapturedPage> pages = kv::test::CaptureSimPages(kv::test::AllScenarios());
        return pages;
    }

    // Both engines load url on the answers being served; each page they
    // complete is compared.
    // `sameTitle` false: the full engine's title is not the same from one
    // run to the next, so only the rest is compared.
    void ExpectSamePage(const std::string& name, const QString& url, bool sameTitle = true)
    {
        SCOPED_TRACE(name);
        // Pages still held from an earlier row would otherwise be counted as completed by this
        // load.
        full_.Take();
        light_.Take();
        // Both loads run side by side against the same server. That is fine here because pages are
        // compared and not requests; ExpectSameSubmission() needs the server's log for each engine
        // and so runs them in turn.
        full_.Web().Navigate(url);
        light_.Web().Navigate(url);
        // Waits for zero pages, since a load that both engines refuse is a valid row. How many
        // completed is compared below.
        ASSERT_TRUE(full_.Settle(0)) << name << ": the full engine's load never ended";
        ASSERT_TRUE(light_.Settle(0)) << name << ": the light engine's load never ended";
        const std::vector<Page> a = full_.Take();
        std::vector<Page> b = light_.Take();
        EXPECT_EQ(a.size(), b.size()) << name << ": pages completed for one load";
        // Copies the full engine's title over the light one's, so that Difference() finds nothing
        // to report there and still compares everything else.
        for (size_t i = 0; !sameTitle && i < std::min(a.size(), b.size()); ++i)
            b[i].title = a[i].title;
        // Covers the pages both have; a different number has been reported above and must not lead
        // to reading past the shorter list.
        for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
            const std::string diff = Difference(a[i], b[i]);
            EXPECT_TRUE(diff.empty()) << name << " (" << url.toStdString() << ")\n" << diff;
        }
        // What a timer reads afterwards: after a refused load, the page before.
        if (a.empty() && b.empty()) {
            const std::string current = Difference(full_.Web().CurrentPage(), light_.Web().CurrentPage());
            EXPECT_TRUE(current.empty()) << name << ", the page left after a load that completed nothing\n" << current;
        }
    }

    // Loads target in each engine, writes the fields, runs the statement and
    // compares what reached the server (and the pages that completed).
    void ExpectSameSubmission(const std::string& name, const std::string& target,
                              const std::vector<std::pair<QString, QString>>& writes, const QString& statement,
                              size_t requests, bool refreshAfter = false)
    {
        SCOPED_TRACE(name);
        std::vector<Request> sent[2];
        std::vector<Request> reloaded[2];
        std::vector<Page> pages[2];
        Side* sides[2] = {&full_, &light_};
        // One engine after the other: the server keeps a single log, and only by emptying it
        // between the two can a request be put down to the engine that sent it.
        for (int i = 0; i < 2; ++i) {
            Side& side = *sides[i];
            ASSERT_TRUE(side.Load(server_.Url(target))) << side.Name();
            // Forgets the requests of the load itself, so that the count below holds the
            // submission alone. Images that the full engine asks for later are dropped by
            // Documents().
            server_.TakeSeen();
            for (const auto& [field, value] : writes)
                side.Web().SetFieldValue(field, value);
            // The statement goes through Navigate() just like an address, after the writes and
            // without waiting in between, so the fields must be written before the form is read.
            side.Web().Navigate(statement);
            // One page is expected for each submission. With 0 this waits until nothing is on its
            // way, and the size check below then proves that nothing was sent.
            ASSERT_TRUE(side.Settle(requests)) << side.Name() << ": " << statement.toStdString();
            sent[i] = Documents(server_.TakeSeen());
            if (refreshAfter) {
                side.Web().Refresh();
                // The pages have not been taken since the submission, so the reload's page comes
                // on top of them: with one request, the wait is for two pages.
                ASSERT_TRUE(side.Settle(requests + 1)) << side.Name() << ": the reload never completed";
                reloaded[i] = Documents(server_.TakeSeen());
            }
            pages[i] = side.Take();
        }
        // Checked against a fixed number before the two are compared. Without it, a statement that
        // sent nothing in either engine would pass as the same.
        ASSERT_EQ(sent[0].size(), requests) << name << ": what the full engine sent";
        const std::string diff = RequestDifference(sent[0], sent[1]);
        EXPECT_TRUE(diff.empty()) << name << '\n' << diff;
        if (refreshAfter) {
            // The one place where the engines part on purpose: the full
            // engine sends a form's answer again when it is reloaded (a blow
            // struck twice); the light engine asks for the same address
            // without sending the form.
            ASSERT_EQ(reloaded[0].size(), 1u) << name << ": the full engine's reload";
            ASSERT_EQ(reloaded[1].size(), 1u) << name << ": the light engine's reload";
            EXPECT_EQ(reloaded[1][0].target, reloaded[0][0].target) << name;
            // The whole text is fixed and not just the method: a reload that still carried a
            // Content-Type or a body would fail here.
            EXPECT_EQ(Describe(reloaded[1][0]), "GET " + reloaded[0][0].target + " [] ") << name;
        }
        ASSERT_EQ(pages[0].size(), pages[1].size()) << name << ": pages completed";
        for (size_t i = 0; i < pages[0].size(); ++i) {
            const std::string pageDiff = Difference(pages[0][i], pages[1][i]);
            EXPECT_TRUE(pageDiff.empty()) << name << ", page " << i + 1 << '\n' << pageDiff;
        }
    }

    // The first captured page whose last answer holds `part`.
    static const CapturedPage* PageWith(const std::string& part)
    {
        // Goes through the pages in the order they were captured, so a text that occurs on several
        // pages picks the earliest. Only an answer with status 200 counts. Callers have to check
        // for nullptr, returned when no page holds the text.
        for (const CapturedPage& page : Captured()) {
            const Reply& shown = page.answers.at(page.shown);
            if (shown.status == 200 && shown.body.find(part) != std::string::npos)
                return &page;
        }
        return nullptr;
    }

    // Declared before the two sides, which need its address when they are built, and therefore
    // destroyed after them.
    HttpServer server_;
    // The server's own address is the one game origin, written with 127.0.0.1. The same server
    // reached as localhost is a foreign host to both engines.
    Side full_{"full", kv::WebEngineSet::Factory(), {server_.Url("")}};
    Side light_{"light", kv::LightEngineSet::Factory(), {server_.Url("")}};
};

TEST_F(EnginesDifferentialTest, EveryPageOfThePracticeServerReadsTheSame)
{
    // A walk that broke off early would leave few pages or none to compare, and the loop below
    // would pass without having tested much.
    ASSERT_GT(Captured().size(), 50u) << "the walk of the practice server found too few pages";
    RecordProperty("pages", int(Captured().size()));
    for (const CapturedPage& page : Captured()) {
        server_.Serve(page.answers);
        ExpectSamePage(page.name, server_.Url(page.target));
    }
    // Never a step outside the game's hosts.
    for (const Request& s : server_.TakeSeen())
        EXPECT_EQ(s.Header("Host").rfind("127.0.0.1:", 0), 0u) << Describe(s) << " went to " << s.Header("Host");
}

TEST_F(EnginesDifferentialTest, GoldenFixturesAndOddAnswersReadTheSame)
{
    const std::string port = std::to_string(server_.Port());
    // Names no charset, so at /cp1251/header the header alone can tell the engines how to read the
    // bytes. The variant below has a meta line instead and is served with a bare text/html.
    const std::string cyrillic = "<!DOCTYPE html>\n<html><head><title>Кириллица</title></head>\n<body>\n<div>Привет, "
                                 "мир</div>\n<p>Ещё строка</body></html>\n";
    QStringEncoder encoder("windows-1251");
    const std::string cp1251 = QByteArray(encoder.encode(QString::fromStdString(cyrillic))).toStdString();
    const std::string metaCp1251 =
        QByteArray(encoder.encode(QString::fromStdString(cyrillic).replace(
                       QStringLiteral("<head>"), QStringLiteral("<head><meta charset=\"windows-1251\">"))))
            .toStdString();
    // The title has spaces at both ends and a line break with spaces inside, so this row also
    // compares how the engines tidy a title. The body has no text at all.
    const std::string empty =
        "<!DOCTYPE html><html><head><title>  Пустая\n  страница  </title></head><body></body></html>";
    // Every high byte in a legacy charset, each on a line of its own, but
    // those from 0x80 to 0x9F: the bytes of them that have no character of
    // their own are C1 controls in both decoders, and the HTML parser of the
    // light engine (gumbo) turns a C1 control into U+FFFD, which the full
    // engine keeps (named in docs/architecture.md).
    std::string highBytes = "<title>bytes</title><pre>";
    // Puts 96 raw bytes on lines of their own, each after its decimal number: the first line is
    // 160, a space and the byte 0xA0. The digits are ASCII and read the same in each charset here,
    // so a failing line says which byte was decoded differently.
    for (int b = 0xA0; b <= 0xFF; ++b)
        highBytes += std::to_string(b) + ' ' + char(b) + '\n';
    std::string windowsRow = highBytes; // windows-125x: their letters from 0x80 to 0x9F too
    // Twelve bytes that have a character in windows-1251 and in windows-1252 alike. They go into a
    // copy, so that the pages in the other charsets keep to 0xA0 and above.
    for (int b : {0x80, 0x82, 0x84, 0x85, 0x8A, 0x8C, 0x91, 0x93, 0x96, 0x99, 0x9A, 0x9F})
        windowsRow += std::to_string(b) + ' ' + char(b) + '\n';
    const auto encoded = [](const char* charset, const std::string& text) {
        return QByteArray(QStringEncoder(charset).encode(QString::fromStdString(text))).toStdString();
    };
    // On the /detect pages neither the header nor a meta line names a charset, and the engines
    // have only the bytes of this text and a short title to go by.
    const std::string russian = "Привет, мир! Это проверка текста на русском языке, и строка подлиннее.";
    // A long head: its charset is named past the first 1024 bytes.
    std::string longHead = "<html><head><title>Казарма</title><style>";
    // Ten rules of 53 bytes and thirty of 54 make 2150 bytes of style before the meta line, more
    // than twice the 1024 that have to be passed.
    for (int i = 0; i < 40; ++i)
        longHead += ".c" + std::to_string(i) + " { color: #123456; font-family: Verdana, Arial; }\n";
    longHead += "</style><meta charset=\"windows-1251\"></head><body><p>" + russian + "</p></body></html>";
    server_.Serve({
        {"/markers", Html(ReadFixture(QStringLiteral("markers.html")))},
        {"/tamper", Html(ReadFixture(QStringLiteral("tamper.html")))},
        {"/r/1", Redirect(302, "/r/2")},
        {"/r/2", Redirect(301, "http://127.0.0.1:" + port + "/r/3")},
        {"/r/3", Redirect(303, "/r/end?x=1")},
        {"/r/end?x=1", Html(SmallPage("Конец", "после трёх переходов"))},
        {"/r/away", Redirect(302, "http://" + kForeignHost.toStdString() + ":" + port + "/r/end?x=1")},
        {"/r/loop", Redirect(302, "/r/loop")},
        {"/error", Html(SmallPage("Ошибка", "Внутренняя ошибка сервера"), 500)},
        {"/missing", Html(SmallPage("Нет", "Такой страницы нет"), 404)},
        {"/cp1251/header", Html(cp1251, 200, {}, "text/html; charset=windows-1251")},
        {"/cp1251/meta", Html(metaCp1251, 200, {}, "text/html")},
        {"/empty", Html(empty)},
        {"/plain", Html("строка <b>не</b> разметка &amp;\r\nвторая\rтретья", 200, {}, "text/plain; charset=utf-8")},
        {"/forms",
         Html("<html><head><title>Формы</title></head><body>\n<form id=\"a\">\n<input name=\"x\">\n"
              "Текст &laquo;в&raquo; форме&nbsp;</form>\nпосле\n<form id=\"b\"><input name=\"y\">"
              "&amp; ещё\r\n</form>\n<form id=\"c\">\n</FORM  >\n<div><form id=\"d\">в div\n"
              "</form></div>\n</body></html>")},
        {"/bytes/windows-1251", Html(windowsRow, 200, {}, "text/html; charset=windows-1251")},
        {"/bytes/windows-1252", Html(windowsRow, 200, {}, "text/html; charset=windows-1252")},
        {"/bytes/koi8-r", Html(highBytes, 200, {}, "text/html; charset=koi8-r")},
        {"/bytes/ibm866", Html(highBytes, 200, {}, "text/html; charset=ibm866")},
        {"/bytes/iso-8859-2", Html(highBytes, 200, {}, "text/html; charset=iso-8859-2")},
        {"/meta/late", Html(encoded("windows-1251", longHead), 200, {}, "text/html")},
        {"/detect/koi8-r", Html(encoded("KOI8-R", "<title>Таверна</title><p>" + russian), 200, {}, "text/html")},
        {"/detect/windows-1251",
         Html(encoded("windows-1251", "<title>Арена</title><p>" + russian), 200, {}, "text/html")},
        {"/notype/text", Html("Server busy.\r\nTry <b>later</b> & again.\r\n", 200, {}, "")},
        {"/notype/html", Html("\n<html><head><title>Без типа</title></head><body>да</body></html>", 200, {}, "")},
        {"/cut",
         [] {
             Reply a = Html(SmallPage("Обрыв", std::string(4000, 'x')));
             a.cut = true;
             return a;
         }()},
    });
    // The rows run one after another in the same two browsers, so the order has a meaning: if a
    // load completes nothing, what ExpectSamePage() compares is the page left by the row before.
    // For /r/away that is the end of the redirects from /r/1.
    const std::pair<const char*, const char*> rows[] = {
        {"golden fixture markers", "/markers"},
        {"golden fixture tamper", "/tamper"},
        {"a chain of redirects", "/r/1"},
        {"a redirect to a host not of the game", "/r/away"},
        {"a redirect to itself", "/r/loop"},
        {"a server error with a body", "/error"},
        {"not found with a body", "/missing"},
        {"windows-1251 by its header", "/cp1251/header"},
        {"windows-1251 by its meta line", "/cp1251/meta"},
        {"an empty body", "/empty"},
        {"plain text", "/plain"},
        {"text before the end of a form", "/forms"},
        {"every high byte of windows-1251", "/bytes/windows-1251"},
        {"every high byte of windows-1252", "/bytes/windows-1252"},
        {"every high byte of KOI8-R", "/bytes/koi8-r"},
        {"every high byte of IBM866", "/bytes/ibm866"},
        {"every high byte of ISO-8859-2", "/bytes/iso-8859-2"},
        {"a charset named late in a long head", "/meta/late"},
        {"KOI8-R named nowhere", "/detect/koi8-r"},
        {"windows-1251 named nowhere", "/detect/windows-1251"},
        {"an answer without a type that starts with text", "/notype/text"},
        {"an answer without a type that starts with a tag", "/notype/html"},
    };
    for (const auto& [name, target] : rows)
        ExpectSamePage(name, server_.Url(target));
    // The full engine fails the load and reads no body; its title is the
    // part that came or none, as the failure overtakes the parser or not.
    ExpectSamePage("a page cut off in the middle", server_.Url("/cut"), false);
    // ExpectSamePage() leaves the server's log alone, so this looks at the requests of all the
    // rows above. Both host names reach this server, and the Host header shows which one the
    // browser had used.
    for (const Request& s : server_.TakeSeen())
        EXPECT_EQ(s.Header("Host").rfind("127.0.0.1:", 0), 0u) << Describe(s) << " went to " << s.Header("Host");
}

TEST_F(EnginesDifferentialTest, ARefusedConnectionCompletesTheSame)
{
    const kv::test::RefusingPort closed;
    ASSERT_NE(closed.Port(), 0);
    const QString origin = QStringLiteral("http://127.0.0.1:%1").arg(closed.Port());
    // Engines of their own, with the closed port among the game's origins.
    Side full("full", kv::WebEngineSet::Factory(), {origin});
    // The fixture's engines know only the practice server's address as the game's, and would treat
    // this port as foreign. That would test a refusal by the engine and not a refused connection.
    Side light("light", kv::LightEngineSet::Factory(), {origin});
    const QString url = origin + QStringLiteral("/game/index");
    // Load() and not Visit(): a connection that fails must still complete a page, and an engine
    // that completes none fails here.
    const std::optional<Page> a = full.Load(url);
    const std::optional<Page> b = light.Load(url);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->url, b->url);
    EXPECT_EQ(a->readable, b->readable);
    // Lines count only on a page that is readable; otherwise both sides become an empty list and
    // compare equal. The title is not compared, nor are the lines of an unreadable page.
    EXPECT_EQ(a->readable ? a->lines : QStringList(), b->readable ? b->lines : QStringList());
}

// A page that asks to be replaced after a second, by its meta line or its
// Refresh header: both engines go on to the same page, and neither to a host
// outside the game.
TEST_F(EnginesDifferentialTest, ARefreshThePageAsksForIsFollowedTheSame)
{
    const std::string away = "http://" + kForeignHost.toStdString() + ":" + std::to_string(server_.Port()) + "/m/2";
    const auto waiting = [](const std::string& meta) {
        return Html("<html><head><title>Ждите</title>" + meta
                    + "</head><body>\n<div>Сейчас перейдём</div>\n</body></html>");
    };
    // The same page without a meta line, so nothing but the header can move the browser on.
    Reply byHeader = waiting("");
    byHeader.headers.emplace_back("Refresh", "1; url=/m/2");
    server_.Serve({
        {"/m/meta", waiting("<meta http-equiv=\"refresh\" content=\"1; url=/m/2\">")},
        {"/m/quoted", waiting("<meta http-equiv=\"Refresh\" content=\"1;URL='/m/2'\">")},
        {"/m/header", byHeader},
        {"/m/away", waiting("<meta http-equiv=\"refresh\" content=\"1; url=" + away + "\">")},
        {"/m/2", Html(SmallPage("Пришли", "вторая страница"))},
    });
    // The last column is the number of pages that must complete: the waiting page and the one it
    // leads to, or the waiting page alone when the refresh points outside the game.
    const struct {
        const char* name;
        const char* target;
        size_t pages;
    } rows[] = {
        {"meta refresh", "/m/meta", 2},
        {"meta refresh, the address quoted", "/m/quoted", 2},
        {"Refresh header", "/m/header", 2},
        {"meta refresh to a host outside the game", "/m/away", 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<Page> pages[2];
        Side* sides[2] = {&full_, &light_};
        for (int i = 0; i < 2; ++i) {
            sides[i]->Take();
            sides[i]->Web().Navigate(server_.Url(row.target));
            // Waiting for no pages would not do here. Between the waiting page and the refresh a
            // second passes in which nothing need be on its way, so only the count of 2 holds the
            // test until the second page has come.
            EXPECT_TRUE(sides[i]->Settle(row.pages)) << sides[i]->Name() << " did not follow the refresh";
            // Past the refresh's second: a refused one has had its chance.
            if (row.pages == 1)
                Pump(2500);
            // Taken after the extra wait, so a refresh that was followed by mistake adds a page
            // and fails the size check below.
            pages[i] = sides[i]->Take();
        }
        ASSERT_EQ(pages[0].size(), row.pages) << "pages the full engine completed";
        ASSERT_EQ(pages[1].size(), row.pages) << "pages the light engine completed";
        for (size_t i = 0; i < row.pages; ++i) {
            const std::string diff = Difference(pages[0][i], pages[1][i]);
            EXPECT_TRUE(diff.empty()) << row.name << ", completion " << i + 1 << '\n' << diff;
        }
    }
    for (const Request& s : server_.TakeSeen())
        EXPECT_EQ(s.Header("Host").rfind("127.0.0.1:", 0), 0u) << Describe(s) << " went to " << s.Header("Host");
}

// A form on a captured page, the fields written and the statement the bot
// sends: both engines must put the same request on the wire, and a reload of
// the answer must do the same again.
struct FormCase {
    const char* name;
    const char* pageWith; // a text of the captured page that holds the form
    // Serves the page encoded anew by InWindows1251(). A form that names no charset of its own is
    // then sent in that of its page, which changes the bytes on the wire.
    bool windows1251;
    std::vector<std::pair<QString, QString>> writes;
    // Left empty, the test looks up the form's id on the page and builds the statement with
    // Submit(). That serves forms whose id has a part that is known only once the page is
    // captured.
    QString statement;
    size_t requests; // the submissions expected (0: the statement sends nothing)
    bool refreshAfter = false;
};

// Holds the characters that mean something in an encoded form or in markup. A space is sent as a
// plus sign, so a real plus must be escaped to stay apart from it; the space at the end shows
// whether values are trimmed.
const QString kSpecial = QStringLiteral("Привет, альянс & друзья + 100% = успех? #1 \"кавычки\" <тег> ");
// The smiley and the Chinese letters do not exist in windows-1251, and a browser sends them there
// as decimal character references, the smiley as number 128512. It takes two units in a QString
// but must give one reference. The euro sign and the no-break space do have a byte in that
// charset.
const QString kOutsideCp1251 = QStringLiteral("Евро € и смайлик 😀 и 中文 и \u00a0");

// The id is put between single quotes as it is, so it must not hold one. submit() called from a
// script adds no button's name and value to what is sent.
QString Submit(const QString& id)
{
    return QStringLiteral("javascript: document.getElementById('") + id + QStringLiteral("').submit();");
}

// Asks for the form first, so on a page without it the statement does nothing instead of failing
// on null.
QString GuardedSubmit(const QString& id)
{
    return QStringLiteral("javascript: var element=document.getElementById('") + id
        + QStringLiteral("'); if(element) {document.getElementById('") + id + QStringLiteral("').submit();}");
}

TEST_F(EnginesDifferentialTest, FormsSendTheSameRequests)
{
    const std::vector<FormCase> cases = {
        {"game login",
         "id=\"login_form\"",
         false,
         {{QStringLiteral("login"), QStringLiteral("Командир & Co")},
          {QStringLiteral("password"), QStringLiteral("p+a s%s&=?#ё")}},
         Submit(QStringLiteral("login_form")),
         1},
        {"game login in windows-1251 (its form says utf-8)",
         "id=\"login_form\"",
         true,
         {{QStringLiteral("login"), kSpecial + kOutsideCp1251}, {QStringLiteral("password"), QStringLiteral("%41+")}},
         Submit(QStringLiteral("login_form")),
         1},
        {"portal login, a GET form",
         "id=\"portal_login\"",
         false,
         {{QStringLiteral("name"), QStringLiteral("Иван Петров")},
          {QStringLiteral("password"), QStringLiteral("a&b+c d%e")}},
         Submit(QStringLiteral("portal_login")),
         1},
        {"portal login, a GET form, reloaded",
         "id=\"portal_login\"",
         false,
         {{QStringLiteral("name"), QStringLiteral("Иван")}},
         Submit(QStringLiteral("portal_login")),
         1,
         true},
        {"portal login in windows-1251",
         "id=\"portal_login\"",
         true,
         {{QStringLiteral("name"), kSpecial + kOutsideCp1251}, {QStringLiteral("password"), QStringLiteral("x")}},
         Submit(QStringLiteral("portal_login")),
         1},
        {"chat post",
         "id=\"send_message\"",
         false,
         {{QStringLiteral("message"), kSpecial + kOutsideCp1251}},
         Submit(QStringLiteral("send_message")),
         1},
        {"chat post, a write to the form itself changes nothing",
         "id=\"send_message\"",
         false,
         {{QStringLiteral("send_message"), QStringLiteral("не поле")}},
         Submit(QStringLiteral("send_message")),
         1},
        {"chat room entered by the guarded statement",
         "id=\"alliance_room\"",
         false,
         {},
         GuardedSubmit(QStringLiteral("alliance_room")),
         1},
        {"chat room entered, windows-1251",
         "id=\"alliance_room\"",
         true,
         {},
         GuardedSubmit(QStringLiteral("alliance_room")),
         1},
        {"guarded statement without its form",
         "id=\"send_message\"",
         false,
         {},
         GuardedSubmit(QStringLiteral("alliance_room")),
         0},
        {"deposit, windows-1251",
         "id=\"money_to_deposit\"",
         true,
         {{QStringLiteral("amount"), QStringLiteral("Сумма ") + kOutsideCp1251 + QStringLiteral(" & + %")}},
         Submit(QStringLiteral("money_to_deposit")),
         1},
        {"deposit as the page fills it, reloaded",
         "id=\"money_to_deposit\"",
         false,
         {},
         Submit(QStringLiteral("money_to_deposit")),
         1,
         true},
        {"member removal", "delete_from_alliance_", false, {}, QString(), 1},
        {"a blow at a terrorist, reloaded", "attack_terrorist_", false, {}, QString(), 1, true},
        {"club bonus", "id=\"club_bonus\"", false, {}, Submit(QStringLiteral("club_bonus")), 1},
        {"daily bonus", "id=\"take_bonus\"", false, {}, Submit(QStringLiteral("take_bonus")), 1},
        {"an application accepted", "ById('add_", false, {}, QString(), 1},
        {"an application rejected", "ById('delete_", false, {}, QString(), 1},
        {"a removal confirmed", "id=\"delete_member\"", false, {}, QString(), 1},
        {"a blow at a special terrorist", "hit_specific_terrorist_", false, {}, QString(), 1},
        {"an attack on a player", "id=\"attack_user_", false, {}, QString(), 1},
        {"another blow", "id=\"attack_again\"", false, {}, QString(), 1},
        {"a tripwire disarmed", "id=\"stretch_2\"", false, {}, QString(), 1},
        {"a general caught", "id=\"catch_general\"", false, {}, QString(), 1},
        {"a general for gold", "id=\"catch_general_by_gold\"", false, {}, QString(), 1},
        {"an ear", "id=\"make\"", false, {}, QString(), 1},
        {"an army disbanded", "id=\"disband\"", false, {}, QString(), 1},
    };
    for (const FormCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The page is found by a text it holds and not by its name, so a case does not depend on
        // how the walk names or orders its pages, as long as the first match has the form.
        const CapturedPage* page = PageWith(c.pageWith);
        ASSERT_NE(page, nullptr) << c.name << ": no captured page holds " << c.pageWith;
        const Reply& shown = page->answers.at(page->shown);
        QString statement = c.statement;
        if (statement.isEmpty()) {
            // The form's id as the page names it.
            const std::string& body = shown.body;
            const size_t at = body.find(c.pageWith);
            // Goes back from the text found to the nearest id=" at or before it and reads up to
            // the closing quote. For attack_terrorist_ this yields the whole id with whatever
            // follows the prefix. A text that itself starts with id=" is found at its own
            // position.
            const size_t idFrom = body.rfind("id=\"", at) + 4;
            std::string id = body.substr(idFrom, body.find('"', idFrom) - idFrom);
            // Here the id stands in a script call and the one found above is dropped. ById(' is
            // six characters long: with the text at 100 and ById('add_5') on the page, the closing
            // quote is at 111 and the length 111 - 100 - 6 = 5, which gives add_5.
            if (std::string(c.pageWith).rfind("ById('", 0) == 0)
                id = body.substr(at + 6, body.find('\'', at + 6) - at - 6);
            statement = Submit(QString::fromStdString(id));
        }
        // Serves just the answer that was shown last, and loads it by its own address, so the
        // redirects that led there during the walk play no part.
        server_.Serve({{page->shown, c.windows1251 ? InWindows1251(shown) : shown}});

        ExpectSameSubmission(c.name, page->shown, c.writes, statement, c.requests, c.refreshAfter);
    }
}

// What the machines issue in one go, a load and then the writes and the
// submission meant for the page it brings: both engines wait for that page,
// say in its handler that the submission is still to come, and send it.
TEST_F(EnginesDifferentialTest, ActionsIssuedTogetherRunInOrder)
{
    const CapturedPage* page = PageWith("id=\"login_form\"");
    ASSERT_NE(page, nullptr);
    server_.Serve({{page->shown, page->answers.at(page->shown)}});
    std::vector<Request> sent[2];
    std::vector<Page> pages[2];
    std::vector<bool> busy[2];
    Side* sides[2] = {&full_, &light_};
    for (int i = 0; i < 2; ++i) {
        Side& side = *sides[i];
        // Starts from empty lists and an empty log, since all three are compared as a whole below.
        side.Take();
        side.TakeBusy();
        server_.TakeSeen();
        // The event loop does not run between these four calls, so the writes and the submission
        // are issued before the page can have completed. An engine that applied them at once would
        // write into the page before it and submit nothing useful.
        side.Web().Navigate(server_.Url(page->shown));
        side.Web().SetFieldValue(QStringLiteral("login"), QStringLiteral("Командир"));
        side.Web().SetFieldValue(QStringLiteral("password"), QStringLiteral("секрет & +"));
        side.Web().Navigate(Submit(QStringLiteral("login_form")));
        // Two completions: the page with the form, then the answer to its submission. The log then
        // holds two document requests as well.
        ASSERT_TRUE(side.Settle(2)) << side.Name();
        pages[i] = side.Take();
        busy[i] = side.TakeBusy();
        sent[i] = Documents(server_.TakeSeen());
    }
    ASSERT_EQ(sent[0].size(), 2u);
    const std::string diff = RequestDifference(sent[0], sent[1]);
    EXPECT_TRUE(diff.empty()) << diff;
    // The second browser is idle in this test, so entry i belongs to page i. The two lists have to
    // be equal, whatever the full engine reported.
    EXPECT_EQ(busy[0], busy[1]) << "LoadInProgress() in the handler of each page";
    ASSERT_EQ(pages[0].size(), pages[1].size());
    for (size_t i = 0; i < pages[0].size(); ++i) {
        const std::string pageDiff = Difference(pages[0][i], pages[1][i]);
        EXPECT_TRUE(pageDiff.empty()) << "page " << i + 1 << '\n' << pageDiff;
    }
}

// Every kind of control a form can hold, which of them a submission takes and
// how it writes them: the game's pages hold few of these, but a page the game
// changes may hold any.
const char* const kEveryControl = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Форма</title><base href="/base/dir/"></head><body>
<form id="every" method="post" action="/sent/every?old=1">
<input type="text" name="text" value="исходный">
<input name="untyped" value="без типа">
<input type="hidden" name="hidden" value="скрытое &amp; значение">
<input type="password" name="password" value="">
<input type="text" id="byid" name="other_name" value="">
<input type="text" name="dup" value="1"><input type="text" name="dup" value="2">
<input type="checkbox" name="on" value="да" checked>
<input type="checkbox" name="off" value="нет">
<input type="checkbox" name="bare" checked>
<input type="radio" name="pick" value="1">
<input type="radio" name="pick" value="2" checked>
<input type="text" name="disabled" value="x" disabled>
<input type="text" value="без имени">
<input type="submit" name="button" value="Отправить">
<input type="number" name="number" value="5">
<select name="one"><option value="a">A</option><option selected>Б</option></select>
<select name="many" multiple><option value="1" selected>1</option><option value="2" selected>2</option></select>
<select name="first"><option value="first">1</option><option value="second">2</option></select>
<textarea name="area">строка 1
строка 2 &amp; ещё</textarea>
<fieldset disabled><input name="inside" value="в отключённом"></fieldset>
<button name="btn" value="b">Кнопка</button>
<input type="image" name="img" src="/public/x.png">
<input type="reset" name="reset" value="r">
<input type="text" name="имя поля" value="значение">
<div id="shadowed"></div><input type="text" name="shadowed" value="за div">
<input type="text" name="later" value="name first"><input type="text" id="later" value="id later">
</form>
<input type="text" name="outside" form="every" value="снаружи">
<form id="get_form" method="get" action="/sent/get?dropped=1#frag"><input type="text" name="q" value="поиск"></form>
<form id="empty_action" method="post"><input type="text" name="e" value="1"></form>
<form id="relative" method="POST" action="sent/relative"><input type="text" name="r" value="2"></form>
<form id="upper_get" method="GeT" action="/sent/upper"><input type="text" name="u" value="3"></form>
<form id="unknown_method" method="put" action="/sent/unknown"><input type="text" name="k" value="4"></form>
<form id="after_base" method="post" action="based?b=1"><input type="text" name="z" value="5"></form>
</body></html>
)";

TEST_F(EnginesDifferentialTest, EveryKindOfControlIsSentTheSame)
{
    // Several names are chosen to test how a field is looked up: byid is an id on a field with
    // another name, dup is shared by two fields, shadowed is first the id of a div, and later is
    // the name of one field and the id of the next. Others aim at a disabled field, a text area
    // and a list. The full engine's request decides which writes count.
    const std::vector<std::pair<QString, QString>> writes = {
        {QStringLiteral("text"), kSpecial + kOutsideCp1251},
        {QStringLiteral("untyped"), QStringLiteral("a+b=c&d e%f")},
        {QStringLiteral("hidden"), QStringLiteral("новое скрытое")},
        {QStringLiteral("password"), QStringLiteral("пароль & +")},
        {QStringLiteral("byid"), QStringLiteral("по id")},
        {QStringLiteral("dup"), QStringLiteral("первый")},
        {QStringLiteral("disabled"), QStringLiteral("y")},
        {QStringLiteral("area"), QStringLiteral("не поле ввода")},
        {QStringLiteral("one"), QStringLiteral("a")},
        {QStringLiteral("outside"), QStringLiteral("снаружи\r\nи дальше")},
        {QStringLiteral("shadowed"), QStringLiteral("не сюда")},
        {QStringLiteral("later"), QStringLiteral("по имени")},
    };
    // The query is there for the form without an action, which goes back to the document's own
    // address, /form/every?x=1, and not to the base. Relative actions do follow the base:
    // sent/relative becomes /base/dir/sent/relative.
    const std::string target = "/form/every?x=1";
    const Reply utf8 = Html(kEveryControl);
    const struct {
        const char* name;
        bool windows1251;
        const char* form;
        bool write;
    } rows[] = {
        {"every control, as the page has them", false, "every", false},
        {"every control, written", false, "every", true},
        {"every control, written, windows-1251", true, "every", true},
        {"a GET form drops the action's query", false, "get_form", false},
        {"a GET form in windows-1251", true, "get_form", false},
        {"no action: the document's own address", false, "empty_action", false},
        {"a relative action", false, "relative", false},
        {"the method in any case", false, "upper_get", false},
        {"a method forms do not know", false, "unknown_method", false},
        {"an action against the page's base", false, "after_base", false},
    };
    for (const auto& row : rows) {
        server_.Serve({{target, row.windows1251 ? InWindows1251(utf8) : utf8}});
        // Each form is sent once, and rows that do not write send the values the page came with.
        // The statement names one form by its id, so the others on the page stay out of the
        // request.
        ExpectSameSubmission(row.name, target, row.write ? writes : std::vector<std::pair<QString, QString>>{},
                             Submit(QString::fromLatin1(row.form)), 1);
    }
}

TEST_F(EnginesDifferentialTest, CookiesComeBackTheSame)
{
    const std::string port = std::to_string(server_.Port());
    const auto page = [](const char* title) { return SmallPage(title, title); };
    // The first answer sets cookies that must come back differently: deep only below /c/deep,
    // foreign not at all as its domain is not the server's, and gone not at all as it has expired.
    // The hop cookie is set by a redirect and is due on the very next request.
    server_.Serve({
        {"/c/set",
         Html(page("set"), 200,
              {{"Set-Cookie", "session=abc; Path=/"},
               {"Set-Cookie", "kept=1; Max-Age=3600; Path=/; HttpOnly"},
               {"Set-Cookie", "deep=2; Path=/c/deep"},
               {"Set-Cookie", "foreign=3; Domain=example.org; Path=/"},
               {"Set-Cookie", "gone=5; Expires=Thu, 01 Jan 1970 00:00:00 GMT; Path=/"},
               {"Set-Cookie", "lax=6; Path=/; SameSite=Lax"}})},
        {"/c/next", Html(page("next"))},
        {"/c/deep/page", Html(page("deep"))},
        {"/c/redirect", Html("", 302, {{"Location", "/c/next"}, {"Set-Cookie", "hop=7; Path=/"}})},
        {"/c/drop", Html(page("drop"), 200, {{"Set-Cookie", "session=; Max-Age=0; Path=/"}})},
        {"/c/away", Redirect(302, "http://" + kForeignHost.toStdString() + ":" + port + "/c/next")},
    });
    // The order matters: /c/set fills the jar, /c/redirect adds to it, and /c/drop takes the
    // session away, which the second visit to /c/next then shows. The last step tries to leave the
    // game's host.
    const char* const walk[] = {"/c/set", "/c/next", "/c/deep/page", "/c/redirect", "/c/drop", "/c/next", "/c/away"};

    std::vector<std::string> cookies[2];
    Side* sides[2] = {&full_, &light_};
    for (int i = 0; i < 2; ++i) {
        Side& side = *sides[i];
        server_.TakeSeen();
        for (const char* target : walk)
            side.Visit(server_.Url(target));
        // The second browser shares the jar.
        side.Web2().Navigate(server_.Url("/c/next"));
        // No other step of this test uses the second browser, so its list starts empty and a first
        // page in it can only come from this load.
        ASSERT_TRUE(WaitUntil([&] { return !side.Pages2().empty() && !side.Web2().LoadInProgress(); }));
        // The host is part of the text, so a step to the foreign host would also show as a
        // difference. The Cookie header is compared as it was sent, which includes the order of
        // the cookies.
        for (const Request& s : Documents(server_.TakeSeen()))
            cookies[i].push_back(s.Header("Host") + " " + s.target + " Cookie: " + s.Header("Cookie"));
    }
    // The full engine's own behaviour, so that a difference means something.
    ASSERT_GE(cookies[0].size(), 8u);
    // Entry 1 is the visit to /c/next right after /c/set. If the full engine sent no session
    // cookie there, two engines without any cookies could pass as equal.
    EXPECT_NE(cookies[0][1].find("session=abc"), std::string::npos) << cookies[0][1];
    const size_t n = std::max(cookies[0].size(), cookies[1].size());
    for (size_t i = 0; i < n; ++i) {
        // The longer list sets the count here too, so a request made by one engine alone fails
        // against "(none)".
        EXPECT_EQ(i < cookies[0].size() ? cookies[0][i] : "(none)", i < cookies[1].size() ? cookies[1][i] : "(none)")
            << "request " << i + 1;
    }
}

} // namespace
