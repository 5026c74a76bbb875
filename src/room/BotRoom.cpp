#include "room/BotRoom.h"

#include "core/Log.h"
#include "room/Commands.h"
#include "settings/SettingsValues.h"

#include <QRandomGenerator>
#include <QUrl>
#include <algorithm>

namespace kv {

namespace {

const QString kNeedLogin = QStringLiteral("Сначала введите ваш логин и пароль!");
const QString kVisitSettings =
    QStringLiteral("Рекомендуется более тщательно настроить бота.\nВы уже посетили раздел настроек?");
const QString kConfirmClean = QStringLiteral("Вы действительно хотите очистить альянс от всех, кто ниже Недремлющих?");

// The timers' first intervals, in the machines' own milliseconds; the last is
// how often the watchdog looks.
constexpr std::array<int, 7> kIntervals{12000, 3630000, 10000, 60000, 1000, 4000, 10000};

} // namespace

QString BotRoom::LoggedUi::Masked(const QString& text) const
{
    QString out = text;
    for (const QString& pass : passwords_) {
        out.replace(pass, QStringLiteral("******"));
        out.replace(QString::fromLatin1(QUrl::toPercentEncoding(pass)), QStringLiteral("******"));
    }
    return out;
}

void BotRoom::LoggedUi::SetStatus(const QString& text)
{
    const QString shown = Masked(text);
    qCInfo(lcStatus).noquote() << shown;
    ui_.SetStatus(shown);
}

BotRoom::BotRoom(RoomPorts ports, RoomOptions options)
    : options_(std::move(options)), ports_(ports), ui_(ports.Ui, passwords_), ownPause_(options_.TimeScale),
      web_(ports.Web), web2_(ports.Web2)
{
    shared_.Urls = options_.Urls;
    scheduleRandom_.Seed(QRandomGenerator::global()->generate());
    // Until a command gives the user's, the machines see a fresh file's settings.
    QString ignored;
    ToRunSettings(SettingsValues{}, shared_.Settings, ignored);

    for (std::size_t i = 0; i < timers_.size(); ++i)
        timers_[i] = std::make_unique<RoomTimer>(kIntervals[i], options_.TimeScale, options_.LiveTimers,
                                                 [this, i] { TimerFired(TimerId(i)); });

    PausePort& pause = ports.Pause ? *ports.Pause : ownPause_;
    ClockPort& clock = ports.Clock ? *ports.Clock : ownClock_;
    clock_ = &clock;
    RandomPort& random = ports.Random ? *ports.Random : ownRandom_;
    const OutcomeHandler outcomes = [this](Outcome what, double amount) { TakeOutcome(what, amount); };
    bot_ = std::make_unique<BotMachine>(BotPorts{
        web_, ui_, BotTimers{Timer(TimerId::Chat), Timer(TimerId::Hour), Timer(TimerId::Active), Timer(TimerId::Error)},
        pause, clock, random, ports.Logo, shared_, [this] { invasion_->StartInvasion(); }, outcomes});
    invasion_ = std::make_unique<InvasionMachine>(
        InvasionPorts{web2_, ui_, Timer(TimerId::Pause), Timer(TimerId::US), pause, shared_, outcomes});

    ports.Web.SetPageHandler(
        [this](const Page& page) { Decide("main", TakenFor(page, false), &page, [&] { OnWebPage(page); }); });
    ports.Web2.SetPageHandler(
        [this](const Page& page) { Decide("attack", TakenFor(page, true), &page, [&] { OnWeb2Page(page); }); });
    for (auto [browser, name] : {std::pair{&web_, "main"}, std::pair{&web2_, "attack"}})
        browser->OnAction = [this, name](const char* kind, const QString& what, bool held) {
            if (!recording_)
                return;
            journalActions_.append(QJsonObject{{QStringLiteral("browser"), QLatin1String(name)},
                                               {QStringLiteral("kind"), QLatin1String(kind)},
                                               {QStringLiteral("what"), Masked(what)},
                                               {QStringLiteral("held"), held}});
        };
}

// The browsers may be gone by now (the window deletes them before their
// profile): nothing here reaches them.
BotRoom::~BotRoom() = default;

void BotRoom::KeepMasked(const QString& pass)
{
    if (pass.isEmpty() || passwords_.contains(pass))
        return;
    // The longest first: a password inside another is masked after it.
    const auto at = std::find_if(passwords_.begin(), passwords_.end(),
                                 [&](const QString& known) { return known.size() < pass.size(); });
    passwords_.insert(at, pass);
}

void BotRoom::TakeLogin(bool entrance)
{
    const std::optional<LoginControls> now = ui_.CurrentLogin();
    if (!now)
        return;
    if (now->Login.isEmpty() || now->Pass.isEmpty()) {
        qCWarning(lcRoom).noquote() << "The login or password on the main tab is empty; the bot logs in with the ones "
                                       "it was started with.";
        return;
    }
    KeepMasked(now->Pass);
    RunSettings& run = shared_.Settings;
    if (now->Login != run.Login || now->Pass != run.Pass)
        qCInfo(lcRoom).noquote()
            << "The login or password on the main tab changed since the command; the new ones are used.";
    run.Login = now->Login;
    run.Pass = now->Pass;
    if (entrance && now->AuthGroup != run.AuthGroup) {
        qCInfo(lcRoom).noquote() << "The entrance changed on the main tab; logging in through the new one.";
        run.AuthGroup = now->AuthGroup;
    }
}

bool BotRoom::LoginGiven(const SettingsValues& values)
{
    KeepMasked(values.Pass);
    if (!values.Login.isEmpty() && !values.Pass.isEmpty())
        return true;
    ui_.MessageBox(kNeedLogin, MsgIcon::Error);
    return false;
}

void BotRoom::Start(const SettingsValues& values, bool askFirst)
{
    if (!LoginGiven(values))
        return;
    if (askFirst && ui_.ActiveTab() != Tab::Settings) {
        const Answer answer = ui_.MessageBox(kVisitSettings, MsgIcon::Warning);
        ui_.SetActiveTab(Tab::Settings);
        if (answer != Answer::Yes)
            return;
        // The user has now seen the settings: go on without asking again.
    }

    // A number that cannot be read is found here, not mid-run where it would
    // stall the bot or keep it posting for ever.
    RunSettings run;
    QString error;
    QStringList unread;
    if (!ToRunSettings(values, run, error, true, &unread)) {
        ui_.MessageBox(error, MsgIcon::Error);
        return;
    }
    for (const QString& warning : unread)
        qCWarning(lcRoom).noquote() << warning;
    try {
        ports_.Saver.Save(values);
    } catch (const std::exception& e) {
        // The bot must not run on settings the user believes are saved.
        ui_.MessageBox(QString::fromStdString(e.what()), MsgIcon::Error);
        return;
    }

    shared_.Settings = run;
    if (const int interval = PauseIntervalFor(run.PauseBox))
        Timer(TimerId::Pause).SetInterval(interval);
    SilenceNavigationSound(ports_.Registry);
    BeginSupervising(Run::Chain);
    if (CheckQuietHours())
        return; // the rest ends with the start from the entrance
    bot_->Start();
    NoteProgress();
}

void BotRoom::Clean(const SettingsValues& values, bool askFirst, CleanMode mode)
{
    if (askFirst && ui_.MessageBox(kConfirmClean, MsgIcon::Question) != Answer::Yes)
        return;
    if (!LoginGiven(values))
        return;
    RunSettings run;
    QString unused;
    ToRunSettings(values, run, unused, false);
    shared_.Settings = run;
    BeginSupervising(Run::Clean);
    cleanAsk_ = askFirst;
    cleanDryRun_ = mode == CleanMode::DryRun;
    bot_->BeginCleanup(mode != CleanMode::Remove);
    NoteProgress();
}

void BotRoom::Shown()
{
    bot_->ResetFlags();
    invasion_->ResetFlags();
}

const char* TimerName(TimerId id)
{
    switch (id) {
    case TimerId::Chat: return "ChatTimer";
    case TimerId::Hour: return "HourTimer";
    case TimerId::Active: return "ActiveTimer";
    case TimerId::Error: return "ErrorTimer";
    case TimerId::Pause: return "PauseTimer";
    case TimerId::US: return "USTimer";
    case TimerId::Watchdog: return "Watchdog";
    }
    return "?";
}

void BotRoom::TimerFired(TimerId id)
{
    const char* browser = id == TimerId::Pause || id == TimerId::US ? "attack"
        : id == TimerId::Watchdog                                   ? "room"
                                                                    : "main";
    Decide(browser, QStringLiteral("tick of ") + QLatin1String(TimerName(id)), nullptr, [this, id] { Tick(id); });
}

void BotRoom::Tick(TimerId id)
{
    switch (id) {
    case TimerId::Chat: bot_->ChatTimerTimer(); break;
    case TimerId::Hour: bot_->HourTimerTimer(); break;
    case TimerId::Active: bot_->ActiveTimerTimer(); break;
    case TimerId::Error: bot_->ErrorTimerTimer(); break;
    case TimerId::Pause: invasion_->PauseTimerTimer(); break;
    case TimerId::US: invasion_->USTimerTimer(); break;
    case TimerId::Watchdog: WatchdogTick(); break;
    }
}

void BotRoom::StopTimers()
{
    for (auto& t : timers_)
        t->SetEnabled(false);
}

} // namespace kv
