// The host on scripted browsers, with the front end that has no window: the
// settings come from settings.ini, the commands reach the room, the status
// line and the counts are the same for every caller, the statistics are
// written at the end and read at the next start, and a control page that
// cannot be had ends the start with its reason.
#include "host/Host.h"
#include "Fakes.h"
#include "HostProbe.h"
#include "core/Log.h"
#include "headless/HeadlessFront.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace kv {
namespace {

// A scripted browser that the engine's shutdown deletes, as the full
// engine's does: anything asked of it afterwards is counted.
class EngineBrowser : public test::FakeBrowser {
public:
    explicit EngineBrowser(const bool* gone) : gone_(gone) { }
    void SetPageHandler(PageHandler handler) override
    {
        touchedAfterShutDown += *gone_ ? 1 : 0;
        test::FakeBrowser::SetPageHandler(std::move(handler));
    }
    // Kept apart from the browser: the engine goes with the host.
    static inline int touchedAfterShutDown = 0;

private:
    const bool* gone_;
};

// Both browsers scripted; told when the host shuts it down.
class FakeEngine : public BrowserEngine {
public:
    explicit FakeEngine(bool* shutDown) : web(shutDown), web2(shutDown), shutDown_(shutDown) { }
    Browser& Web() override { return web; }
    Browser& Web2() override { return web2; }
    QObject* View(int) const override { return nullptr; }
    void ShutDown() override { *shutDown_ = true; }
    EngineBrowser web, web2;

private:
    bool* shutDown_;
};

struct Rig {
    QTemporaryDir dir;
    QStringList log;
    LogSink sink{[this](const QString& line) { log.append(line); }};
    FakeEngine* engine = nullptr;
    bool engineShutDown = false;
    std::unique_ptr<Host> host;
    std::unique_ptr<HeadlessFront> front;

