// The command line: the control page's port and the settings folder.
#include "app/Options.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kv;

// Runs ParseOptions over tables of argument lists, and DefaultSettingsDir over folders made in a
// temporary directory. Each parse case puts a program name before its arguments, as argv would,
// and the outcome is read from the returned Options, the exitNow flag and the error text. An empty
// error means the arguments were accepted. The returned values are compared only for accepted
// cases, so a refused command line promises nothing about its Options. The main function creates
// the QCoreApplication before the tests run.
TEST(Options, ControlPortIsAPortNumberAndOffByDefault)
{
    // The rows sit on both sides of the limit: 65535 is the highest port and accepted, 65536 is
    // refused. An explicit 0 gives the same result as no option at all, and an option without its
    // value is an error, not a default.
    const struct {
        QStringList args;
        int port; // -1: refused
    } cases[] = {
        {{}, 0},
        {{QStringLiteral("--control-port"), QStringLiteral("8765")}, 8765},
        {{QStringLiteral("--control-port=0")}, 0},
        {{QStringLiteral("--control-port"), QStringLiteral("65535")}, 65535},
        {{QStringLiteral("--control-port"), QStringLiteral("65536")}, -1},
        {{QStringLiteral("--control-port"), QStringLiteral("-1")}, -1},
        {{QStringLiteral("--control-port"), QStringLiteral("http")}, -1},
        {{QStringLiteral("--control-port")}, -1},
    };
    for (const auto& c : cases) {
        bool exitNow = false;
        QString error;
        const Options opt = ParseOptions(QStringList{QStringLiteral("korvalen")} + c.args, exitNow, error);
        const std::string what = c.args.join(u' ').toStdString();
        EXPECT_FALSE(exitNow) << what;
        // No valid port is negative, so -1 can mark a refused row, including the row whose
        // argument is itself "-1".
        if (c.port < 0) {
            EXPECT_FALSE(error.isEmpty()) << what;
        } else {
            EXPECT_TRUE(error.isEmpty()) << what << ": " << error.toStdString();
            EXPECT_EQ(opt.controlPort, c.port) << what;
        }
    }
}

// The check of the game stands alone: its JSON goes with it, and it is no run.
TEST(Options, CheckGameTakesItsJsonAndNoRunCommand)
{
    // The JSON option has a meaning only beside --check-game: given alone it is refused, just as
    // the check is refused together with --start or --clean.
    const struct {
        QStringList args;
        bool ok;
    } cases[] = {
        {{QStringLiteral("--check-game")}, true},
        {{QStringLiteral("--check-game"), QStringLiteral("--json"), QStringLiteral("r.json")}, true},
        {{QStringLiteral("--json"), QStringLiteral("r.json")}, false},
        {{QStringLiteral("--check-game"), QStringLiteral("--start")}, false},
        {{QStringLiteral("--check-game"), QStringLiteral("--clean")}, false},
    };
    // Both programs must give the same answers here, so the whole table runs once for each.
    for (const Program program : {Program::Korvalen, Program::Headless})
        for (const auto& c : cases) {
            bool exitNow = false;
            QString error;
            const Options opt = ParseOptions(QStringList{QStringLiteral("korvalen")} + c.args, exitNow, error, program);
            const std::string what = c.args.join(u' ').toStdString();
            EXPECT_EQ(error.isEmpty(), c.ok) << what << ": " << error.toStdString();
            if (c.ok) {
                EXPECT_TRUE(opt.checkGame) << what;
                // Accepted rows have one or three arguments. With three, index 2 is the file name
                // "r.json"; with one, the expected name is empty.
                EXPECT_EQ(opt.checkJson, c.args.size() > 2 ? c.args.at(2) : QString()) << what;
            }
        }
}

