// Runtime figures of the real program against the practice server:
//  - the time from the process start to the window (the settings loaded),
//  - the CPU used while idle before Start,
//  - with both browsers on ordinary game pages (the walker on one, the
//    invasion page on the other) at real time: the memory of the process
//    tree and the CPU used over a minute of walking,
// first as the program runs by default, then under each set of the engine's
// switches (QTWEBENGINE_CHROMIUM_FLAGS). Figures only; nothing is enforced.
//
// With --hour, instead: the cost of an account-hour at real time. The program
// runs with all its actions on against one practice server, korvalen-headless
// (the light engine) does the same against a second, while the bare engine
// (bench_bare_engine: the engine alone, no bot code) loads the program's
// pages against a third server of the same world; the CPU and memory of the
// three process trees and the time from each start to its first request are
// set side by side, and the CPU is carried over to a day.
//
//   bench_runtime [--runs N] [--idle-seconds S] [--quick] [--flags "NAME=FLAGS"]...
//   bench_runtime --hour [--minutes M] [--out DIR]
#include "BenchRig.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

using namespace kv::bench;
using kv::launch::AppOptions;
using kv::launch::AppProcess;
using kv::launch::SimOptions;
using kv::launch::SimProcess;

namespace {

constexpr double kGoalTreeMb = 250;
constexpr double kGoalIdleCpuPercent = 0.5;
const QString kSettingsLoaded = QStringLiteral("Настройки успешно загружены.");
const QString kWalking = QStringLiteral("Ходим по игре для повышения активности...");

struct FlagSet {
    QString name;
    QString flags;
};

struct Figures {
    bool walked = false;
    bool invasionShown = false;
    qint64 startMs = -1;
    qint64 pssMedianKb = 0; // both browsers on game pages, while walking
    qint64 pssMaxKb = 0;
    qint64 rssMedianKb = 0;  // the plain sum of resident sizes
    qint64 ussMedianKb = 0;  // the pages no other process maps
    qint64 anonMedianKb = 0; // heaps and the like, which nothing else moves
    int processes = 0;
    double cpuPercent = -1;
    int pagesWalked = 0;
    int rendererDeaths = 0;
    int exitCode = 0;
};

void Print(const QString& text)
{
    fputs(qPrintable(text + u'\n'), stdout);
    fflush(stdout);
}

QString Mb(qint64 kb)
{
    return QString::number(kb / 1024.0, 'f', 1);
}

// Logged in already through the portal, no bonus or applicant to hold the
// bot, no terrorist: the invasion waits on its page and the main browser
// walks.
QString ScenarioJson()
{
    QJsonObject o{{"login", "bench"},
                  {"password", "bench-pass"},
                  {"daily_bonus_due", false},
                  {"club_bonus_available", true},
                  {"applicants", QJsonArray()},
                  {"terrorists", QJsonArray()},
                  {"special_terrorists", QJsonArray()},
                  {"players", QJsonArray()}};
    return QString::fromUtf8(QJsonDocument(o).toJson());
}

QString SettingsIni()
{
    return QStringLiteral("[Options]\nDBox=0\nAttackBox=0\nPause=0\nMoney=0\nKolMessages=0\n[Auth]\nType=1\n"
                          "Login=bench\nPass=bench-pass\n");
}

// At real time, the switches given (none: QTWEBENGINE_CHROMIUM_FLAGS unset,
// so the program picks its own).
AppOptions ProgramOptions(const SimProcess& server, const QStringList& extraArgs, const QString& flags = {})
{
    AppOptions o;
    o.url = server.Url();
    o.settingsIni = SettingsIni();
    o.timeScale = 1;
    o.extraArgs = extraArgs;
    o.chromiumFlags = flags;
    return o;
}

double CpuPercentOver(qint64 pid, int seconds)
{
    const qint64 before = TreeCpuTicks(pid);
    QThread::sleep(quint32(seconds));
    const qint64 after = TreeCpuTicks(pid);
    return 100.0 * double(after - before) / double(TicksPerSecond()) / seconds;
}

qint64 Median(QList<qint64> values)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The CPU over the whole window, and the memory sampled every 2 s in it:
// one sample may catch a page load or a collection, the median does not.
struct Window {
    double cpuPercent = 0;
    qint64 pssMedianKb = 0;
    qint64 pssMaxKb = 0;
    qint64 rssMedianKb = 0;
    qint64 ussMedianKb = 0;
    qint64 anonMedianKb = 0;
};

Window Observe(qint64 pid, int seconds)
{
    Window w;
    QList<qint64> pss, rss, uss, anon;
    const qint64 before = TreeCpuTicks(pid);
    for (int t = 0; t < seconds; t += 2) {
        QThread::sleep(2);
        pss.append(TreePssKb(pid));
        rss.append(TreeRssKb(pid));
        uss.append(TreeUssKb(pid));
        anon.append(TreeAnonKb(pid));
    }
    const qint64 after = TreeCpuTicks(pid);
    // Reading /proc costs a little CPU of our own, not of the program's.
    w.cpuPercent = 100.0 * double(after - before) / double(TicksPerSecond()) / seconds;
    w.pssMedianKb = Median(pss);
    w.pssMaxKb = pss.isEmpty() ? 0 : *std::max_element(pss.begin(), pss.end());
    w.rssMedianKb = Median(rss);
    w.ussMedianKb = Median(uss);
    w.anonMedianKb = Median(anon);
    return w;
}

Figures Measure(const SimProcess& server, const QString& flags, int idleSeconds)
{
    Figures f;
    AppProcess program;
    if (!program.Start(ProgramOptions(server, {QStringLiteral("--start")}, flags)))
        return f;
    const int pagesBefore = int(server.Events().value(QStringLiteral("pages")).toArray().size());
    f.walked =
        WaitFor([&] { return program.LogCount(kWalking) > 0 || !program.Running(); }, 90000, 200) && program.Running();
    const qint64 loaded = FirstLogMs(program.Log(), kSettingsLoaded);
    f.startMs = loaded >= 0 ? loaded - program.StartedAtMs() : -1;
    if (f.walked) {
        // Let the first walker page settle.
        QThread::msleep(2000);
        f.processes = int(ProcessTree(program.Pid()).size());
        const int walkedBefore = program.LogCount(kWalking);
        const Window w = Observe(program.Pid(), idleSeconds);
        f.pagesWalked = program.LogCount(kWalking) - walkedBefore;
        f.cpuPercent = w.cpuPercent;
        f.pssMedianKb = w.pssMedianKb;
        f.pssMaxKb = w.pssMaxKb;
        f.rssMedianKb = w.rssMedianKb;
        f.ussMedianKb = w.ussMedianKb;
        f.anonMedianKb = w.anonMedianKb;
    }
    const QJsonArray pages = server.Events().value(QStringLiteral("pages")).toArray();
    for (qsizetype i = pagesBefore; i < pages.size(); ++i)
        if (pages[i].toObject().value(QStringLiteral("path")).toString() == QLatin1String("/battles/in_battle"))
            f.invasionShown = true;
    f.rendererDeaths = program.LogCount(QStringLiteral("renderer process ended"));
    f.exitCode = program.Stop();
    return f;
}

// --- an account-hour beside the bare engine ----------------------------------

QString BareEngineBinary()
{
#ifdef KV_BARE_ENGINE_BIN
    return QStringLiteral(KV_BARE_ENGINE_BIN);
#else
    return {};
#endif
}

// The switches the program gives the engine when QTWEBENGINE_CHROMIUM_FLAGS
// is unset (one renderer for both browsers, the script heap sized for
// memory): the bare engine gets them too, so the two trees differ by the
// bot's code and nothing else.
const QString kProgramOwnSwitches = QStringLiteral("--renderer-process-limit=1 --js-flags=--optimize-for-size");

// The invasion's pages (its list, fights and heals) are the second browser's.
QChar ViewFor(const QString& path)
{
    return path.startsWith(QLatin1String("/battles/")) || path.startsWith(QLatin1String("/game/restore_property/"))
        ? u'B'
        : u'A';
}

struct TreeSamples {
    QList<qint64> pss;
    QList<qint64> anon;
    int processes = 0;
    qint64 Max() const { return pss.isEmpty() ? 0 : *std::max_element(pss.begin(), pss.end()); }
};

// Hands the program's page requests to the bare engine as they appear in
// the first server's record.
class Mirror {
public:
    Mirror(QProcess& bare, QString url) : bare_(bare), url_(std::move(url)) { }

