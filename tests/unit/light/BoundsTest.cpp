// Hostile and foreign pages, read within bounds: the work and memory the
// reader spends on each shape stay in proportion to the page, the tree nests
// no deeper than the full engine's, and a page that takes too long ends as a
// failed load while the browser keeps answering.
#include "LightRig.h"
#include "light/HtmlDocument.h"
#include "light/MarkupBounds.h"

#include <QUrl>

#include <atomic>
#include <fstream>
#include <future>
#include <string>

namespace {

using kv::HtmlDocument;
using kv::Page;

QString Repeat(const QString& piece, int times)
{
    QString out;
    out.reserve(piece.size() * times);
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

QString Numbered(const QString& pattern, int times)
{
    QString out;
    for (int i = 0; i < times; ++i)
        out += pattern.arg(i);
    return out;
}

std::unique_ptr<HtmlDocument> Read(const QString& text, const kv::ReadLimits& limits = {})
{
    return std::make_unique<HtmlDocument>(text, QUrl(QStringLiteral("http://game.test/p")), "UTF-8", limits);
}

// The shapes a review measured the old reader on, each with what bounds it:
// the parser's memory in proportion to the page and the tree no deeper than
// the full engine's.
TEST(ReadBounds, EachHostileShapeIsReadWithinMemoryAndDepthBounds)
{
    const struct {
        const char* name;
        QString page;
    } shapes[] = {
        {"50,000 nested divs", QStringLiteral("<body>") + Repeat(QStringLiteral("<div>"), 50000)},
        {"50,000 distinct formatting elements", QStringLiteral("<body>") + Numbered(QStringLiteral("<b a%1>x"), 50000)},
        {"100,000 attributes on one tag",
         QStringLiteral("<body><p ") + Numbered(QStringLiteral("a%1=1 "), 100000) + QStringLiteral(">x")},
        {"100,000 noscripts in the head",
         QStringLiteral("<head>") + Repeat(QStringLiteral("<noscript>n</noscript>"), 100000)
             + QStringLiteral("<title>T</title></head><body>b")},
        {"formatting closed by a div, opened again at every text",
         QStringLiteral("<body>") + Numbered(QStringLiteral("<div><b a%1></div>x"), 20000)},
        {"divs inside unclosed spans", QStringLiteral("<body>") + Repeat(QStringLiteral("<span><div></span>"), 30000)},
    };
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape.name);
        // Room to read every shape whole, to see what it takes.
        kv::ReadLimits roomy;
        roomy.parserBytes = std::size_t(1) << 30;
        roomy.readBytes = roomy.parserBytes;
        const auto document = Read(shape.page, roomy);
        ASSERT_TRUE(document->ReadFailure().isEmpty()) << document->ReadFailure().toStdString();
        const kv::ReadFigures& figures = document->Figures();
        EXPECT_LE(figures.treeDepth, HtmlDocument::kMaxTreeDepth + 1);
        // The parser scans its open elements at every token: their number
        // bounds its work per byte.
        EXPECT_LE(figures.parsedDepth, kv::kMaxOpenElements + 8);
        // An element takes the parser a few hundred bytes, a byte of text a
        // few: at most some 70 bytes per byte of the densest markup. The
        // square of the depth, as before, took gigabytes.
        EXPECT_LE(figures.parserPeakBytes, std::size_t(shape.page.size()) * 96 + 1024 * 1024);
        EXPECT_TRUE(document->BodyHtml().has_value());
    }
}

// The full engine attaches elements nested past 512 levels (<html> at 1) to
// their ancestor at 512, in the order they were opened; text stays where it
// was written.
TEST(ReadBounds, ElementsPastTheDepthLimitBecomeSiblingsAsInTheFullEngine)
{
    const auto document = Read(QStringLiteral("<body>") + Repeat(QStringLiteral("<div>"), 599)
                               + QStringLiteral("<div>x<i>y</i>z<!--c--></div>"));
    // body at 2: the 510th div is at 512; the 511th to the 600th are its
    // children.
    const QString expected = Repeat(QStringLiteral("<div>"), 510) + Repeat(QStringLiteral("<div></div>"), 89)
        + QStringLiteral("<div>xz</div><i>y</i><!--c-->") + Repeat(QStringLiteral("</div>"), 510);
    EXPECT_EQ(document->BodyHtml().value_or(QString()), expected);
    EXPECT_EQ(document->Figures().treeDepth, HtmlDocument::kMaxTreeDepth + 1);
    EXPECT_EQ(document->Figures().elementsMoved, 89 + 2);
}

