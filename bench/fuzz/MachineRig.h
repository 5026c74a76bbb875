#pragma once
// The bot's room on fake ports, driven as the window drives it (commands,
// page completions, timer events), with the invariants every event must keep.
#include "FuzzCheck.h"
#include "RoomRig.h"
#include "core/PageAccess.h"
#include "room/Commands.h"

#include <QString>
#include <QUrl>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace kv::fuzz {

inline const QString kScriptPrefix = QStringLiteral("javascript: ");
inline const QString kSubmitHead = QStringLiteral("javascript: document.getElementById('");
inline const QString kSubmitTail = QStringLiteral("').submit();");
inline const QString kRoomScript = QStringLiteral("javascript: var element=document.getElementById('alliance_room'); "
                                                  "if(element) {document.getElementById('alliance_room').submit();}");

inline bool SameSettings(const RunSettings& a, const RunSettings& b)
{
    return a.AuthGroup == b.AuthGroup && a.Login == b.Login && a.Pass == b.Pass && a.DBox == b.DBox
        && a.AttackBox == b.AttackBox && a.PauseBox == b.PauseBox && a.UserRating == b.UserRating
        && a.UserAlliance == b.UserAlliance && a.UserMoney == b.UserMoney && a.FatBox == b.FatBox
        && a.Fatality == b.Fatality && a.Money == b.Money && a.Messages == b.Messages && a.KolMessages == b.KolMessages
        && a.SwitchMessages == b.SwitchMessages && a.AllowZavs == b.AllowZavs && a.Diplomats == b.Diplomats
        && a.Ambassador == b.Ambassador;
}

// The five numbers of the settings as a command must read them: a limit is
// any whole number, a count a whole number not below zero. Only a number the
// chosen mode reads can stop Start; one it never reads is taken as it reads.
struct Numbers {
    bool fit = true; // every one the mode reads is readable, no such count below zero
    int rating = 0, alliance = 0, money = 0, kol = 0, diplomats = 0; // 0 where unreadable
};

inline Numbers ReadNumbers(const SettingsValues& v)
{
    const bool recruits = v.DBox == 0 || v.DBox == 1;
    const bool fightsPlayers = (v.DBox == 0 || v.DBox == 2) && v.AttackBox == 2;
    Numbers n;
    const auto read = [&n](const QString& text, int& out, bool count, bool readByMode) {
        const bool whole = ToInt(text, out);
        if (!whole)
            out = 0;
        if (readByMode && (!whole || (count && out < 0)))
            n.fit = false;
    };
    read(v.UserRating, n.rating, false, fightsPlayers);
    read(v.UserAlliance, n.alliance, false, fightsPlayers);
    read(v.UserMoney, n.money, false, fightsPlayers);
    read(v.KolMessages, n.kol, true, recruits);
    read(v.Diplomats, n.diplomats, true, recruits && !v.Ambassador);
    return n;
}

struct Rig : test::RoomRig {
    Rig()
    {
        registry.hives = {QStringLiteral("S-1-5-21-1"), QStringLiteral("S-1-5-21-1_Classes")};
        values.UserAlliance = QStringLiteral("5");
        values.UserRating = QStringLiteral("500");
        values.UserMoney = QStringLiteral("1");
        // The machines run as if a command had taken these.
        QString error;
        ToRunSettings(values, settings, error);
    }

    // What an event may change, taken before it runs.
    struct Before {
        qsizetype webNavs, web2Navs;
        bool clubPhase;
        int chainFlags;
        bool regular, special, player;
        qint32 attackStep;
        int activeInterval;
    };

    int ChainFlags() const
    {
        int set = 0;
        for (const char* phase : {"Auth", "Enter", "Bonus", "Club", "Chat", "Requests"})
            set += int(InPhase(phase));
        return set;
    }
    bool InMode(const char* mode) const
    {
        return invasion.ToJson().value(QStringLiteral("modes")).toArray().contains(QLatin1String(mode));
    }
    int BotNumber(const char* key) const { return bot.ToJson().value(QLatin1String(key)).toInt(); }
    int AttackStep() const { return invasion.ToJson().value(QStringLiteral("AttackStep")).toInt(); }

