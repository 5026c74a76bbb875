#include "host/Host.h"

#include "control/LogRing.h"
#include "core/Log.h"
#include "host/CommandAlert.h"
#include "room/Journal.h"
#include "settings/SettingsStore.h"

namespace kv {

Host::Host(HostOptions options, EngineFactory engines)
    : options_(std::move(options)), makeEngine_(std::move(engines)), ui_(*this)
{
    statsDue_.setSingleShot(true);
    statsDue_.setInterval(500);
    connect(&statsDue_, &QTimer::timeout, this, [this] { StatisticsChanged(); });
}

Host::~Host()
{
    ShutDown();
}

bool Host::Open(FrontEnd& front, QString& error)
{
    front_ = &front;
    engine_ = makeEngine_(options_.settingsDir, options_.endpoints.GameOrigins());
    logo_ = std::make_unique<NetworkLogo>([this](const QByteArray& png) { return front_->ShowLogo(png); });
    alertCommand_ = std::make_unique<CommandAlert>(options_.notifyCommand, options_.userEnvironment);
    room_ = std::make_unique<BotRoom>(
        RoomPorts{engine_->Web(), engine_->Web2(), ui_, *logo_, registry_, *this, nullptr, nullptr, nullptr, this},
        RoomOptions{options_.endpoints, options_.timeScale, true, options_.attended,
                    options_.settingsDir + QLatin1Char('/') + QLatin1String(CycleFile::kName), options_.launchStart});
    room_->OnRunChanged = [this] {
        if (front_)
            front_->RunChanged();
    };
    LoadStatistics();
    front_->Opened();
    return OpenJournal(error) && OpenControlPage(error);
}

bool Host::OpenJournal(QString& error)
{
    if (options_.journalFile.isEmpty())
        return true;
    journal_ = std::make_unique<Journal>(options_.journalFile, options_.journalPagesDir,
                                         qint64(options_.journalPagesMb) * 1024 * 1024,
                                         [this](const QString& text) { return room_->Masked(text); });
    if (!journal_->Open(error)) {
        qCCritical(lcApp).noquote() << error;
        journal_.reset();
        return false;
    }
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
        control_.reset();
        return false;
    }
    qCInfo(lcApp).noquote() << "Control page:" << control_->Address() << "- open it and enter the one-time code from"
                            << tokenFile;
    return true;
}

void Host::ShutDown()
{
    if (!engine_ || shutDown_)
        return;
    shutDown_ = true;
    // The control page and a download still in flight would call back into
    // the room.
    control_.reset();
    logo_.reset();
    room_->StopTimers();
    SaveStatistics();
    room_->SetJournal(nullptr);
    journal_.reset();
    engine_->ShutDown();
    front_ = nullptr;
}

// --- settings ------------------------------------------------------------------

SettingsStore& Host::Store()
{
    if (!store_)
        store_ = std::make_unique<SettingsStore>(options_.settingsDir + QStringLiteral("/settings.ini"),
                                                 PasswordVault::DefaultFolder());
    return *store_;
}

SettingsValues Host::LoadSettings()
{
    SettingsValues v;
    QString failure;
    try {
        Store().LoadSettings(v, [this](const QString& s) { StatusLine(s); });
    } catch (const std::exception& e) {
        failure = QString::fromStdString(e.what());
    }
    KeepSecret(v.Pass);
    if (store_->PasswordWasPlain() && !v.Pass.isEmpty())
        qCInfo(lcApp) << "settings.ini holds the password in clear; it will be protected at the next save.";
    if (!store_->PasswordProblem().isEmpty())
        front_->MessageBox(store_->PasswordProblem(), MsgIcon::Error);
    if (!failure.isEmpty())
        front_->MessageBox(failure, MsgIcon::Error);
    return v;
}

void Host::Save(const SettingsValues& values)
{
    // Throws on a write failure; the Start command reports it and stops.
    Store().SaveSettings(values, [this](const QString& s) { StatusLine(s); });
}

void Host::KeepSecret(const QString& pass)
{
    if (options_.log)
        options_.log->AddSecret(pass);
}

void Host::StatusLine(const QString& text)
{
    qCInfo(lcStatus).noquote() << text;
    ShowStatus(text);
}

void Host::ShowStatus(const QString& text)
{
    status_ = text;
    if (front_)
        front_->SetStatus(text);
}

// --- commands ------------------------------------------------------------------

