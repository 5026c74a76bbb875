#pragma once
// Both state machines wired together as the window wires them (the bot's mode
// choice starts the invasion, the invasion reads the bot's SiteRoot), on fake
// ports, with the invariants every event must keep.
#include "BotMachine.h"
#include "Fakes.h"
#include "InvasionMachine.h"
#include "PageAccess.h"

#include <QString>
#include <QUrl>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace kv::fuzz {

[[noreturn]] inline void Fail(const char* what, const QString& detail = {})
{
    std::fprintf(stderr, "\n*** invariant broken: %s\n*** %s\n", what, detail.toUtf8().constData());
    std::abort();
}

#define KV_FUZZ_CHECK(cond, detail)                                                                                \
    do {                                                                                                           \
        if (!(cond))                                                                                               \
            ::kv::fuzz::Fail(#cond, detail);                                                                       \
    } while (0)

inline const QString kScriptPrefix = QStringLiteral("javascript: ");
inline const QString kSubmitHead = QStringLiteral("javascript: document.getElementById('");
inline const QString kSubmitTail = QStringLiteral("').submit();");
inline const QString kRoomScript = QStringLiteral(
    "javascript: var element=document.getElementById('alliance_room'); "
    "if(element) {document.getElementById('alliance_room').submit();}");

struct Rig {
    test::FakeBrowser web;
    test::FakeBrowser web2;
    test::FakeForm form;
    test::FakeTimer chatTimer{12000};
    test::FakeTimer hourTimer{3630000};
    test::FakeTimer activeTimer{10000};
    test::FakeTimer errorTimer{60000};
    test::FakeTimer pauseTimer{1000};
    test::FakeTimer usTimer{4000};
    test::FakePause pause;
    test::FakeClock clock;
    test::FakeRandom random;
    test::FakeLogo logo;
    test::FakeSettings settings;
    test::FakeRegistry registry;
    Endpoints urls;
    BotMachine bot{BotPorts{web, form, BotTimers{chatTimer, hourTimer, activeTimer, errorTimer}, pause, clock,
                            random, logo, urls, [this] { invasion.StartInvasion(); }}};
    InvasionMachine invasion{InvasionPorts{web2, form, pauseTimer, usTimer, pause, bot.SiteRoot}};

    Rig()
    {
        registry.hives = {QStringLiteral("S-1-5-21-1"), QStringLiteral("S-1-5-21-1_Classes")};
        form.al = QStringLiteral("5");
        form.reit = QStringLiteral("500");
        form.money = QStringLiteral("1");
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
        return int(bot.AuthPhase) + int(bot.EnterPhase) + int(bot.BonusPhase) + int(bot.ClubPhase)
            + int(bot.ChatPhase) + int(bot.RequestsPhase);
    }

    Before Snapshot() const
    {
        return {web.navigations.size(), web2.navigations.size(), bot.ClubPhase, ChainFlags(),
                invasion.RegularMode, invasion.SpecialMode, invasion.PlayerMode, invasion.AttackStep,
                activeTimer.Interval()};
    }

    enum class Event { WebPage, Web2Page, ChatTick, BotTimer, WalkerTick, InvasionTimer, Start, Command, Other };

    // Runs one event of the window. Nothing may escape a handler: in the
    // program an escaping exception would end the event loop.
    template <typename F>
    void Run(Event kind, F&& handler)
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
        if (form.statuses.size() > 64)
            form.statuses.clear();
        if (form.boxes.size() > 64)
            form.boxes.clear();
    }

    void Check(Event kind, const Before& b) const
    {
        CheckBotNavigations(b);
        CheckInvasionNavigations(b);

        // ListPos may run past a list that was emptied after its last entry,
        // but never below it. Every read of IdList at ListPos is bounds-checked
        // in this build (QT_FORCE_ASSERTS), so an index out of it aborts.
        KV_FUZZ_CHECK(bot.ListPos >= 0, QString::number(bot.ListPos));
        for (const QString& id : bot.IdList)
            KV_FUZZ_CHECK(IsValidId(id), id);

        if (kind == Event::WebPage && b.chainFlags <= 1)
            KV_FUZZ_CHECK(ChainFlags() <= 1, QStringLiteral("%1 chain flags set").arg(ChainFlags()));

        if (kind == Event::WalkerTick) {
            KV_FUZZ_CHECK(bot.TickCount >= 1 && bot.TickCount <= 23, QString::number(bot.TickCount));
            const int ms = activeTimer.Interval();
            KV_FUZZ_CHECK(ms == b.activeInterval || (ms >= 7000 && ms <= 45000 && ms % 1000 == 0),
                          QString::number(ms));
        }
        if (kind == Event::ChatTick && form.MessChecked())
            KV_FUZZ_CHECK(bot.MessageNo >= 1 && bot.MessageNo <= 4, QString::number(bot.MessageNo));

        // Only the start of the invasion (a command, the pause timer, or the
        // mode choice on the club page) sets a mode; everything else may only
        // end one.
        if (kind != Event::Start && !b.clubPhase) {
            KV_FUZZ_CHECK(!invasion.RegularMode || b.regular, QStringLiteral("regular mode set"));
            KV_FUZZ_CHECK(!invasion.SpecialMode || b.special, QStringLiteral("special mode set"));
            KV_FUZZ_CHECK(!invasion.PlayerMode || b.player, QStringLiteral("player mode set"));
        }
        if (b.attackStep >= 0 && b.attackStep <= 6)
            KV_FUZZ_CHECK(invasion.AttackStep >= 0 && invasion.AttackStep <= 6, QString::number(invasion.AttackStep));
        KV_FUZZ_CHECK(std::isfinite(invasion.LootAmount), QString::number(double(invasion.LootAmount)));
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
                KV_FUZZ_CHECK(url == bot.LastUrl, url + QStringLiteral(" but LastUrl ") + bot.LastUrl);
                continue;
            }
            if (b.clubPhase || url == kRoomScript)
                continue;
            KV_FUZZ_CHECK(url.startsWith(kSubmitHead) && url.endsWith(kSubmitTail), url);
            const QString id = url.mid(kSubmitHead.size(), url.size() - kSubmitHead.size() - kSubmitTail.size());
            KV_FUZZ_CHECK(IsValidId(id), url);
        }
    }

    // The login and password reach the portal whole, whatever they hold.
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
        KV_FUZZ_CHECK(value(items.at(0), QStringLiteral("name=")) == form.login, url);
        KV_FUZZ_CHECK(value(items.at(1), QStringLiteral("password=")) == form.pass, url);
    }

    void CheckInvasionNavigations(const Before& b) const
    {
        for (qsizetype i = b.web2Navs; i < web2.navigations.size(); ++i) {
            const QString& url = web2.navigations.at(i);
            KV_FUZZ_CHECK(!url.contains(u'\r') && !url.contains(u'\n'), url);
            // Pages of the game only; a command given later may have moved
            // SiteRoot to the other entrance while an older URL is re-sent.
            KV_FUZZ_CHECK(url.startsWith(kScriptPrefix) || url == QStringLiteral("<refresh>")
                              || url.startsWith(bot.SiteRoot + u'/') || url.startsWith(urls.GameSiteUrl + u'/')
                              || url.startsWith(urls.PortalGameUrl + u'/'),
                          url);
        }
    }
};

} // namespace kv::fuzz