    Before Snapshot() const
    {
        return {web.navigations.size(), web2.navigations.size(), InPhase("Club"),  ChainFlags(),
                InMode("Regular"),      InMode("Special"),       InMode("Player"), AttackStep(),
                activeTimer.Interval()};
    }

    enum class Event {
        WebPage,
        Web2Page,
        ChatTick,
        BotTimer,
        WalkerTick,
        InvasionTimer,
        InvasionStart,
        Watchdog,
        Command,
        Other
    };

    // Runs one event of the window. Nothing may escape the room: in the
    // program an escaping exception would end the event loop.
    template <typename F> void Run(Event kind, F&& handler)
    {
        const Before b = Snapshot();
        try {
            handler();
        } catch (const std::exception& e) {
            Fail("an exception escaped a handler", QString::fromUtf8(e.what()));
        } catch (...) {
            Fail("an exception escaped a handler");
        }
        Check(kind, b);
        // Keep the record small: only what this event did is checked.
        if (web.navigations.size() > 64)
            web.navigations.clear();
        if (web2.navigations.size() > 64)
            web2.navigations.clear();
        if (web.fieldWrites.size() > 64)
            web.fieldWrites.clear();
        if (ui.statuses.size() > 64)
            ui.statuses.clear();
        if (ui.boxes.size() > 64)
            ui.boxes.clear();
        if (alerts.events.size() > 64)
            alerts.events.clear();
    }

    // The Start command with the values the window holds now. A number that
    // cannot be read is refused before anything moves; settings that go
    // through are the ones saved and the ones the machines then read.
    void StartCommand(bool askFirst)
    {
        if (saver.saved.size() > 8)
            saver.saved.clear();
        const RunSettings before = settings;
        const int saves = saver.saves;
        const bool authBefore = InPhase("Auth");
        const int pauseInterval = pauseTimer.Interval();
        const qsizetype webNavs = web.navigations.size();
        const Numbers n = ReadNumbers(values);
        const bool loginGiven = !values.Login.isEmpty() && !values.Pass.isEmpty();

        Run(Event::Command, [&] { room.Start(values, askFirst); });

        const bool taken = saver.saves != saves;
        KV_FUZZ_CHECK(!taken || saver.saves == saves + 1, QString::number(saver.saves - saves));
        if (!taken) {
            KV_FUZZ_CHECK(SameSettings(settings, before), QStringLiteral("settings changed by a refused Start"));
            KV_FUZZ_CHECK(web.navigations.size() == webNavs, web.navigations.join(u' '));
            KV_FUZZ_CHECK(InPhase("Auth") == authBefore, QStringLiteral("a refused Start set the bot going"));
            KV_FUZZ_CHECK(pauseTimer.Interval() == pauseInterval, QString::number(pauseTimer.Interval()));
            // Only a question the user answered No, or a full disk, keeps
            // good settings from going through.
            KV_FUZZ_CHECK(!n.fit || !loginGiven || askFirst || saver.fail, QStringLiteral("good settings refused"));
            return;
        }
        KV_FUZZ_CHECK(n.fit && loginGiven,
                      QStringList({values.KolMessages, values.Diplomats, values.UserRating, values.UserAlliance,
                                   values.UserMoney})
                          .join(u'|'));
        KV_FUZZ_CHECK(!saver.saved.empty() && saver.saved.back() == values, QStringLiteral("other values saved"));
        KV_FUZZ_CHECK(settings.UserRating == n.rating && settings.UserAlliance == n.alliance
                          && settings.UserMoney == n.money && settings.KolMessages == n.kol
                          && settings.Diplomats == n.diplomats,
                      QStringLiteral("numbers taken wrong"));
        KV_FUZZ_CHECK(settings.Login == values.Login && settings.Pass == values.Pass, settings.Login);
        KV_FUZZ_CHECK(settings.AttackBox == values.AttackBox && settings.DBox == values.DBox,
                      QString::number(settings.AttackBox));
        KV_FUZZ_CHECK(InPhase("Auth"), QStringLiteral("Start taken but the bot is not logging in"));
        // The pause box's 10 to 50 minutes; with no choice, the usual half
        // hour (left alone, a bot out of ammunition would retry at once).
        const int wanted = values.Pause >= 0 && values.Pause <= 4 ? (values.Pause + 1) * 600000 : 1800000;
        KV_FUZZ_CHECK(pauseTimer.Interval() == wanted, QString::number(pauseTimer.Interval()));
    }

