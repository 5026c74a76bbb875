// Coverage-guided fuzzing of the bot's room, both state machines in it, on
// fake browsers.
//
// Input: page bodies in the legacy markup, separated by NUL bytes. Two NUL
// bytes in a row end the pages; the bytes after them are a script of events
// (which page each browser shows next, which timer fires, which command is
// given with what settings, what the machines' state holds).
//
// Without a script, each page is swept: each machine is put into each of its
// phases and steps and completes the page there, so a plain page body reaches
// every block. With a script, the script alone runs: it sets phases itself,
// and a sweep would slow every run of it down.
#include "MachineRig.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLoggingCategory>
#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstdint>
#include <type_traits>
#include <vector>

namespace {

using kv::fuzz::Rig;
using Event = Rig::Event;

constexpr int kMaxScriptEvents = 400;

// An invasion list with a special terrorist, to engage one.
const QString kSpecialList =
    QStringLiteral("<A onclick=\"document.getElementById('hit_specific_terrorist_9').submit();\" href=\"#\">x</A>");

struct Input {
    std::vector<QString> pages;
    std::vector<std::uint8_t> script;
};

Input Parse(const std::uint8_t* data, std::size_t size)
{
    Input in;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= size; ++i) {
        if (i < size && data[i] != 0)
            continue;
        if (i == start && i < size) {
            // An empty page: what follows it is the script.
            in.script.assign(data + i + 1, data + size);
            return in;
        }
        in.pages.push_back(QString::fromUtf8(reinterpret_cast<const char*>(data + start), qsizetype(i - start)));
        start = i + 1;
    }
    return in;
}

// Texts a user can leave in a number field, and some a user cannot type but a
// settings file can hold. The Start command must refuse every one it cannot
// read; the cleanup reads them as 0.
const std::array<const char*, 18> kNumberTexts = {
    "",  "0",   "1",   "2",          "10",         "99",          "-1",     " 7 ",    "+3",
    "x", "1.5", "1,5", "2147483647", "2147483648", "-2147483648", "\u0663", "\uFF11", "0x10",
};

// --- the sweep ----------------------------------------------------------

enum class BotPhase { Idle, Auth, Enter, Bonus, Club, Chat, Requests, Clean };

// The state as the journal keeps it; the logo is asked for on the first page
// and comes (or fails) as the variant says.
void PutBot(Rig& r, BotPhase phase, int step, bool variant)
{
    kv::RunSettings& s = r.settings;
    r.siteRoot = variant ? r.urls.PortalGameUrl : r.urls.GameSiteUrl;
    QJsonArray phases;
    QJsonObject state{{"LastUrl", r.siteRoot + QStringLiteral("/game/index")}, {"Step", step}};
    switch (phase) {
    case BotPhase::Idle: break;
    case BotPhase::Auth:
        phases.append("Auth");
        s.AuthGroup = variant ? 1 : 0;
        break;
    case BotPhase::Enter: phases.append("Enter"); break;
    case BotPhase::Bonus:
        phases.append("Bonus");
        if (variant)
            phases.append("Clean");
        break;
    case BotPhase::Club:
        phases.append("Club");
        s.DBox = variant ? 2 : 0;
        s.AttackBox = variant ? 2 : 0;
        break;
    case BotPhase::Chat:
        phases.append("Chat");
        s.KolMessages = variant ? 2 : 0;
        break;
    case BotPhase::Requests:
        phases.append("Requests");
        s.AllowZavs = !variant;
        s.Ambassador = variant;
        s.Money = !variant;
        s.Diplomats = 2;
        state.insert("DepositSent", variant);
        break;
    case BotPhase::Clean:
        phases.append("Clean");
        state.insert("CleanSecondPass", variant);
        r.ui.userList = {QStringLiteral("http://tarvesta.example/profile/enemy/info/5")};
        break;
    }
    state.insert("phases", phases);
    r.SetBot(state);
}

QString BotUrl(const Rig& r, BotPhase phase, bool variant)
{
    const QString& root = r.siteRoot;
    switch (phase) {
    case BotPhase::Auth:
        return variant ? r.urls.PortalUrl + QStringLiteral("/registration/?r=reg/loginform")
                       : root + QStringLiteral("/authorization/login.html");
    case BotPhase::Bonus: return root + (variant ? QStringLiteral("/game/index") : QStringLiteral("/game/daily_bonus"));
    case BotPhase::Club: return root + QStringLiteral("/officersclub/index");
    case BotPhase::Chat: return root + QStringLiteral("/chat/index");
    case BotPhase::Requests:
        return root + (variant ? QStringLiteral("/alliance/index/requests") : QStringLiteral("/bank/main/storage"));
    case BotPhase::Clean: return root + QStringLiteral("/alliance/index/2");
    default: return root + QStringLiteral("/game/index");
    }
}

