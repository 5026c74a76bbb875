#include "room/BotRoom.h"

#include "core/Log.h"
#include "room/Commands.h"
#include "settings/SettingsValues.h"

#include <QRandomGenerator>
#include <QUrl>

namespace kv {

namespace {

constexpr char16_t kNeedLogin[] = u"Сначала введите ваш логин и пароль!";
constexpr char16_t kVisitSettings[] =
    u"Рекомендуется более тщательно настроить бота.\nВы уже посетили раздел настроек?";
constexpr char16_t kConfirmClean[] = u"Вы действительно хотите очистить альянс от всех, кто ниже Недремлющих?";
constexpr char16_t kStopped[] = u"Бот остановлен. Нажмите «Старт», чтобы начать заново.";
constexpr char16_t kSessionLost[] = u"Сессия в игре потеряна: входим заново...";

// The timers' first intervals, in the machines' own milliseconds; the last is
// how often the watchdog looks.
constexpr std::array<int, kTimerCount> kIntervals{12000, BotMachine::kHourPassMs, 10000, 60000, 1000, 4000, 10000};

// The cleanup's preview for a person: one line a member, what would be done
// with them and why, and a summary.
struct PreviewText {
    QString summary;
    QStringList lines;
    int going = 0;
};

PreviewText Describe(const CleanupPreview& preview)
{
    PreviewText text;
    for (const CleanupEntry& e : preview.Entries) {
        const QString who = e.name.isEmpty() ? e.id : QStringLiteral("%1 (%2)").arg(e.name, e.id);
        const QString rank = e.rank.isEmpty() ? QStringLiteral("ранг не виден") : QStringLiteral("«%1»").arg(e.rank);
        if (e.remove) {
            ++text.going;
            text.lines << QStringLiteral("Удалить: %1, %2, стр. %3").arg(who, rank).arg(e.page);
        } else {
            text.lines << QStringLiteral("Оставить: %1, %2, стр. %3 — %4").arg(who, rank).arg(e.page).arg(e.why);
        }
    }
    text.summary = text.going == 0
        ? QStringLiteral("Удалять некого: из %1 игроков никто не ниже Недремлющих вне списка исключений.")
              .arg(preview.Entries.size())
        : QStringLiteral("Очистка удалит %1 из %2 игроков.").arg(text.going).arg(preview.Entries.size());
    if (!preview.Stop.isEmpty())
        text.summary += QStringLiteral(" Просмотрены не все страницы: %1.").arg(preview.Stop);
    return text;
}

std::array<std::unique_ptr<RoomTimer>, kTimerCount> MakeTimers(const RoomOptions& options,
                                                               const std::function<void(TimerId)>& fired)
{
    std::array<std::unique_ptr<RoomTimer>, kTimerCount> timers;
    for (std::size_t i = 0; i < timers.size(); ++i)
        timers[i] = std::make_unique<RoomTimer>(kIntervals[i], options.TimeScale, options.LiveTimers,
                                                [fired, i] { fired(TimerId(i)); });
    return timers;
}

std::array<TimerPort*, kTimerCount> Ports(const std::array<std::unique_ptr<RoomTimer>, kTimerCount>& timers)
{
    std::array<TimerPort*, kTimerCount> ports{};
    for (std::size_t i = 0; i < timers.size(); ++i)
        ports[i] = timers[i].get();
    return ports;
}

} // namespace

BotRoom::BotRoom(RoomPorts ports, RoomOptions options)
    : options_(std::move(options)), ports_(ports), ui_(ports.Ui, ports.Secrets ? *ports.Secrets : ownSecrets_),
      ownPause_(options_.TimeScale), clock_(ports.Clock ? *ports.Clock : ownClock_),
      timers_(MakeTimers(options_, [this](TimerId id) { TimerFired(id); })), web_(ports.Web), web2_(ports.Web2),
      bot_(std::make_unique<BotMachine>(
          BotPorts{web_, ui_,
                   BotTimers{Timer(TimerId::Chat), Timer(TimerId::Hour), Timer(TimerId::Active), Timer(TimerId::Error)},
                   ports.Pause ? *ports.Pause : ownPause_, clock_, ports.Random ? *ports.Random : ownRandom_,
                   ports.Logo, shared_, [this] { invasion_->StartInvasion(); },
                   [this](Outcome what, double amount) { stats_.Take(what, amount); }, [this](Tab tab) { Show(tab); },
                   options_.TimeScale})),
      invasion_(std::make_unique<InvasionMachine>(InvasionPorts{
          web2_, ui_, Timer(TimerId::Pause), Timer(TimerId::US), ports.Pause ? *ports.Pause : ownPause_, shared_,
          [this](Outcome what, double amount) { stats_.Take(what, amount); }, [this](Tab tab) { Show(tab); }})),
      cycleFile_(options_.CyclePath), launchStart_(options_.LaunchStart), stats_(clock_),
      recorder_([this] { return StateJson(); }, [this](const QString& text) { return Masked(text); },
                [this](const Page& page) { return MayKeepPage(page); }),
      control_(ui_, clock_, Ports(timers_), web_, web2_, scheduleRandom_),
      supervisor_(SupervisorPorts{clock_, options_.TimeScale, options_.Attended, control_, *bot_, *invasion_, web_, ui_,
                                  ports.Alerts, stats_, [this] { ClearMachinesForNewLogin(); },
                                  [this] { BeginAgainFromEntrance(); },
                                  [this](const QString& url) { LoadWebOurselves(url); }})
{
    shared_.Urls = options_.Urls;
    scheduleRandom_.Seed(QRandomGenerator::global()->generate());
    // Until a command gives the user's, the machines see a fresh file's settings.
    QString ignored;
    ToRunSettings(SettingsValues{}, shared_.Settings, ignored);

    ports.Web.SetPageHandler([this](const Page& page) {
        Guarded("A page of the main browser",
                [&] { recorder_.Decide("main", TakenFor(page, false), &page, [&] { OnWebPage(page); }); });
    });
    ports.Web2.SetPageHandler([this](const Page& page) {
        Guarded("A page of the invasion's browser",
                [&] { recorder_.Decide("attack", TakenFor(page, true), &page, [&] { OnWeb2Page(page); }); });
    });
    for (auto [browser, name] : {std::pair{&web_, "main"}, std::pair{&web2_, "attack"}})
        browser->OnAction = [this, name = name](const char* kind, const QString& what, bool held) {
            recorder_.MachineAction(name, kind, what, held);
        };
}

// The browsers may be gone by now (the window deletes them before their
// profile): nothing here reaches them. The program ends as it should: the
// next start is nobody's restart after a crash.
BotRoom::~BotRoom()
{
    if (kept_)
        cycleFile_.Clear();
}

// --- commands -----------------------------------------------------------------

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
    ui_.KeepMasked(values.Pass);
    if (!values.Login.isEmpty() && !values.Pass.isEmpty())
        return true;
    ui_.MessageBox(kNeedLogin, MsgIcon::Error);
    return false;
}

