// Reads each page shape of PageShapes at 256 KiB, 1 MiB and 8 MiB (the body
// cap) the way the light engine's worker does (the tree, the title, the
// refresh, the scripts, the body in legacy markup, the page's lines; the
// form's submission for the form-owner shape) and prints, per shape and
// size: the time (median of three), the time against the plain page of the
// same size, the parser's peak memory and the reader's peak resident memory
// (each shape read in a process of its own).
//
//   bench_light                        the table
//   bench_light --sizes KIB,KIB,...      the table at these sizes
//   bench_light --read SHAPE BYTES     one read; prints its peak resident memory
//   bench_light --write DIR [BYTES]    writes each shape to DIR/SHAPE.html
//   bench_light --write-one SHAPE BYTES FILE
//   bench_light --names                the shapes' names
#include "PageShapes.h"
#include "core/Page.h"
#include "light/HtmlDocument.h"
#include "markup/LegacyMarkup.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using kv::bench::PageShape;
using kv::bench::PageShapeNames;

struct Reading {
    double ms = 0;
    std::size_t parserPeak = 0;
    int parsedDepth = 0;
    qsizetype lines = 0;
    QString failure;
};

Reading ReadOnce(const QByteArray& bytes, bool submit)
{
    Reading r;
    QElapsedTimer clock;
    clock.start();
    const QString text = QString::fromUtf8(bytes);
    kv::HtmlDocument document(text, QUrl(QStringLiteral("http://game.test/p")), "UTF-8");
    r.failure = document.ReadFailure();
    std::optional<QString> body = document.BodyHtml();
    const QString title = document.Title();
    (void)document.MetaRefresh();
    if (document.HoldsScripts())
        (void)document.FormIds();
    const QString markup = body ? kv::LegacyMarkup(*body) : QString();
    body.reset();
    const kv::Page page = kv::Page::FromBody(QStringLiteral("http://game.test/p"), title, markup);
    r.lines = page.Lines().size();
    if (submit)
        (void)document.Submission(document.ElementById(QStringLiteral("f")));
    r.ms = double(clock.nsecsElapsed()) / 1e6;
    r.parserPeak = document.Figures().parserPeakBytes;
    r.parsedDepth = document.Figures().parsedDepth;
    return r;
}

long PeakResidentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

int ReadOne(const QString& shape, qsizetype bytes)
{
    const Reading r = ReadOnce(PageShape(shape, bytes), shape == QLatin1String("form-owner"));
    std::printf("%ld\n", PeakResidentKiB());
    return r.failure.isEmpty() ? 0 : 1;
}

long PeakInOwnProcess(const QString& shape, qsizetype bytes)
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--read"), shape, QString::number(bytes)});
    if (!child.waitForFinished(300000))
        return -1;
    return QString::fromLatin1(child.readAllStandardOutput()).trimmed().toLong();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 4 && args[1] == QLatin1String("--read"))
        return ReadOne(args[2], args[3].toLongLong());
    if (args.size() == 2 && args[1] == QLatin1String("--names")) {
        std::printf("%s\n", qPrintable(PageShapeNames().join(u' ')));
        return 0;
    }
    if (args.size() == 5 && args[1] == QLatin1String("--write-one")) {
        QFile out(args[4]);
        return out.open(QIODevice::WriteOnly) && out.write(PageShape(args[2], args[3].toLongLong())) >= 0 ? 0 : 1;
    }
    if (args.size() >= 3 && args[1] == QLatin1String("--write")) {
        const qsizetype bytes = args.size() > 3 ? args[3].toLongLong() : 8 * 1024 * 1024;
        QDir().mkpath(args[2]);
        for (const QString& shape : PageShapeNames()) {
            QFile out(args[2] + u'/' + shape + QStringLiteral(".html"));
            if (!out.open(QIODevice::WriteOnly) || out.write(PageShape(shape, bytes)) < 0)
                return 1;
        }
        return 0;
    }

    std::printf("Light engine reader, %s, %d cores (time: median of 3; ratio: against the plain page of the same "
                "size)\n\n",
                qPrintable(QDate::currentDate().toString(Qt::ISODate)), QThread::idealThreadCount());
    std::printf("| shape | size | read ms | ms per MiB | x plain | parser peak MiB | parsed depth | reader peak RSS "
                "MiB |\n|---|---|---|---|---|---|---|---|\n");
    std::vector<qsizetype> sizes{qsizetype(256) * 1024, qsizetype(1024) * 1024, qsizetype(8) * 1024 * 1024};
    if (args.size() == 3 && args[1] == QLatin1String("--sizes")) {
        sizes.clear();
        for (const QString& kib : args[2].split(u','))
            sizes.push_back(kib.toLongLong() * 1024);
    }
    for (const qsizetype size : sizes) {
        double plainMs = 0;
        for (const QString& shape : PageShapeNames()) {
            const QByteArray bytes = PageShape(shape, size);
            std::vector<Reading> runs;
            for (int i = 0; i < 3; ++i)
                runs.push_back(ReadOnce(bytes, shape == QLatin1String("form-owner")));
            std::sort(runs.begin(), runs.end(), [](const Reading& a, const Reading& b) { return a.ms < b.ms; });
            const Reading& r = runs[1];
            if (shape == QLatin1String("plain"))
                plainMs = r.ms;
            const long peak = PeakInOwnProcess(shape, size);
            std::printf("| %s | %.2f MiB | %.0f | %.0f | %.1f | %.1f | %d | %.1f |%s\n", qPrintable(shape),
                        double(bytes.size()) / (1024 * 1024), r.ms, r.ms / (double(bytes.size()) / (1024 * 1024)),
                        plainMs > 0 ? r.ms / plainMs : 0.0, double(r.parserPeak) / (1024 * 1024), r.parsedDepth,
                        double(peak) / 1024,
                        r.failure.isEmpty() ? "" : qPrintable(QStringLiteral(" not read: ") + r.failure));
            std::fflush(stdout);
        }
    }
    return 0;
}
