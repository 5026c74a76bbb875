/*
 * Builds the parts of the bot in Open, passes commands and queries on to the room, and takes
 * everything apart in ShutDown. Open has to run before the settings are loaded or a command is
 * given, as both report through the room. A run and a game check use the same browser, so each is
 * refused while the other is going on. The front end is held as a bare pointer from Open until
 * ShutDown, and calls that may come later test it first.
 */
#include "host/Host.h"

#include "check/CheckPlan.h"
#include "check/GameCheck.h"
#include "host/LendingBrowser.h"
#include "room/Commands.h"
#include "settings/SettingsValues.h"

#include <QTimer>

#include "control/LogRing.h"
#include "core/Log.h"
#include "host/CommandAlert.h"
#include "host/StatsSaver.h"
#include "room/Journal.h"
#include "settings/SettingsStore.h"

namespace kv {

Host::Host(HostOptions options, EngineFactory engines)
    : options_(std::move(options)), makeEngine_(std::move(engines)),
      secrets_(options_.secrets ? *options_.secrets : ownSecrets_)
{
}

Host::~Host()
{
    // Harmless after an earlier explicit call, as ShutDown does its work only once.
    ShutDown();
}

bool Host::Open(FrontEnd& front, QString& error)
{
    // The order matters: the engine comes first, the browser layer wraps one of its browsers, and
    // the room is built last because it is handed the others.
    front_ = &front;
    engine_ = makeEngine_(options_.settingsDir, options_.endpoints.GameOrigins());
    web_ = std::make_unique<LendingBrowser>(engine_->Web());
    logo_ = std::make_unique<NetworkLogo>([this](const QByteArray& png) { return front_->ShowLogo(png); });
    alertCommand_ = std::make_unique<CommandAlert>(options_.notifyCommand, options_.userEnvironment);
    room_ = std::make_unique<BotRoom>(
        RoomPorts{*web_, engine_->Web2(), front, *logo_, registry_, *this, nullptr, nullptr, nullptr, this, &secrets_},
        RoomOptions{options_.endpoints, options_.timeScale, true, options_.attended,
                    options_.settingsDir + QLatin1Char('/') + QLatin1String(CycleFile::kName), options_.launchStart});
    // The outer handlers are looked up at each call, so they may be set after Open.
    room_->OnRunChanged = [this] {
        if (OnRunChanged)
            OnRunChanged(room_->State());
    };
    room_->OnCleanupPreview = [this](const QString& summary, const QStringList& lines) {
        if (OnCleanupListed)
            OnCleanupListed(summary, lines);
    };
    // Needs the room's statistics, so it follows the room; it precedes Opened, so the front end is
    // told only once the load has been tried.
    LoadStatistics();
    front_->Opened();
    // A journal that fails to open leaves the control page unopened. The engine and the room exist
    // even when this returns false, and ShutDown still takes them down.
    return OpenJournal(error) && OpenControlPage(error);
}

bool Host::OpenJournal(QString& error)
{
    if (options_.journalFile.isEmpty())
        return true;
    // The size is widened before it is multiplied: 4096 MB is 4294967296 bytes, too many for an
    // int. The masking function asks secrets_ at each call, so passwords added later are covered
    // too.
    journal_ = std::make_unique<Journal>(options_.journalFile, options_.journalPagesDir,
                                         qint64(options_.journalPagesMb) * 1024 * 1024,
                                         [this](const QString& text) { return secrets_.Masked(text); });
    if (!journal_->Open(error)) {
        qCCritical(lcApp).noquote() << error;
        journal_.reset();
        return false;
    }
    // The room gets a plain pointer while the Host keeps ownership, so ShutDown has to take it
    // back before the journal is freed.
    room_->SetJournal(journal_.get());
    qCInfo(lcApp).noquote() << "Decision journal:" << options_.journalFile
                            << (options_.journalPagesDir.isEmpty()
                                    ? QString()
                                    : QStringLiteral("(pages in %1)").arg(options_.journalPagesDir));
    return true;
}

bool Host::OpenControlPage(QString& error)
{
    // Without it nobody could reach a bot the user wanted to reach, so a
    // port that cannot be had ends the start.
    if (options_.controlPort <= 0)
        return true;
    const QString tokenFile = options_.settingsDir + QStringLiteral("/control.token");
    control_ = std::make_unique<ControlServer>(
        *this, ControlPageOptions{quint16(options_.controlPort), tokenFile, options_.journalFile, options_.recentLog});
    if (!control_->Start(error)) {
        qCCritical(lcApp).noquote() << error;
        // Dropped so that control_ is set only while a started server stands behind it.
        control_.reset();
        return false;
    }
    qCInfo(lcApp).noquote() << "Control page:" << control_->Address() << "- open it and enter the one-time code from"
                            << tokenFile;
    return true;
}

void Host::ShutDown()
{
    // Without an engine Open never got far enough to leave anything to close. The flag is set
    // before the work, so a call made during the shutdown returns at once.
    if (!engine_ || shutDown_)
        return;
    shutDown_ = true;
    // The control page and a download still in flight would call back into
    // the room.
    control_.reset();
    logo_.reset();
    room_->StopTimers();
    check_.reset();
    // Saved once the room's timers have stopped and while the room still exists. The saver is
    // missing if Open broke off before loading the statistics.
    if (statsSaver_)
        statsSaver_->Save();
    // Comes before the reset, or the room would keep a pointer to a freed journal.
    room_->SetJournal(nullptr);
    journal_.reset();
    // The engine deletes its browsers: the lending layer lets go first.
    if (web_)
        web_->Release();
    engine_->ShutDown();
    // From here on Alert and the statistics callback pass the front end over.
    front_ = nullptr;
}

// --- settings ------------------------------------------------------------------

SettingsStore& Host::Store()
{
    // Made at the first use and then kept, so loading and saving go through the same store.
    if (!store_)
        store_ = std::make_unique<SettingsStore>(options_.settingsDir + QStringLiteral("/settings.ini"),
                                                 PasswordVault::DefaultFolder());
    return *store_;
}

SettingsValues Host::LoadSettings()
{
    SettingsValues v;
    QString failure;
    // A failed read does not stop the program: the text is kept for a box below, and the caller
    // gets whatever v holds by then.
    try {
        Store().LoadSettings(v, [this](const QString& s) { room_->Ui().SetStatus(s); });
    } catch (const std::exception& e) {
        failure = QString::fromStdString(e.what());
    }
    // The password comes in here: masked from now on, before any run uses it.
    secrets_.Add(v.Pass);
    if (store_->PasswordWasPlain() && !v.Pass.isEmpty())
        qCInfo(lcApp) << "settings.ini holds the password in clear; it will be protected at the next save.";
    // The two problems are separate, so one load can bring up two boxes.
    if (!store_->PasswordProblem().isEmpty())
        room_->Ui().MessageBox(store_->PasswordProblem(), MsgIcon::Error);
    if (!failure.isEmpty())
        room_->Ui().MessageBox(failure, MsgIcon::Error);
    return v;
}

void Host::Save(const SettingsValues& values)
{
    // Throws on a write failure; the Start command reports it and stops.
    Store().SaveSettings(values, [this](const QString& s) { room_->Ui().SetStatus(s); });
}

void Host::AppendExcluded(const QString& link, int index)
{
    Store().AppendExcluded(link, index);
}

void Host::RewriteExcluded(const QStringList& entries)
{
    Store().RewriteExcluded(entries);
}

// --- commands ------------------------------------------------------------------

void Host::Shown()
{
    room_->Shown();
}

void Host::ShowStatus(const QString& text)
{
    // Does nothing until Open has built the room.
    if (room_)
        room_->Ui().ShowStatus(text);
}

void Host::Start(const SettingsValues& values, bool askFirst)
{
    // The check has the browser on loan, so the command is refused with a status line. It is not
    // remembered: the user has to give it again.
    if (Checking()) {
        room_->Ui().SetStatus(u"Идёт проверка игры: бот начнёт, когда она кончится.");
        return;
    }
    room_->Start(values, askFirst);
}

void Host::Clean(const SettingsValues& values, bool askFirst, BotRoom::CleanMode mode)
{
    if (Checking()) {
        room_->Ui().SetStatus(u"Идёт проверка игры: очистка начнётся, когда она кончится.");
        return;
    }
    room_->Clean(values, askFirst, mode);
}

bool Host::CheckGame(const SettingsValues& values, std::function<void(const check::CheckReport&)> done)
{
    // A false return means nothing was started and done will not be called.
    if (!room_ || room_->Running() || check_)
        return false;
    // The password is masked from here on, as for a run.
    secrets_.Add(values.Pass);
    // The settings go through the same conversion as for a run, so the check sees the login and
    // modes a run would use. The message it may give is dropped.
    RunSettings run;
    QString ignored;
    ToRunSettings(values, run, ignored, false);
    game::Modes modes;
    modes.entrance = run.AuthGroup;
    modes.chain = run.DBox;
    modes.attack = run.AttackBox;
    modes.money = run.Money;
    modes.rejects = run.AllowZavs;
    // The pace set below is 7000 ms divided by the time scale: a scale of 100 gives 70 ms, 0
    // counts as 1, and anything above 7000 stays at 1 ms.
    check::CheckSetup setup;
    setup.urls = options_.endpoints;
    setup.entrance = run.AuthGroup;
    setup.login = run.Login;
    setup.pass = run.Pass;
    setup.attended = options_.attended;
    // The walker's shortest step between two pages, at the time scale.
    setup.paceMs = qMax(1, 7000 / qMax(1, options_.timeScale));
    // Lent before the check is built on it, and given back once the check has finished.
    web_->Lend();
    check_ = std::make_unique<check::GameCheck>(
        check::CheckPorts{*web_, engine_->Twin(), front_,
                          [this](const QString& text) { room_->Ui().SetStatus(Phrase(text)); }},
        setup, check::PlanFor(modes));
    // Set before Begin, so that even an early end is reported. The report is copied into the
    // delayed call, since the reference may not last that long.
    check_->Finished = [this, done = std::move(done)](const check::CheckReport& report) {
        // The check ends inside its own page handler: it goes afterwards.
        QTimer::singleShot(0, this, [this, done, report] {
            // The check goes first, then the browser returns to the room, and done comes last, so
            // done may already ask for another check.
            check_.reset();
            web_->GiveBack();
            if (done)
                done(report);
        });
    };
    check_->Begin();
    return true;
}

void Host::TogglePause()
{
    // A paused bot resumes; otherwise a pause is tried, and its refusal means there was no run to
    // pause.
    if (room_->Paused())
        room_->Resume();
    else if (!room_->Pause())
        qCInfo(lcApp).noquote() << "Nothing to pause: the bot is not running.";
}

// --- queries -------------------------------------------------------------------

QObject* Host::BrowserView(int index) const
{
    return engine_ ? engine_->View(index) : nullptr;
}

RunState Host::State() const
{
    // This and StatusText also answer before Open, with an empty state or text.
    return room_ ? room_->State() : RunState{};
}

QString Host::StatusText() const
{
    return room_ ? room_->Ui().Status() : QString();
}

bool Host::Running() const
{
    // Unlike State, the plain queries and commands from here on need the room to exist.
    return room_->Running();
}

bool Host::Paused() const
{
    return room_->Paused();
}

bool Host::Resting() const
{
    return room_->Resting();
}

const Statistics& Host::Stats() const
{
    return room_->Stats();
}

QDate Host::Today() const
{
    return room_->Today();
}

bool Host::Pause()
{
    return room_->Pause();
}

bool Host::Resume()
{
    return room_->Resume();
}

bool Host::Stop()
{
    return room_->Stop();
}

void Host::Alert(const QString& event, const QString& reason)
{
    // The front end may be gone after ShutDown, but the command still runs. alertCommand_ is not
    // tested because Open makes it before the room.
    if (front_)
        front_->Alert(event, reason);
    alertCommand_->Alert(event, reason);
}

// --- statistics ----------------------------------------------------------------

void Host::LoadStatistics()
{
    // The callback tests front_ because the saver stays alive after ShutDown has cleared it.
    statsSaver_ =
        std::make_unique<StatsSaver>(options_.settingsDir + QStringLiteral("/statistics.json"), room_->Stats(), [this] {
            if (front_)
                front_->StatisticsChanged();
        });
    const QString problem = statsSaver_->Load();
    // A damaged file does not stop Open: the details go to the log and the user sees a short
    // status line.
    if (!problem.isEmpty()) {
        qCWarning(lcApp).noquote() << problem;
        ShowStatus(QStringLiteral("Файл статистики повреждён и отложен; счёт начат заново."));
    }
}

QString Host::StatsSummary() const
{
    // Today is the room's date, the same one Host::Today gives. The three texts are put in by a
    // single arg call, so a percent sign in one summary is not taken for a place to fill.
    const Statistics& stats = room_->Stats();
    return QStringLiteral("Statistics: this run: %1; today: %2; all time: %3")
        .arg(Statistics::Summary(stats.Run()), Statistics::Summary(stats.Today(room_->Today())),
             Statistics::Summary(stats.AllTime()));
}

} // namespace kv