    // The cleanup reads no number: whatever the texts, it is not refused for
    // them, and an unreadable one counts as 0.
    void CleanCommand(bool askFirst)
    {
        const RunSettings before = settings;
        const Numbers n = ReadNumbers(values);
        const bool loginGiven = !values.Login.isEmpty() && !values.Pass.isEmpty();
        const std::size_t answers = ui.answers.size();
        const bool yes = !ui.answers.empty() && ui.answers.front() == Answer::Yes;

        Run(Event::Command, [&] { room.Clean(values, askFirst); });

        const bool taken = loginGiven && (!askFirst || yes);
        KV_FUZZ_CHECK(!askFirst || answers == 0 || ui.answers.size() + 1 == answers,
                      QStringLiteral("the question was not asked once"));
        if (!taken) {
            KV_FUZZ_CHECK(SameSettings(settings, before), QStringLiteral("settings changed by a refused Clean"));
            return;
        }
        KV_FUZZ_CHECK(settings.Login == values.Login && settings.Pass == values.Pass, settings.Login);
        KV_FUZZ_CHECK(settings.UserRating == n.rating && settings.UserAlliance == n.alliance
                          && settings.UserMoney == n.money && settings.KolMessages == n.kol
                          && settings.Diplomats == n.diplomats,
                      QStringLiteral("numbers taken wrong"));
        KV_FUZZ_CHECK(InPhase("Clean") && InPhase("Auth"), QStringLiteral("Clean taken but no cleanup"));
    }

    void Check(Event kind, const Before& b) const
    {
        CheckBotNavigations(b);
        CheckInvasionNavigations(b);

        // ListPos may run past a list that was emptied after its last entry,
        // but never below it. Every read of IdList at ListPos is bounds-checked
        // in this build (QT_FORCE_ASSERTS), so an index out of it aborts.
        KV_FUZZ_CHECK(BotNumber("ListPos") >= 0, QString::number(BotNumber("ListPos")));
        for (const QJsonValue& id : bot.ToJson().value(QStringLiteral("IdList")).toArray())
            KV_FUZZ_CHECK(IsValidId(id.toString()), id.toString());

        if (kind == Event::WebPage && b.chainFlags <= 1)
            KV_FUZZ_CHECK(ChainFlags() <= 1, QStringLiteral("%1 chain flags set").arg(ChainFlags()));

        if (kind == Event::WalkerTick) {
            const int ticks = BotNumber("TickCount");
            KV_FUZZ_CHECK(ticks >= 1 && ticks <= 23, QString::number(ticks));
            const int ms = activeTimer.Interval();
            KV_FUZZ_CHECK(ms == b.activeInterval || (ms >= 7000 && ms <= 45000 && ms % 1000 == 0), QString::number(ms));
        }
        if (kind == Event::ChatTick && settings.SwitchMessages)
            KV_FUZZ_CHECK(BotNumber("MessageNo") >= 1 && BotNumber("MessageNo") <= 4,
                          QString::number(BotNumber("MessageNo")));

        // Only the start of the invasion (the pause timer, the mode choice on
        // the club page, or the watchdog opening an invasion without fights
        // again) sets a mode; everything else may only end one.
        if (kind != Event::InvasionStart && kind != Event::Watchdog && !b.clubPhase) {
            KV_FUZZ_CHECK(!InMode("Regular") || b.regular, QStringLiteral("regular mode set"));
            KV_FUZZ_CHECK(!InMode("Special") || b.special, QStringLiteral("special mode set"));
            KV_FUZZ_CHECK(!InMode("Player") || b.player, QStringLiteral("player mode set"));
        }
        if (b.attackStep >= 0 && b.attackStep <= 6)
            KV_FUZZ_CHECK(AttackStep() >= 0 && AttackStep() <= 6, QString::number(AttackStep()));
        // The loot read off the pages is a figure, never infinite or NaN.
        const double loot = room.Stats().Run()[Stat::LootM];
        KV_FUZZ_CHECK(std::isfinite(loot), QString::number(loot));

        // A run the room supervises always has its watchdog on (else a stall
        // would never be noticed), and no other has it on.
        const bool supervised = room.CurrentRun() == BotRoom::Run::Chain || room.CurrentRun() == BotRoom::Run::Clean;
        KV_FUZZ_CHECK(watchdog.Enabled() == supervised, QString::number(int(room.CurrentRun())));
    }