void BotRoom::Start(const SettingsValues& values, bool askFirst)
{
    const bool launch = std::exchange(launchStart_, false);
    if (!LoginGiven(values))
        return;
    if (askFirst) {
        const Answer answer = ui_.MessageBox(kVisitSettings, MsgIcon::Warning);
        Show(Tab::Settings);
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
    BeginRun(Run::Chain);
    const bool goOn = launch && GoOnFromLastRun();
    if (!CheckQuietHours()) { // resting, the rest ends with the start from the entrance
        if (goOn)
            bot_->StartAgain();
        else
            bot_->Start();
        supervisor_.NoteProgress();
    }
    KeepCycle();
}

bool BotRoom::GoOnFromLastRun()
{
    const std::optional<CycleMarks> marks = cycleFile_.Left(clock_.NowSeconds());
    if (!marks)
        return false;
    qCInfo(lcRoom) << "The last run ended without a stop: the cycle goes on from its times kept on disk";
    bot_->GoOnFrom(*marks);
    return true;
}

void BotRoom::KeepCycle()
{
    if (!Running() || kept_ == bot_->Marks())
        return;
    cycleFile_.Keep(bot_->Marks(), clock_.NowSeconds());
    kept_ = bot_->Marks();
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
    BeginRun(Run::Clean);
    cleanAsk_ = askFirst;
    cleanDryRun_ = mode == CleanMode::DryRun;
    bot_->BeginCleanup(mode != CleanMode::Remove);
    supervisor_.NoteProgress();
}

void BotRoom::Shown()
{
    bot_->ResetFlags();
    invasion_->ResetFlags();
}

bool BotRoom::Pause()
{
    if (!control_.Pause())
        return false;
    RunChanged();
    return true;
}

bool BotRoom::Resume()
{
    const std::optional<RunControl::Resumed> resumed = control_.Resume();
    if (!resumed)
        return false;
    supervisor_.Resumed(resumed->pausedFor);
    RunChanged();
    if (control_.Resting())
        return true; // the quiet hours go on; their end starts the bot again
    // The pages that came meanwhile, in the order they would have been handled.
    if (resumed->web)
        OnWebPage(*resumed->web);
    if (resumed->web2 && !control_.Paused())
        OnWeb2Page(*resumed->web2);
    if (!resumed->web && resumed->pausedFor >= StallSeconds() && supervisor_.ExpectingWebProgress()) {
        // The page has stood long enough for the game to have moved on (or
        // dropped the session): it is loaded again before the bot acts on it.
        const QString shown = ports_.Web.CurrentPage().url;
        const QString page = shown.startsWith(QLatin1String("http")) ? shown : bot_->ReloadTarget();
        if (!page.isEmpty()) {
            qCInfo(lcRoom).noquote() << "The page is stale after the pause; reloading" << page;
            supervisor_.ReloadWeb(page);
        }
    }
    return true;
}

bool BotRoom::Stop()
{
    if (!Running())
        return false;
    qCInfo(lcRoom) << "Stopped by the user.";
    EndRun(Run::Stopped, kStopped);
    return true;
}

// --- the run ------------------------------------------------------------------

void BotRoom::BeginRun(Run run)
{
    chainAfterCleanup_ = false;
    startGiven_ = startGiven_ || run == Run::Chain;
    cleanGiven_ = cleanGiven_ || run == Run::Clean;
    control_.Begin(run);
    stats_.StartRun();
    supervisor_.BeginRun();
    Timer(TimerId::Watchdog).SetEnabled(true);
    RunChanged();
}

void BotRoom::EndRun(Run to, const Phrase& status)
{
    ClearMachinesForNewLogin();
    // Ended as a run should: nothing for a start after a crash to go on from.
    cycleFile_.Clear();
    kept_.reset();
    chainAfterCleanup_ = false;
    Timer(TimerId::Watchdog).SetEnabled(false);
    control_.End(to);
    if (to == Run::Stopped)
        supervisor_.RunStopped(); // nothing owed survives a stop
    ui_.SetStatus(status);
    startGiven_ = false;
    cleanGiven_ = false;
    RunChanged();
}

void BotRoom::StopRun(const Phrase& why, const QString& event)
{
    EndRun(Run::Stopped, why);
    supervisor_.Alert(event, why);
    ui_.MessageBox(why, MsgIcon::Error);
}

void BotRoom::RunChanged()
{
    ui_.RunStateChanged(State());
    if (OnRunChanged)
        OnRunChanged();
}

void BotRoom::Show(Tab tab)
{
    shown_ = tab;
    ++shownTurn_;
    ui_.RunStateChanged(State());
}

RunState BotRoom::State() const
{
    return RunState{control_.Current(), control_.Paused(), control_.Resting(), startGiven_, cleanGiven_, shown_,
                    shownTurn_};
}

void BotRoom::ClearMachinesForNewLogin()
{
    if (control_.Current() == Run::Clean && bot_->ChainGoesOn())
        chainAfterCleanup_ = true;
    bot_->ResetForNewLogin();
    invasion_->ResetForNewLogin();
    supervisor_.ForgetPlayersWait();
}

void BotRoom::BeginAgainFromEntrance()
{
    ClearMachinesForNewLogin();
    supervisor_.LoginBegins();
    TakeLogin(true);
    if (control_.Current() == Run::Clean)
        bot_->Clean();
    else
        bot_->StartAgain();
}

bool BotRoom::CheckQuietHours()
{
    const RunControl::Rest rest = control_.CheckQuietHours(shared_.Settings.Quiet);
    if (rest == RunControl::Rest::Begins)
        ClearMachinesForNewLogin();
    if (rest != RunControl::Rest::Unchanged)
        RunChanged();
    if (rest == RunControl::Rest::Ends)
        BeginAgainFromEntrance();
    return control_.Resting();
}

void BotRoom::FinishCleanupPreview(const CleanupPreview& preview)
{
    const PreviewText text = Describe(preview);
    qCInfo(lcRoom).noquote() << "Cleanup preview:" << text.summary;
    for (const QString& line : text.lines)
        qCInfo(lcRoom).noquote() << "  " + line;
    if (OnCleanupPreview)
        OnCleanupPreview(text.summary, text.lines);

    const bool goOn = text.going > 0 && !cleanDryRun_
        && (!cleanAsk_
            || ui_.ConfirmCleanup(text.summary + QStringLiteral("\nУдалить их?"), text.lines) == Answer::Yes);
    if (!goOn) {
        const Phrase status = cleanDryRun_ ? Phrase(u"Предпросмотр очистки: ") + text.summary
            : text.going == 0              ? Phrase(text.summary)
                                           : Phrase(u"Очистка отменена: никто не удалён.");
        EndRun(Run::Idle, status);
        if (text.going == 0 && !cleanDryRun_)
            ui_.MessageBox(text.summary, MsgIcon::Information);
        return;
    }
    qCInfo(lcRoom) << "Cleanup: removing" << text.going << "member(s).";
    bot_->BeginCleanupWalk();
    supervisor_.NoteProgress();
}

// --- events -------------------------------------------------------------------

void BotRoom::Guarded(const char* what, const std::function<void()>& work)
{
    // Whatever a machine or a port throws ends this event only: the bot goes
    // on with the next, and the watchdog sees to one that never comes.
    try {
        work();
    } catch (const std::exception& e) {
        qCWarning(lcRoom).noquote() << what << "ended early:" << Masked(QString::fromUtf8(e.what()));
    } catch (...) {
        qCWarning(lcRoom).noquote() << what << "ended early.";
    }
    KeepCycle();
}

bool BotRoom::IsLoginPage(const Page& page) const
{
    return kv::IsLoginPage(page, shared_.Urls);
}

void BotRoom::OnWebPage(const Page& page)
{
    // The game answered: counted even when the bot is paused or stopped now.
    bot_->TakeAnswer(page);
    if (control_.Withholds(page, false))
        return;
    const bool supervising = Running();
    // A page a recovery step loaded answers nothing the bot asked.
    // So does the browser's own reload after its renderer ended (the room's
    // own load, if one is under way, is still to come).
    const bool loadedByRoom = page.reloadedByBrowser || supervisor_.TakeRoomLoad();
    if (supervising && IsLoginPage(page)) {
        if (bot_->LoginAnswerExpected() && !loadedByRoom) {
            // The login just made brought the login page back.
            StopRun(u"Игра не приняла логин или пароль: бот остановлен. Проверьте их и нажмите «Старт».",
                    QStringLiteral("password-refused"));
            return;
        }
        if (bot_->WaitsForPlayer())
            return; // not the page the player's press brings: still waiting for it
        if (!bot_->LoggingIn()) {
            supervisor_.Relogin(kSessionLost);
            return;
        }
    }

    if (bot_->LoginFormNext())
        TakeLogin(false); // the login form is filled now: with what the main tab holds now
    const bool onLoginRoad = bot_->AwaitingGame();
    bot_->WebDocumentComplete(page);

    if (!supervising)
        return;
    supervisor_.WatchPlayersWait();
    if (control_.Current() == Run::Clean) {
        if (std::optional<CleanupPreview> preview = bot_->TakePreview()) {
            FinishCleanupPreview(*preview);
            return;
        }
        if (!bot_->Cleaning() && std::exchange(chainAfterCleanup_, false)) {
            // The cleanup is over; the chain it interrupted was cleared by a
            // new login meanwhile: it begins again from the entrance, as a
            // new login of the chain does.
            control_.Become(Run::Chain);
            BeginAgainFromEntrance();
            supervisor_.NoteProgress();
            return;
        }
        if (!bot_->Cleaning()) {
            // The cleanup is over; a chain it interrupted goes on.
            control_.Become(bot_->ChainGoesOn() ? Run::Chain : Run::Idle);
            if (control_.Current() == Run::Idle)
                Timer(TimerId::Watchdog).SetEnabled(false);
        }
    }
    supervisor_.JudgeProgress(loadedByRoom, onLoginRoad);
}

void BotRoom::OnWeb2Page(const Page& page)
{
    invasion_->TakeAnswer(page);
    if (control_.Withholds(page, true))
        return;
    if (IsLoginPage(page)) {
        // Never fight on a login page; the main browser's login brings the
        // invasion back through the mode dispatch.
        if (Running() && !bot_->AwaitingGame() && !bot_->LoggingIn())
            supervisor_.Relogin(kSessionLost);
        return;
    }
    invasion_->Web2DocumentComplete(page);
    supervisor_.JudgeFight();
}

void BotRoom::TimerFired(TimerId id)
{
    const char* browser = id == TimerId::Pause || id == TimerId::US ? "attack"
        : id == TimerId::Watchdog                                   ? "room"
                                                                    : "main";
    const QString takenFor = QStringLiteral("tick of ") + QLatin1String(TimerName(id));
    Guarded(TimerName(id), [&] { recorder_.Decide(browser, takenFor, nullptr, [this, id] { Tick(id); }); });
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
    case TimerId::Watchdog:
        if (!CheckQuietHours())
            supervisor_.Tick();
        break;
    }
}