void SweepBot(const QString& page)
{
    static const std::array<BotPhase, 8> phases = {BotPhase::Idle, BotPhase::Auth, BotPhase::Enter,    BotPhase::Bonus,
                                                   BotPhase::Club, BotPhase::Chat, BotPhase::Requests, BotPhase::Clean};
    for (const BotPhase phase : phases) {
        const int lastStep = (phase == BotPhase::Requests || phase == BotPhase::Clean) ? 4
            : (phase == BotPhase::Chat)                                                ? 3
            : (phase == BotPhase::Bonus || phase == BotPhase::Club)                    ? 2
                                                                                       : 1;
        for (int step = 1; step <= lastStep; ++step) {
            for (const bool variant : {false, true}) {
                Rig r;
                PutBot(r, phase, step, variant);
                const QString url = BotUrl(r, phase, variant);
                const QString title = variant ? QStringLiteral("Вход на портал") : QStringLiteral("Главная");
                // A second completion of the same page carries a phase on to
                // its next step (one acceptance, removal or deposit each).
                for (int n = 0; n < 2; ++n) {
                    r.Run(Event::WebPage, [&] { r.web.Complete(url, page, title); });
                    if (n == 0 && r.logo.Busy())
                        r.logo.Finish(variant);
                }
            }
        }
    }
}

void SweepInvasion(const QString& page)
{
    for (int mode = 0; mode < 3; ++mode) {
        const int lastStep = mode == 2 ? 6 : 3;
        for (int step = 1; step <= lastStep; ++step) {
            // The third variant leaves both finishing boxes without a choice.
            for (int variant = 0; variant < (mode == 2 ? 3 : 2); ++variant) {
                Rig r;
                r.siteRoot = r.urls.GameSiteUrl;
                const QString url = r.siteRoot + QStringLiteral("/battles/in_battle");
                if (mode == 1 && variant == 1) {
                    // Engaged with a special terrorist, as a list that shows one leaves it.
                    r.SetInvasion({{"modes", QJsonArray{"Special"}}, {"AttackStep", 2}});
                    r.Run(Event::Web2Page, [&] { r.web2.Complete(url, kSpecialList); });
                }
                QJsonArray modes{QLatin1String(mode == 0 ? "Regular" : mode == 1 ? "Special" : "Player")};
                if (variant == 1 && step == 1)
                    modes.append("Deposit");
                // The URL the step before this one composed (the tick, for a profile).
                r.SetInvasion({{"modes", modes},
                               {"AttackStep", step},
                               {"AttackUrl",
                                r.siteRoot
                                    + (step == 1 || mode != 2 ? QStringLiteral("/battles/in_battle")
                                                              : QStringLiteral("/profile/enemy/info/7"))}});
                r.settings.FatBox = variant == 2 ? -1 : variant;
                r.settings.Fatality = variant == 2 ? 2 : variant;
                r.settings.UserMoney = variant ? 0 : 1;
                r.Run(Event::Web2Page, [&] { r.web2.Complete(url, page); });
                r.Run(Event::InvasionTimer, [&] { r.Fire(kv::TimerId::US); });
                r.Run(Event::Web2Page, [&] { r.web2.CompleteCurrent(); });
            }
        }
    }
}

// --- the script ---------------------------------------------------------

class Script {
public:
    Script(const Input& in, Rig& r) : in_(in), r_(r), fdp_(in.script.data(), in.script.size()) { }

    void Run()
    {
        r_.siteRoot = Pick<bool>() ? r_.urls.PortalGameUrl : r_.urls.GameSiteUrl;
        for (int n = 0; n < kMaxScriptEvents && fdp_.remaining_bytes() > 0; ++n)
            Step();
    }

private:
    template <typename T> T Pick()
    {
        if constexpr (std::is_same_v<T, bool>)
            return fdp_.ConsumeBool();
        else
            return fdp_.ConsumeIntegral<T>();
    }
    int Range(int lo, int hi) { return fdp_.ConsumeIntegralInRange<int>(lo, hi); }

    QString PageText()
    {
        if (in_.pages.empty())
            return {};
        return in_.pages[std::size_t(Range(0, int(in_.pages.size()) - 1))];
    }
    // A short piece of some page, for a setting's or a control's text.
    QString Piece()
    {
        const QString page = PageText();
        const int from = Range(0, int(qMin<qsizetype>(page.size(), 4096)));
        return page.mid(from, Range(0, 16));
    }
    QString NumberText()
    {
        const int i = Range(0, int(kNumberTexts.size()));
        return i < int(kNumberTexts.size()) ? QString::fromUtf8(kNumberTexts[std::size_t(i)]) : Piece();
    }

