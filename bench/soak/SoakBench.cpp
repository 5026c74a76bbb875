// Simulated days of the bot in "all actions" mode against the practice
// server, time-scaled, with faults injected every day: maintenance, a
// refusing server, 500 pages, cut pages, slow pages, a killed renderer,
// sessions dropped every few hours, page dialogs of each kind, a renderer
// crash storm, a missing form and a redirect off the game's hosts.
// Prints, for each simulated day and for the whole run, what was done
// (pages, cycles, deposits, posts, fights, recoveries), the longest quiet
// between page requests outside the fault windows, the CPU of the process
// tree and the memory (PSS, USS, anonymous) of the program and of its
// renderer. Figures only: the goals are reported, never enforced.
//
// With --light the program is korvalen-headless, the light engine: it has no
// renderer, so the faults that kill one are left out.
//
//   bench_soak [--hours H] [--time-scale S] [--no-faults] [--light] [--out DIR]
//   a week:  bench_soak --hours 168 --time-scale 240
#include "BenchRig.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTextStream>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstdio>

using namespace kv::bench;
using kv::launch::AppOptions;
using kv::launch::AppProcess;
using kv::launch::SimOptions;
using kv::launch::SimProcess;

namespace {

// The walker's longest interval, plus the 2 s pause of its wrap-around tick:
// the longest quiet the bot schedules for itself between hourly passes.
constexpr double kGoalStallSeconds = 47.0;
// The least the watchdog waits, in real seconds, before it acts on a bot that
// stopped moving on (a time-scaled run's wait).
constexpr double kWatchdogRealSeconds = 20.0;

// An entry is one of three kinds. main tests storm first, then an empty query (one kill of the
// renderers), and sends anything else to the practice server. Both renderer kinds have an empty
// query, and the --light filter goes by that alone.
struct Fault {
    double atHour; // simulated hours after the start
    QString name;
    QString query;       // a /__sim/fault query; empty: kill the renderers
    double lastsSeconds; // simulated seconds until it is lifted (0: none)
    QString liftQuery;
    // Kill the renderers again and again for lastsSeconds.
    bool storm = false;
};

// One reading of the program's process tree at one simulated moment, memory in kB. TakeSample
// fills the leading fields by position, so a field added or moved among them shifts the values
// after it. The last two have defaults and are set by name.
struct Sample {
    double simSeconds;
    qint64 pssKb;
    int processes;
    qint64 programKb;   // the program's own process
    qint64 renderersKb; // its renderer processes
    qint64 ussKb;       // the pages no other process maps
    qint64 anonKb;      // heaps and the like: no other program moves it
    qint64 programUssKb;
    qint64 programAnonKb;
    qint64 renderersUssKb;
    qint64 renderersAnonKb;
    qint64 cpuTicks;  // of the living processes of the tree
    qint64 rssKb = 0; // summed over the tree, as a cgroup's memory roughly counts it
    int threads = 0;
};

// The program's own figures and the renderers' are parts of the tree's sums, not additions to
// them. The processes are read one after another, so while pages load the parts need not agree
// exactly with the whole.
Sample TakeSample(double simSeconds, qint64 pid)
{
    // The twelve values follow the order of the fields down to cpuTicks. The zeros are starting
    // points for the sums below, except processes, which is assigned once the tree is known.
    Sample s{simSeconds, 0, 0, PssKb(pid), 0, 0, 0, UssKb(pid), AnonKb(pid), 0, 0, 0};
    const QList<qint64> tree = ProcessTree(pid);
    for (qint64 p : tree) {
        s.pssKb += PssKb(p);
        s.ussKb += UssKb(p);
        s.anonKb += AnonKb(p);
        s.cpuTicks += CpuTicks(p);
    }
    for (qint64 p : Renderers(pid)) {
        s.renderersKb += PssKb(p);
        s.renderersUssKb += UssKb(p);
        s.renderersAnonKb += AnonKb(p);
    }
    s.processes = int(tree.size());
    s.rssKb = TreeRssKb(pid);
    s.threads = TreeThreads(pid);
    return s;
}

// The longest quiet found in a row of marks. It stays all zero with no text when there were fewer
// than two marks or every gap was passed over.
struct Gap {
    double simSeconds = 0;
    double atSimSeconds = 0;
    QString between;
};

// Lays one day's faults out from the hour start. The factor f squeezes only the places in the day,
// not the durations: in a 6 hour run f is 0.25, so maintenance begins at 0.75 h but still lasts
// ten simulated minutes.
QList<Fault> DayPlan(double start, double f, int scale)
{
    // Durations are in simulated seconds; main adds them to its simulated clock to set the
    // windows, the lifts and the end of the storm.
    const double maintenance = 10 * 60; // simulated seconds
    // The server is told this length in real seconds, in the query itself, and no lift is queued
    // for it: 300 simulated seconds at scale 120 go out as refuse=2.50.
    const double refusal = 5 * 60;
    // Three simulated minutes in real milliseconds, 1500 at scale 120. The floor of 50 takes over
    // above scale 3600, where the delay would otherwise shrink towards nothing.
    const int slowMs = qMax(50, int(3 * 60 * 1000.0 / scale));
    // A fault the bot meets only at its hourly deposit keeps its window open
    // for that hour.
    const double hour = 3600;
    // At scale 120 this is 7.5 s of real time, during which main does nothing but kill renderers.
    const double storm = 15 * 60;
    // Entries must stay in rising order of their hour. main looks only at the front of the list,
    // so an early fault placed behind a later one would wait for that one.
    QList<Fault> plan = {
        {1.5 * f, "sessions dropped", "drop_sessions=on", 0, {}},
        {3 * f, "maintenance (10 min)", "maintenance=on", maintenance, "maintenance=off"},
        {4 * f, "two pages with an alert", "dialog=alert&dialog_pages=2", 0, {}},
        {5 * f, "renderers killed", {}, 0, {}},
        {6.5 * f, "sessions dropped", "drop_sessions=on", 0, {}},
        {7 * f, "server refusing (5 min)", QStringLiteral("refuse=%1").arg(refusal / scale, 0, 'f', 2), 0, {}},
        {8 * f, "three pages asking to confirm", "dialog=confirm&dialog_pages=3", 0, {}},
        {9 * f, "the storage without its deposit form", "no_form=money_to_deposit", hour, {}},
        {10 * f, "two pages with a prompt", "dialog=prompt&dialog_pages=2", 0, {}},
        {11 * f, "three 500 pages", "error500=3", 0, {}},
        {12 * f, "renderer crash storm (15 min)", {}, storm, {}, true},
        {13 * f, "sessions dropped", "drop_sessions=on", 0, {}},
        {14 * f, "the storage redirected off the game", "offhost=1&offhost_path=/bank/main/storage", hour, {}},
        {15 * f, "three cut pages", "cut=3", 0, {}},
        {16 * f, "two pages guarding their leaving", "dialog=beforeunload&dialog_pages=2", 0, {}},
        {17 * f, "sessions dropped", "drop_sessions=on", 0, {}},
        {18 * f, "two slow pages (3 min)", QStringLiteral("delay=2&ms=%1").arg(slowMs), 0, {}},
    };
    // The day's offset is added after the squeeze by f, so 1.5 on the second day becomes hour
    // 25.5.
    for (Fault& fault : plan)
        fault.atHour += start;
    return plan;
}

// The plan for the whole run, in order of time. A 30 hour run gets all 17 faults of the first day
// and the four of the second that fall before hour 30, at 25.5, 27, 28 and 29; the next would be
// at 30.5 and is dropped.
QList<Fault> FaultPlan(double hours, int scale)
{
    // Each simulated day meets every fault, spread over it as a user's
    // machine might meet them, its last six hours left clean. A run shorter
    // than a day keeps the same places in proportion; the part of a day
    // left over at the end meets the faults that fall in it.
    if (hours < 24)
        return DayPlan(0, hours / 24.0, scale);
    QList<Fault> plan;
    // The strict comparison keeps a run of exactly 48 hours at two days, 0 and 1, with no third
    // day starting at its very end.
    for (int day = 0; day * 24 < hours; ++day)
        for (const Fault& fault : DayPlan(day * 24.0, 1.0, scale))
            if (fault.atHour < hours)
                plan.append(fault);
    return plan;
}

QString Mb(qint64 kb)
{
    return QString::number(kb / 1024.0, 'f', 1) + QStringLiteral(" MB");
}

// Flushes after every line, since output sent to a file or a pipe is otherwise held back in blocks
// and a long run would show no progress.
void Print(const QString& text)
{
    fputs(qPrintable(text + u'\n'), stdout);
    fflush(stdout);
}

} // namespace