TEST(ReadBounds, ATagKeepsItsFirstAttributesUpToTheLimit)
{
    const auto document = Read(QStringLiteral("<body><p ") + Numbered(QStringLiteral("a%1='v' "), 1000)
                               + QStringLiteral("/><b c=\"1\">x</b>"));
    EXPECT_EQ(document->Figures().attributesDropped, 1000 - kv::kMaxAttributes);
    const QString body = document->BodyHtml().value_or(QString());
    EXPECT_TRUE(body.contains(QStringLiteral(" a%1=\"v\"").arg(kv::kMaxAttributes - 1)));
    EXPECT_FALSE(body.contains(QStringLiteral(" a%1=").arg(kv::kMaxAttributes)));
    EXPECT_TRUE(body.endsWith(QStringLiteral("\"><b c=\"1\">x</b></p>")));
}

// Old pages leave paragraphs, list items, cells and options unclosed; the
// parser closes them, and so does the depth count: none of these is close to
// the open-element limit, whatever its length.
TEST(ReadBounds, UnclosedElementsThatTheParserClosesAreNotCountedOpen)
{
    const struct {
        const char* name;
        QString page;
    } pages[] = {
        {"paragraphs", Repeat(QStringLiteral("<p>text <b>bold</b> <font color=red>red</font>"), 5000)},
        {"list items", QStringLiteral("<ul>") + Repeat(QStringLiteral("<li><a href=/x>x</a>"), 5000)},
        {"definitions", QStringLiteral("<dl>") + Repeat(QStringLiteral("<dt>t<dd>d"), 5000)},
        {"table cells", QStringLiteral("<table>") + Repeat(QStringLiteral("<tr><td>a<td>b<th>c"), 5000)},
        {"options", QStringLiteral("<select>") + Repeat(QStringLiteral("<option>o"), 5000)},
        {"svg icons", Repeat(QStringLiteral("<svg><path d=M0/><g><circle r=1/></g></svg>"), 5000)},
    };
    for (const auto& p : pages) {
        SCOPED_TRACE(p.name);
        const kv::BoundedMarkup bounded = kv::BoundMarkup(p.page.toUtf8());
        EXPECT_EQ(bounded.tagsClosedAtOnce, 0);
        EXPECT_LT(bounded.deepest, 8);
        EXPECT_EQ(bounded.bytes, p.page.toUtf8());
    }
}

