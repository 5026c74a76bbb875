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

// Polls `done` every 200 ms until it holds or `timeoutMs` passes.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs);

// Helpers over the events JSON.
QStringList Strings(const QJsonObject& events, const QString& key, const QString& field = {});

} // namespace kv::e2e