void Host::Start(const SettingsValues& values, bool askFirst)
{
    KeepSecret(values.Pass);
    room_->Start(values, askFirst);
}

void Host::Clean(const SettingsValues& values, bool askFirst, BotRoom::CleanMode mode)
{
    KeepSecret(values.Pass);
    room_->Clean(values, askFirst, mode);
}

void Host::TogglePause()
{
    if (room_->Paused())
        room_->Resume();
    else if (!room_->Pause())
        qCInfo(lcApp).noquote() << "Nothing to pause: the bot is not running.";
}

bool Host::Running() const
{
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
    if (front_)
        front_->Alert(event, reason);
    alertCommand_->Alert(event, reason);
}

// --- statistics ----------------------------------------------------------------

void Host::LoadStatistics()
{
    statsFile_ = std::make_unique<StatisticsFile>(options_.settingsDir + QStringLiteral("/statistics.json"));
    QString problem;
    statsFile_->Load(room_->Stats(), problem);
    if (!problem.isEmpty()) {
        qCWarning(lcApp).noquote() << problem;
        ShowStatus(QStringLiteral("Файл статистики повреждён и отложен; счёт начат заново."));
    }
    room_->Stats().OnChange = [this] {
        statsDirty_ = true;
        if (!statsDue_.isActive())
            statsDue_.start();
    };
}

void Host::StatisticsChanged()
{
    if (front_)
        front_->StatisticsChanged();
    // Written at most every few seconds; at the end in any case.
    static constexpr int kSaveEveryMs = 5000;
    if (statsDirty_ && !statsSaveDue_.isValid())
        statsSaveDue_.start();
    if (statsDirty_ && statsSaveDue_.elapsed() >= kSaveEveryMs)
        SaveStatistics();
    else if (statsDirty_)
        statsDue_.start(kSaveEveryMs - int(statsSaveDue_.elapsed()));
}

void Host::SaveStatistics()
{
    if (!statsFile_ || !statsDirty_)
        return;
    QString error;
    if (statsFile_->Save(room_->Stats(), error)) {
        statsDirty_ = false;
        statsSaveDue_.invalidate();
    } else {
        qCWarning(lcApp).noquote() << "The statistics could not be written to"
                                   << statsFile_->Path() + QStringLiteral(":") << error;
        statsSaveDue_.restart(); // tried again a few seconds after the next change
    }
}

QString Host::StatsSummary() const
{
    const Statistics& stats = room_->Stats();
    return QStringLiteral("Statistics: this run: %1; today: %2; all time: %3")
        .arg(Statistics::Summary(stats.Run()), Statistics::Summary(stats.Today(room_->Today())),
             Statistics::Summary(stats.AllTime()));
}

// --- the front end's port ---------------------------------------------------------

void Host::HostUi::SetStatus(const Phrase& text)
{
    // The room has masked it and written it to the log already.
    host_.ShowStatus(text.Text());
}

Answer Host::HostUi::MessageBox(const Phrase& text, MsgIcon icon)
{
    return host_.front_ ? host_.front_->MessageBox(text, icon) : Answer::No;
}

Tab Host::HostUi::ActiveTab() const
{
    return host_.front_ ? host_.front_->ActiveTab() : Tab::Main;
}

void Host::HostUi::SetActiveTab(Tab tab)
{
    if (host_.front_)
        host_.front_->SetActiveTab(tab);
}

void Host::HostUi::SetStartEnabled(bool on)
{
    if (host_.front_)
        host_.front_->SetStartEnabled(on);
}

void Host::HostUi::SetClearEnabled(bool on)
{
    if (host_.front_)
        host_.front_->SetClearEnabled(on);
}

void Host::HostUi::SetSettingsPageEnabled(bool on)
{
    if (host_.front_)
        host_.front_->SetSettingsPageEnabled(on);
}

QString Host::HostUi::ExcludedText() const
{
    return host_.front_ ? host_.front_->ExcludedText() : QString();
}

std::optional<LoginControls> Host::HostUi::CurrentLogin() const
{
    if (!host_.front_)
        return std::nullopt;
    std::optional<LoginControls> now = host_.front_->CurrentLogin();
    if (now)
        host_.KeepSecret(now->Pass); // masked in every line from now on
    return now;
}

Answer Host::HostUi::ConfirmCleanup(const QString& summary, const QStringList& lines)
{
    return host_.front_ ? host_.front_->ConfirmCleanup(summary, lines) : Answer::No;
}

} // namespace kv