    QString WebUrl()
    {
        const QString& root = r_.siteRoot;
        switch (Range(0, 9)) {
        case 0: return root + QStringLiteral("/authorization/login.html");
        case 1: return root + QStringLiteral("/game/daily_bonus");
        case 2: return root + QStringLiteral("/bank/main/storage");
        case 3: return root + QStringLiteral("/bank/main/storage/");
        case 4: return root + QStringLiteral("/officersclub/index");
        case 5: return root + QStringLiteral("/alliance/index/requests");
        case 6: return r_.urls.PortalUrl + QStringLiteral("/registration/?r=reg/loginform");
        case 7: return {};
        case 8: return r_.BotValue("LastUrl");
        default: return Piece();
        }
    }
    QString Title()
    {
        switch (Range(0, 4)) {
        case 0: return QStringLiteral("Вход на портал");
        case 1: return QStringLiteral("вход");
        case 2: return {};
        case 3: return QStringLiteral("Главная");
        default: return Piece();
        }
    }

    void ShowPage(kv::test::FakeBrowser& browser, const QString& url, const QString& title)
    {
        browser.SetPage(url, PageText(), title);
        if (Range(0, 15) == 0)
            browser.SetNoBody();
    }

    // The window's controls: the settings the next command takes, and what
    // the person at the window does meanwhile.
    void SetControl()
    {
        kv::SettingsValues& v = r_.values;
        kv::test::FakeUi& ui = r_.ui;
        switch (Range(0, 21)) {
        case 0: v.Type = Range(-1, 2); break;
        case 1: v.DBox = Range(-1, 3); break;
        case 2: v.AttackBox = Range(-1, 3); break;
        case 3: v.Pause = Range(-1, 5); break;
        case 4: v.SpecialAttack = Range(-1, 2); break;
        case 5: v.Fatality = Range(-1, 2); break;
        case 6: v.KolMessages = NumberText(); break;
        case 7: v.Diplomats = NumberText(); break;
        case 8: v.UserMoney = NumberText(); break;
        case 9: v.UserAlliance = NumberText(); break;
        case 10: v.UserRating = NumberText(); break;
        case 11: v.Money = Pick<bool>(); break;
        case 12: v.SwitchMessages = Pick<bool>(); break;
        case 13: v.AllowZavs = Pick<bool>(); break;
        case 14: v.Ambassador = Pick<bool>(); break;
        case 15: {
            static constexpr QString kv::SettingsValues::*kMessages[] = {
                &kv::SettingsValues::Message1, &kv::SettingsValues::Message2, &kv::SettingsValues::Message3,
                &kv::SettingsValues::Message4};
            v.*kMessages[Range(0, 3)] = Piece();
            break;
        }
        case 16: ui.userList = kv::SplitLines(Piece()); break;
        case 17: v.Login = Pick<bool>() ? Piece() : QStringLiteral("player"); break;
        case 18: v.Pass = Pick<bool>() ? Piece() : QStringLiteral("p&ss #1+%"); break;
        case 19: ui.activeTab = Pick<bool>() ? kv::Tab::Settings : kv::Tab::Main; break;
        case 20: ui.answers.push_back(Pick<bool>() ? kv::Answer::Yes : kv::Answer::No); break;
        default:
            r_.registry.writable = Pick<bool>();
            if (Pick<bool>())
                r_.registry.hives = kv::SplitLines(Piece());
            break;
        }
    }

    // Puts the bot into any phase and step, as the journal keeps them: the
    // values its own transitions can produce, and steps no block knows.
    void SetBotState()
    {
        const auto flags = Pick<std::uint16_t>();
        QJsonArray phases;
        const char* const names[] = {"Auth", "Enter", "Bonus", "Club", "Chat", "Requests", "Clean"};
        for (int i = 0; i < 7; ++i)
            if (flags & (1 << i))
                phases.append(QLatin1String(names[i]));
        QJsonObject state{{"phases", phases},
                          {"DepositSent", bool(flags & 128)},
                          {"CleanSecondPass", bool(flags & 256)},
                          {"Step", Pick<bool>() ? Range(-1, 5) : Pick<qint32>()},
                          {"TickCount", Range(-3, 30)},
                          {"MessageNo", Range(-1, 6)},
                          {"NextPage", Pick<bool>() ? Range(0, 3) : Pick<qint32>()}};
        qsizetype ids = r_.bot.ToJson().value(QStringLiteral("IdList")).toArray().size();
        if (Pick<bool>()) {
            QJsonArray list;
            for (int n = Range(0, 3); n > 0; --n)
                list.append(QString::number(Range(1, 9999)));
            state.insert("IdList", list);
            ids = list.size();
        }
        const int pos = Range(0, 3);
        state.insert("ListPos", pos == 3 ? 1000 : qMin<qint32>(qint32(ids), pos));
        r_.SetBot(state);
    }

