#pragma once
// What the program runs, with a window or without one: both browsers (from
// an engine factory), the bot's room, settings.ini, the statistics and their
// saving, the decision journal, the alert command and the control page. A
// front end (the window, or the one without a window) is the room's port:
// it shows what the room tells it (the status line, the boxes, the run's
// state) and answers its boxes; it steers the run through the host's
// commands, and the window and the control page through the same calls
// (status, statistics, pause, resume, stop).
#include "check/CheckReport.h"
#include "control/ControlServer.h"
#include "core/BrowserEngine.h"
#include "core/Endpoints.h"
#include "core/Ports.h"
#include "core/SecretRegistry.h"
#include "host/NetworkLogo.h"
#include "room/BotRoom.h"

#include <QObject>
#include <QProcessEnvironment>
#include <functional>
#include <memory>

namespace kv {

class CommandAlert;
class LendingBrowser;
namespace check {
class GameCheck;
}
class Journal;
class LogRing;
class NetworkLogo;
class SettingsStore;
class StatsSaver;
struct SettingsValues;

struct HostOptions {
    QString settingsDir; // settings.ini, statistics.json, the engine's profile
    Endpoints endpoints;
    int timeScale = 1;
    // A person may be at a window to answer the bot's boxes.
    bool attended = true;
    // The program starts the bot itself at its launch (--start).
    bool launchStart = false;
    // The alert command, split into its program and arguments (empty: none),
    // and the environment it runs in: the user's, taken before the program
    // set any variable for itself.
    QStringList notifyCommand;
    QProcessEnvironment userEnvironment = QProcessEnvironment::systemEnvironment();
    // The decision journal (empty: none), its page folder and that folder's cap.
    QString journalFile;
    QString journalPagesDir;
    int journalPagesMb = 100;
    // The control page's port on 127.0.0.1 (0: no control page), and the last
    // log lines it shows.
    int controlPort = 0;
    const LogRing* recentLog = nullptr;
    // The program's one list of passwords, which the log masks too: told
    // every password the run uses (the host keeps its own when null).
    SecretRegistry* secrets = nullptr;
};

// What a front end does for the host besides the room's own port.
class FrontEnd : public UiPort {
public:
    // The host is open: the browsers and the room exist.
    virtual void Opened() = 0;
    // An alert for a person who may be away; the host runs the alert command.
    virtual void Alert(const QString& event, const QString& reason) = 0;
    // The game's logo came: true when it could be decoded (and is shown).
    virtual bool ShowLogo(const QByteArray& png) = 0;
    // The counts changed (told at most twice a second).
    virtual void StatisticsChanged() = 0;
};

// A front end steers the run through the host's commands and reads it
// through its queries; the room, the store and the engine stay inside.
class Host : public QObject, public ControlSource, private SettingsSaver, private AlertPort {
public:
    Host(HostOptions options, EngineFactory engines);
    ~Host() override;

    // Makes the browsers and the room, reads statistics.json, opens the
    // journal and the control page. False, with the reason, when the journal
    // or the control page the user asked for cannot be had.
    bool Open(FrontEnd& front, QString& error);
    // Everything off and written: the timers, the statistics, the control
    // page, the browsers (cookies flushed). Nothing runs afterwards.
    void ShutDown();

    // --- settings.ini ---
    // The values; what went wrong reading it is shown to the front end as a
    // box.
    SettingsValues LoadSettings();
    // Writes the values; throws std::exception with a message for the user
    // when it cannot.
    void SaveSettings(const SettingsValues& values) { Save(values); }
    // The exclusion list's entry at `index` added, or the whole list written
    // anew; both throw std::exception with a message for the user.
    void AppendExcluded(const QString& link, int index);
    void RewriteExcluded(const QStringList& entries);

    // --- commands ---
    // The front end shows itself for the first time.
    void Shown();
    // `askFirst`: the person is asked whether they have looked at the
    // settings (a window asks unless its settings tab is open).
    void Start(const SettingsValues& values, bool askFirst);
    void Clean(const SettingsValues& values, bool askFirst, BotRoom::CleanMode mode);
    // The check of the game: logs in by the entrance in `values` and reads
    // every kind of page the chosen modes read, acting on none of them.
    // False (and nothing done) while the bot runs or a check is under way;
    // otherwise `done` is told the report once, from the event loop.
    bool CheckGame(const SettingsValues& values, std::function<void(const check::CheckReport&)> done);
    bool Checking() const { return check_ != nullptr; }
    // SIGUSR1: pauses a running bot, resumes a paused one.
    void TogglePause();
    // A status line the log has already: shown, not logged again.
    void ShowStatus(const QString& text);

    // --- queries ---
    // The page of a browser (0 the main one, 1 the invasion's) for a window
    // to show; null when the engine draws nothing.
    QObject* BrowserView(int index) const;
    RunState State() const;
    // "Statistics: this run ...; today ...; all time ..." for the log.
    QString StatsSummary() const;
    const HostOptions& Setup() const { return options_; }
    const Endpoints& Urls() const { return options_.endpoints; }
    // Told, besides the front end, of the cleanup's list once a preview has
    // walked the members, and of every change of the run.
    std::function<void(const QString& summary, const QStringList& lines)> OnCleanupListed;
    std::function<void(const RunState& state)> OnRunChanged;

    // --- what the window and the control page both use ---
    QString StatusText() const override;
    bool Running() const override;
    bool Paused() const override;
    bool Resting() const override;
    const Statistics& Stats() const override;
    QDate Today() const override;
    bool Pause() override;
    bool Resume() override;
    bool Stop() override;

private:
    friend struct HostProbe; // the tests' look inside

    SettingsStore& Store();
    void Save(const SettingsValues& values) override;
    void Alert(const QString& event, const QString& reason) override;
    void LoadStatistics();
    bool OpenJournal(QString& error);
    bool OpenControlPage(QString& error);

    HostOptions options_;
    EngineFactory makeEngine_;
    FrontEnd* front_ = nullptr;
    SecretRegistry ownSecrets_;
    SecretRegistry& secrets_;
    NoRegistry registry_;
    std::unique_ptr<BrowserEngine> engine_;
    std::unique_ptr<LendingBrowser> web_;
    std::unique_ptr<check::GameCheck> check_;
    std::unique_ptr<NetworkLogo> logo_;
    std::unique_ptr<CommandAlert> alertCommand_;
    std::unique_ptr<SettingsStore> store_;
    std::unique_ptr<BotRoom> room_;
    std::unique_ptr<Journal> journal_;
    std::unique_ptr<ControlServer> control_;
    std::unique_ptr<StatsSaver> statsSaver_;
    bool shutDown_ = false;
};

} // namespace kv