void BotRoom::StopTimers()
{
    for (auto& t : timers_)
        t->SetEnabled(false);
}

// --- supervision and the journal ------------------------------------------------

qint64 BotRoom::StallSeconds() const
{
    return supervisor_.StallSeconds();
}

QDate BotRoom::Today() const
{
    return stats_.Today();
}

QString BotRoom::Masked(const QString& text) const
{
    return ui_.Masked(text);
}

bool BotRoom::MayKeepPage(const Page& page) const
{
    // The portal's login takes the password in its address, and its pages
    // may show it back in any form (a field's value, a script's string): so
    // none of its pages is kept while a login is under way.
    const bool loggingIn = bot_->LoggingIn() || bot_->LoginAnswerExpected() || bot_->AwaitingGame();
    const QUrl portal(shared_.Urls.PortalUrl);
    return !(loggingIn && QUrl(page.url).host().compare(portal.host(), Qt::CaseInsensitive) == 0);
}

void BotRoom::LoadWebOurselves(const QString& url)
{
    recorder_.RoomLoad(url);
    try {
        ports_.Web.Navigate(url);
    } catch (...) {
        // dropped like any navigation error; the next step follows
    }
}

QJsonObject BotRoom::StateJson() const
{
    QJsonArray timers;
    for (std::size_t i = 0; i < timers_.size(); ++i)
        if (timers_[i]->Enabled())
            timers.append(QLatin1String(TimerName(TimerId(i))));
    const char* runs[] = {"idle", "chain", "clean", "stopped"};
    QJsonObject state{
        {QStringLiteral("run"), QLatin1String(runs[int(control_.Current())])},
        {QStringLiteral("paused"), control_.Paused()},
        {QStringLiteral("resting"), control_.Resting()},
        {QStringLiteral("timers"), timers},
    };
    // The addresses the machines keep can carry the password.
    for (const QJsonObject& machine : {bot_->ToJson(), invasion_->ToJson()})
        for (auto it = machine.begin(); it != machine.end(); ++it)
            state.insert(it.key(), it->isString() ? QJsonValue(Masked(it->toString())) : *it);
    return state;
}

void BotRoom::RestoreState(const QJsonObject& state)
{
    bot_->FromJson(state);
    invasion_->FromJson(state);
    const QJsonArray timers = state.value(QStringLiteral("timers")).toArray();
    for (std::size_t i = 0; i < timers_.size(); ++i)
        timers_[i]->SetEnabled(timers.contains(QLatin1String(TimerName(TimerId(i)))));
}

QString BotRoom::TakenFor(const Page& page, bool web2) const
{
    if (Paused())
        return QStringLiteral("held: paused");
    if (Resting())
        return QStringLiteral("ignored: quiet hours");
    if (control_.Current() == Run::Stopped)
        return QStringLiteral("ignored: stopped");
    if (IsLoginPage(page))
        return QStringLiteral("login page");
    if (!page.readable)
        return QStringLiteral("unreadable page");
    return web2 ? invasion_->Describe() : bot_->Describe();
}

} // namespace kv