    // The invasion's modes, step and last URL, as the journal keeps them; the
    // player's figures, the loot and an engagement come from pages.
    void SetInvasionState()
    {
        const auto flags = Pick<std::uint8_t>();
        QJsonArray modes;
        const char* const names[] = {"Regular", "Special", "Player", "Deposit"};
        for (int i = 0; i < 4; ++i)
            if (flags & (1 << i))
                modes.append(QLatin1String(names[i]));
        // AttackUrl is composed before any step that re-sends it can run.
        QString url = r_.InvasionValue("AttackUrl");
        switch (Range(0, 4)) {
        case 0: url = r_.siteRoot + QStringLiteral("/battles/in_battle"); break;
        case 1: url = r_.siteRoot + QStringLiteral("/profile/enemy/info/7"); break;
        case 2: url = kv::SubmitUrl(QStringLiteral("attack_again")); break;
        case 3: url = QStringLiteral("javascript: document.getElementById('attack_user_7').submit();"); break;
        default: break;
        }
        if (url.isEmpty())
            url = r_.siteRoot + QStringLiteral("/battles/in_battle");
        r_.SetInvasion(
            {{"modes", modes}, {"AttackStep", Pick<bool>() ? Range(0, 7) : Pick<qint32>()}, {"AttackUrl", url}});
    }

    // One event of the window, through the room as the program gives it.
    void Step()
    {
        switch (Range(0, 18)) {
        case 0:
        case 1:
        case 2: {
            const QString url = WebUrl();
            ShowPage(r_.web, url, Title());
            r_.Run(Event::WebPage, [&] { r_.web.CompleteCurrent(); });
            break;
        }
        case 3:
        case 4: {
            ShowPage(r_.web2, r_.siteRoot + QStringLiteral("/battles/in_battle"), {});
            r_.Run(Event::Web2Page, [&] { r_.web2.CompleteCurrent(); });
            break;
        }
        case 5:
            ShowPage(r_.web2, r_.siteRoot + QStringLiteral("/battles/in_battle"), {});
            r_.Run(Event::InvasionTimer, [&] { r_.Fire(kv::TimerId::US); });
            break;
        case 6: r_.Run(Event::ChatTick, [&] { r_.Fire(kv::TimerId::Chat); }); break;
        case 7: r_.Run(Event::BotTimer, [&] { r_.Fire(kv::TimerId::Hour); }); break;
        case 8:
            r_.clock.now += Range(0, 100);
            r_.Run(Event::WalkerTick, [&] { r_.Fire(kv::TimerId::Active); });
            break;
        case 9: r_.Run(Event::BotTimer, [&] { r_.Fire(kv::TimerId::Error); }); break;
        // Also a start of the invasion at any moment: the fake timer fires
        // whether it is on or not.
        case 10: r_.Run(Event::InvasionStart, [&] { r_.Fire(kv::TimerId::Pause); }); break;
        case 11:
            r_.saver.fail = Range(0, 7) == 0;
            r_.StartCommand(Pick<bool>());
            break;
        case 12: r_.CleanCommand(Pick<bool>()); break;
        case 13: {
            const bool ok = Pick<bool>();
            r_.Run(Event::Other, [&] { r_.logo.Finish(ok); });
            break;
        }
        case 14:
            r_.web.throwOnNavigate = Range(0, 7) == 0;
            r_.web2.throwOnNavigate = Range(0, 7) == 0;
            SetControl();
            break;
        case 15: SetBotState(); break;
        case 16: SetInvasionState(); break;
        case 17:
            // Long enough, at times, for a stall and the back-offs after it.
            r_.clock.now += Range(0, 2000);
            r_.Run(Event::Watchdog, [&] { r_.Fire(kv::TimerId::Watchdog); });
            break;
        default:
            // The window is shown (again): both machines drop their phases.
            r_.Run(Event::Other, [&] { r_.room.Shown(); });
            break;
        }
    }

    const Input& in_;
    Rig& r_;
    FuzzedDataProvider fdp_;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Every status line would go to the log: millions of lines, and most of
    // the time of a run.
    QLoggingCategory::setFilterRules(QStringLiteral("kv.*=false"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const Input in = Parse(data, size);
    if (in.script.empty()) {
        for (const QString& page : in.pages) {
            SweepBot(page);
            SweepInvasion(page);
        }
    } else {
        Rig r;
        Script(in, r).Run();
    }
    return 0;
}
