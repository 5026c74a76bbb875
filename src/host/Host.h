#pragma once
// What the program runs, with a window or without one: both browsers (from
// an engine factory), the bot's room, settings.ini, the statistics and their
// saving, the decision journal, the alert command and the control page. A
// front end (the window, or the one without a window) shows what the host
// tells it and answers its boxes; the window and the control page steer the
// run through the same calls (status, statistics, pause, resume, stop).
#include "control/ControlServer.h"
#include "core/BrowserEngine.h"
#include "core/Endpoints.h"
#include "core/Ports.h"
#include "host/NetworkLogo.h"
#include "room/BotRoom.h"

#include <QElapsedTimer>
#include <QObject>
#include <QProcessEnvironment>
#include <QTimer>
#include <memory>

namespace kv {

class CommandAlert;
class Journal;
class LogRing;
class LogSink;
class NetworkLogo;
class SettingsStore;
class StatisticsFile;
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
    // Told every password the run uses, so the log masks it (may be null).
    LogSink* log = nullptr;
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
    // The counts changed (told at most twice a second), or the run did.
    virtual void StatisticsChanged() = 0;
    virtual void RunChanged() = 0;
};

class Host : public QObject, public ControlSource, private SettingsSaver, private AlertPort {
public:
    Host(HostOptions options, EngineFactory engines);
    ~Host() override;

    // Makes the browsers and the room, reads statistics.json, opens the
    // journal and the control page. False, with the reason, when the journal
    // or the control page the user asked for cannot be had.
    bool Open(FrontEnd& front, QString& error);
    // settings.ini as values; what went wrong reading it is shown to the
    // front end as a box.
    SettingsValues LoadSettings();
    SettingsStore& Store();
    // Writes the values to settings.ini; throws std::exception with a
    // message for the user when it cannot.
    void SaveSettings(const SettingsValues& values) { Save(values); }

    void Start(const SettingsValues& values, bool askFirst);
    void Clean(const SettingsValues& values, bool askFirst, BotRoom::CleanMode mode);
    // SIGUSR1: pauses a running bot, resumes a paused one.
    void TogglePause();
    // The status line without logging it again (it was logged).
    void ShowStatus(const QString& text);
    // "Statistics: this run ...; today ...; all time ..." for the log.
    QString StatsSummary() const;
    // Everything off and written: the timers, the statistics, the control
    // page, the browsers (cookies flushed). Nothing runs afterwards.
    void ShutDown();

    BotRoom& Room() { return *room_; }
    const BotRoom& Room() const { return *room_; }
    BrowserEngine& Engine() { return *engine_; }
    const HostOptions& Setup() const { return options_; }
    const Endpoints& Urls() const { return options_.endpoints; }

    // --- what the window and the control page both use ---
    QString StatusText() const override { return status_; }
    bool Running() const override;
    bool Paused() const override;
    bool Resting() const override;
    const Statistics& Stats() const override;
    QDate Today() const override;
    bool Pause() override;
    bool Resume() override;
    bool Stop() override;

private:
    // The front end's port, with the status line kept for the control page
    // and every password it hands over masked in the log.
    class HostUi : public UiPort {
    public:
        explicit HostUi(Host& host) : host_(host) { }
        void SetStatus(const Phrase& text) override;
        Answer MessageBox(const Phrase& text, MsgIcon icon) override;
        Tab ActiveTab() const override;
        void SetActiveTab(Tab tab) override;
        void SetStartEnabled(bool on) override;
        void SetClearEnabled(bool on) override;
        void SetSettingsPageEnabled(bool on) override;
        QString ExcludedText() const override;
        std::optional<LoginControls> CurrentLogin() const override;
        Answer ConfirmCleanup(const QString& summary, const QStringList& lines) override;

    private:
        Host& host_;
    };

    void Save(const SettingsValues& values) override;
    void Alert(const QString& event, const QString& reason) override;
    void KeepSecret(const QString& pass);
    void LoadStatistics();
    void StatisticsChanged();
    void SaveStatistics();
    void StatusLine(const QString& text);
    bool OpenJournal(QString& error);
    bool OpenControlPage(QString& error);

    HostOptions options_;
    EngineFactory makeEngine_;
    FrontEnd* front_ = nullptr;
    HostUi ui_;
    QString status_;
    NoRegistry registry_;
    std::unique_ptr<BrowserEngine> engine_;
    std::unique_ptr<NetworkLogo> logo_;
    std::unique_ptr<CommandAlert> alertCommand_;
    std::unique_ptr<SettingsStore> store_;
    std::unique_ptr<BotRoom> room_;
    std::unique_ptr<Journal> journal_;
    std::unique_ptr<ControlServer> control_;
    std::unique_ptr<StatisticsFile> statsFile_;
    QTimer statsDue_;            // tells the front end, and writes, a moment after a change
    QElapsedTimer statsSaveDue_; // since the first change not yet written
    bool statsDirty_ = false;
    bool shutDown_ = false;
};

} // namespace kv
