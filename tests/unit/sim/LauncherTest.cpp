// The launcher's side of starting the program, against a stand-in shell
// script that records what it was given: the folder, the arguments and the
// environment every test and benchmark relies on, and how it is stopped.
// Starting the practice server is covered by SimServerTest, on the real one.
#include "Launcher.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <optional>

#include <unistd.h>

namespace {

using kv::launch::AppOptions;
using kv::launch::AppProcess;
using kv::launch::ReadFile;

// A program that writes its arguments (one a line) and its environment
// beside itself, then runs until stopped: SIGTERM ends it with code 7,
// unless it ignores SIGTERM.
class StandIn {
public:
    explicit StandIn(bool ignoresSigterm = false)
    {
        // The order matters. The trap is set first, so a SIGTERM sent after Args() returns is
        // handled as planned. The environment is written before the arguments get their final
        // name, and a rename within one folder happens in one step, so once "args" exists both
        // files are complete. The sleep is short because the shell runs the trap only after the
        // current command ends.
        const QString script = QStringLiteral("#!/bin/sh\n"
                                              "here=$(dirname \"$0\")\n"
                                              "trap %1 TERM\n"
                                              "printf '%s\\n' \"$@\" > \"$here/args.tmp\"\n"
                                              "env > \"$here/env\"\n"
                                              "mv \"$here/args.tmp\" \"$here/args\"\n"
                                              "while :; do sleep 0.05; done\n")
                                   .arg(ignoresSigterm ? QStringLiteral("''") : QStringLiteral("'exit 7'"));
        QFile f(Path());
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(script.toUtf8());
        f.close();
        // The script is started directly through its #! line, so its owner needs the right to
        // execute it.
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QString Path() const { return dir_.path() + QStringLiteral("/program"); }

    // Waits until the script has written down what it got.
    QStringList Args() const
    {
        // Waits up to 200 times 10 ms, about two seconds, and then reads whatever is there without
        // reporting a failure of its own.
        for (int i = 0; i < 200 && !QFile::exists(dir_.path() + QStringLiteral("/args")); ++i)
            QThread::msleep(10);
        // Dropping empty parts removes the one after the last newline. An empty argument would
        // vanish as well, so this list cannot show one.
        return QString::fromUtf8(ReadFile(dir_.path() + QStringLiteral("/args"))).split(u'\n', Qt::SkipEmptyParts);
    }
    std::optional<QString> Env(const QString& name) const
    {
        // Called just for its wait: when "args" is there, "env" has been written.
        Args();
        // The '=' is part of the match, so a longer name with the same beginning is not taken for
        // this one. A variable set to nothing gives an empty string, one that is not set gives
        // nullopt.
        for (const QString& line : QString::fromUtf8(ReadFile(dir_.path() + QStringLiteral("/env"))).split(u'\n'))
            if (line.startsWith(name + u'='))
                return line.mid(name.size() + 1);
        return std::nullopt;
    }

private:
    QTemporaryDir dir_;
};

// Gives what follows the first occurrence of the option, and an empty string if the option is
// missing or comes last.
QString After(const QStringList& args, const QString& option)
{
    const qsizetype i = args.indexOf(option);
    return i >= 0 && i + 1 < args.size() ? args[i + 1] : QString();
}

TEST(LauncherApp, FreshFolderArgumentsAndEnvironment)
{
    StandIn program;
    AppOptions o;
    o.binary = program.Path();
    o.url = QStringLiteral("http://127.0.0.1:4321");
    o.settingsIni = QStringLiteral("[Auth]\nLogin=Шакал\n");
    // --time-scale is given here as 5 and in timeScale as 30, to see where each of them ends up on
    // the command line.
    o.extraArgs = {QStringLiteral("--start"), QStringLiteral("--time-scale"), QStringLiteral("5")};
    o.timeScale = 30;
    AppProcess app;
    ASSERT_TRUE(app.Start(o));
    const QStringList args = program.Args();

    const QString dir = app.SettingsDir();
    // The text is written as UTF-8 behind a byte order mark, without which the Cyrillic login
    // would be read as windows-1251.
    EXPECT_EQ(ReadFile(dir + QStringLiteral("/settings.ini")), "\xEF\xBB\xBF" + o.settingsIni.toUtf8());
    EXPECT_TRUE(QDir(dir + QStringLiteral("/data")).exists());
    EXPECT_EQ(After(args, QStringLiteral("--settings")), dir);
    EXPECT_EQ(After(args, QStringLiteral("--log")), app.LogPath());
    EXPECT_TRUE(app.LogPath().startsWith(dir + u'/'));
    EXPECT_TRUE(args.contains(QStringLiteral("--headless")));
    for (const char* endpoint : {"--game-site-url", "--portal-game-url", "--portal-url"})
        EXPECT_EQ(After(args, QLatin1String(endpoint)), o.url) << endpoint;
    // After() finds the first occurrence, which is the launcher's own 30; the caller's 5 is still
    // among the last three arguments.
    EXPECT_EQ(After(args, QStringLiteral("--time-scale")), QStringLiteral("30"));
    // The caller's own arguments come last, so a repeated option wins.
    EXPECT_EQ(args.mid(args.size() - 3), o.extraArgs);

    EXPECT_EQ(program.Env(QStringLiteral("XDG_DATA_HOME")), dir + QStringLiteral("/data"));
    EXPECT_EQ(program.Env(QStringLiteral("QT_QPA_PLATFORM")), QStringLiteral("offscreen"));
    // Chromium refuses to run its sandbox as root, so the launcher switches it off there. The
    // check is skipped when the tests' own environment already sets the variable, since its value
    // would then be inherited.
    if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX")) {
        EXPECT_EQ(program.Env(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX")), QStringLiteral("1"));
    }
    // 7 comes from the script's trap, so the program was ended by SIGTERM and had the chance to
    // finish by itself.
    EXPECT_EQ(app.Stop(), 7);
    EXPECT_FALSE(app.Running());
}

TEST(LauncherApp, NoUrlLeavesTheProgramItsOwnEndpoints)
{
    StandIn program;
    AppOptions o;
    o.binary = program.Path();
    AppProcess app;
    ASSERT_TRUE(app.Start(o));
    const QStringList args = program.Args();
    EXPECT_FALSE(args.contains(QStringLiteral("--portal-url"))) << args.join(u' ').toStdString();
    EXPECT_FALSE(args.contains(QStringLiteral("--game-site-url")));
}

TEST(LauncherApp, ChromiumFlagsInheritedRemovedOrSet)
{
    // Set in the test's own process, from which the started program inherits its environment.
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--inherited");
    // Three meanings of one option: not given keeps the inherited flags, an empty string removes
    // the variable, and other text replaces it.
    const struct {
        std::optional<QString> given;
        std::optional<QString> seen;
    } cases[] = {
        {std::nullopt, QStringLiteral("--inherited")},
        {QString(), std::nullopt},
        {QStringLiteral("--single-process --js-flags=--lite-mode"),
         QStringLiteral("--single-process --js-flags=--lite-mode")},
    };
    for (const auto& c : cases) {
        // Declared before app, so it is destroyed after it and the script's folder outlives the
        // process object.
        StandIn program;
        AppOptions o;
        o.binary = program.Path();
        o.chromiumFlags = c.given;
        AppProcess app;
        ASSERT_TRUE(app.Start(o));
        EXPECT_EQ(program.Env(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS")), c.seen)
            << (c.given ? c.given->toStdString() : "(not given)");
    }
    // Taken out again so that programs started by later tests do not inherit it.
    qunsetenv("QTWEBENGINE_CHROMIUM_FLAGS");
}

// A folder of the caller's is used as it is, and two runs on it keep two
// logs.
TEST(LauncherApp, CallersFolderIsLeftAsItIs)
{
    QTemporaryDir folder;
    QString firstLog;
    for (int run = 0; run < 2; ++run) {
        StandIn program;
        AppOptions o;
        o.binary = program.Path();
        o.settingsDir = folder.path();
        // Has no effect together with settingsDir: the folder is empty at the end, so no
        // settings.ini was written into it.
        o.settingsIni = QStringLiteral("ignored");
        AppProcess app;
        ASSERT_TRUE(app.Start(o));
        EXPECT_EQ(After(program.Args(), QStringLiteral("--settings")), folder.path());
        EXPECT_EQ(program.Env(QStringLiteral("XDG_DATA_HOME")), folder.path() + QStringLiteral("/data"));
        EXPECT_TRUE(app.LogPath().startsWith(folder.path() + u'/'));
        // Says something from the second run on, since firstLog is still empty in the first.
        EXPECT_NE(app.LogPath(), firstLog);
        firstLog = app.LogPath();
        EXPECT_EQ(app.Stop(), 7);
    }
    EXPECT_TRUE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty())
        << QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).join(u' ').toStdString();
}

TEST(LauncherApp, StopKillsWhatIgnoresSigtermAndReportsNoExitCode)
{
    StandIn program(/*ignoresSigterm=*/true);
    AppOptions o;
    o.binary = program.Path();
    AppProcess app;
    ASSERT_TRUE(app.Start(o));
    // Waits until the trap is in place. A SIGTERM that arrived earlier would end the script at
    // once, and the kill would not be tested.
    program.Args();
    const qint64 pid = app.Pid();
    EXPECT_TRUE(app.Running());
    // SIGTERM is ignored, so the wait given here runs out and the program is killed. It then has
    // no exit code of its own, which is reported as -1.
    EXPECT_EQ(app.Stop(300), -1);
    EXPECT_FALSE(app.Running());
    // Kept after the end, for the benchmarks' last look at /proc.
    EXPECT_EQ(app.Pid(), pid);
}

TEST(LauncherApp, ProgramThatNeverStartedHasNoExitCode)
{
    AppOptions o;
    o.binary = QStringLiteral("/nonexistent/korvalen");
    AppProcess app;
    EXPECT_FALSE(app.Start(o));
    EXPECT_FALSE(app.Running());
    // 0 stands for no process, and calling Stop() in this state is allowed.
    EXPECT_EQ(app.Pid(), 0);
    EXPECT_EQ(app.Stop(), -1);
    EXPECT_TRUE(kv::launch::ProcessTree(app.Pid()).isEmpty()) << "pid 0 would be the whole machine";
}

TEST(LauncherApp, RunningNoticesAProgramThatEndedByItself)
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/quick");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\nexit 3\n");
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    AppOptions o;
    o.binary = path;
    AppProcess app;
    ASSERT_TRUE(app.Start(o));
    // Asks for up to 300 times 10 ms, about three seconds. The test runs no event loop meanwhile,
    // so Running() itself has to find out that the program has ended.
    for (int i = 0; i < 300 && app.Running(); ++i)
        QThread::msleep(10);
    EXPECT_FALSE(app.Running());
    // Stopping a program that has already ended returns the code it ended with, not -1.
    EXPECT_EQ(app.Stop(), 3);
}

} // namespace
