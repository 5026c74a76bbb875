// A headless bot in the user's hand: SIGUSR1 pauses and resumes it, SIGUSR2
// stops it, and the statistics it keeps equal what the practice server saw.
#include "E2e.h"

#include <QFile>
#include <QJsonDocument>
#include <QThread>
#include <gtest/gtest.h>

#include <signal.h>

using namespace kv::e2e;

namespace {

int PageCount(const Sim& sim)
{
    return Count(sim.Events(), QStringLiteral("pages"));
}

} // namespace

// Starts the bot, waits for its first deposit, then sends signals and judges each by the server's
// page count before and after a wait. The last part compares the bot's own statistics file with
// the server's event record, so the bot must be stopped before that record is taken.
TEST(Control, SignalsPauseResumeAndStopTheBotAndItsFiguresAreTheServers)
{
    Sim sim(QStringLiteral("faults.json"));
    ASSERT_FALSE(sim.Url().isEmpty()) << sim.Output().toStdString();
    App app(sim, RecruitIni(), {QStringLiteral("--start")}, 20);
    // A deposit on the server's record shows the bot is logged in and playing, so the pause below
    // interrupts real work.
    ASSERT_TRUE(WaitForCount(sim, QStringLiteral("deposits"), 1, 60000)) << app.Log().toStdString();

    // Paused: the walker (a page every half second at this scale) stands still.
    ASSERT_EQ(::kill(pid_t(app.Pid()), SIGUSR1), 0);
    ASSERT_TRUE(WaitForLog(app, QStringLiteral("Paused by the user."), 10000)) << app.Log().toStdString();
    QThread::msleep(500); // a load already under way lands
    const int paused = PageCount(sim);
    QThread::msleep(3000);
    EXPECT_EQ(PageCount(sim), paused) << "pages requested while paused";

    // The same signal toggles: the first SIGUSR1 paused, this one resumes. Waiting for the log
    // line after each signal keeps the two from running together.
    ASSERT_EQ(::kill(pid_t(app.Pid()), SIGUSR1), 0);
    ASSERT_TRUE(WaitForLog(app, QStringLiteral("Resumed by the user"), 10000)) << app.Log().toStdString();
    // Three pages beyond the paused count, since one alone could be a late load rather than the
    // walker moving again.
    EXPECT_TRUE(WaitUntil([&] { return PageCount(sim) >= paused + 3; }, 10000)) << "the bot did not go on";

    ASSERT_EQ(::kill(pid_t(app.Pid()), SIGUSR2), 0);
    ASSERT_TRUE(WaitForLog(app, QStringLiteral("Stopped by the user."), 10000)) << app.Log().toStdString();
    QThread::msleep(500);
    const int stopped = PageCount(sim);
    QThread::msleep(3000);
    EXPECT_EQ(PageCount(sim), stopped) << "pages requested after the stop";
    EXPECT_TRUE(app.Running()) << "stopping the bot does not end the program";

    // Taken while the bot is stopped but the program still runs, so these totals no longer grow
    // and can be compared with the file.
    const QJsonObject events = sim.Events();
    EXPECT_EQ(app.Stop(), 0);
    EXPECT_TRUE(app.LogContains(QStringLiteral("Statistics: this run:"))) << "the summary at the end";

    QFile file(app.SettingsDir() + QStringLiteral("/statistics.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "statistics.json was not written";
    const QJsonObject all =
        QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("all_time")).toObject();
    const struct {
        const char* stat;
        int server;
    } expected[] = {
        {"chat_posts", Count(events, QStringLiteral("chat"))},
        {"accepted", Count(events, QStringLiteral("accepted"))},
        {"rejected", Count(events, QStringLiteral("rejected"))},
        {"deposits", Count(events, QStringLiteral("deposits"))},
        {"daily_bonuses",
         int(Strings(events, QStringLiteral("bonuses"), QStringLiteral("kind")).count(QStringLiteral("daily")))},
        {"club_bonuses",
         int(Strings(events, QStringLiteral("bonuses"), QStringLiteral("kind")).count(QStringLiteral("club")))},
        // One login through the portal: the portal's, then the game's.
        {"logins",
         int(Strings(events, QStringLiteral("logins"), QStringLiteral("entrance"))
                 .count(QStringLiteral("portal_game")))},
    };
    // A key absent from the file reads as -1, which no server count can equal, so it fails even
    // where the server counted 0.
    for (const auto& e : expected) {
        EXPECT_EQ(all.value(QLatin1String(e.stat)).toDouble(-1), e.server) << e.stat;
    }
    EXPECT_GE(all.value(QStringLiteral("chat_posts")).toDouble(), 2)
        << "nothing counted: the comparison proves nothing";
}
