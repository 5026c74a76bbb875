#pragma once
// The bot's room wired to fakes: both browsers scripted, timers that only
// record (the test fires them), the settings of a fresh file.
#include "Fakes.h"
#include "room/BotRoom.h"

#include <QJsonArray>
#include <QJsonObject>
#include <initializer_list>
#include <stdexcept>
#include <string>

namespace kv::test {

// How long the watchdog bears a bot that does not move on, at time scale 1:
// the maintenance retry (60 s, the longest wait the bot sets itself) and a
// 90 s margin for a page load, which the browser gives up on after a minute.
// Written here, not read from the room, so that a changed wait fails a test.
constexpr qint64 kStall = 150;

struct RoomRig {
    // attended: a person is at the window to see the boxes. timeScale: every
    // interval of the room divided by it, as a demo or a soak runs.
    explicit RoomRig(bool attended = true, int timeScale = 1)
        : room(RoomPorts{web, web2, ui, logo, registry, saver, &pause, &clock, &random, &alerts},
               RoomOptions{urls, timeScale, false, attended})
    {
    }

    FakeBrowser web;
    FakeBrowser web2;
    FakeUi ui;
    FakePause pause;
    FakeClock clock;
    FakeRandom random;
    FakeLogo logo;
    FakeSaver saver;
    FakeRegistry registry;
    FakeAlerts alerts;
    Endpoints urls;
    // What the settings tab and the login hold; Start and Clean take these.
    SettingsValues values = FreshValues();
    BotRoom room;
    BotMachine& bot = room.Bot();
    InvasionMachine& invasion = room.Invasion();
    // The settings the machines run on (as a command left them).
    RunSettings& settings = room.Shared().Settings;
    TimerPort& chatTimer = room.Timer(TimerId::Chat);
    TimerPort& hourTimer = room.Timer(TimerId::Hour);
    TimerPort& activeTimer = room.Timer(TimerId::Active);
    TimerPort& errorTimer = room.Timer(TimerId::Error);
    TimerPort& pauseTimer = room.Timer(TimerId::Pause);
    TimerPort& usTimer = room.Timer(TimerId::US);
    TimerPort& watchdog = room.Timer(TimerId::Watchdog);

    // The root of the entrance both machines read (a Start or Clean sets it).
    QString& siteRoot = room.Shared().SiteRoot;

    // Puts the machines into a state as the journal keeps it: the keys given
    // change ("phases" and "modes" as lists of names), the others stay.
    void SetBot(const QJsonObject& changes) { bot.FromJson(Merged(bot.ToJson(), changes)); }
    void SetInvasion(const QJsonObject& changes) { invasion.FromJson(Merged(invasion.ToJson(), changes)); }
    // The state as the journal keeps it, one "key: value" line for each key
    // asked (a list's items joined by spaces): a test compares them as a whole.
    QStringList BotState(std::initializer_list<const char*> keys) const { return Lines(bot.ToJson(), keys); }
    QStringList InvasionState(std::initializer_list<const char*> keys) const { return Lines(invasion.ToJson(), keys); }
    // One value of it, as those lines show it.
    QString BotValue(const char* key) const { return Text(bot.ToJson().value(QLatin1String(key))); }
    QString InvasionValue(const char* key) const { return Text(invasion.ToJson().value(QLatin1String(key))); }
    // Whether the bot is in this phase ("Auth", "Chat", ...).
    bool InPhase(const char* phase) const
    {
        return bot.ToJson().value(QStringLiteral("phases")).toArray().contains(QLatin1String(phase));
    }

    static QString Text(const QJsonValue& v)
    {
        if (v.isBool())
            return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        if (v.isDouble())
            return QString::number(v.toInt());
        if (v.isArray()) {
            QStringList items;
            for (const QJsonValue& item : v.toArray())
                items << item.toString();
            return items.join(u' ');
        }
        return v.toString();
    }
    static QStringList Lines(const QJsonObject& state, std::initializer_list<const char*> keys)
    {
        QStringList lines;
        for (const char* key : keys) {
            if (!state.contains(QLatin1String(key)))
                throw std::invalid_argument(std::string(key) + " is kept by no machine");
            lines << QLatin1String(key) + QStringLiteral(": ") + Text(state.value(QLatin1String(key)));
        }
        return lines;
    }
    static QJsonObject Merged(QJsonObject state, const QJsonObject& changes)
    {
        for (auto it = changes.begin(); it != changes.end(); ++it) {
            if (!state.contains(it.key()))
                throw std::invalid_argument(it.key().toStdString() + " is kept by no machine");
            state.insert(it.key(), *it);
        }
        return state;
    }

    static SettingsValues FreshValues()
    {
        SettingsValues v;
        v.Login = QStringLiteral("player");
        v.Pass = QStringLiteral("secret");
        return v;
    }
    // The Start and Clean commands as the window gives them.
    // A window asks first only when its settings tab is not open.
    void Start(bool askFirst = false) { room.Start(values, askFirst && ui.activeTab != Tab::Settings); }
    void Clean(bool askFirst = false) { room.Clean(values, askFirst); }
    // A page completion of Web or Web2.
    void Complete(const QString& url, const QString& body = {}, const QString& title = {})
    {
        web.Complete(url, body, title);
    }
    void Complete2(const QString& url, const QString& body = {}) { web2.Complete(url, body); }
    void Fire(TimerId id) { room.TimerFired(id); }
    QString Game(const char* path) const { return urls.GameSiteUrl + QString::fromUtf8(path); }
};

} // namespace kv::test
