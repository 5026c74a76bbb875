// korvalen-headless plays on the light engine and carries nothing that
// draws: its memory map, read while it is in the game, holds no graphics
// library and no web engine.
#include "E2e.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/types.h>

namespace kv::e2e {
namespace {

TEST(HeadlessProgram, PlaysWithoutAnyGraphicsLibraryOrWebEngine)
{
    ASSERT_FALSE(launch::HeadlessBinary().isEmpty());
    Sim sim(QStringLiteral("faults.json"));
    ASSERT_FALSE(sim.Url().isEmpty()) << sim.Output().toStdString();
    launch::AppOptions o;
    o.url = sim.Url();
    o.settingsIni = RecruitIni();
    o.extraArgs = {QStringLiteral("--start")};
    o.timeScale = 20;
    o.binary = launch::HeadlessBinary();
    launch::AppProcess app;
    ASSERT_TRUE(app.Start(o));

    // A whole cycle done, the deposit at its end: every library it needs is
    // loaded by then.
    ASSERT_TRUE(WaitForCount(sim, QStringLiteral("deposits"), 1, 60000)) << app.Log().toStdString();
    QFile maps(QStringLiteral("/proc/%1/maps").arg(app.Pid()));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    const QString mapped = QString::fromLocal8Bit(maps.readAll());
    for (const char* library : {"libQt6Core.so", "libQt6Network.so", "libgumbo.so", "libsodium.so"})
        EXPECT_TRUE(mapped.contains(QLatin1String(library))) << library << " is not mapped";
    for (const char* library : {"libQt6Gui.so", "libQt6Widgets.so", "libQt6WebEngineCore.so",
                                "libQt6WebEngineWidgets.so", "libQt6OpenGL.so", "libGL", "libX11", "libxcb"})
        EXPECT_FALSE(mapped.contains(QLatin1String(library))) << library << " is mapped";
    EXPECT_TRUE(launch::Renderers(app.Pid()).isEmpty()) << "a child process under the light engine";
    EXPECT_TRUE(app.Log().contains(QStringLiteral("Engine: light"))) << app.Log().toStdString();
    EXPECT_EQ(app.Stop(), 0) << app.Log().toStdString();
}

// The service's own restarts: korvalen-headless killed a moment after each
// start and started again at once on the same folder, as the unit restarts
// it after a crash. Each start after a kill goes on from the cycle's times
// on disk: the alliance sees the chat pass of one cycle, not one a start.
TEST(HeadlessProgram, KilledAndStartedAgainItPostsNoMoreThanItsCycleAllows)
{
    ASSERT_FALSE(launch::HeadlessBinary().isEmpty());
    Sim sim(QStringLiteral("faults.json"));
    ASSERT_FALSE(sim.Url().isEmpty()) << sim.Output().toStdString();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("data"))));
    ASSERT_TRUE(
        WriteFile(dir.filePath(QStringLiteral("settings.ini")), QByteArray("\xEF\xBB\xBF") + RecruitIni().toUtf8()));
    launch::AppOptions o;
    o.url = sim.Url();
    o.settingsDir = dir.path();
    o.extraArgs = {QStringLiteral("--start")};
    o.timeScale = 24; // the hourly pass 151 s away: one pass in the whole test
    o.binary = launch::HeadlessBinary();
    const auto killed = [](launch::AppProcess& app) {
        ASSERT_EQ(::kill(pid_t(app.Pid()), SIGKILL), 0);
        EXPECT_EQ(app.Stop(5000), -1);
    };

    {
        launch::AppProcess first;
        ASSERT_TRUE(first.Start(o));
        ASSERT_TRUE(WaitForCount(sim, QStringLiteral("chat"), 2, 60000)) << first.Log().toStdString();
        killed(first);
    }
    int wentOn = 0;
    for (const int ms : {1500, 600, 3000, 2000, 6000}) {
        launch::AppProcess again;
        ASSERT_TRUE(again.Start(o));
        QThread::msleep(ms);
        killed(again);
        wentOn += again.LogCount(QStringLiteral("the cycle goes on from its times kept on disk"));
    }
    {
        launch::AppProcess last;
        ASSERT_TRUE(last.Start(o));
        QThread::msleep(8000);
        EXPECT_EQ(last.Stop(), 0) << last.Log().toStdString();
        EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("cycle.json")))) << "a clean end leaves nothing";
    }
    EXPECT_GE(wentOn, 3) << "most starts are quick enough to read the file and say so";

    const QJsonObject events = sim.Events();
    const int posts = Count(events, QStringLiteral("chat"));
    // Two posts a pass, one pass an hour of the game's time (and a post whose
    // answer a kill cut off may be sent once more).
    const qint64 gameSeconds = qint64(events.value(QStringLiteral("time")).toDouble()) * o.timeScale / 1000;
    EXPECT_LE(posts, 2 * (1 + gameSeconds / 3630) + 1) << posts << " posts in " << gameSeconds << " s";
}

} // namespace
} // namespace kv::e2e