    void From(qsizetype first) { seen_ = first; }

    void Follow(const QJsonArray& pages)
    {
        QByteArray lines;
        for (; seen_ < pages.size(); ++seen_) {
            const QJsonObject o = pages[seen_].toObject();
            const QString path = o.value(QStringLiteral("path")).toString();
            const QString method = o.value(QStringLiteral("method")).toString();
            const int status = o.value(QStringLiteral("status")).toInt();
            const double time = o.value(QStringLiteral("time")).toDouble();
            const QChar view = ViewFor(path);
            // The request a redirect of a GET led to: the bare engine's load
            // of the redirecting path follows the same redirect by itself.
            const auto redirect = redirectAt_.find(view);
            if (redirect != redirectAt_.end()) {
                const bool followUp = time - redirect.value() < 2000;
                redirectAt_.erase(redirect);
                if (followUp) {
                    ++followUps;
                    continue;
                }
            }
            if (method == QLatin1String("GET") && status >= 300 && status < 400)
                redirectAt_.insert(view, time);
            // A form submission is loaded as a GET of its path: the bare
            // engine has no form to send. The server mostly answers such a
            // GET with its "no such page" game page, a small game page like
            // the fight or result page the program got, and does nothing on
            // it; a POST that redirected is followed by the page it led to,
            // which the record holds next and which is loaded as well.
            if (method != QLatin1String("GET"))
                ++formsAsGet;
            ++sent;
            lines += QStringLiteral("%1 %2%3\n").arg(view).arg(url_, path).toUtf8();
        }
        if (!lines.isEmpty()) {
            bare_.write(lines);
            bare_.waitForBytesWritten(2000);
        }
    }

