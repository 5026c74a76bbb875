// Loads generated pages of about 10 KB, 100 KB and 1 MB and times, in the
// same run and on the same page, the legacy snapshot against the engine's
// own innerHTML: inside the page (the serializing alone) and as a round trip
// (what the browser's page completion waits for, the transfer included).
#include "PageScripts.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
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

struct Figures {
    double inPageMs = 0;
    double roundTripMs = 0;
    qsizetype chars = 0;
};

Figures Measure(QWebEnginePage& page, const QString& timed, const QString& whole, int runs)
{
    std::vector<double> inPage, roundTrip;
    Figures f;
    for (int i = 0; i < runs; ++i) {
        const QVariantList r = Run(page, timed).toList();
        inPage.push_back(r.value(0).toDouble());
        f.chars = r.value(1).toLongLong();
        QElapsedTimer clock;
        clock.start();
        Run(page, whole);
        roundTrip.push_back(clock.nsecsElapsed() / 1e6);
    }
    f.inPageMs = Median(inPage);
    f.roundTripMs = Median(roundTrip);
    return f;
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

    const QString legacy = kv::LegacyMarkupScript();
    const QString legacyTimed = QStringLiteral(
        "(function () { var t0 = performance.now(); var r = %1;\n"
        "return [performance.now() - t0, r.body.length]; })()").arg(legacy);
    const QString nativeTimed = QStringLiteral(
        "(function () { var t0 = performance.now(); var s = document.body.innerHTML;"
        " return [performance.now() - t0, s.length]; })()");
    const QString nativeWhole = QStringLiteral("document.body.innerHTML");

    // Other work on the machine moves every figure; say how busy it was.
    QFile loadavg(QStringLiteral("/proc/loadavg"));
    if (loadavg.open(QIODevice::ReadOnly))
        std::printf("load average: %s", loadavg.readLine().constData());
    std::printf("%-8s %10s | %12s %12s %6s | %12s %12s %6s\n", "page", "markup", "legacy ms", "innerHTML ms",
                "ratio", "legacy rt ms", "native rt ms", "ratio");
    const struct {
        const char* label;
        int bytes;
        int runs;
    } sizes[] = {{"10 KB", 10 * 1024, 31}, {"100 KB", 100 * 1024, 21}, {"1 MB", 1024 * 1024, 11}};
    for (const auto& s : sizes) {
        const QString path = dir.filePath(QStringLiteral("page.html"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 1;
        file.write(GeneratePage(s.bytes));
        file.close();

        bool loaded = false;
        const auto connection = QObject::connect(&page, &QWebEnginePage::loadFinished, [&] { loaded = true; });
        page.load(QUrl::fromLocalFile(path));
        QEventLoop loop;
        while (!loaded)
            loop.processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents, 50);
        QObject::disconnect(connection);

        // Warm both paths (compilation, caches) before timing.
        Run(page, legacy);
        Run(page, nativeWhole);
        const Figures mine = Measure(page, legacyTimed, legacy, s.runs);
        const Figures native = Measure(page, nativeTimed, nativeWhole, s.runs);
        std::printf("%-8s %9lldc | %12.2f %12.2f %5.2fx | %12.2f %12.2f %5.2fx\n", s.label,
                    static_cast<long long>(mine.chars), mine.inPageMs, native.inPageMs,
                    native.inPageMs > 0 ? mine.inPageMs / native.inPageMs : 0.0, mine.roundTripMs,
                    native.roundTripMs, native.roundTripMs > 0 ? mine.roundTripMs / native.roundTripMs : 0.0);
        std::fflush(stdout);
    }
    return 0;
}
