// The main of every test program that runs the engine in its own process:
// the engine needs a QApplication before the first page and its environment
// set before that; listing the tests needs neither. Closing the last window
// (a message box) must not end the program under a test. The engine makes
// a folder for every profile under the user's data folder: each run gets a
// data folder of its own, so runs side by side share nothing and leave nothing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QtGlobal>
#include <unistd.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();

    const QTemporaryDir own;
    if (!own.isValid())
        return 1;
    qputenv("XDG_DATA_HOME", (own.path() + QStringLiteral("/data")).toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The engine's sandbox refuses to run as root.
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    return RUN_ALL_TESTS();
}
