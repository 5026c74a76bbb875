// The user's alert command runs without a shell: the reason arrives as one
// argument, whatever it holds, with the event's name in KORVALEN_EVENT; a
// command that cannot run is logged and nothing else happens.
#include "host/CommandAlert.h"
#include "core/Log.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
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
         QStringLiteral("sh")});
    const QString reason = QStringLiteral("Пароль; $(rm -rf /) \"не\" принят & `id`");
    alert.Alert(QStringLiteral("password-refused"), reason);
    EXPECT_EQ(QString::fromUtf8(WaitForFile(out)), QStringLiteral("password-refused|1|") + reason + u'\n');
}

TEST(CommandAlert, AProgramThatCannotRunIsLoggedNotFatal)
{
    QStringList lines;
    LogSink sink([&](const QString& line) { lines.append(line); });
    CommandAlert alert({QStringLiteral("/nonexistent/notify")});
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
