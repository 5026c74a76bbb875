// --check-game against the practice server: on the unchanged game every
// entry the bot relies on is there (exit 0); with one entry taken away the
// check names exactly that one; and it never sends a form. The light engine
// runs as korvalen-headless, the full one as korvalen --headless.
#include "E2e.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kv::e2e {
namespace {

// Portal entrance, the chain and the invasion against players, the deposit,
// the rejects by rank: the most pages a run can read.
QString CheckIni()
{
    return QStringLiteral("[Options]\nDBox=0\nAttackBox=2\nMoney=1\nKolMessages=2\nAllowZavs=1\nDiplomats=1\n"
                          "[Auth]\nType=1\nLogin=commander\nPass=secret\n");
}

struct CheckRun {
    int exitCode = -1;
    QJsonObject report;
    QJsonObject events;
    QString log;
};

// One check on a server of its own with this scenario text.
CheckRun RunCheck(const QString& scenarioText, const QString& ini = CheckIni())
{
    CheckRun run;
    launch::SimProcess sim;
    launch::SimOptions so;
    so.scenarioText = scenarioText;
    if (!sim.Start(so)) {
        run.log = sim.Output();
        return run;
    }
    QTemporaryDir dir;
    const QString json = dir.filePath(QStringLiteral("report.json"));
    launch::AppOptions o;
    o.url = sim.Url();
    o.settingsIni = ini;
    o.timeScale = 1000; // the walker's step of 7 s becomes 7 ms
    o.extraArgs = {QStringLiteral("--check-game"), QStringLiteral("--json"), json};
    if (LightEngine())
        o.binary = launch::HeadlessBinary();
    launch::AppProcess app;
    if (!app.Start(o))
        return run;
    WaitUntil([&] { return !app.Running(); }, 120000);
    run.exitCode = app.Stop();
    run.log = app.Log();
    run.report = QJsonDocument::fromJson(ReadFile(json)).object();
    run.events = sim.Events();
    return run;
}

QMap<QString, QString> States(const QJsonObject& report)
{
    QMap<QString, QString> states;
    for (const QJsonValue& page : report.value(QStringLiteral("pages")).toArray())
        for (const QJsonValue& e : page.toObject().value(QStringLiteral("entries")).toArray())
            states.insert(e.toObject().value(QStringLiteral("id")).toString(),
                          e.toObject().value(QStringLiteral("state")).toString());
    return states;
}

QStringList Posts(const QJsonObject& events)
{
    QStringList posts;
    for (const Page& p : Pages(events))
        if (p.method != QLatin1String("GET"))
            posts << p.method + u' ' + p.path;
    return posts;
}

TEST(CheckGame, UnchangedGameHasEverythingAndNothingIsSent)
{
    const CheckRun run = RunCheck(QStringLiteral("{}"));
    ASSERT_EQ(run.exitCode, 0) << run.log.toStdString();
    EXPECT_TRUE(run.report.value(QStringLiteral("logged_in")).toBool());
    EXPECT_TRUE(run.report.value(QStringLiteral("missing")).toArray().isEmpty());
    const QMap<QString, QString> states = States(run.report);
    EXPECT_EQ(states.value(QStringLiteral("storage.form.deposit")), QStringLiteral("found"));
    EXPECT_EQ(states.value(QStringLiteral("chat.form.room")), QStringLiteral("found"));
    EXPECT_EQ(states.value(QStringLiteral("profile.marker.attack")), QStringLiteral("found"));
    EXPECT_EQ(states.value(QStringLiteral("chat_room.form.send")), QStringLiteral("not-checked"));
    // The portal's login is a GET: nothing at all is posted.
    EXPECT_TRUE(Posts(run.events).isEmpty()) << Posts(run.events).join(u',').toStdString();
    for (const char* key : {"bonuses", "chat", "accepted", "rejected", "deposits", "hits", "removals"})
        EXPECT_EQ(Count(run.events, QLatin1String(key)), 0) << key;
}

// Every entry the unchanged check found, taken away in turn: the check
// names that one entry and no other. An entry of the way in that the game
// no longer has may cost the login itself (exit 2), named all the same.
TEST(CheckGame, EachEntryTakenAwayIsNamedAloneAndNothingIsSent)
{
    const CheckRun baseline = RunCheck(QStringLiteral("{}"));
    ASSERT_EQ(baseline.exitCode, 0) << baseline.log.toStdString();
    const QMap<QString, QString> before = States(baseline.report);
    int altered = 0;
    for (auto it = before.begin(); it != before.end(); ++it) {
        if (it.value() != QLatin1String("found"))
            continue;
        const QString key = it.key();
        // An address the game moved is answered at the old one with a page
        // of its own ("not found"), which the check cannot tell from the
        // game's page by the text the bot reads.
        if (key.contains(QLatin1String(".link.")))
            continue;
        SCOPED_TRACE(key.toStdString());
        const bool onTheWayIn = key.startsWith(QLatin1String("portal_"));
        const CheckRun run = RunCheck(QStringLiteral("{\"alter\": {\"%1\": \"zq_gone_%2\"}}").arg(key).arg(altered));
        ++altered;
        const QMap<QString, QString> after = States(run.report);
        EXPECT_NE(after.value(key), QLatin1String("found")) << run.log.toStdString();
        // The player's profile is reached by the link the invasion's player
        // marker finds: without the marker it is not offered now.
        const bool linksFromIt = key == QLatin1String("invasion.marker.player");
        for (auto other = before.begin(); other != before.end(); ++other) {
            if (other.key() == key)
                continue;
            EXPECT_NE(after.value(other.key()), QLatin1String("missing")) << other.key().toStdString();
            if (run.exitCode != 2 && !(linksFromIt && other.key().startsWith(QLatin1String("profile.")))) {
                EXPECT_EQ(after.value(other.key()), other.value()) << other.key().toStdString();
            }
        }
        const QJsonArray missing = run.report.value(QStringLiteral("missing")).toArray();
        if (after.value(key) == QLatin1String("missing")) {
            if (onTheWayIn) {
                EXPECT_TRUE(run.exitCode == 1 || run.exitCode == 2) << run.exitCode;
            } else {
                EXPECT_EQ(run.exitCode, 1);
            }
            ASSERT_EQ(missing.size(), 1);
            EXPECT_TRUE(missing.at(0).toString().contains(key));
        } else {
            EXPECT_EQ(run.exitCode, 0);
            EXPECT_TRUE(missing.isEmpty());
        }
        EXPECT_TRUE(Posts(run.events).isEmpty()) << Posts(run.events).join(u',').toStdString();
    }
    EXPECT_GE(altered, 15); // the loop saw the table: forms, fields and markers of every page opened
}

TEST(CheckGame, NoLoginOrNoGameEndsWithTwo)
{
    // The login refused.
    const CheckRun refused = RunCheck(QStringLiteral("{\"password\": \"other\"}"));
    EXPECT_EQ(refused.exitCode, 2) << refused.log.toStdString();
    EXPECT_FALSE(refused.report.value(QStringLiteral("logged_in")).toBool());
    // The game's own site without a window: the portal is needed.
    QString gameSite = CheckIni();
    gameSite.replace(QStringLiteral("Type=1"), QStringLiteral("Type=0"));
    const CheckRun site = RunCheck(QStringLiteral("{}"), gameSite);
    EXPECT_EQ(site.exitCode, 2) << site.log.toStdString();
    EXPECT_TRUE(site.report.value(QStringLiteral("login_problem")).toString().contains(QStringLiteral("портал")));
    EXPECT_EQ(Count(site.events, QStringLiteral("pages")), 0);
    // The game under maintenance on every page.
    const CheckRun down = RunCheck(QStringLiteral("{\"maintenance\": true}"));
    EXPECT_EQ(down.exitCode, 2) << down.log.toStdString();
}

} // namespace
} // namespace kv::e2e