    Rig()
    {
        // The password's key folder is the test's own.
        qputenv("XDG_DATA_HOME", (dir.path() + "/data").toUtf8());
    }
    void WriteSettings(const QByteArray& ini)
    {
        QFile f(dir.path() + "/settings.ini");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(ini);
    }
    bool Open(HostOptions options, QString& error)
    {
        options.settingsDir = dir.path();
        options.timeScale = 1000; // the bot's pauses take no time
        options.attended = false;
        options.secrets = &sink.Secrets();
        host = std::make_unique<Host>(options, [this](const QString&, const QStringList&) {
            auto made = std::make_unique<FakeEngine>(&engineShutDown);
            engine = made.get();
            return made;
        });
        front = std::make_unique<HeadlessFront>(*host, 3600 * 1000);
        return host->Open(*front, error);
    }
    QString Log() const { return log.join(u'\n'); }
};

TEST(Host, SettingsReachTheRoomAndEveryCallerSeesOneStatusAndOneRun)
{
    Rig rig;
    rig.WriteSettings("[Options]\nDBox=1\nKolMessages=1\n[Auth]\nType=1\nLogin=commander\nPass=s3cret!\n");
    QString error;
    ASSERT_TRUE(rig.Open({}, error)) << error.toStdString();
    rig.front->Begin();
    EXPECT_EQ(rig.host->StatusText(), "Настройки успешно загружены.");

    EXPECT_FALSE(rig.host->Pause()); // nothing runs yet
    rig.front->Start();
    EXPECT_TRUE(rig.host->Running());
    // The portal's login form first, as the entrance in settings.ini says.
    ASSERT_FALSE(rig.engine->web.navigations.isEmpty());
    EXPECT_TRUE(rig.engine->web.navigations.first().startsWith(Endpoints{}.PortalUrl))
        << rig.engine->web.navigations.first().toStdString();
    // The status line the room showed is the one every caller reads.
    EXPECT_FALSE(rig.host->StatusText().isEmpty());
    EXPECT_TRUE(rig.Log().contains(rig.host->StatusText())) << rig.Log().toStdString();

    EXPECT_TRUE(rig.host->Pause());
    EXPECT_TRUE(rig.host->Paused());
    rig.host->TogglePause();
    EXPECT_FALSE(rig.host->Paused());
    EXPECT_TRUE(rig.host->Stop());
    EXPECT_FALSE(rig.host->Running());

    // The password settings.ini gave is masked in every line from the start.
    qCInfo(lcApp).noquote() << "name=commander&pass=s3cret!";
    EXPECT_FALSE(rig.Log().contains("s3cret")) << rig.Log().toStdString();
    EXPECT_TRUE(rig.Log().contains("name=commander&pass=")) << rig.Log().toStdString();
    rig.host->ShutDown();
    EXPECT_TRUE(rig.engineShutDown);
    // The engine's browsers are gone with its shutdown: nothing of the host
    // reaches for them afterwards, not even as it is deleted.
    EngineBrowser::touchedAfterShutDown = 0;
    rig.front.reset();
    rig.host.reset();
    EXPECT_EQ(EngineBrowser::touchedAfterShutDown, 0);
}

TEST(Host, TheCountsAreWrittenAtTheEndAndReadAtTheNextStart)
{
    Rig rig;
    QString error;
    ASSERT_TRUE(rig.Open({}, error)) << error.toStdString();
    rig.front->Begin();
    const QDate today = rig.host->Today();
    HostProbe::Room(*rig.host).Stats().Add(Stat::ChatPosts, today, 3);
    rig.host->ShutDown();

    QFile file(rig.dir.path() + "/statistics.json");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject all = QJsonDocument::fromJson(file.readAll()).object().value("all_time").toObject();
    EXPECT_EQ(all.value(QString::fromLatin1(InfoOf(Stat::ChatPosts).key)).toDouble(), 3);

    // The same folder again: the counts go on from there.
    HostOptions same;
    same.settingsDir = rig.dir.path();
    Host again(same, [](const QString&, const QStringList&) {
        static bool shut = false;
        return std::make_unique<FakeEngine>(&shut);
    });
    HeadlessFront front(again, 3600 * 1000);
    ASSERT_TRUE(again.Open(front, error)) << error.toStdString();
    EXPECT_EQ(again.Stats().AllTime()[Stat::ChatPosts], 3);
    EXPECT_EQ(again.Stats().Run()[Stat::ChatPosts], 0);
}

TEST(Host, AControlPortThatCannotBeHadEndsTheStartWithItsReason)
{
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost));
    Rig rig;
    HostOptions options;
    options.controlPort = taken.serverPort();
    QString error;
    EXPECT_FALSE(rig.Open(options, error));
    EXPECT_TRUE(error.contains(QString::number(taken.serverPort()))) << error.toStdString();
}

TEST(HeadlessFront, BoxesGoToTheLogAndQuestionsAreDeclined)
{
    Rig rig;
    rig.WriteSettings("[Auth]\nType=0\nLogin=commander\nPass=pw\n");
    QString error;
    ASSERT_TRUE(rig.Open({}, error)) << error.toStdString();
    rig.front->Begin();
    EXPECT_EQ(rig.front->MessageBox(u"Нажмите «Войти».", MsgIcon::Information), Answer::Ok);
    EXPECT_EQ(rig.front->MessageBox(u"Удалить?", MsgIcon::Question), Answer::No);
    EXPECT_EQ(rig.front->ConfirmCleanup("Удалить 3 игроков?", {"a", "b", "c"}), Answer::No);
    EXPECT_TRUE(rig.Log().contains("[Information] Нажмите «Войти».")) << rig.Log().toStdString();
    EXPECT_TRUE(rig.Log().contains("[Question] Удалить?"));
    EXPECT_TRUE(rig.Log().contains("[Question] Удалить 3 игроков?"));
    const std::optional<LoginControls> login = rig.front->CurrentLogin();
    ASSERT_TRUE(login);
    EXPECT_EQ(login->Login, "commander");
    EXPECT_EQ(login->Pass, "pw");
    EXPECT_EQ(login->AuthGroup, 0);
    EXPECT_FALSE(rig.front->ShowLogo("not a picture"));
}

} // namespace
} // namespace kv
