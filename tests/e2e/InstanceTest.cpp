// The program as one process among others: one per settings folder, the
// stop signals, and what it says at every start.
#include "E2e.h"

#include <QThread>
#include <csignal>
#include <gtest/gtest.h>
#include <unistd.h>

namespace kv::e2e {
namespace {

// Enough for a program that is never started: the portal entrance and a login.
const QString kIni = QStringLiteral("[Auth]\nType=1\nLogin=player\nPass=s3cret\n[Options]\nDBox=1\n");

bool WaitForLine(const App& app, const QString& text, int timeoutMs)
{
    return WaitUntil([&] { return app.LogContains(text); }, timeoutMs);
}

TEST(Instance, ASecondProgramOnTheSameFolderSaysWhoHoldsItAndLeaves)
{
    Sim sim(QStringLiteral("faults.json"));
    ASSERT_FALSE(sim.Url().isEmpty()) << sim.Output().toStdString();
    App first(sim, kIni, {});
    ASSERT_TRUE(WaitForLine(first, QStringLiteral("Настройки успешно загружены."), 20000)) << first.Log().toStdString();

    App second(sim, Folder{first.SettingsDir()}, {QStringLiteral("--start")});
    ASSERT_TRUE(WaitUntil([&] { return !second.Running(); }, 20000)) << "the second program kept running";
    EXPECT_EQ(second.Stop(), 2);
    EXPECT_TRUE(second.LogContains(QStringLiteral("Another Korvalen (process %1 on").arg(first.Pid())))
        << second.Log().toStdString();
    EXPECT_TRUE(Strings(sim.Events(), QStringLiteral("logins")).isEmpty()) << "the second one never started the bot";
    EXPECT_TRUE(first.Running());
    EXPECT_EQ(first.Stop(), 0);
}

TEST(Instance, HangUpEndsTheProgramCleanlyAndTheStartSaysWhatToKnow)
{
    Sim sim(QStringLiteral("faults.json"));
    ASSERT_FALSE(sim.Url().isEmpty()) << sim.Output().toStdString();
    App app(sim, kIni, {});
    ASSERT_TRUE(WaitForLine(app, QStringLiteral("Настройки успешно загружены."), 20000)) << app.Log().toStdString();
    // Where the login and password go, said at every start; the test's hosts
    // are not the built-in ones, so the status line warns.
    EXPECT_TRUE(app.LogContains(QStringLiteral("Game hosts: 127.0.0.1"))) << app.Log().toStdString();
    ASSERT_TRUE(WaitForLine(app, QStringLiteral("Внимание: адреса игры изменены (127.0.0.1)"), 10000))
        << app.Log().toStdString();
    if (LightEngine()) {
        // No sandbox to lose, and the engine is said.
        EXPECT_TRUE(app.LogContains(QStringLiteral("Engine: light"))) << app.Log().toStdString();
        EXPECT_FALSE(app.LogContains(QStringLiteral("песочница браузера")));
    } else if (::geteuid() == 0) {
        EXPECT_TRUE(app.LogContains(QStringLiteral("Запуск от имени root: песочница браузера отключена.")));
    }

    ASSERT_EQ(::kill(pid_t(app.Pid()), SIGHUP), 0);
    ASSERT_TRUE(WaitUntil([&] { return !app.Running(); }, 20000)) << "SIGHUP did not end the program";
    EXPECT_TRUE(app.LogContains(QStringLiteral("Stopped by a signal."))) << app.Log().toStdString();
    EXPECT_TRUE(app.LogContains(QStringLiteral("Korvalen ended.")));
    EXPECT_EQ(app.Stop(), 0);
}

} // namespace
} // namespace kv::e2e
