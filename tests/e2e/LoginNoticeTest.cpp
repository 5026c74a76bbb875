// The game's own login in a real window: the notice to press "Войти" is left
// open past the watchdog's time, as a player reading it would. One box, no
// recovery under it, one alert that a person is needed; after OK and the
// page's own button the cycle runs.
#include "E2e.h"
#include "Log.h"
#include "Options.h"
#include "TForm1.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace kv;

namespace {

const QString kNotice = QStringLiteral("Для входа в игру, нажмите кнопку \"Войти\" на странице игры.");

QList<QMessageBox*> OpenBoxes()
{
    QList<QMessageBox*> boxes;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
            boxes.append(box);
    return boxes;
}

// Turns the event loop (the boxes' own loops included) until `done` or the time is up.
bool RunUntil(const std::function<bool()>& done, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        if (done())
            return true;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        ::usleep(20 * 1000);
    }
    return done();
}

bool Requested(const e2e::Sim& sim, const QString& path)
{
    for (const QJsonValue& p : sim.Events().value(QStringLiteral("pages")).toArray())
        if (p.toObject().value(QStringLiteral("path")).toString() == path)
            return true;
    return false;
}

} // namespace

TEST(LoginNotice, LeftOpenPastTheWatchdogIsOneBoxAndNoRecoveryThenTheCycleRuns)
{
    e2e::Sim sim(QStringLiteral("recruit.json"));
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    qputenv("XDG_DATA_HOME", (dir.path() + "/data").toUtf8());
    {
        QFile ini(dir.path() + "/settings.ini");
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[Options]\nDBox=1\nKolMessages=1\nDiplomats=1\n[Auth]\nType=0\nLogin=commander\nPass=secret\n");
    }
    Options opt;
    opt.settingsDir = dir.path();
    opt.timeScale = 10;   // the watchdog then waits its least, 20 s
    opt.gameSiteUrl = opt.portalGameUrl = opt.portalUrl = sim.Url();
    QString error;
    const Endpoints urls = ResolveEndpoints(opt, dir.path() + "/settings.ini", error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();

    QStringList log;
    LogSink sink([&](const QString& line) { log.append(line); });
    TForm1 form(opt, urls, &sink);
    form.show();
    form.PageControl->setCurrentWidget(form.SettingsPage);
    QTimer::singleShot(0, &form, [&] { form.StartButtonClick(false); });

    // The notice opens on the game's login page.
    ASSERT_TRUE(RunUntil([] { return !OpenBoxes().isEmpty(); }, 60000)) << log.join('\n').toStdString();
    EXPECT_EQ(OpenBoxes().first()->text(), kNotice);

    // Left open for three times the watchdog's wait.
    int mostOpen = 0;
    RunUntil([&] {
        mostOpen = std::max<int>(mostOpen, int(OpenBoxes().size()));
        return false;
    }, 3 * 20000 + 5000);
    EXPECT_EQ(mostOpen, 1);
    const QString written = log.join('\n');
    for (const char* recovery : {"открываем страницу заново", "начинаем заново со входа", "Session lost",
                                 "Alert stuck", "Alert password-refused"})
        EXPECT_FALSE(written.contains(QString::fromUtf8(recovery))) << recovery << "\n" << written.toStdString();
    EXPECT_EQ(written.count(QStringLiteral("Alert login-needed")), 1) << written.toStdString();

    // The player reads it, presses OK, then the page's own button.
    ASSERT_EQ(OpenBoxes().size(), 1);
    OpenBoxes().first()->button(QMessageBox::Ok)->click();
    auto* web = form.findChild<QWebEngineView*>(QStringLiteral("Web"));
    ASSERT_NE(web, nullptr);
    web->page()->runJavaScript(QStringLiteral("document.getElementById('login_form').requestSubmit();"));
    // The chain goes on to the club and posts in the chat.
    EXPECT_TRUE(RunUntil([&] { return Requested(sim, QStringLiteral("/officersclub/index")); }, 60000))
        << log.join('\n').toStdString();
    EXPECT_TRUE(RunUntil([&] { return !sim.Events().value(QStringLiteral("chat")).toArray().isEmpty(); }, 60000))
        << log.join('\n').toStdString();
    EXPECT_TRUE(OpenBoxes().isEmpty());
    EXPECT_FALSE(log.join('\n').contains(QStringLiteral("password-refused")));
    form.ShutDown();
}

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (::geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    return RUN_ALL_TESTS();
}
