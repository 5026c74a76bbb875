// Runtime figures of the real program against the practice server:
//  - the time from the process start to the window (the settings loaded),
//  - the CPU used while idle before Start,
//  - with both browsers on ordinary game pages (the walker on one, the
//    invasion page on the other) at real time: the memory of the process
//    tree and the CPU used over a minute of walking,
// first as the program runs by default, then under each set of the engine's
// switches (QTWEBENGINE_CHROMIUM_FLAGS). Figures only; nothing is enforced.
//
//   bench_runtime [--runs N] [--idle-seconds S] [--quick] [--flags "NAME=FLAGS"]...
#include "BenchRig.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDate>
#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>

#include <algorithm>
#include <cstdio>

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
    qint64 pssMedianKb = 0;  // both browsers on game pages, while walking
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

QString Mb(qint64 kb) { return QString::number(kb / 1024.0, 'f', 1); }

// Logged in already through the portal, no bonus or applicant to hold the
// bot, no terrorist: the invasion waits on its page and the main browser
// walks.
QString ScenarioJson()
{
    QJsonObject o{{"login", "bench"},          {"password", "bench-pass"}, {"daily_bonus_due", false},
                  {"club_bonus_available", true}, {"applicants", QJsonArray()}, {"terrorists", QJsonArray()},
                  {"special_terrorists", QJsonArray()}, {"players", QJsonArray()}};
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
    f.walked = WaitFor([&] { return program.LogCount(kWalking) > 0 || !program.Running(); }, 90000, 200)
               && program.Running();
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
    p.addOptions({runsOpt, idleOpt, quickOpt, flagsOpt});
    p.process(app);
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
                  .arg(set.name, set.flags.isEmpty() ? QStringLiteral("(the program's own)")
                                                     : set.flags.trimmed().isEmpty() ? QStringLiteral("(none)")
                                                                                     : set.flags)
                  .arg(Mb(f.pssMedianKb), Mb(f.pssMaxKb), Mb(f.ussMedianKb), Mb(f.anonMedianKb), change, Mb(f.rssMedianKb))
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
