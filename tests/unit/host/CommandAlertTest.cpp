// The user's alert command runs without a shell: the reason arrives as one
// argument, whatever it holds, with the event's name in KORVALEN_EVENT; a
// command that cannot run is logged and nothing else happens.
#include "host/CommandAlert.h"
#include "core/Log.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace kv {
namespace {

QByteArray WaitForFile(const QString& path)
{
    QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QFile f(path);
        if (f.open(QIODevice::ReadOnly)) {
            const QByteArray text = f.readAll();
            if (text.endsWith('\n'))
                return text;
        }
    }
    return {};
}

TEST(CommandAlert, ReasonIsOneArgumentAndTheEventIsInTheEnvironment)
{
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("alert.txt"));
    // The test's own little script writes what it was given.
    CommandAlert alert(
        {QStringLiteral("/bin/sh"), QStringLiteral("-c"),
         QStringLiteral("printf '%s|%s|%s\\n' \"$KORVALEN_EVENT\" \"$#\" \"$1\" > '") + out + QStringLiteral("'"),
         QStringLiteral("sh")},
        QProcessEnvironment::systemEnvironment());
    const QString reason = QStringLiteral("Пароль; $(rm -rf /) \"не\" принят & `id`");
    alert.Alert(QStringLiteral("password-refused"), reason);
    EXPECT_EQ(QString::fromUtf8(WaitForFile(out)), QStringLiteral("password-refused|1|") + reason + u'\n');
}

// The program sets variables for itself (no display without a window, the
// engine's switches, as root no sandbox); the user's command gets the
// environment the program was started with.
TEST(CommandAlert, TheCommandGetsTheUsersEnvironmentNotTheProgramsAdditions)
{
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("env.txt"));
    qputenv("KV_TEST_USERS_OWN", "kept");
    qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
    qunsetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    qputenv("QT_QPA_PLATFORM", "xcb");
    const QProcessEnvironment users = QProcessEnvironment::systemEnvironment();
    // What the program then sets for itself.
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--renderer-process-limit=1");
    qputenv("QT_QPA_PLATFORM", "offscreen");

    CommandAlert alert({QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                        QStringLiteral("printf '%s|%s|%s|%s|%s\\n' \"${QTWEBENGINE_DISABLE_SANDBOX-unset}\" "
                                       "\"${QTWEBENGINE_CHROMIUM_FLAGS-unset}\" \"$QT_QPA_PLATFORM\" "
                                       "\"$KV_TEST_USERS_OWN\" \"$KORVALEN_EVENT\" > '")
                            + out + QStringLiteral("'")},
                       users);
    alert.Alert(QStringLiteral("stuck"), QStringLiteral("reason"));
    EXPECT_EQ(WaitForFile(out).toStdString(), "unset|unset|xcb|kept|stuck\n");
    qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
    qunsetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    qunsetenv("KV_TEST_USERS_OWN");
}

TEST(CommandAlert, AProgramThatCannotRunIsLoggedNotFatal)
{
    QStringList lines;
    LogSink sink([&](const QString& line) { lines.append(line); });
    CommandAlert alert({QStringLiteral("/nonexistent/notify")}, QProcessEnvironment::systemEnvironment());
    alert.Alert(QStringLiteral("stuck"), QStringLiteral("reason"));
    QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired() && !lines.join(u'\n').contains(QStringLiteral("could not start")))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_TRUE(lines.join(u'\n').contains(QStringLiteral("Alert command /nonexistent/notify could not start")))
        << lines.join(u'\n').toStdString();
}

} // namespace
} // namespace kv

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
