// korvalen-headless plays on the light engine and carries nothing that
// draws: its memory map, read while it is in the game, holds no graphics
// library and no web engine.
#include "E2e.h"

#include <QFile>

#include <gtest/gtest.h>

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

} // namespace
} // namespace kv::e2e