// The server starts first, because the program is given its address. One loop then injects faults
// and takes samples until the real time is used up or the program ends; the log and the events are
// collected, the program is stopped, and the figures are worked out from those copies. It returns
// 2 when something cannot be started, and 0 after a run, even one whose program ended early or
// missed a goal.
int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral("A simulated day of the bot with faults; prints figures."));
    p.addHelpOption();
    const QCommandLineOption hoursOpt(QStringLiteral("hours"), QStringLiteral("Simulated hours (default 24)."),
                                      QStringLiteral("H"), QStringLiteral("24"));
    const QCommandLineOption scaleOpt(QStringLiteral("time-scale"),
                                      QStringLiteral("How much faster than real time (default 120)."),
                                      QStringLiteral("S"), QStringLiteral("120"));
    const QCommandLineOption noFaults(QStringLiteral("no-faults"), QStringLiteral("Inject no faults."));
    const QCommandLineOption outOpt(QStringLiteral("out"),
                                    QStringLiteral("Keep the log, the server's events and the samples in DIR."),
                                    QStringLiteral("DIR"));
    const QCommandLineOption flagsOpt(QStringLiteral("chromium-flags"),
                                      QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS for the program."),
                                      QStringLiteral("FLAGS"));
    const QCommandLineOption lightOpt(QStringLiteral("light"),
                                      QStringLiteral("Run korvalen-headless, the light engine, instead of korvalen."));
    p.addOptions({hoursOpt, scaleOpt, noFaults, outOpt, flagsOpt, lightOpt});
    p.process(app);
    // Text that is not a number reads as 0 and so becomes a quarter of an hour.
    const double hours = qMax(0.25, p.value(hoursOpt).toDouble());
    // At least 1, because the scale is a divisor in the real duration and in the fault queries.
    const int scale = qMax(1, p.value(scaleOpt).toInt());
    // 24 simulated hours at scale 120 take 720 real seconds.
    const double realSeconds = hours * 3600 / scale;
    // Turns real milliseconds into simulated seconds: 500 ms at scale 120 are 60 s. Measured times
    // pass through it before they are compared with windows or sorted into days.
    auto sim = [scale](double realMs) { return realMs * scale / 1000.0; };

    SimOptions serverOptions;
    // The scenario and the program's settings must carry the same account, and both sides the same
    // scale, or the bot could not log in and their clocks would run apart.
    serverOptions.scenarioText = AllActionsScenarioJson(scale, QStringLiteral("soak"), QStringLiteral("soak-pass"));
    // The 300 extra real seconds leave room for the program's start before the loop and for
    // reading the events after it.
    serverOptions.maxSeconds = realSeconds + 300;
    SimProcess server;
    // Taken just before the start, this stands for the zero of the server's event times when they
    // are moved onto the program's clock.
    const qint64 serverStartedMs = QDateTime::currentMSecsSinceEpoch();
    if (!server.Start(serverOptions)) {
        fprintf(stderr, "The practice server did not start: %s\n", qPrintable(server.Output()));
        return 2;
    }
    AppOptions programOptions;
    programOptions.url = server.Url();
    programOptions.settingsIni = AllActionsSettingsIni(QStringLiteral("soak"), QStringLiteral("soak-pass"));
    programOptions.timeScale = scale;
    programOptions.extraArgs = {QStringLiteral("--start")};
    // Unset unless given: the program then picks its own switches.
    programOptions.chromiumFlags = p.value(flagsOpt);
    const bool light = p.isSet(lightOpt);
    if (light) {
        programOptions.binary = kv::launch::HeadlessBinary();
        if (programOptions.binary.isEmpty()) {
            fprintf(stderr, "korvalen-headless was not built.\n");
            return 2;
        }
    }
    AppProcess program;
    if (!program.Start(programOptions))
        return 2;
    Print(QStringLiteral("Soak: %1 simulated hours at time scale %2 (%3 s real), faults %4; %5 pid %6")
              .arg(hours)
              .arg(scale)
              .arg(realSeconds, 0, 'f', 0)
              .arg(p.isSet(noFaults) ? QStringLiteral("off") : QStringLiteral("on"))
              .arg(light ? QStringLiteral("korvalen-headless (light engine)") : QStringLiteral("korvalen"))
              .arg(program.Pid()));

    // With --no-faults the plan is empty, so no window is ever opened and the stall figures
    // outside the windows equal the overall ones.
    QList<Fault> plan = p.isSet(noFaults) ? QList<Fault>() : FaultPlan(hours, scale);
    if (light) {
        // Nothing to kill: every other fault is the server's.
        const qsizetype before = plan.size();
        // The single kill and the storm both go, so a full day loses two entries. The order of the
        // rest is kept, as the loop needs.
        plan.erase(std::remove_if(plan.begin(), plan.end(), [](const Fault& f) { return f.query.isEmpty(); }),
                   plan.end());
        Print(QStringLiteral("  %1 renderer faults left out (the light engine has no renderer)")
                  .arg(before - plan.size()));
    }
    // A stretch in which a quiet spell is put down to a fault. Windows may overlap, and one is
    // opened even for a fault that could not be injected.
    struct Window {
        double from, to;
        QString name;
    };
    QList<Window> windows; // simulated seconds since the start
    QList<Sample> samples;
    // What the program used while starting up is taken off the total, so the CPU figure covers
    // only the loop's time.
    const qint64 ticksAtStart = TreeCpuTicks(program.Pid());
    QElapsedTimer clock;
    clock.start();
    int lastReport = -1;
    // Lifts wait in a list of their own, because a later fault can begin before an earlier one
    // ends. In a 6 hour run the missing form lasts from 2.25 h to 3.25 h, and the prompts come at
    // 2.5 h.
    QList<std::pair<double, QString>> lifts;
    // Below any possible time, so no storm is under way at the start.
    double stormUntil = -1;
    int stormKills = 0;
    // Counted in real time. It also ends as soon as the program is gone, and survived below tells
    // the two endings apart.
    while (clock.elapsed() < realSeconds * 1000 && program.Running()) {
        const double now = sim(double(clock.elapsed()));
        // While a storm lasts, the rest of the pass is skipped: no samples are taken, and faults
        // or lifts that fall due wait for the first pass after it.
        if (now < stormUntil) {
            // The renderer dies as soon as it is back.
            stormKills += KillRenderers(program.Pid());
            QThread::msleep(50);
            continue;
        }
        // A loop and not a single test, since several faults can fall due between two passes or
        // during a storm. They are all stamped with the same moment.
        while (!plan.isEmpty() && now >= plan.first().atHour * 3600) {
            // A copy, as the entry leaves the list here and is still needed for its window and its
            // lift.
            const Fault fault = plan.takeFirst();
            bool done = false;
            // Asked before the empty query, which a storm has too. This only sets the end time;
            // the killing starts on the next pass.
            if (fault.storm) {
                stormUntil = now + fault.lastsSeconds;
                done = true;
            } else if (fault.query.isEmpty())
                done = KillRenderers(program.Pid()) > 0;
            else
                done = server.Control(QStringLiteral("/__sim/fault?") + fault.query);
            Print(QStringLiteral("  %1 h: %2%3")
                      .arg(now / 3600, 0, 'f', 2)
                      .arg(fault.name, done ? QString() : QStringLiteral(" (failed)")));
            // Maintenance at scale 120 gets a window of 600 + 120 + 20 * 120 = 3120 simulated
            // seconds. The watchdog's part is real time, so it grows with the scale.
            const double lasts = fault.lastsSeconds > 0 ? fault.lastsSeconds : 0;
            // The window covers the fault, two minutes, and the watchdog's
            // wait (20 s real) for the faults the bot only notices by not
            // moving on.
            windows.append({now, now + lasts + 120 + kWatchdogRealSeconds * scale, fault.name});
            if (!fault.liftQuery.isEmpty())
                lifts.append({now + lasts, fault.liftQuery});
        }
        // The index moves on only when an entry is kept, because removal slides the next one into
        // its place.
        for (qsizetype i = 0; i < lifts.size();) {
            if (now >= lifts[i].first) {
                server.Control(QStringLiteral("/__sim/fault?") + lifts[i].second);
                lifts.removeAt(i);
            } else {
                ++i;
            }
        }
        samples.append(TakeSample(now, program.Pid()));
        // Progress is shown every 4 simulated hours, or every 12 in runs longer than a day.
        // lastReport keeps the many samples of one hour from repeating the line.
        const int hour = int(now / 3600);
        if (hour != lastReport && hour % (hours > 24 ? 12 : 4) == 0) {
            lastReport = hour;
            Print(QStringLiteral("  %1 h: process tree %2 in %3 processes")
                      .arg(hour)
                      .arg(Mb(samples.last().pssKb))
                      .arg(samples.last().processes));
        }
        // At scale 120 one pass covers at least 60 simulated seconds, so a fault can start about
        // that much after its planned time. A larger scale makes the steps and the samples
        // coarser.
        QThread::msleep(500);
    }
    // Asked before Stop, after which an early end could no longer be told from an ordinary one.
    // The CPU ticks are read before it too, while the process tree still exists.
    const bool survived = program.Running();
    const double cpuSeconds = double(TreeCpuTicks(program.Pid()) - ticksAtStart) / double(TicksPerSecond());
    const QJsonObject events = server.Events();
    const QString log = program.Log();
    const int exitCode = program.Stop();

    // --- what was done ---
    const QJsonArray pages = events.value(QStringLiteral("pages")).toArray();
    // Any answer of 500 or above counts, whichever fault caused it.
    int failedPages = 0;
    for (const QJsonValue& v : pages)
        if (v.toObject().value(QStringLiteral("status")).toInt() >= 500)
            ++failedPages;
    // A key the server did not send gives an empty array and so a count of 0.
    auto count = [&events](const char* key) { return int(events.value(QLatin1String(key)).toArray().size()); };
    int clubBonuses = 0;
    for (const QJsonValue& v : events.value(QStringLiteral("bonuses")).toArray())
        if (v.toObject().value(QStringLiteral("kind")).toString() == QLatin1String("club"))
            ++clubBonuses;
    // These counts look for the exact wording of the program's log. If a message changes there,
    // its figure drops to 0 without any error; the daily table below searches for several of the
    // same texts and must change along with them.
    const int passes = int(log.count(QStringLiteral("Переходим в клуб офицеров...")));
    const int cycles = int(log.count(QStringLiteral("Переходим в хранилище...")));
    const int ammoPauses = int(log.count(QStringLiteral("Закончились боеприпасы.")));
    const int walks = int(log.count(QStringLiteral("Ходим по игре для повышения активности...")));
    const int loadFailures = int(log.count(QStringLiteral("Page load failed")));
    const int unreadable = int(log.count(QStringLiteral("Не удалось прочитать страницу")));
    const int rendererDeaths = int(log.count(QStringLiteral("renderer process ended")));
    const int relogins = int(log.count(QStringLiteral("Session lost; logging in again")));
    const int reloads = int(log.count(QStringLiteral("No progress; reloading")));
    const int restarts = int(log.count(QStringLiteral("No progress after a reload; beginning again")));
    const int invasionRestarts = int(log.count(QStringLiteral("No fight; starting the invasion again")));
    // Adds up the four kinds of dialog in the fault plan: alert, confirm, prompt and the question
    // before leaving a page.
    const int dialogs = int(log.count(QStringLiteral("The page showed an alert")))
        + int(log.count(QStringLiteral("The page asked to confirm")))
        + int(log.count(QStringLiteral("The page asked for text")))
        + int(log.count(QStringLiteral("The page asked not to be left")));
    // Needs a capital A, a name of small letters and hyphens, and a colon, so the dialog line "The
    // page showed an alert" is not counted here.
    const int alerts = int(log.count(QRegularExpression(QStringLiteral("\\bAlert [a-z-]+:"))));

    // --- stalls: the gaps between consecutive page requests and status lines ---
    auto inWindow = [&windows](double from, double to) {
        // Any overlap puts the whole gap inside. A gap from 100 to 200 is covered by a window from
        // 150 to 300, but not by one that only begins at 200.
        for (const Window& w : windows)
            if (from < w.to && to > w.from)
                return true;
        return false;
    };
    // Expects the marks in order of time and compares neighbours only, so the time before the
    // first mark and after the last does not count. Of equal gaps the first is kept.
    auto longest = [&](const QList<std::pair<double, QString>>& marks, bool outsideFaults) {
        Gap g;
        for (qsizetype i = 1; i < marks.size(); ++i) {
            const double gap = marks[i].first - marks[i - 1].first;
            if (outsideFaults && inWindow(marks[i - 1].first, marks[i].first))
                continue;
            if (gap > g.simSeconds)
                g = {gap, marks[i - 1].first, marks[i - 1].second + QStringLiteral(" -> ") + marks[i].second};
        }
        return g;
    };
    // Everything on the program's clock: simulated seconds since it started.
    // The server counts from its own start, a moment before.
    const double serverLead = double(program.StartedAtMs() - serverStartedMs);
    // An event at 5000 ms on the server's clock, with a lead of 800 ms, lies 4200 ms into the
    // program's run, which is 504 simulated seconds at scale 120.
    QList<std::pair<double, QString>> pageMarks;
    for (const QJsonValue& v : pages) {
        const QJsonObject o = v.toObject();
        pageMarks.append(
            {sim(o.value(QStringLiteral("time")).toDouble() - serverLead), o.value(QStringLiteral("path")).toString()});
    }
    QList<std::pair<double, QString>> statusMarks;
    for (const QString& line : log.split(u'\n')) {
        // A negative answer means the line is passed over. The others are labelled with at most 40
        // characters, taken from the 26th on.
        const qint64 ms = LogLineMs(line);
        if (ms >= 0)
            statusMarks.append({sim(double(ms - program.StartedAtMs())), line.mid(25, 40)});
    }
    const Gap pageGap = longest(pageMarks, false);
    const Gap pageGapClean = longest(pageMarks, true);
    const Gap statusGap = longest(statusMarks, false);
    const Gap statusGapClean = longest(statusMarks, true);

    // --- what a service unit must allow ---
    qint64 peakRss = 0;
    int peakThreads = 0;
    // The two peaks are found separately and may come from different samples.
    for (const Sample& s : samples) {
        peakRss = qMax(peakRss, s.rssKb);
        peakThreads = qMax(peakThreads, s.threads);
    }
    // The limits shown are four times the peaks: 200 MB and 40 threads would give 800 MB and 160
    // tasks.
    Print(QStringLiteral("  peak of the tree: RSS summed %1 MB, %2 threads (four times: MemoryMax %3 MB, TasksMax %4)")
              .arg(double(peakRss) / 1024.0, 0, 'f', 1)
              .arg(peakThreads)
              .arg(4.0 * double(peakRss) / 1024.0, 0, 'f', 0)
              .arg(4 * peakThreads));

    // --- memory ---
    qint64 firstHour = 0, peak = 0, end = 0;
    Sample firstHourSample{}, endSample{};
    double peakAt = 0;
    for (const Sample& s : samples) {
        // Zero means not taken yet, so the first sample at or after one simulated hour becomes the
        // baseline. In a run without one it stays zero, and the growth figures show 0 instead of
        // dividing by it.
        if (firstHour == 0 && s.simSeconds >= 3600) {
            firstHour = s.pssKb;
            firstHourSample = s;
        }
        if (s.pssKb > peak) {
            peak = s.pssKb;
            peakAt = s.simSeconds;
        }
    }
    // The end: the mean of the last ten samples, so one page load in
    // flight does not decide it.
    {
        // Ten samples are roughly ten simulated minutes at scale 120. With no samples at all, the
        // loop does not run and the divisions below are skipped.
        const qsizetype n = qMin<qsizetype>(10, samples.size());
        for (qsizetype i = samples.size() - n; i < samples.size(); ++i) {
            end += samples[i].pssKb;
            // Only the four fields printed later are averaged; the other fields of endSample stay
            // zero.
            endSample.programKb += samples[i].programKb;
            endSample.renderersKb += samples[i].renderersKb;
            endSample.ussKb += samples[i].ussKb;
            endSample.anonKb += samples[i].anonKb;
        }
        end = n > 0 ? end / n : 0;
        endSample.programKb = n > 0 ? endSample.programKb / n : 0;
        endSample.renderersKb = n > 0 ? endSample.renderersKb / n : 0;
        endSample.ussKb = n > 0 ? endSample.ussKb / n : 0;
        endSample.anonKb = n > 0 ? endSample.anonKb / n : 0;
    }
    // From 180000 kB to 189000 kB is a growth of 5.0 %.
    const double growth = firstHour > 0 ? 100.0 * double(end - firstHour) / double(firstHour) : 0;

    Print(QString());
    Print(QStringLiteral("Soak figures (%1, %2 simulated hours, time scale %3, %4 s real):")
              .arg(QDate::currentDate().toString(Qt::ISODate))
              .arg(hours)
              .arg(scale)
              .arg(realSeconds, 0, 'f', 0));
    // The share is of real time: 36 s of CPU in a 720 s run are 5 %. Several processes working at
    // once can take it above 100.
    Print(QStringLiteral("  program: %1, exit code %2, CPU %3 s (%4 % of one core)")
              .arg(survived ? QStringLiteral("ran to the end") : QStringLiteral("ENDED EARLY"))
              .arg(exitCode)
              .arg(cpuSeconds, 0, 'f', 1)
              .arg(100.0 * cpuSeconds / realSeconds, 0, 'f', 1));
    Print(QStringLiteral("  pages completed: %1 requests (%2 answered 5xx), %3 walker ticks, %4 failed loads, "
                         "%5 unreadable pages, %6 renderer deaths")
              .arg(pages.size())
              .arg(failedPages)
              .arg(walks)
              .arg(loadFailures)
              .arg(unreadable)
              .arg(rendererDeaths));
    // The storm's kills are counted by the loop itself and leave out the single kills of the plan.
    // The logins, accepted and refused, are the server's count; the other figures come from the
    // program's log.
    Print(QStringLiteral("  recovery: %1 logins seen by the server (%2 refused), %3 re-logins after a lost session, "
                         "%4 watchdog reloads, %5 begun again from the entrance, %6 invasions opened again, "
                         "%7 page dialogs answered, %8 renderers killed in the storm, %9 alerts")
              .arg(count("logins"))
              .arg(count("login_failures"))
              .arg(relogins)
              .arg(reloads)
              .arg(restarts)
              .arg(invasionRestarts)
              .arg(dialogs)
              .arg(stormKills)
              .arg(alerts));
    // Passes and cycles are read from the program's log, the other four from the server's events,
    // so the two sides can be held against each other.
    Print(QStringLiteral("  cycles: %1 hourly passes (club visits), %2 recruiting cycles ended with a deposit, %3 club "
                         "bonuses, %4 chat posts, %5 accepted, %6 rejected")
              .arg(passes)
              .arg(cycles)
              .arg(clubBonuses)
              .arg(count("chat"))
              .arg(count("accepted"))
              .arg(count("rejected")));
    Print(QStringLiteral("  invasion: %1 hits, %2 heals, %3 ammunition pauses, %4 deposits in all")
              .arg(count("hits"))
              .arg(count("heals"))
              .arg(ammoPauses)
              .arg(count("deposits")));
    auto gapText = [](const Gap& g) {
        return QStringLiteral("%1 s at %2 h (%3)")
            .arg(g.simSeconds, 0, 'f', 1)
            .arg(g.atSimSeconds / 3600, 0, 'f', 2)
            .arg(g.between);
    };
    Print(QStringLiteral("  longest stall between page requests: %1").arg(gapText(pageGap)));
    Print(QStringLiteral("    outside the fault windows: %1").arg(gapText(pageGapClean)));
    Print(QStringLiteral("  longest stall between log lines: %1").arg(gapText(statusGap)));
    Print(QStringLiteral("    outside the fault windows: %1").arg(gapText(statusGapClean)));
    Print(QStringLiteral("  memory of the process tree (PSS): %1 after the first hour, %2 at the end (%3%4 %), "
                         "peak %5 at %6 h")
              .arg(Mb(firstHour), Mb(end))
              .arg(growth >= 0 ? QStringLiteral("+") : QString())
              .arg(growth, 0, 'f', 1)
              .arg(Mb(peak))
              .arg(peakAt / 3600, 0, 'f', 2));
    Print(QStringLiteral("    of which the program %1 -> %2, its renderers %3 -> %4")
              .arg(Mb(firstHourSample.programKb), Mb(endSample.programKb), Mb(firstHourSample.renderersKb),
                   Mb(endSample.renderersKb)));
    // PSS and USS share or split the engine's library pages with every other
    // program that maps them, so they move when those come and go; the
    // anonymous memory is the tree's own and shows a leak.
    auto growthOf = [](qint64 from, qint64 to) {
        const double g = from > 0 ? 100.0 * double(to - from) / double(from) : 0;
        return QStringLiteral("%1%2 %").arg(g >= 0 ? QStringLiteral("+") : QString()).arg(g, 0, 'f', 1);
    };
    Print(QStringLiteral("  USS %1 -> %2 (%3); anonymous memory %4 -> %5 (%6)")
              .arg(Mb(firstHourSample.ussKb), Mb(endSample.ussKb), growthOf(firstHourSample.ussKb, endSample.ussKb),
                   Mb(firstHourSample.anonKb), Mb(endSample.anonKb),
                   growthOf(firstHourSample.anonKb, endSample.anonKb)));
    // The bot's own intervals are scaled, its page loads are not: one load
    // of up to 100 ms real time is allowed on top.
    const double allowance = kGoalStallSeconds + 0.1 * scale;
    // At scale 120 the limit is 47 + 12 = 59 s. A longest gap of 53 s meets it and is shown as 50
    // ms real beyond the schedule, 6 s divided by 120.
    Print(QStringLiteral("  goal, no stall over %1 s plus one page load (%2 s at this scale) outside faults: %3 "
                         "(%4 ms real beyond the bot's own schedule)")
              .arg(kGoalStallSeconds)
              .arg(allowance, 0, 'f', 0)
              .arg(pageGapClean.simSeconds <= allowance ? QStringLiteral("met") : QStringLiteral("NOT met"))
              .arg(qMax(0.0, (pageGapClean.simSeconds - kGoalStallSeconds) * 1000 / scale), 0, 'f', 0));

    // --- each simulated day ---
    const int days = int(std::ceil(hours / 24.0 - 1e-9));
    // One row of the daily table. The fields ending in Mean, Pss, Uss and Anon first gather sums
    // in kB and become means only after all samples are in; treeMax is a true maximum throughout.
    struct Day {
        int requests = 0, cycles = 0, deposits = 0, posts = 0, fights = 0, recoveries = 0;
        double quiet = 0;
        QString quietBetween;
        double cpuSeconds = 0;
        int samples = 0;
        double treeMean = 0, treeMax = 0;
        double programPss = 0, programUss = 0, programAnon = 0;
        double rendererPss = 0, rendererUss = 0, rendererAnon = 0;
    };
    // The count is rounded up, so 30 hours make two rows and a quarter of an hour makes one; there
    // is always at least one.
    QList<Day> perDay(days);
    // Clamped at both ends: a request slightly before the zero goes to the first day, and one that
    // arrives just after the last planned second goes to the last day instead of past the end of
    // the list.
    auto dayOf = [days](double simSeconds) { return qBound(0, int(simSeconds / 86400), days - 1); };
    for (const auto& [at, path] : pageMarks)
        ++perDay[dayOf(at)].requests;
    // The pointer to a member lets one loop fill whichever counter is named. Event times are moved
    // onto the program's clock first, as the page marks are.
    auto countEvents = [&](const char* key, int Day::*field) {
        for (const QJsonValue& v : events.value(QLatin1String(key)).toArray())
            ++(perDay[dayOf(sim(v.toObject().value(QStringLiteral("time")).toDouble() - serverLead))].*field);
    };
    countEvents("deposits", &Day::deposits);
    countEvents("chat", &Day::posts);
    countEvents("hits", &Day::fights);
    // The same texts as in the totals of re-logins, reloads, restarts, reopened invasions,
    // renderer deaths and dialogs. A text changed in one place must be changed in the other, or
    // the table and the totals disagree.
    const QStringList recoveryLines = {QStringLiteral("Session lost; logging in again"),
                                       QStringLiteral("No progress; reloading"),
                                       QStringLiteral("No progress after a reload; beginning again"),
                                       QStringLiteral("No fight; starting the invasion again"),
                                       QStringLiteral("renderer process ended"),
                                       QStringLiteral("The page showed an alert"),
                                       QStringLiteral("The page asked to confirm"),
                                       QStringLiteral("The page asked for text"),
                                       QStringLiteral("The page asked not to be left")};
    for (const QString& line : log.split(u'\n')) {
        const qint64 ms = LogLineMs(line);
        if (ms < 0)
            continue;
        Day& d = perDay[dayOf(sim(double(ms - program.StartedAtMs())))];
        if (line.contains(QStringLiteral("Переходим в хранилище...")))
            ++d.cycles;
        // There is no break on a match, so the phrases must not contain one another, or one line
        // would count twice.
        for (const QString& r : recoveryLines)
            if (line.contains(r))
                ++d.recoveries;
    }
    // A gap belongs wholly to the day it began in: one from 86300 s to 86500 s counts 200 s for
    // the first day and nothing for the second.
    for (qsizetype i = 1; i < pageMarks.size(); ++i) {
        const double from = pageMarks[i - 1].first, to = pageMarks[i].first;
        Day& d = perDay[dayOf(from)];
        if (!inWindow(from, to) && to - from > d.quiet) {
            d.quiet = to - from;
            d.quietBetween = pageMarks[i - 1].second + QStringLiteral(" -> ") + pageMarks[i].second;
        }
    }
    // CPU time grown since the previous sample goes to the day of the later one. It is added
    // before the check on processes, so samples left out of the memory means still count for CPU.
    for (qsizetype i = 0; i < samples.size(); ++i) {
        const Sample& m = samples[i];
        Day& d = perDay[dayOf(m.simSeconds)];
        // A renderer that died took its CPU time with it: only what grew
        // between two samples counts, never less than nothing.
        if (i > 0)
            d.cpuSeconds += double(qMax<qint64>(0, m.cpuTicks - samples[i - 1].cpuTicks)) / double(TicksPerSecond());
        if (m.processes < 2 && !light)
            continue; // the program still starting: no engine yet (the light engine is the program itself)
        ++d.samples;
        d.treeMean += double(m.pssKb);
        d.treeMax = qMax(d.treeMax, double(m.pssKb));
        d.programPss += double(m.programKb);
        d.programUss += double(m.programUssKb);
        d.programAnon += double(m.programAnonKb);
        d.rendererPss += double(m.renderersKb);
        d.rendererUss += double(m.renderersUssKb);
        d.rendererAnon += double(m.renderersAnonKb);
    }
    // Turns the sums into means, which is why it must run once and after the loop above. A day
    // without samples, as after an early end, keeps its zeros.
    for (Day& d : perDay)
        if (d.samples > 0)
            for (double* v : {&d.treeMean, &d.programPss, &d.programUss, &d.programAnon, &d.rendererPss, &d.rendererUss,
                              &d.rendererAnon})
                *v /= d.samples;
    auto mb = [](double kb) { return QString::number(kb / 1024.0, 'f', 1); };
    Print(QString());
    Print(QStringLiteral("  each simulated day (memory in MB, means over the day's samples; quiet: the longest gap "
                         "between page requests outside the fault windows, simulated seconds):"));
    Print(QStringLiteral("  day requests cycles deposits posts fights recoveries quiet(s)  CPU(s) | tree PSS mean  max "
                         "| program PSS  USS anon | renderer PSS  USS anon"));
    for (int i = 0; i < days; ++i) {
        const Day& d = perDay[i];
        // Each arg replaces the lowest numbered marker still left, so the calls must stay in
        // column order. The widths line the figures up under the heading and have to change along
        // with it.
        Print(QStringLiteral("  %1 %2 %3 %4 %5 %6 %7 %8 %9 | %10 %11 | %12 %13 %14 | %15 %16 %17")
                  .arg(i + 1, 3)
                  .arg(d.requests, 8)
                  .arg(d.cycles, 6)
                  .arg(d.deposits, 8)
                  .arg(d.posts, 5)
                  .arg(d.fights, 6)
                  .arg(d.recoveries, 10)
                  .arg(d.quiet, 8, 'f', 1)
                  .arg(d.cpuSeconds, 7, 'f', 1)
                  .arg(mb(d.treeMean), 13)
                  .arg(mb(d.treeMax), 5)
                  .arg(mb(d.programPss), 11)
                  .arg(mb(d.programUss), 4)
                  .arg(mb(d.programAnon), 4)
                  .arg(mb(d.rendererPss), 12)
                  .arg(mb(d.rendererUss), 4)
                  .arg(mb(d.rendererAnon), 4));
    }
    // A day whose gaps all touched a fault window has no text and is left out.
    for (int i = 0; i < days; ++i)
        if (!perDay[i].quietBetween.isEmpty())
            Print(QStringLiteral("    day %1's longest quiet: %2").arg(i + 1).arg(perDay[i].quietBetween));
    const double simulatedDays = hours / 24.0;
    // Scaled to a full day: a 6 hour run is 0.25 days, so 30 s of CPU are shown as 120 s per day.
    Print(QStringLiteral("  CPU per account-day: %1 s of the process tree per simulated day (%2 s in %3 days)")
              .arg(cpuSeconds / simulatedDays, 0, 'f', 1)
              .arg(cpuSeconds, 0, 'f', 1)
              .arg(simulatedDays, 0, 'f', 2));
    double treeMax = 0;
    int treeMaxDay = 0;
    for (int i = 0; i < days; ++i)
        if (perDay[i].treeMax > treeMax) {
            treeMax = perDay[i].treeMax;
            treeMaxDay = i + 1;
        }
    // The highest single sample of any day decides, not a daily mean. Both sides are in kB, 250 MB
    // being 256000.
    Print(QStringLiteral("  goal, the tree's PSS never above 250 MB: %1 (highest %2 MB, day %3)")
              .arg(treeMax <= 250 * 1024 ? QStringLiteral("met") : QStringLiteral("NOT met"))
              .arg(mb(treeMax))
              .arg(treeMaxDay));
    // With two days the second would be compared with itself, and the line fitted below would have
    // a single point and a divisor of zero.
    if (days >= 3) {
        const double second = perDay[1].programPss, last = perDay[days - 1].programPss;
        const double change = second > 0 ? 100.0 * (last - second) / second : 0;
        Print(QStringLiteral("  goal, the program's own memory flat (last day's mean within 5 % of the second day's): "
                             "%1 (%2 -> %3 MB, %4%5 %; anonymous %6 -> %7 MB)")
                  .arg(qAbs(change) <= 5 ? QStringLiteral("met") : QStringLiteral("NOT met"))
                  .arg(mb(second), mb(last))
                  .arg(change >= 0 ? QStringLiteral("+") : QString())
                  .arg(change, 0, 'f', 1)
                  .arg(mb(perDay[1].programAnon), mb(perDay[days - 1].programAnon)));
        // Least squares over days 2 to the last: the tree's daily mean.
        double sx = 0, sy = 0, sxx = 0, sxy = 0;
        // One point for each day but the first, with the day's number as x. Means of 200 MB on day
        // 2 and 202 MB on day 3 give (2 * 1006 - 5 * 402) / (2 * 13 - 25) = 2.00 MB per day.
        const int n = days - 1;
        for (int i = 1; i < days; ++i) {
            const double x = i + 1, y = perDay[i].treeMean / 1024.0;
            sx += x;
            sy += y;
            sxx += x * x;
            sxy += x * y;
        }
        const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
        Print(QStringLiteral("  trend of the tree's daily mean PSS over days 2-%1: %2%3 MB per day")
                  .arg(days)
                  .arg(slope >= 0 ? QStringLiteral("+") : QString())
                  .arg(slope, 0, 'f', 2));
    }

    if (p.isSet(outOpt)) {
        const QString out = p.value(outOpt);
        QDir().mkpath(out);
        // QFile::copy does not write over an existing file, so the log of an earlier run in the
        // same folder has to go first.
        QFile::remove(out + QStringLiteral("/korvalen.log"));
        QFile::copy(program.LogPath(), out + QStringLiteral("/korvalen.log"));
        QFile ev(out + QStringLiteral("/events.json"));
        if (ev.open(QIODevice::WriteOnly))
            ev.write(QJsonDocument(events).toJson());
        QFile csv(out + QStringLiteral("/memory.csv"));
        if (csv.open(QIODevice::WriteOnly | QIODevice::Text)) {
            // Declared after the file, the stream is destroyed before it and so writes out its
            // buffer while the file is still open.
            QTextStream s(&csv);
            // The names must keep the order in which the rows below write their values. The summed
            // RSS and the thread count are not among them and appear only as peaks in the printed
            // figures.
            s << "simulated_seconds,pss_kb,processes,program_pss_kb,renderers_pss_kb,uss_kb,anon_kb,"
                 "program_uss_kb,program_anon_kb,renderers_uss_kb,renderers_anon_kb,cpu_ticks\n";
            for (const Sample& m : samples)
                s << QString::number(m.simSeconds, 'f', 0) << ',' << m.pssKb << ',' << m.processes << ',' << m.programKb
                  << ',' << m.renderersKb << ',' << m.ussKb << ',' << m.anonKb << ',' << m.programUssKb << ','
                  << m.programAnonKb << ',' << m.renderersUssKb << ',' << m.renderersAnonKb << ',' << m.cpuTicks
                  << '\n';
        }
        Print(QStringLiteral("  kept in %1").arg(out));
    }
    return 0;
}
