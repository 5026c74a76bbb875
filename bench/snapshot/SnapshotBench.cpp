// Loads generated pages of about 10 KB, 100 KB and 1 MB and times, in the
// same run and on the same page, what the browser does before it raises a
// page completion (the snapshot script, its answer, the rewrite into legacy
// markup) against a bare read of the engine's own innerHTML. Every reading
// is taken on a freshly loaded page, as a page completion takes it; the
// figures are medians.
//
// A third reading takes the snapshot with the decision journal keeping every
// page (--journal with --journal-pages): on top of the snapshot, the page as
// the room is handed it (split into lines), then the journal's line with the
// state before and after and the page file, written by the room's own
// Journal into a temporary folder.
#include "core/Page.h"
#include "engine/PageScripts.h"
#include "markup/LegacyMarkup.h"
#include "room/Journal.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QUrl>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>

#include <algorithm>
#include <cstdio>
#include <unistd.h>
#include <vector>

namespace {

// Lines of the kind the game's list pages are made of.
QByteArray GeneratePage(int targetBytes)
{
    QByteArray html = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Список</title></head>\n<body>\n";
    for (int i = 0; html.size() < targetBytes; ++i) {
        const QByteArray n = QByteArray::number(i);
        html += "<div class=\"member\"><span class=\"nick\">Игрок&nbsp;" + n + "</span><a href=\"/profile/enemy/info/"
            + n + "\">Имя " + n + " &gt;</a>\n<i class=\"green_sat\">" + n + ".5M</i> <img src=\"/public/img/ico/"
            + QByteArray::number(i % 7) + ".png\" alt=\"\"><!-- " + n + " --><input type=\"hidden\" name=\"id_" + n
            + "\" value=\"" + n + "\"></div>\n";
    }
    return html + "</body></html>\n";
}

QVariant Run(QWebEnginePage& page, const QString& script)
{
    QVariant result;
    bool done = false;
    page.runJavaScript(script, QWebEngineScript::ApplicationWorld, [&](const QVariant& v) {
        result = v;
        done = true;
    });
    QEventLoop loop;
    while (!done)
        loop.processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents, 50);
    return result;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

void Load(QWebEnginePage& page, const QUrl& url)
{
    bool loaded = false;
    const auto connection = QObject::connect(&page, &QWebEnginePage::loadFinished, [&] { loaded = true; });
    page.load(url);
    QEventLoop loop;
    while (!loaded)
        loop.processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents, 50);
    QObject::disconnect(connection);
}

struct Samples {
    std::vector<double> total;
    std::vector<double> rewrite;
    qsizetype chars = 0;
};

// The bare read: the engine's innerHTML, carried back.
void SampleNative(QWebEnginePage& page, const QUrl& url, Samples& into)
{
    Load(page, url);
    QElapsedTimer clock;
    clock.start();
    const QString html = Run(page, QStringLiteral("document.body.innerHTML")).toString();
    into.total.push_back(clock.nsecsElapsed() / 1e6);
    into.chars = html.size();
}

// The snapshot as the browser takes it, rewrite included.
void SampleLegacy(QWebEnginePage& page, const QUrl& url, Samples& into)
{
    Load(page, url);
    QElapsedTimer clock;
    clock.start();
    const QVariantMap snapshot = Run(page, kv::PageSnapshotScript()).toMap();
    QElapsedTimer rewrite;
    rewrite.start();
    const QString body = kv::LegacyMarkup(snapshot.value(QStringLiteral("html")).toString());
    into.rewrite.push_back(rewrite.nsecsElapsed() / 1e6);
    into.total.push_back(clock.nsecsElapsed() / 1e6);
    into.chars = body.size();
}

// The password the journal masks in what it keeps, as the room does.
const QString kPass = QStringLiteral("bench-pass");

QString Mask(const QString& text)
{
    QString out = text;
    out.replace(kPass, QStringLiteral("******"));
    out.replace(QString::fromLatin1(QUrl::toPercentEncoding(kPass)), QStringLiteral("******"));
    return out;
}

// The machines' state as the room writes it before and after a page.
QJsonObject State(int step)
{
    return {
        {QStringLiteral("run"), QStringLiteral("chain")},
        {QStringLiteral("paused"), false},
        {QStringLiteral("resting"), false},
        {QStringLiteral("phases"), QJsonArray{QStringLiteral("Clean")}},
        {QStringLiteral("Step"), step},
        {QStringLiteral("TickCount"), 12},
        {QStringLiteral("ListPos"), 3},
        {QStringLiteral("MessageNo"), 2},
        {QStringLiteral("NextPage"), 4},
        {QStringLiteral("CleanPageNo"), 3},
        {QStringLiteral("CleanSecondPass"), false},
        {QStringLiteral("DepositSent"), false},
        {QStringLiteral("PostPending"), false},
        {QStringLiteral("LastUrl"), Mask(QStringLiteral("http://127.0.0.1/alliance/index/3"))},
        {QStringLiteral("IdList"), QJsonArray{QStringLiteral("1001"), QStringLiteral("1002")}},
        {QStringLiteral("modes"), QJsonArray{QStringLiteral("Regular")}},
        {QStringLiteral("AttackStep"), 1},
        {QStringLiteral("AttackUrl"), Mask(QStringLiteral("http://127.0.0.1/battles/in_battle"))},
        {QStringLiteral("timers"), QJsonArray{QStringLiteral("HourTimer"), QStringLiteral("Watchdog")}},
    };
}

