#pragma once
// Runs the practice server and the real program (offscreen, time-scaled) and
// lets a test wait on what the server saw and what the program logged.
#include "Launcher.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <functional>

namespace kv::e2e {

class Sim {
public:
    // Starts korvalen-sim with a scenario of tests/e2e/scenarios (a file name),
    // or the built-in world when empty.
    explicit Sim(const QString& scenario, const QStringList& extraArgs = {});
    const QString& Url() const { return proc_.Url(); }
    QJsonObject Events() const { return proc_.Events(5); }
    // GET a control path such as "/__sim/fault?maintenance=on"; true on 200.
    bool Control(const QString& pathAndQuery) const { return proc_.Control(pathAndQuery); }
    QString Output() const { return proc_.Output(); }

private:
    launch::SimProcess proc_;
};

// Settings folder of the test's own, for App: prepared (and maybe damaged)
// by the test and used as it is.
struct Folder {
    QString path;
};

class App {
public:
    // settings.ini text is written into a fresh folder (Windows-1251 is not
    // needed for the ASCII and UTF-8-BOM texts tests use).
    App(const Sim& sim, const QString& settingsIni, const QStringList& extraArgs, int timeScale = 60);
    // On the test's folder; each run there logs to a file of its own.
    App(const Sim& sim, const Folder& folder, const QStringList& extraArgs, int timeScale = 60);
    // Prints the end of the log when the test has failed.
    ~App();
    QString Log() const { return proc_.Log(); }
    QString LogPath() const { return proc_.LogPath(); }
    bool LogContains(const QString& text) const { return Log().contains(text); }
    int LogCount(const QString& text) const { return proc_.LogCount(text); }
    qint64 Pid() const { return proc_.Pid(); }
    QString SettingsDir() const { return proc_.SettingsDir(); }
    // SIGTERM, then wait; returns the exit code (-1 when it had to be killed).
    int Stop() { return proc_.Stop(15000); }
    bool Running() const { return proc_.Running(); }

private:
    launch::AppProcess proc_;
};

// True when this run of the suite drives the program's light engine
// (KV_E2E_ENGINE=light: every App gets --engine light). The light engine has
// no renderer to kill and runs no page script.
bool LightEngine();

// Recruiting only, through the portal: two posts a cycle in the rotation of
// these four messages, one diplomat, only regulars, the deposit at the end
// of each cycle (for scenarios/faults.json).
extern const QStringList kRecruitMessages;
QString RecruitIni();

// Polls `done` every 200 ms until it holds or `timeoutMs` passes.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs);
// Reads the log often enough to act inside the pause that follows some
// status lines (2000 ms divided by the time scale), and only what was added
// since the last look, so that it takes no time from the programs of the
// tests that run beside it.
bool WaitForLog(const App& app, const QString& text, int timeoutMs, int times = 1);
// Until the events hold at least `count` entries under `key`.
bool WaitForCount(const Sim& sim, const QString& key, int count, int timeoutMs);

using launch::ReadFile;
using launch::WriteFile;

// Helpers over the events JSON.
QStringList Strings(const QJsonObject& events, const QString& key, const QString& field = {});
int Count(const QJsonObject& events, const QString& key);

// One page request as the server recorded it.
struct Page {
    QString method;
    QString path;
    int status = 0;
    qint64 time = 0;
    int session = 0;
    bool maintenance = false; // answered while the game was under maintenance
};
QList<Page> Pages(const QJsonObject& events);
// The pages answered after the last one answered under maintenance: what
// followed its end, however the requests fell around the switch.
QList<Page> AfterMaintenance(const QList<Page>& pages);
// "GET /path 200, POST /path 303, ..." for failure messages.
QString Describe(const QList<Page>& pages);

} // namespace kv::e2e