// The full engine runs scripts, so a noscript holds raw text: written as
// text, never as markup the readers would take for the page's own.
TEST(ReadBounds, NoscriptTextIsWrittenAsTheFullEngineWritesIt)
{
    const struct {
        const char* page;
        const char* body;
    } cases[] = {
        {"<body><noscript>a &lt;b&gt; c</noscript>", "<noscript>a &lt;b&gt; c</noscript>"},
        {"<body><noscript><b>n</b></noscript>x", "<noscript><b>n</b></noscript>x"},
        {"<body><noscript><p>a</noscript><p>b", "<noscript><p>a</noscript><p>b</p>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        EXPECT_EQ(Read(QString::fromUtf8(c.page))->BodyHtml().value_or(QString()).toStdString(), c.body);
    }
}

// 40,000 controls naming their form by form= before it: the form's owner is
// found once, not once for every control.
TEST(ReadBounds, AFormSubmissionVisitsTheTreeAFewTimesWhateverItsControls)
{
    constexpr int controls = 40000;
    kv::ReadLimits roomy;
    roomy.readBytes = std::size_t(1) << 30;
    const auto document =
        Read(QStringLiteral("<body>") + Numbered(QStringLiteral("<input form=f name=n%1 value=v>"), controls)
                 + QStringLiteral("<form id=f action=/s></form>"),
             roomy);
    const qsizetype before = document->NodesVisited();
    const auto sent = document->Submission(document->ElementById(QStringLiteral("f")));
    ASSERT_TRUE(sent.has_value());
    EXPECT_EQ(sent->url.query().count(u'&'), controls - 1);
    EXPECT_LE(document->NodesVisited() - before, qsizetype(controls) * 4 + 100);
}

TEST(ReadBounds, APageOverTheParsersMemoryOrGivenUpReadsAsNothing)
{
    kv::ReadLimits small;
    small.parserBytes = 256 * 1024;
    const auto big = Read(QStringLiteral("<title>T</title><body>") + Repeat(QStringLiteral("<p>x</p>"), 50000), small);
    EXPECT_FALSE(big->ReadFailure().isEmpty());
    EXPECT_EQ(big->Title(), QString());
    EXPECT_EQ(big->BodyHtml().value_or(QStringLiteral("?")), QString());

    std::atomic<bool> cancel{true};
    kv::ReadLimits given;
    given.cancel = &cancel;
    const auto cancelled = Read(QStringLiteral("<title>T</title><body>b"), given);
    EXPECT_FALSE(cancelled->ReadFailure().isEmpty());
    EXPECT_EQ(cancelled->Title(), QString());
}

class ReadDeadlineTest : public kv::test::LightRig { };

// The page is read off the event loop: while the reader is held, the loop
// runs timers, the read deadline fails the load with the page named, and the
// late result is dropped; the next load completes as usual.
TEST_F(ReadDeadlineTest, APageReadPastItsDeadlineFailsAndTheLoopKeepsAnswering)
{
    server_.Page("/slow", "<title>Slow</title><body>late");
    server_.Page("/next", "<title>Next</title><body>next");
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> reads{0};
    Web().SetReadStartHook([released, &reads] {
        if (reads++ == 0)
            released.wait();
    });
    Web().SetReadTimeoutMs(200);
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&ticks] { ++ticks; });
    tick.start(10);

    const QString slow = server_.Url(QStringLiteral("/slow"));
    const Page failed = Open(slow);
    EXPECT_EQ(failed.url, slow);
    EXPECT_EQ(failed.title, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(Web().BodyMarkup(), QString());
    EXPECT_GE(ticks, 10);
    EXPECT_EQ(LogCount(QStringLiteral("Page load failed: %1 (the page was not read within 0.2 s)").arg(slow)), 1);

    release.set_value();
    const Page next = Open(server_.Url(QStringLiteral("/next")));
    EXPECT_EQ(next.title, QStringLiteral("Next"));
    kv::test::Pump(50);
    EXPECT_EQ(pages_.size(), 2u);
    EXPECT_EQ(Web().BodyMarkup(), QStringLiteral("next"));
}

// The process's resident memory (kB) and its peak since the last reset.
long StatusKiB(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::stol(line.substr(std::string(field).size()));
    return -1;
}

class ReadMemoryTest : public kv::test::LightRig { };

// A page read whole, from the answer to the page's lines: what the process
// holds at its peak beyond what it held before stays within the read's
// budget (44 MiB) and the test server's copy of the page, whichever size up
// to the body cap; text at the cap is refused by the parser's share of the
// budget, not read over it.
TEST_F(ReadMemoryTest, APageUpToTheBodyCapIsReadWithinAFewCopiesOfIt)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's own memory";
#endif
    struct Case {
        int bytes;
        bool read;
    };
    for (const Case c : {Case{2 << 20, true}, Case{(8 << 20) - 4096, false}}) {
        std::string html = "<title>Big</title><body>";
        const std::string line = "<p>Tekst strony, zwykle slowa i liczby 12345.</p>\n";
        while (html.size() + line.size() < size_t(c.bytes))
            html += line;
        const QString path = QStringLiteral("/big%1").arg(c.bytes);
        server_.Page(path.toStdString(), html);
        html = std::string();
        kv::test::Pump(50);
        std::ofstream("/proc/self/clear_refs") << "5";
        const long before = StatusKiB("VmRSS:");
        const Page page = Open(server_.Url(path));
        const long peak = StatusKiB("VmHWM:");
        ASSERT_GT(before, 0);
        EXPECT_EQ(page.title, c.read ? QStringLiteral("Big") : QStringLiteral("127.0.0.1")) << c.bytes;
        const double grownMiB = (peak - before) / 1024.0;
        EXPECT_LE(grownMiB, 44 + 6) << c.bytes;
        server_.Page(path.toStdString(), "");
        Open(server_.Url(QStringLiteral("/none")));
    }
}

} // namespace
