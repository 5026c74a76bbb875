// Loads generated pages of about 10 KB, 100 KB and 1 MB and times, in the
// same run and on the same page, what the browser does before it raises a
// page completion (the snapshot script, its answer, the rewrite into legacy
// markup) against a bare read of the engine's own innerHTML. Every reading
// is taken on a freshly loaded page, as a page completion takes it; the
// figures are medians.
#include "LegacyMarkup.h"
#include "PageScripts.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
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
        html += "<div class=\"member\"><span class=\"nick\">Игрок&nbsp;" + n + "</span><a href=\"/profile/enemy/info/" + n +
                "\">Имя " + n + " &gt;</a>\n<i class=\"green_sat\">" + n + ".5M</i> <img src=\"/public/img/ico/" +
                QByteArray::number(i % 7) + ".png\" alt=\"\"><!-- " + n + " --><input type=\"hidden\" name=\"id_" + n +
                "\" value=\"" + n + "\"></div>\n";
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
    QWebEngineProfile profile;  // off the record: the bench keeps nothing
    QWebEnginePage page(&profile);

    // Other work on the machine moves every figure; say how busy it was.
    QFile loadavg(QStringLiteral("/proc/loadavg"));
    if (loadavg.open(QIODevice::ReadOnly))
        std::printf("load average: %s", loadavg.readLine().constData());
    std::printf("%-8s %10s | %12s %12s %10s | %6s\n", "page", "markup", "legacy ms", "innerHTML ms",
                "rewrite ms", "ratio");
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
        Samples legacy, native;
        for (int i = 0; i < s.runs; ++i) {
            // Alternate, so that a busy moment hits both alike.
            if (i % 2 == 0) {
                SampleLegacy(page, url, legacy);
                SampleNative(page, url, native);
            } else {
                SampleNative(page, url, native);
                SampleLegacy(page, url, legacy);
            }
        }
        const double legacyMs = Median(legacy.total), nativeMs = Median(native.total);
        std::printf("%-8s %9lldc | %12.2f %12.2f %10.2f | %5.2fx\n", s.label, static_cast<long long>(legacy.chars),
                    legacyMs, nativeMs, Median(legacy.rewrite), nativeMs > 0 ? legacyMs / nativeMs : 0.0);
        std::fflush(stdout);
    }
    return 0;
}
