#pragma once
// Runs the practice server and the real program (offscreen, time-scaled) and
// lets a test wait on what the server saw and what the program logged.
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>

namespace kv::e2e {

class Sim {
public:
    // Starts korvalen-sim with a scenario of tests/e2e/scenarios (a file name),
    // or the built-in world when empty.
    explicit Sim(const QString& scenario, const QStringList& extraArgs = {});
    ~Sim();
    const QString& Url() const { return url_; }
    QJsonObject Events() const;
    // GET a control path such as "/__sim/fault?maintenance=on"; true on 200.
    bool Control(const QString& pathAndQuery) const;
    QString Output() const;

private:
    QProcess proc_;
    QString url_;
    int port_ = 0;
};

class App {
public:
    // settings.ini text is written into a fresh folder (Windows-1251 is not
    // needed for the ASCII and UTF-8-BOM texts tests use).
    App(const Sim& sim, const QString& settingsIni, const QStringList& extraArgs, int timeScale = 60);
    ~App();
    QString Log() const;
    bool LogContains(const QString& text) const { return Log().contains(text); }
    int LogCount(const QString& text) const { return int(Log().count(text)); }
    qint64 Pid() const { return proc_.processId(); }
    QString SettingsDir() const { return dir_.path(); }
    // SIGTERM, then wait; returns the exit code (-1 when it had to be killed).
    int Stop();
    bool Running() const { return proc_.state() == QProcess::Running; }

private:
    QTemporaryDir dir_;
    QProcess proc_;
    QString logPath_;
};

// Polls `done` every 200 ms until it holds or `timeoutMs` passes.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs);

// Helpers over the events JSON.
QStringList Strings(const QJsonObject& events, const QString& key, const QString& field = {});

} // namespace kv::e2e
