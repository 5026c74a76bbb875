// The password mask on pages of 8 MB: a realistic page (markup, addresses,
// scripts, the password a few times in several forms) and 8 MB of "a" with
// the password "aaaaaaaaaaaaaaab" (a run of what the password almost is: the
// old search retried from every place). Each is timed and its peak memory
// over what the process held before is read from the kernel (VmHWM, reset
// through /proc/self/clear_refs), for the mask alone and for the journal
// keeping the page (Journal::Write with a page folder, as --journal-pages).
#include "core/Page.h"
#include "core/SecretMask.h"
#include "room/Journal.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUrl>

#include <cstdio>

namespace {

qint64 StatusKb(const char* field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// Peak memory from here on is measured from what is held now.
qint64 ResetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
    return StatusKb("VmRSS:");
}

QString RealisticPage(qsizetype bytes, const QString& pass)
{
    const QString block = QStringLiteral(
        "<tr class=\"row\"><td><a href=\"/player/index/%1?from=alliance&amp;page=3\">Игрок_%1</a></td>"
        "<td>Рядовой</td><td>12&nbsp;345</td><td><img src=\"/img/rank_%1.png\" alt=\"&#x2605;\"></td></tr>\n"
        "<script>var t%1 = \"\\u041f\\u0440\\u0438\\u0432\\u0435\\u0442 %1\"; if (a < b && c > d) f('%2');</script>\n");
    QString page;
    page.reserve(bytes);
    int i = 0;
    while (page.size() < bytes) {
        page += block.arg(i).arg(i % 7 == 0 ? QStringLiteral("x%20y") : QStringLiteral("plain"));
        if (++i % 20000 == 0)
            page += QStringLiteral("<input type=\"password\" value=\"%1\"> /login?p=%2\n")
                        .arg(pass, QString::fromUtf8(QUrl::toPercentEncoding(pass)));
    }
    return page;
}

void Measure(const char* shape, const QString& text, const QString& pass)
{
    const QStringList secrets{pass};
    {
        const qint64 before = ResetPeak();
        QElapsedTimer t;
        t.start();
        kv::MaskWork work;
        const QString out = kv::MaskSecrets(text, secrets, {}, &work);
        const qint64 ms = t.elapsed();
        std::printf("%-28s mask alone:      %6lld ms, peak +%6lld KB, %lld steps, %lld partial matches at most, "
                    "%lld characters masked\n",
                    shape, qlonglong(ms), qlonglong(StatusKb("VmHWM:") - before), qlonglong(work.steps),
                    qlonglong(work.pendingPeak), qlonglong(text.size() - out.size()));
    }
    QTemporaryDir dir;
    kv::Journal journal(dir.filePath(QStringLiteral("journal.jsonl")), dir.filePath(QStringLiteral("pages")),
                        qint64(64) * 1024 * 1024, [&](const QString& s) { return kv::MaskSecrets(s, secrets); });
    QString error;
    if (!journal.Open(error)) {
        std::printf("%s: %s\n", shape, qPrintable(error));
        return;
    }
    kv::Page page;
    page.url = QStringLiteral("http://127.0.0.1/alliance/index");
    page.readable = true;
    page.lines = text.split(u'\n');
    const qint64 before = ResetPeak();
    QElapsedTimer t;
    t.start();
    journal.Write(QJsonObject{{QStringLiteral("event"), QStringLiteral("bench")}}, &page);
    std::printf("%-28s journal keeps it: %6lld ms, peak +%6lld KB\n", shape, qlonglong(t.elapsed()),
                qlonglong(StatusKb("VmHWM:") - before));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const qsizetype bytes = qsizetype(8) * 1024 * 1024;
    const QString pass = QStringLiteral("Hunter2\"пароль&");
    Measure("8 MB page, realistic", RealisticPage(bytes, pass), pass);
    Measure("8 MB of a, aaaaaaaaaaaaaaab", QString(bytes, u'a'), QStringLiteral("aaaaaaaaaaaaaaab"));
    return 0;
}
