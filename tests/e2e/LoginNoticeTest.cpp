// The game's own login in a real window: the notice to press "Войти" is left
// open past the watchdog's time, as a player reading it would. One box, no
// recovery under it, one alert that a person is needed; after OK and the
// page's own button the cycle runs.
#include "E2e.h"
#include "HostedWindow.h"
#include "app/Options.h"
#include "core/Log.h"

#include "Boxes.h"
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace kv;
using kv::test::OpenBoxes;

namespace {

const QString kNotice = QStringLiteral("Для входа в игру, нажмите кнопку \"Войти\" на странице игры.");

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
    opt.timeScale = 10; // the watchdog then waits its least, 20 s
    opt.gameSiteUrl = opt.portalGameUrl = opt.portalUrl = sim.Url();
    QString error;
    const Endpoints urls = ResolveEndpoints(opt, dir.path() + "/settings.ini", error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();

    QStringList log;
    LogSink sink([&](const QString& line) {
        log.append(line);
        fprintf(stderr, "%s\n", qPrintable(line));
    });
    HostOptions options;
    options.settingsDir = opt.settingsDir;
    options.endpoints = urls;
    options.timeScale = opt.timeScale;
    options.secrets = &sink.Secrets();
    test::HostedWindow window(options);
    TForm1& form = window.form;
    form.show();
    form.PageControl->setCurrentWidget(form.SettingsPage);
    QTimer::singleShot(0, &form, [&] { form.StartButtonClick(false); });

    // The box runs its own event loop inside the page's handler, so the
    // player's part is played from a timer, which ticks inside it too.
    enum class Phase { AwaitBox, LeaveOpen, PressLogin, AwaitCycle, Done };
    Phase phase = Phase::AwaitBox;
    QElapsedTimer clock;
    clock.start();
    qint64 boxOpenedAt = 0;
    int mostOpen = 0;
    QString whileOpen; // the log when the box had been open for three watchdog waits
    QEventLoop outer;
    QTimer player;
    player.setInterval(250);
    QObject::connect(&player, &QTimer::timeout, [&] {
        const QList<QMessageBox*> boxes = OpenBoxes();
        mostOpen = std::max<int>(mostOpen, int(boxes.size()));
        switch (phase) {
        case Phase::AwaitBox:
            if (!boxes.isEmpty()) {
                EXPECT_EQ(boxes.first()->text(), kNotice);
                boxOpenedAt = clock.elapsed();
                phase = Phase::LeaveOpen;
            } else if (clock.elapsed() > 60000) {
                ADD_FAILURE() << "no notice within 60 s";
                phase = Phase::Done;
            }
            break;
        case Phase::LeaveOpen:
            // Three times the watchdog's wait (20 s at this scale), read and left open.
            if (clock.elapsed() - boxOpenedAt > 3 * 20000 + 5000) {
                whileOpen = log.join(u'\n');
                if (!boxes.isEmpty())
                    boxes.first()->button(QMessageBox::Ok)->click();
                phase = Phase::PressLogin;
            }
            break;
        case Phase::PressLogin:
            if (boxes.isEmpty()) {
                auto* web = form.findChild<QWebEngineView*>(QStringLiteral("Web"));
                web->page()->runJavaScript(QStringLiteral("document.getElementById('login_form').requestSubmit();"));
                phase = Phase::AwaitCycle;
                boxOpenedAt = clock.elapsed();
            }
            break;
        case Phase::AwaitCycle:
            if (Requested(sim, QStringLiteral("/officersclub/index"))
                && !sim.Events().value(QStringLiteral("chat")).toArray().isEmpty()) {
                phase = Phase::Done;
            } else if (clock.elapsed() - boxOpenedAt > 90000) {
                ADD_FAILURE() << "no club and no post within 90 s of the press";
                phase = Phase::Done;
            }
            break;
        case Phase::Done: break;
        }
        if (phase == Phase::Done) {
            // A box still open would hold the loop below it: closed, and said.
            for (QMessageBox* box : OpenBoxes()) {
                ADD_FAILURE() << "a box still open at the end: " << box->text().toStdString();
                box->done(0);
            }
            player.stop();
            outer.quit();
        }
    });
    player.start();
    outer.exec();

    EXPECT_EQ(mostOpen, 1);
    for (const char* recovery : {"открываем страницу заново", "начинаем заново со входа", "Session lost", "Alert stuck",
                                 "Alert password-refused"})
        EXPECT_FALSE(whileOpen.contains(QString::fromUtf8(recovery))) << recovery << "\n" << whileOpen.toStdString();
    EXPECT_EQ(whileOpen.count(QStringLiteral("Alert login-needed")), 1) << whileOpen.toStdString();
    EXPECT_TRUE(OpenBoxes().isEmpty());
    const QString all = log.join(u'\n');
    EXPECT_FALSE(all.contains(QStringLiteral("password-refused"))) << all.toStdString();
    EXPECT_TRUE(Requested(sim, QStringLiteral("/officersclub/index"))) << all.toStdString();
    window.host.ShutDown();
}