    // A form id the machine composed itself must be fit for a script; the
    // statement cut from the club page is the page's own and is exempt.
    void CheckBotNavigations(const Before& b) const
    {
        for (qsizetype i = b.webNavs; i < web.navigations.size(); ++i) {
            const QString& url = web.navigations.at(i);
            KV_FUZZ_CHECK(!url.contains(u'\r') && !url.contains(u'\n'), url);
            CheckPortalLogin(url);
            if (!url.startsWith(kScriptPrefix)) {
                // Every page the main browser is sent to is the one a
                // maintenance retry would load again.
                KV_FUZZ_CHECK(url == BotValue("LastUrl"), url + QStringLiteral(" but LastUrl ") + BotValue("LastUrl"));
                continue;
            }
            if (b.clubPhase || url == kRoomScript)
                continue;
            KV_FUZZ_CHECK(url.startsWith(kSubmitHead) && url.endsWith(kSubmitTail), url);
            const QString id = url.mid(kSubmitHead.size(), url.size() - kSubmitHead.size() - kSubmitTail.size());
            KV_FUZZ_CHECK(IsValidId(id), url);
        }
    }

    // The login and password of the run reach the portal whole, whatever
    // they hold.
    void CheckPortalLogin(const QString& url) const
    {
        const QString head = urls.PortalUrl + QStringLiteral("/mysite/?");
        if (!url.startsWith(head))
            return;
        const QStringList items = url.mid(head.size()).split(u'&');
        KV_FUZZ_CHECK(items.size() == 2, url);
        const auto value = [](const QString& item, const QString& key) {
            KV_FUZZ_CHECK(item.startsWith(key), item);
            return QUrl::fromPercentEncoding(item.mid(key.size()).toLatin1());
        };
        KV_FUZZ_CHECK(value(items.at(0), QStringLiteral("name=")) == settings.Login, url);
        KV_FUZZ_CHECK(value(items.at(1), QStringLiteral("password=")) == settings.Pass, url);
    }

    void CheckInvasionNavigations(const Before& b) const
    {
        for (qsizetype i = b.web2Navs; i < web2.navigations.size(); ++i) {
            const QString& url = web2.navigations.at(i);
            KV_FUZZ_CHECK(!url.contains(u'\r') && !url.contains(u'\n'), url);
            // Pages of the game only; a command given later may have moved
            // SiteRoot to the other entrance while an older URL is re-sent.
            KV_FUZZ_CHECK(url.startsWith(kScriptPrefix) || url == QStringLiteral("<refresh>")
                              || url.startsWith(siteRoot + u'/') || url.startsWith(urls.GameSiteUrl + u'/')
                              || url.startsWith(urls.PortalGameUrl + u'/'),
                          url);
        }
    }
};

} // namespace kv::fuzz