// The snapshot, then what the room adds per page with the journal keeping
// pages: the line (state before and after, the actions, the location) and
// the page file.
void SampleJournal(QWebEnginePage& page, const QUrl& url, kv::Journal& journal, Samples& into,
                   std::vector<double>& journalMs)
{
    Load(page, url);
    QElapsedTimer clock;
    clock.start();
    const QVariantMap snapshot = Run(page, kv::PageSnapshotScript()).toMap();
    const QString body = kv::LegacyMarkup(snapshot.value(QStringLiteral("html")).toString());
    QElapsedTimer keep;
    keep.start();
    const kv::Page read = kv::Page::FromBody(url.toString(), snapshot.value(QStringLiteral("title")).toString(), body);
    const QJsonObject before = State(2);
    QJsonObject line{
        {QStringLiteral("browser"), QStringLiteral("main")},
        {QStringLiteral("taken_for"), QStringLiteral("cleanup, step 2")},
        {QStringLiteral("before"), before},
        {QStringLiteral("actions"),
         QJsonArray{QJsonObject{{QStringLiteral("browser"), QStringLiteral("main")},
                                {QStringLiteral("kind"), QStringLiteral("navigate")},
                                {QStringLiteral("what"), Mask(url.toString())},
                                {QStringLiteral("held"), false}}}},
        {QStringLiteral("after"), State(3)},
        {QStringLiteral("location"), Mask(read.url)},
        {QStringLiteral("title"), read.title},
    };
    journal.Write(line, &read);
    journalMs.push_back(keep.nsecsElapsed() / 1e6);
    into.total.push_back(clock.nsecsElapsed() / 1e6);
    into.chars = body.size();
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);

    QTemporaryDir dir;
    // The journal keeps every page under a 64 MB cap, as --journal-pages
    // with --journal-pages-mb 64 would.
    QTemporaryDir journalDir;
    kv::Journal journal(journalDir.filePath(QStringLiteral("journal.jsonl")),
                        journalDir.filePath(QStringLiteral("pages")), qint64(64) * 1024 * 1024, Mask);
    QString why;
    if (!journalDir.isValid() || !journal.Open(why)) {
        std::fprintf(stderr, "The journal cannot be opened: %s\n", qPrintable(why));
        return 1;
    }
    QWebEngineProfile profile; // off the record: the bench keeps nothing
    QWebEnginePage page(&profile);

    // Other work on the machine moves every figure; say how busy it was.
    QFile loadavg(QStringLiteral("/proc/loadavg"));
    if (loadavg.open(QIODevice::ReadOnly))
        std::printf("load average: %s", loadavg.readLine().constData());
    const QStorageInfo disk(journalDir.path());
    std::printf("journal pages kept in %s (%s)\n", qPrintable(journalDir.path()), disk.fileSystemType().constData());
    std::printf("%-8s %10s | %12s %12s %10s | %6s | %14s %10s | %7s\n", "page", "markup", "legacy ms", "innerHTML ms",
                "rewrite ms", "ratio", "+journal ms", "of which", "ratio");
    const struct {
        const char* label;
        int bytes;
        int runs;
    } sizes[] = {{"10 KB", 10 * 1024, 21}, {"100 KB", 100 * 1024, 15}, {"1 MB", 1024 * 1024, 9}};
    for (const auto& s : sizes) {
        const QString path = dir.filePath(QStringLiteral("page.html"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 1;
        file.write(GeneratePage(s.bytes));
        file.close();

        const QUrl url = QUrl::fromLocalFile(path);
        Samples legacy, native, journaled;
        std::vector<double> journalMs;
        for (int i = 0; i < s.runs; ++i) {
            // Take turns at going first, so that a busy moment hits all alike.
            for (int k = 0; k < 3; ++k) {
                switch ((i + k) % 3) {
                case 0: SampleLegacy(page, url, legacy); break;
                case 1: SampleNative(page, url, native); break;
                default: SampleJournal(page, url, journal, journaled, journalMs); break;
                }
            }
        }
        const double legacyMs = Median(legacy.total), nativeMs = Median(native.total);
        const double journaledMs = Median(journaled.total);
        std::printf("%-8s %9lldc | %12.2f %12.2f %10.2f | %5.2fx | %14.2f %10.2f | %6.2fx\n", s.label,
                    static_cast<long long>(legacy.chars), legacyMs, nativeMs, Median(legacy.rewrite),
                    nativeMs > 0 ? legacyMs / nativeMs : 0.0, journaledMs, Median(journalMs),
                    nativeMs > 0 ? journaledMs / nativeMs : 0.0);
        std::fflush(stdout);
    }
    std::printf("+journal: the snapshot, then the page split into lines, the journal's line and the page file\n"
                "(\"of which\" is that part alone); goal: within 1.5x of bare innerHTML\n");
    return 0;
}