    int sent = 0;
    int formsAsGet = 0;
    int followUps = 0;

private:
    QProcess& bare_;
    QString url_;
    qsizetype seen_ = 0;
    QHash<QChar, double> redirectAt_;
};

QString ReadText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

QString StatusSummary(const QJsonArray& pages, qsizetype from)
{
    int ok = 0, redirects = 0, missing = 0, other = 0, loginForms = 0;
    QList<int> sessions;
    for (qsizetype i = from; i < pages.size(); ++i) {
        const QJsonObject o = pages[i].toObject();
        const int status = o.value(QStringLiteral("status")).toInt();
        const QString path = o.value(QStringLiteral("path")).toString();
        if (status >= 200 && status < 300)
            ++ok;
        else if (status >= 300 && status < 400)
            ++redirects;
        else if (status == 404)
            ++missing;
        else
            ++other;
        if (path == QLatin1String("/authorization/login.html") || path == QLatin1String("/registration/"))
            ++loginForms;
        const int session = o.value(QStringLiteral("session")).toInt();
        if (!sessions.contains(session))
            sessions.append(session);
    }
    return QStringLiteral("%1 answered 2xx, %2 redirects, %3 \"no such page\", %4 other; %5 login pages; %6 session(s)")
        .arg(ok)
        .arg(redirects)
        .arg(missing)
        .arg(other)
        .arg(loginForms)
        .arg(sessions.size());
}

int RunHour(int minutes, const QString& outDir)
{
    const QString login = QStringLiteral("bench");
    const QString password = QStringLiteral("bench-pass");
    const double windowSeconds = minutes * 60.0;
    SimOptions serverOptions;
    serverOptions.scenarioText = AllActionsScenarioJson(1, login, password);
    serverOptions.maxSeconds = windowSeconds + 600;
    SimProcess server, bareServer, lightServer;
    if (!server.Start(serverOptions) || !bareServer.Start(serverOptions) || !lightServer.Start(serverOptions)) {
        fprintf(stderr, "The practice servers did not start: %s%s%s\n", qPrintable(server.Output()),
                qPrintable(bareServer.Output()), qPrintable(lightServer.Output()));
        return 2;
    }
    if (kv::launch::HeadlessBinary().isEmpty()) {
        fprintf(stderr, "korvalen-headless was not built.\n");
        return 2;
    }
    // Polls a server's record from a process's start until its first page
    // request; -1 when none came within a minute.
    auto firstRequestMs = [](const SimProcess& s, qint64 startedAtMs) -> qint64 {
        qint64 at = -1;
        WaitFor(
            [&] {
                if (s.Events().value(QStringLiteral("pages")).toArray().isEmpty())
                    return false;
                at = QDateTime::currentMSecsSinceEpoch() - startedAtMs;
                return true;
            },
            60000, 10);
        return at;
    };

    // --- the bare engine, logged in on its own server ---
    QTemporaryDir bareDir;
    if (!bareDir.isValid() || BareEngineBinary().isEmpty())
        return 2;
    const QString bareOutput = bareDir.filePath(QStringLiteral("output.txt"));
    const QString shellSwitches = qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS");
    const QString bareSwitches = shellSwitches.isEmpty() ? kProgramOwnSwitches : shellSwitches;
    QProcess bare;
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        if (::geteuid() == 0 && !env.contains(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX")))
            env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
        env.insert(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"), bareSwitches);
        bare.setProcessEnvironment(env);
    }
    bare.setProcessChannelMode(QProcess::MergedChannels);
    bare.setStandardOutputFile(bareOutput);
    const qint64 bareStartedMs = QDateTime::currentMSecsSinceEpoch();
    bare.start(BareEngineBinary(), {});
    if (!bare.waitForStarted(10000)) {
        fprintf(stderr, "The bare engine did not start.\n");
        return 2;
    }
    auto bareRunning = [&bare] { return bare.state() == QProcess::Running && !bare.waitForFinished(0); };
    // The portal's login and its way into the game, both plain GETs.
    bare.write(QStringLiteral("A %1/mysite/?name=%2&password=%3\nA %1/app/?r=app/enter&enter=77\n")
                   .arg(bareServer.Url(), login, password)
                   .toUtf8());
    bare.waitForBytesWritten(2000);
    const qint64 bareFirstMs = firstRequestMs(bareServer, bareStartedMs);
    auto loggedIn = [](const SimProcess& s) {
        for (const QJsonValue& v : s.Events().value(QStringLiteral("logins")).toArray())
            if (v.toObject().value(QStringLiteral("entrance")).toString() != QLatin1String("portal"))
                return true;
        return false;
    };
    if (!WaitFor([&] { return loggedIn(bareServer) || !bareRunning(); }, 90000, 250) || !bareRunning()) {
        fprintf(stderr, "The bare engine did not log in: %s\n", qPrintable(ReadText(bareOutput)));
        return 2;
    }

    // --- the program ---
    AppOptions programOptions;
    programOptions.url = server.Url();
    programOptions.settingsIni = AllActionsSettingsIni(login, password);
    programOptions.timeScale = 1;
    programOptions.extraArgs = {QStringLiteral("--start")};
    AppProcess program;
    if (!program.Start(programOptions))
        return 2;
    const qint64 programFirstMs = firstRequestMs(server, program.StartedAtMs());
    AppOptions lightOptions = programOptions;
    lightOptions.url = lightServer.Url();
    lightOptions.binary = kv::launch::HeadlessBinary();
    AppProcess light;
    if (!light.Start(lightOptions))
        return 2;
    const qint64 lightFirstMs = firstRequestMs(lightServer, light.StartedAtMs());
    // The window opens once the programs are in the game: their start-up (and
    // the bare engine's) is the same once a day and is left out of all.
    if (!WaitFor([&] { return (loggedIn(server) && loggedIn(lightServer)) || !program.Running() || !light.Running(); },
                 120000, 250)
        || !program.Running() || !light.Running()) {
        fprintf(stderr, "The programs did not log in.\n");
        return 2;
    }

    const QString date = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm"));
    Print(QStringLiteral("Account-hour at real time: the full engine, the light engine and the bare engine (%1, %2 "
                         "cores, offscreen), %3 min window:")
              .arg(date)
              .arg(QThread::idealThreadCount())
              .arg(minutes));
    Print(QStringLiteral("  program pid %1 (switches: %2), light pid %5, bare engine pid %3 (switches: %4)")
              .arg(program.Pid())
              .arg(shellSwitches.isEmpty() ? QStringLiteral("its own, ") + kProgramOwnSwitches : shellSwitches)
              .arg(bare.processId())
              .arg(bareSwitches)
              .arg(light.Pid()));

    Mirror mirror(bare, bareServer.Url());
    const qsizetype programFrom = server.Events().value(QStringLiteral("pages")).toArray().size();
    const qsizetype bareFrom = bareServer.Events().value(QStringLiteral("pages")).toArray().size();
    const qsizetype lightFrom = lightServer.Events().value(QStringLiteral("pages")).toArray().size();
    mirror.From(programFrom);
    const qint64 programTicks = TreeCpuTicks(program.Pid());
    const qint64 bareTicks = TreeCpuTicks(bare.processId());
    const qint64 lightTicks = TreeCpuTicks(light.Pid());
    TreeSamples programMem, bareMem, lightMem;
    QElapsedTimer clock;
    clock.start();
    qint64 nextSample = 0;
    int lastReport = 0;
    while (clock.elapsed() < qint64(windowSeconds * 1000) && program.Running() && light.Running() && bareRunning()) {
        const qint64 tickStart = clock.elapsed();
        mirror.Follow(server.Events().value(QStringLiteral("pages")).toArray());
        if (clock.elapsed() >= nextSample) {
            nextSample += 5000;
            programMem.pss.append(TreePssKb(program.Pid()));
            bareMem.pss.append(TreePssKb(bare.processId()));
            programMem.anon.append(TreeAnonKb(program.Pid()));
            bareMem.anon.append(TreeAnonKb(bare.processId()));
            lightMem.pss.append(TreePssKb(light.Pid()));
            lightMem.anon.append(TreeAnonKb(light.Pid()));
            lightMem.processes = qMax(lightMem.processes, int(ProcessTree(light.Pid()).size()));
            programMem.processes = qMax(programMem.processes, int(ProcessTree(program.Pid()).size()));
            bareMem.processes = qMax(bareMem.processes, int(ProcessTree(bare.processId()).size()));
        }
        const int minute = int(clock.elapsed() / 60000);
        if (minute >= lastReport + 10) {
            lastReport = minute;
            Print(QStringLiteral("  %1 min: program CPU %2 s, bare engine CPU %3 s, %4 pages mirrored")
                      .arg(minute)
                      .arg(double(TreeCpuTicks(program.Pid()) - programTicks) / double(TicksPerSecond()), 0, 'f', 1)
                      .arg(double(TreeCpuTicks(bare.processId()) - bareTicks) / double(TicksPerSecond()), 0, 'f', 1)
                      .arg(mirror.sent));
        }
        QThread::msleep(quint32(qMax<qint64>(50, 1000 - (clock.elapsed() - tickStart))));
    }
    const double elapsed = double(clock.elapsed()) / 1000.0;
    const bool programLived = program.Running();
    const bool bareLived = bareRunning();
    const bool lightLived = light.Running();
    const double lightCpu = double(TreeCpuTicks(light.Pid()) - lightTicks) / double(TicksPerSecond());
    const QJsonObject lightEvents = lightServer.Events();
    const QJsonArray lightPages = lightEvents.value(QStringLiteral("pages")).toArray();
    const double programCpu = double(TreeCpuTicks(program.Pid()) - programTicks) / double(TicksPerSecond());
    const double bareCpu = double(TreeCpuTicks(bare.processId()) - bareTicks) / double(TicksPerSecond());
    const QJsonObject programEvents = server.Events();
    const QJsonArray programPages = programEvents.value(QStringLiteral("pages")).toArray();
    // Let the bare engine finish what it was given last before its record
    // is read; its CPU was taken at the window's end already.
    QThread::sleep(3);
    const QJsonObject bareEvents = bareServer.Events();
    const QJsonArray barePages = bareEvents.value(QStringLiteral("pages")).toArray();
    bare.closeWriteChannel();
    if (!bare.waitForFinished(20000)) {
        bare.kill();
        bare.waitForFinished(5000);
    }
    const int exitCode = program.Stop();
    const int lightExitCode = light.Stop();
    QString bareSummary;
    for (const QString& line : ReadText(bareOutput).split(u'\n'))
        if (line.startsWith(QLatin1String("loads finished")))
            bareSummary = line;

    auto perHour = [elapsed](double cpu) { return elapsed > 0 ? cpu * 3600.0 / elapsed : 0.0; };
    auto row = [](const QString& name, const QString& a, const QString& c, const QString& b) {
        Print(QStringLiteral("  | %1 | %2 | %3 | %4 |").arg(name, a, c, b));
    };
    auto ms = [](qint64 v) { return v < 0 ? QStringLiteral("none in 60 s") : QString::number(v); };
    auto secs = [](double v) { return QString::number(v, 'f', 2); };
    auto lived = [](bool ran) { return ran ? QStringLiteral("ran to the end") : QStringLiteral("ENDED EARLY"); };
    Print(QStringLiteral("  window %1 s; program %2, exit code %3; light %5, exit code %6; bare engine %4")
              .arg(elapsed, 0, 'f', 0)
              .arg(lived(programLived))
              .arg(exitCode)
              .arg(lived(bareLived), lived(lightLived))
              .arg(lightExitCode));
    Print(QStringLiteral("  | | full engine (korvalen --headless) | light engine (korvalen-headless) | bare engine |"));
    Print(QStringLiteral("  |---|---|---|---|"));
    row(QStringLiteral("page requests (its server's record)"), QString::number(programPages.size() - programFrom),
        QString::number(lightPages.size() - lightFrom), QString::number(barePages.size() - bareFrom));
    row(QStringLiteral("start to first request, ms"), ms(programFirstMs), ms(lightFirstMs), ms(bareFirstMs));
    row(QStringLiteral("CPU s over the window, whole process tree"), secs(programCpu), secs(lightCpu), secs(bareCpu));
    row(QStringLiteral("CPU % of one core"), QString::number(100.0 * programCpu / elapsed, 'f', 2),
        QString::number(100.0 * lightCpu / elapsed, 'f', 2), QString::number(100.0 * bareCpu / elapsed, 'f', 2));
    row(QStringLiteral("CPU s per account-hour"), secs(perHour(programCpu)), secs(perHour(lightCpu)),
        secs(perHour(bareCpu)));
    row(QStringLiteral("CPU s per account-day (x24)"), secs(24 * perHour(programCpu)), secs(24 * perHour(lightCpu)),
        secs(24 * perHour(bareCpu)));
    row(QStringLiteral("tree PSS MB, median (max)"),
        QStringLiteral("%1 (%2)").arg(Mb(Median(programMem.pss)), Mb(programMem.Max())),
        QStringLiteral("%1 (%2)").arg(Mb(Median(lightMem.pss)), Mb(lightMem.Max())),
        QStringLiteral("%1 (%2)").arg(Mb(Median(bareMem.pss)), Mb(bareMem.Max())));
    row(QStringLiteral("tree anonymous MB, median"), Mb(Median(programMem.anon)), Mb(Median(lightMem.anon)),
        Mb(Median(bareMem.anon)));
    row(QStringLiteral("processes (most seen)"), QString::number(programMem.processes),
        QString::number(lightMem.processes), QString::number(bareMem.processes));
    Print(QStringLiteral("  ratio light/full: CPU %1x (1/%2), PSS median %3x")
              .arg(programCpu > 0 ? lightCpu / programCpu : 0.0, 0, 'f', 3)
              .arg(lightCpu > 0 ? programCpu / lightCpu : 0.0, 0, 'f', 0)
              .arg(Median(programMem.pss) > 0 ? double(Median(lightMem.pss)) / double(Median(programMem.pss)) : 0.0, 0,
                   'f', 3));
    Print(QStringLiteral("  ratio bot/bare: CPU %1x, PSS median %2x")
              .arg(bareCpu > 0 ? programCpu / bareCpu : 0.0, 0, 'f', 2)
              .arg(Median(bareMem.pss) > 0 ? double(Median(programMem.pss)) / double(Median(bareMem.pss)) : 0.0, 0, 'f',
                   2));
    // Both trees map the engine's libraries at the same time and split those
    // pages between them in PSS; the anonymous memory is each tree's own.
    Print(
        QStringLiteral("  (PSS: the two trees run at once and share the engine's library pages, so each is lower than "
                       "it would be alone; anonymous memory is each tree's own)"));
    Print(QStringLiteral("  program's requests: %1").arg(StatusSummary(programPages, programFrom)));
    Print(QStringLiteral("  light engine's requests: %1").arg(StatusSummary(lightPages, lightFrom)));
    Print(QStringLiteral("  bare engine's requests: %1").arg(StatusSummary(barePages, bareFrom)));
    Print(QStringLiteral("  mirrored: %1 loads sent to the bare engine (%2 form submissions loaded as a GET of their "
                         "path, which the server mostly answers \"no such page\"; %3 redirect follow-ups left to the "
                         "redirect), %4")
              .arg(mirror.sent)
              .arg(mirror.formsAsGet)
              .arg(mirror.followUps)
              .arg(bareSummary.isEmpty() ? QStringLiteral("the bare engine said nothing at the end") : bareSummary));

    if (!outDir.isEmpty()) {
        QDir().mkpath(outDir);
        const auto keep = [&outDir](const QString& name, const QByteArray& bytes) {
            QFile f(QDir(outDir).filePath(name));
            if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
                f.write(bytes);
        };
        keep(QStringLiteral("korvalen.log"), program.Log().toUtf8());
        keep(QStringLiteral("korvalen-headless.log"), light.Log().toUtf8());
        keep(QStringLiteral("light-events.json"), QJsonDocument(lightEvents).toJson());
        keep(QStringLiteral("program-events.json"), QJsonDocument(programEvents).toJson());
        keep(QStringLiteral("bare-events.json"), QJsonDocument(bareEvents).toJson());
        keep(QStringLiteral("bare-engine.txt"), ReadText(bareOutput).toUtf8());
        Print(QStringLiteral("  kept in %1 (the program's log, both servers' records, the bare engine's output)")
                  .arg(outDir));
    }
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral("Memory, idle CPU and start-up time of the program; prints figures."));
    p.addHelpOption();
    const QCommandLineOption runsOpt(QStringLiteral("runs"), QStringLiteral("Start-up runs (default 3)."),
                                     QStringLiteral("N"), QStringLiteral("3"));
    const QCommandLineOption idleOpt(QStringLiteral("idle-seconds"),
                                     QStringLiteral("Seconds of walking measured per run (default 60)."),
                                     QStringLiteral("S"), QStringLiteral("60"));
    const QCommandLineOption quickOpt(QStringLiteral("quick"),
                                      QStringLiteral("Only the program's own switches and none at all."));
    const QCommandLineOption flagsOpt(QStringLiteral("flags"),
                                      QStringLiteral("Measure this set of switches too (repeatable)."),
                                      QStringLiteral("NAME=FLAGS"));
    const QCommandLineOption hourOpt(QStringLiteral("hour"),
                                     QStringLiteral("Instead: an account-hour at real time, all actions on, beside the "
                                                    "bare engine loading the same pages."));
    const QCommandLineOption outOpt(QStringLiteral("out"),
                                    QStringLiteral("With --hour: keep the log and both servers' records in DIR."),
                                    QStringLiteral("DIR"));
    const QCommandLineOption minutesOpt(QStringLiteral("minutes"),
                                        QStringLiteral("With --hour: the window in minutes (default 60)."),
                                        QStringLiteral("M"), QStringLiteral("60"));
    p.addOptions({runsOpt, idleOpt, quickOpt, flagsOpt, hourOpt, minutesOpt, outOpt});
    p.process(app);
    if (p.isSet(hourOpt))
        return RunHour(qMax(1, p.value(minutesOpt).toInt()), p.value(outOpt));
    const int runs = qMax(1, p.value(runsOpt).toInt());
    const int idleSeconds = qMax(5, p.value(idleOpt).toInt());

    SimOptions serverOptions;
    serverOptions.scenarioText = ScenarioJson();
    serverOptions.maxSeconds = 7200;
    SimProcess server;
    if (!server.Start(serverOptions)) {
        fprintf(stderr, "The practice server did not start: %s\n", qPrintable(server.Output()));
        return 2;
    }

    Print(QStringLiteral("Runtime figures (%1, %2 cores, offscreen):")
              .arg(QDate::currentDate().toString(Qt::ISODate))
              .arg(QThread::idealThreadCount()));
    if (!qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        Print(QStringLiteral("  (QTWEBENGINE_CHROMIUM_FLAGS of this shell is replaced by each row's switches)"));

    // --- start-up and idle before Start ---
    QList<qint64> starts;
    double idleBeforeStart = -1;
    qint64 pssBeforeStart = 0;
    qint64 rssBeforeStart = 0;
    for (int i = 0; i < runs; ++i) {
        AppProcess program;
        if (!program.Start(ProgramOptions(server, {})))
            continue;
        if (WaitFor([&] { return program.LogCount(kSettingsLoaded) > 0 || !program.Running(); }, 60000, 20)) {
            const qint64 loaded = FirstLogMs(program.Log(), kSettingsLoaded);
            if (loaded >= 0)
                starts.append(loaded - program.StartedAtMs());
        }
        if (i == 0 && program.Running()) {
            QThread::sleep(5);
            pssBeforeStart = TreePssKb(program.Pid());
            rssBeforeStart = TreeRssKb(program.Pid());
            idleBeforeStart = CpuPercentOver(program.Pid(), 30);
        }
        program.Stop();
    }
    std::sort(starts.begin(), starts.end());
    if (!starts.isEmpty())
        Print(QStringLiteral("  start to window (settings loaded): median %1 ms, min %2 ms, max %3 ms (%4 runs)")
                  .arg(starts[starts.size() / 2])
                  .arg(starts.first())
                  .arg(starts.last())
                  .arg(starts.size()));
    Print(QStringLiteral("  idle before Start: process tree %1 MB PSS (%2 MB RSS sum), CPU %3 % of one core over 30 s")
              .arg(Mb(pssBeforeStart), Mb(rssBeforeStart))
              .arg(idleBeforeStart, 0, 'f', 2));

    // --- both browsers on game pages, walking, per set of switches ---
    // The program picks its own switches when QTWEBENGINE_CHROMIUM_FLAGS is
    // unset; a lone space gives the engine none at all.
    QList<FlagSet> sets{{QStringLiteral("default"), {}}, {QStringLiteral("no switches"), QStringLiteral(" ")}};
    if (!p.isSet(quickOpt)) {
        sets += {
            {QStringLiteral("renderer limit 1"), QStringLiteral("--renderer-process-limit=1")},
            {QStringLiteral("V8 optimised for size"), QStringLiteral("--js-flags=--optimize-for-size")},
            {QStringLiteral("process per site"), QStringLiteral("--process-per-site")},
            {QStringLiteral("single process"), QStringLiteral("--single-process")},
            {QStringLiteral("low-end device mode"), QStringLiteral("--enable-low-end-device-mode")},
            {QStringLiteral("no back-forward cache, no spare renderer"),
             QStringLiteral("--disable-features=BackForwardCache,SpareRendererForSitePerProcess")},
            {QStringLiteral("V8 old space 16 MB"), QStringLiteral("--js-flags=--max-old-space-size=16")},
            {QStringLiteral("V8 lite mode"), QStringLiteral("--js-flags=--lite-mode")},
            {QStringLiteral("renderer limit 1, V8 lite mode"),
             QStringLiteral("--renderer-process-limit=1 --js-flags=--lite-mode")},
            {QStringLiteral("renderer limit 1, low-end device mode"),
             QStringLiteral("--renderer-process-limit=1 --enable-low-end-device-mode")},
            {QStringLiteral("no GPU compositing"), QStringLiteral("--disable-gpu-compositing")},
        };
    }
    for (const QString& extra : p.values(flagsOpt)) {
        const qsizetype eq = extra.indexOf(u'=');
        sets.append({eq > 0 ? extra.left(eq) : extra, eq > 0 ? extra.mid(eq + 1) : extra});
    }

    Print(QStringLiteral("  both browsers on game pages, %1 s of walking at real time:").arg(idleSeconds));
    Print(QStringLiteral("  | switches | tree PSS MB, median (max) | USS MB | anonymous MB (vs default) | RSS sum MB | "
                         "processes | CPU % of a core | pages walked | start ms | stable |"));
    Print(QStringLiteral("  |---|---|---|---|---|---|---|---|---|---|"));
    qint64 defaultKb = 0;
    Figures defaults;
    for (const FlagSet& set : sets) {
        const Figures f = Measure(server, set.flags, idleSeconds);
        if (set.name == QLatin1String("default"))
            defaultKb = f.anonMedianKb;
        QStringList trouble;
        if (!f.walked)
            trouble << QStringLiteral("never reached the walker");
        if (!f.invasionShown)
            trouble << QStringLiteral("no invasion page");
        if (f.rendererDeaths > 0)
            trouble << QStringLiteral("%1 renderer deaths").arg(f.rendererDeaths);
        if (f.exitCode != 0)
            trouble << QStringLiteral("exit code %1").arg(f.exitCode);
        // Against the program's default by anonymous memory: PSS and USS
        // move with whatever else maps the engine's libraries on this
        // machine, the anonymous memory does not.
        const QString change = defaultKb > 0 && f.anonMedianKb > 0 && set.name != QLatin1String("default")
            ? QStringLiteral("%1%2 %")
                  .arg(f.anonMedianKb >= defaultKb ? QStringLiteral("+") : QString())
                  .arg(100.0 * double(f.anonMedianKb - defaultKb) / double(defaultKb), 0, 'f', 0)
            : QStringLiteral("—");
        Print(QStringLiteral("  | %1 `%2` | %3 (%4) | %5 | %6 (%7) | %8 | %9 | %10 | %11 | %12 | %13 |")
                  .arg(set.name,
                       set.flags.isEmpty()                 ? QStringLiteral("(the program's own)")
                           : set.flags.trimmed().isEmpty() ? QStringLiteral("(none)")
                                                           : set.flags)
                  .arg(Mb(f.pssMedianKb), Mb(f.pssMaxKb), Mb(f.ussMedianKb), Mb(f.anonMedianKb), change,
                       Mb(f.rssMedianKb))
                  .arg(f.processes)
                  .arg(f.cpuPercent, 0, 'f', 2)
                  .arg(f.pagesWalked)
                  .arg(f.startMs)
                  .arg(trouble.isEmpty() ? QStringLiteral("yes") : trouble.join(QStringLiteral("; "))));
        if (set.name == QLatin1String("default"))
            defaults = f;
    }
    Print(QStringLiteral("  goal, tree under %1 MB by default: %2; idle CPU under %3 % of a core: %4")
              .arg(kGoalTreeMb)
              .arg(defaults.pssMedianKb / 1024.0 < kGoalTreeMb ? QStringLiteral("met") : QStringLiteral("NOT met"))
              .arg(kGoalIdleCpuPercent)
              .arg(defaults.cpuPercent >= 0 && defaults.cpuPercent < kGoalIdleCpuPercent ? QStringLiteral("met")
                                                                                         : QStringLiteral("NOT met")));
    return 0;
}