// The light engine only without a window; korvalen-headless has nothing else.
TEST(Options, TheEngineIsFullByDefaultAndLightOnlyWithoutAWindow)
{
    // Refused rows leave engine and headless at their zero values, which are not compared. "Light"
    // with a capital is refused, so the engine's name is matched by case.
    const struct {
        Program program;
        QStringList args;
        bool ok;
        Engine engine;
        bool headless;
    } cases[] = {
        {Program::Korvalen, {}, true, Engine::Full, false},
        {Program::Korvalen, {QStringLiteral("--headless")}, true, Engine::Full, true},
        {Program::Korvalen,
         {QStringLiteral("--headless"), QStringLiteral("--engine=light")},
         true,
         Engine::Light,
         true},
        {Program::Korvalen, {QStringLiteral("--engine"), QStringLiteral("full")}, true, Engine::Full, false},
        {Program::Korvalen, {QStringLiteral("--engine"), QStringLiteral("light")}, false, {}, {}},
        {Program::Korvalen, {QStringLiteral("--headless"), QStringLiteral("--engine=Light")}, false, {}, {}},
        {Program::Korvalen, {QStringLiteral("--headless"), QStringLiteral("--engine")}, false, {}, {}},
        {Program::Headless, {}, true, Engine::Light, true},
        {Program::Headless, {QStringLiteral("--headless")}, true, Engine::Light, true},
        {Program::Headless, {QStringLiteral("--engine=light")}, true, Engine::Light, true},
        {Program::Headless, {QStringLiteral("--engine=full")}, false, {}, {}},
    };
    for (const auto& c : cases) {
        bool exitNow = false;
        QString error;
        const Options opt = ParseOptions(QStringList{QStringLiteral("korvalen")} + c.args, exitNow, error, c.program);
        // The program's number is part of the label because the same arguments, such as the empty
        // list, appear for both programs with different results.
        const std::string what = std::to_string(int(c.program)) + " " + c.args.join(u' ').toStdString();
        EXPECT_FALSE(exitNow) << what;
        EXPECT_EQ(error.isEmpty(), c.ok) << what << ": " << error.toStdString();
        if (c.ok) {
            EXPECT_EQ(opt.engine, c.engine) << what;
            EXPECT_EQ(opt.headless, c.headless) << what;
        }
    }
}

// Where the settings live when no --settings is given.
TEST(Options, TheSettingsFolderIsTheProgramsWhenItCanBeWrittenElseThePrivateConfigFolder)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString portable = tmp.path() + QStringLiteral("/portable");
    ASSERT_TRUE(QDir().mkpath(portable));
    // The folder is left out on purpose: the portable case must not create it, and the installed
    // case must.
    const QString config = tmp.path() + QStringLiteral("/home/.config"); // not there yet
    const QString account = config + QStringLiteral("/korvalen/default");

    QString error;
    // A portable copy or a build tree keeps its settings beside the program.
    EXPECT_EQ(DefaultSettingsDir(portable, config, error), portable);
    EXPECT_TRUE(error.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(config)) << "nothing is made for a portable copy";

    // An installed program: its folder is a system one, even for root.
    for (const char* installed : {"/usr/bin", "/usr/local/bin", "/usr/games"}) {
        // The error is an output argument used again by each call; cleared first, it can only hold
        // what this call wrote.
        error.clear();
        EXPECT_EQ(DefaultSettingsDir(QString::fromLatin1(installed), config, error), account) << installed;
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    }
    // Both levels made under the config folder are checked, since a private inner folder below an
    // open outer one would still show its name to others.
    for (const QString& dir : {config + QStringLiteral("/korvalen"), account}) {
        struct stat st { };
        ASSERT_EQ(::stat(QFile::encodeName(dir).constData(), &st), 0) << dir.toStdString();
        // The mask 07777 keeps the setuid, setgid and sticky bits besides the nine permission
        // bits, so the folder must be exactly 0700 with nothing extra set.
        EXPECT_EQ(st.st_mode & 07777, 0700u) << dir.toStdString() << " is not private";
    }

    // A program folder the user cannot write (only an ordinary user can be refused).
    if (::geteuid() != 0) {
        const QString locked = tmp.path() + QStringLiteral("/locked");
        ASSERT_TRUE(QDir().mkpath(locked));
        // Owner read and execute without write is mode 0500: the folder can be entered and listed,
        // but no file can be created in it. Root passes over these bits, hence the condition
        // above.
        QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        error.clear();
        EXPECT_EQ(DefaultSettingsDir(locked, config, error), account);
        // Writing is allowed again so that the temporary directory can be removed with anything
        // inside this folder.
        QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    // A file where the folder should be, and no home at all: an error naming the way out.
    const QString blocked = tmp.path() + QStringLiteral("/blocked");
    // A plain file takes the place of the config folder. No directory can be made below a file,
    // even by root, so this case needs no check of the user.
    QFile file(blocked);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    error.clear();
    EXPECT_TRUE(DefaultSettingsDir(QStringLiteral("/usr/bin"), blocked, error).isEmpty());
    EXPECT_TRUE(error.contains(blocked)) << error.toStdString();
    error.clear();
    // With an empty config path there is no place to name, so the message has to point to
    // --settings instead.
    EXPECT_TRUE(DefaultSettingsDir(QStringLiteral("/usr/bin"), QString(), error).isEmpty());
    EXPECT_TRUE(error.contains(QStringLiteral("--settings"))) << error.toStdString();
}

// The application object must exist before RUN_ALL_TESTS, and it takes argc and argv before
// GoogleTest removes its own flags from them.
int main(int argc, char** argv)
{
    // The options read the program's folder from the application.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
