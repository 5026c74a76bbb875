/*
 * Gives the end-to-end tests their practice server and program processes, ways to wait on them,
 * and readers for what the server recorded. A Sim is started first, because an App takes its
 * address from it at construction. Tests then poll either the program's log or the server's
 * events, and turn the events' JSON into counts, string lists or Page records to compare. The
 * waiting functions block the calling thread and report a timeout as false, leaving the failure to
 * the test.
 */
#include "E2e.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <gtest/gtest.h>

namespace kv::e2e {

Sim::Sim(const QString& scenario, const QStringList& extraArgs)
{
    launch::SimOptions o;
    // An absolute path is used as it is; a bare name such as "faults.json" is looked up in the
    // KV_E2E_SCENARIOS directory.
    if (!scenario.isEmpty())
        o.scenarioPath = scenario.startsWith(u'/') ? scenario : QStringLiteral(KV_E2E_SCENARIOS "/") + scenario;
    o.extraArgs = extraArgs;
    // Tests look at Url() and print Output() when it stayed empty.
    proc_.Start(o);
}

bool LightEngine()
{
    // Only the exact value "light" counts; unset or anything else adds no engine option.
    return qEnvironmentVariable("KV_E2E_ENGINE") == QLatin1String("light");
}

namespace {

QStringList WithEngine(const QStringList& extraArgs)
{
    return LightEngine() ? extraArgs + QStringList{QStringLiteral("--engine"), QStringLiteral("light")} : extraArgs;
}

} // namespace

App::App(const Sim& sim, const QString& settingsIni, const QStringList& extraArgs, int timeScale)
{
    launch::AppOptions o;
    o.url = sim.Url();
    o.settingsIni = settingsIni;
    o.extraArgs = WithEngine(extraArgs);
    o.timeScale = timeScale;
    proc_.Start(o);
}

// Runs on the caller's settings directory instead of on ini text.
App::App(const Sim& sim, const Folder& folder, const QStringList& extraArgs, int timeScale)
{
    launch::AppOptions o;
    o.url = sim.Url();
    o.settingsDir = folder.path;
    o.extraArgs = WithEngine(extraArgs);
    o.timeScale = timeScale;
    proc_.Start(o);
}

App::~App()
{
    // Stopped before the log is read, so the tail printed below includes what the program wrote
    // while ending.
    Stop();
    if (::testing::Test::HasFailure()) {
        // Keep the evidence next to the test output.
        fprintf(stderr, "---- program log ----\n%s\n---- end ----\n", qPrintable(Log().right(20000)));
    }
}

const QStringList kRecruitMessages{QStringLiteral("Первое"), QStringLiteral("Второе"), QStringLiteral("Третье"),
                                   QStringLiteral("Четвёртое")};

QString RecruitIni()
{
    // The four messages go in through one arg() call, so a "%2" inside a message would stay as
    // text and not be replaced.
    return QStringLiteral("[Options]\nDBox=1\nMoney=1\nKolMessages=2\nSwitchMessages=1\nMessage1=%1\nMessage2=%2\n"
                          "Message3=%3\nMessage4=%4\nAllowZavs=1\nDiplomats=1\n[Auth]\nType=1\nLogin=chief\n"
                          "Pass=s3cret\n")
        .arg(kRecruitMessages[0], kRecruitMessages[1], kRecruitMessages[2], kRecruitMessages[3]);
}

bool WaitUntil(const std::function<bool()>& done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (done())
            return true;
        QThread::msleep(200);
    }
    // One last look, so a condition that came true during the final sleep counts, and a timeout of
    // 0 still checks once.
    return done();
}

// Reads only what was added to the log since the last round, which keeps polling every 2 ms cheap
// and lets a test react soon after a line appears.
bool WaitForLog(const App& app, const QString& text, int timeoutMs, int times)
{
    // Whole lines only: a line is counted once it has ended, never half.
    const QByteArray needle = text.toUtf8();
    QFile log(app.LogPath());
    QByteArray unfinished;
    int seen = 0;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        // Opening is tried again each round, as the log may not exist yet.
        if (log.isOpen() || log.open(QIODevice::ReadOnly)) {
            unfinished += log.readAll();
            const qsizetype end = unfinished.lastIndexOf('\n');
            if (end >= 0) {
                // With "ab\ncd" read, end is 2: the first three bytes are searched and "cd" waits
                // for the rest of its line.
                seen += int(QByteArrayView(unfinished).first(end + 1).count(needle));
                unfinished.remove(0, end + 1);
            }
        }
        if (seen >= times)
            return true;
        QThread::msleep(2);
    }
    return app.LogCount(text) >= times;
}

bool WaitForCount(const Sim& sim, const QString& key, int count, int timeoutMs)
{
    return WaitUntil([&] { return Count(sim.Events(), key) >= count; }, timeoutMs);
}

int Count(const QJsonObject& events, const QString& key)
{
    // An unknown key gives an empty array and so 0; a misspelt key looks like nothing happened.
    return int(events.value(key).toArray().size());
}

QList<Page> Pages(const QJsonObject& events)
{
    QList<Page> out;
    for (const QJsonValue& v : events.value(QStringLiteral("pages")).toArray()) {
        const QJsonObject o = v.toObject();
        // The values follow the order of Page's fields. The time goes through a double because
        // toInt() would give 0 for a number too large for int.
        out.append({o.value(QStringLiteral("method")).toString(), o.value(QStringLiteral("path")).toString(),
                    o.value(QStringLiteral("status")).toInt(), qint64(o.value(QStringLiteral("time")).toDouble()),
                    o.value(QStringLiteral("session")).toInt(), o.value(QStringLiteral("maintenance")).toBool()});
    }
    return out;
}

QList<Page> AfterMaintenance(const QList<Page>& pages)
{
    // Searches backwards for the last maintenance page. If it is at index 3 of 6, pages 4 and 5
    // are returned; with none, last ends at -1 and the whole list comes back.
    qsizetype last = pages.size() - 1;
    while (last >= 0 && !pages[last].maintenance)
        --last;
    return pages.mid(last + 1);
}

QString Describe(const QList<Page>& pages)
{
    QStringList out;
    for (const Page& p : pages)
        out.append(QStringLiteral("%1 %2 %3").arg(p.method, p.path).arg(p.status));
    return out.join(QStringLiteral(", "));
}

QStringList Strings(const QJsonObject& events, const QString& key, const QString& field)
{
    QStringList out;
    // With a field, the value goes through QVariant so that a numeric id such as 5123 becomes
    // "5123"; toString() on a JSON number would give an empty string.
    for (const QJsonValue& v : events.value(key).toArray())
        out.append(field.isEmpty() ? v.toString() : v.toObject().value(field).toVariant().toString());
    return out;
}

} // namespace kv::e2e
