// Faults met by a program left running for days: the game's maintenance page,
// a server that refuses connections, 500 pages, pages cut off, slow pages, a
// renderer process that dies, and settings or password key files that cannot
// be used. Each test injects its fault at a known point of the recruiting
// cycle and checks, on what the practice server saw, that the bot went on
// from where it was and lost nothing.

#include "E2e.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

using namespace kv::e2e;

namespace {

// What the server holds after `cycles` recruiting cycles in which the club
// bonus was taken `clubBonuses` times: every post in rotation order (the
// rotation carries on across cycles), the regulars accepted one a cycle, the
// other applicant rejected once, one deposit a cycle.
void ExpectCycles(const QJsonObject& events, int cycles, int clubBonuses)
{
    EXPECT_EQ(Strings(events, QStringLiteral("bonuses"), QStringLiteral("kind")).count(QStringLiteral("club")),
              clubBonuses);
    const QStringList posts = Strings(events, QStringLiteral("chat"), QStringLiteral("text"));
    EXPECT_GE(posts.size(), 2 * cycles) << posts.join(u',').toStdString();
    for (int i = 0; i < posts.size(); ++i)
        EXPECT_EQ(posts[i], kRecruitMessages[i % 4]) << "post " << i;
    const QStringList accepted = cycles == 1 ? QStringList{"A1"} : QStringList{"A1", "C3"};
    EXPECT_EQ(Strings(events, QStringLiteral("accepted")), accepted);
    EXPECT_EQ(Strings(events, QStringLiteral("rejected")), QStringList{"B2"});
    EXPECT_EQ(Count(events, QStringLiteral("deposits")), cycles);
}

QString StoredPass(const QString& iniPath)
{
    for (const QByteArray& line : ReadFile(iniPath).split('\n'))
        if (line.startsWith("Pass="))
            return QString::fromUtf8(line.mid(5)).trimmed();
    return {};
}

// chmod does not stop root; the immutable attribute does, where the file
// system has it.
bool SetImmutable(const QString& path, bool on)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}

QString PrepareFolder(const QTemporaryDir& dir, const QString& ini)
{
    QDir().mkpath(dir.path() + QStringLiteral("/data"));
    WriteFile(dir.path() + QStringLiteral("/settings.ini"), QByteArray("\xEF\xBB\xBF") + ini.toUtf8());
    return dir.path() + QStringLiteral("/settings.ini");
}

const QString kPausedForMaintenance = QStringLiteral("Пауза из-за технических работ в игре...");

} // namespace

// --- the game's own faults in the middle of the cycle --------------------

TEST(Faults, MaintenanceBeforeTheChatIsRetriedAtTheSameStep)
{
    Sim sim(QStringLiteral("faults.json"));
    ASSERT_FALSE(sim.Url().isEmpty()) << sim.Output().toStdString();
    // The game goes under maintenance as the chat page is asked for: at that
    // step whatever the machine's load, which a switch thrown on seeing the
    // status line before it (100 ms ahead at 20 times faster) was not.
    ASSERT_TRUE(sim.Control(QStringLiteral("/__sim/fault?maintenance_path=/chat/index")));
    App app(sim, RecruitIni(), {QStringLiteral("--start")}, 60);
    // Paused, and the retry met maintenance again.
    ASSERT_TRUE(WaitForLog(app, kPausedForMaintenance, 45000, 2)) << app.Log().toStdString();
    ASSERT_TRUE(sim.Control(QStringLiteral("/__sim/fault?maintenance=off")));

    ASSERT_TRUE(WaitForCount(sim, QStringLiteral("deposits"), 1, 30000)) << app.Log().toStdString();
    const QJsonObject events = sim.Events();
    for (const Page& p : Pages(events))
        EXPECT_FALSE(p.maintenance && p.path == QStringLiteral("/chat/enter"))
            << "the room was entered under maintenance";
    const QList<Page> after = AfterMaintenance(Pages(events));
    // The retry asks for the chat page again and the chat goes on from there.
    ASSERT_GE(after.size(), 2);
    EXPECT_EQ(after[0].path, QStringLiteral("/chat/index")) << Describe(after).toStdString();
    EXPECT_EQ(after[1].path, QStringLiteral("/chat/enter")) << Describe(after).toStdString();
    EXPECT_EQ(Strings(events, QStringLiteral("bonuses"), QStringLiteral("kind")), QStringList({"daily", "club"}));
    ExpectCycles(events, 1, 1);
    EXPECT_EQ(app.Stop(), 0);
}

// The hourly pass is frozen on its first page under maintenance; the
// maintenance ends together with a fault that meets the retry of that page.
// The pass must run its whole cycle from the officers' club.
struct HourlyFault {
    const char* name;
    const char* fault; // added to maintenance=off
    int status;        // what the server answered to the retried page
};

// The fault's own name in test names and failures, not its bytes.
void PrintTo(const HourlyFault& f, std::ostream* os)
{
    *os << f.name;
}

class HourlyPass : public ::testing::TestWithParam<HourlyFault> { };

TEST_P(HourlyPass, GoesOnFromTheClubAfterAFaultOnItsFirstPage)
{
    const HourlyFault& fault = GetParam();
    Sim sim(QStringLiteral("faults.json"));
    ASSERT_FALSE(sim.Url().isEmpty()) << sim.Output().toStdString();
    // 120 times faster: the hourly pass comes 30 s after the end of a cycle.
    App app(sim, RecruitIni(), {QStringLiteral("--start")}, 120);

    ASSERT_TRUE(WaitForCount(sim, QStringLiteral("deposits"), 1, 30000)) << app.Log().toStdString();
    QElapsedTimer sinceCycle;
    sinceCycle.start();
    // Well before the timer, which may fire 5 % early.
    QThread::msleep(quint32(qMax<qint64>(0, 26000 - sinceCycle.elapsed())));
    ASSERT_FALSE(WaitForCount(sim, QStringLiteral("deposits"), 2, 0)) << "the hourly pass came early";
    ASSERT_TRUE(sim.Control(QStringLiteral("/__sim/fault?maintenance=on")));

    // Frozen on the pass's first page: the walker has stopped and only the
    // retry asks for the home page again.
    const bool frozen = WaitUntil(
        [&] {
            const QJsonObject ev = sim.Events();
            const QList<Page> pages = Pages(ev);
            if (pages.size() < 3)
                return false;
            for (qsizetype i = pages.size() - 3; i < pages.size(); ++i)
                if (pages[i].path != QStringLiteral("/game/index"))
                    return false;
            return qint64(ev.value(QStringLiteral("time")).toDouble()) - pages[pages.size() - 3].time > 900;
        },
        20000);
    ASSERT_TRUE(frozen) << Describe(Pages(sim.Events()).mid(30)).toStdString();
    ASSERT_TRUE(sim.Control(QStringLiteral("/__sim/fault?maintenance=off&") + QString::fromLatin1(fault.fault)));

    ASSERT_TRUE(WaitForCount(sim, QStringLiteral("deposits"), 2, 30000)) << app.Log().toStdString();
    const QJsonObject events = sim.Events();
    // A retry may still be answered under maintenance between any read of
    // the pages and the switch: what follows the maintenance is what follows
    // the last page the server answered under it.
    const QList<Page> after = AfterMaintenance(Pages(events));
    ASSERT_GE(after.size(), 2);
    EXPECT_EQ(after[0].path, QStringLiteral("/game/index")) << Describe(after).toStdString();
    EXPECT_EQ(after[0].status, fault.status);
    EXPECT_EQ(after[1].path, QStringLiteral("/officersclub/index")) << Describe(after).toStdString();
    ExpectCycles(events, 2, 2);
    EXPECT_EQ(app.Stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(Faults, HourlyPass,
                         ::testing::Values(HourlyFault{"MaintenanceOnly", "", 200},
                                           HourlyFault{"ServerError", "error500=1", 500},
                                           HourlyFault{"SlowPage", "delay=1&ms=3000", 200},
                                           HourlyFault{"CutPage", "cut=1", 200}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Faults, WalkerRidesOutARefusingServerAndARendererDeath)
{
    Sim sim(QStringLiteral("faults.json"));
    ASSERT_FALSE(sim.Url().isEmpty()) << sim.Output().toStdString();
    App app(sim, RecruitIni(), {QStringLiteral("--start")}, 120);

    ASSERT_TRUE(WaitForCount(sim, QStringLiteral("deposits"), 1, 30000)) << app.Log().toStdString();
    ASSERT_TRUE(WaitForLog(app, QStringLiteral("Ходим по игре для повышения активности..."), 10000));

    // Refused for 2 s (4 simulated minutes): the walker's pages fail, and
    // it keeps walking once the server is back.
    ASSERT_TRUE(sim.Control(QStringLiteral("/__sim/fault?refuse=2")));
    const int refusedAt = int(Pages(sim.Events()).size());
    ASSERT_TRUE(WaitForLog(app, QStringLiteral("ERR_CONNECTION_REFUSED"), 5000)) << app.Log().toStdString();
    QThread::msleep(2500);
    ASSERT_TRUE(WaitUntil([&] { return Pages(sim.Events()).size() >= refusedAt + 3; }, 5000))
        << "the walker did not come back after the refusal";

    // The light engine has no renderer to kill.
    if (!LightEngine()) {
        const QList<qint64> renderers = kv::launch::Renderers(app.Pid());
        ASSERT_FALSE(renderers.isEmpty()) << "no renderer process found under " << app.Pid();
        const int killedAt = int(Pages(sim.Events()).size());
        EXPECT_EQ(kv::launch::KillRenderers(app.Pid()), renderers.size());
        ASSERT_TRUE(WaitForLog(app, QStringLiteral("renderer process ended"), 10000)) << app.Log().toStdString();
        ASSERT_TRUE(WaitUntil([&] { return Pages(sim.Events()).size() >= killedAt + 3; }, 10000))
            << "the walker did not come back after the renderer died";
        for (qint64 pid : kv::launch::Renderers(app.Pid()))
            EXPECT_FALSE(renderers.contains(pid)) << "renderer " << pid << " survived SIGKILL";
    }

    // The hourly pass still runs the whole cycle.
    ASSERT_TRUE(WaitForCount(sim, QStringLiteral("deposits"), 2, 45000)) << app.Log().toStdString();
    ExpectCycles(sim.Events(), 2, 2);
    EXPECT_EQ(app.Stop(), 0);
}

// The club page's request is refused; the engine's own error page must not
// be taken for the club's bonus offer, and the chat follows once the server
// is back.
TEST(Faults, RefusedClubPageGoesOnToTheChat)
{
    Sim sim(QStringLiteral("faults.json"));
    ASSERT_FALSE(sim.Url().isEmpty()) << sim.Output().toStdString();
    // 3 times faster: the pause before each of the club and chat pages is
    // 667 ms, and the server refuses for 1 s from the first of them.
    App app(sim, RecruitIni(), {QStringLiteral("--start")}, 3);
    ASSERT_TRUE(WaitForLog(app, QStringLiteral("Переходим в клуб офицеров..."), 30000)) << app.Log().toStdString();
    ASSERT_TRUE(sim.Control(QStringLiteral("/__sim/fault?refuse=1")));

    ASSERT_TRUE(WaitForCount(sim, QStringLiteral("deposits"), 1, 40000)) << app.Log().toStdString();
    const QJsonObject events = sim.Events();
    const QList<Page> pages = Pages(events);
    for (const Page& p : pages)
        EXPECT_NE(p.path, QStringLiteral("/officersclub/index")) << "the refused page was served";
    EXPECT_EQ(Strings(events, QStringLiteral("bonuses"), QStringLiteral("kind")), QStringList{"daily"});
    ExpectCycles(events, 1, 0);
    EXPECT_EQ(app.Stop(), 0);
}

// The renderer dies while the bot waits to enter the chat room: the room's
// script must not be lost with it.
TEST(Faults, RendererDeathBeforeTheRoomKeepsTheChatGoing)
{
    if (LightEngine())
        GTEST_SKIP() << "the light engine has no renderer";
    Sim sim(QStringLiteral("faults.json"));
    ASSERT_FALSE(sim.Url().isEmpty()) << sim.Output().toStdString();
    App app(sim, RecruitIni(), {QStringLiteral("--start")}, 10);
    ASSERT_TRUE(WaitForLog(app, QStringLiteral("Переходим в комнату \"Альянсы\"..."), 30000))
        << app.Log().toStdString();
    ASSERT_GT(kv::launch::KillRenderers(app.Pid()), 0);
    ASSERT_TRUE(WaitForLog(app, QStringLiteral("renderer process ended"), 5000)) << app.Log().toStdString();

    // The room's script waits for the reloaded chat page and enters the room
    // there; the reload's own completion counts as one of the room's pages,
    // so this pass posts one message fewer.
    ASSERT_TRUE(WaitForCount(sim, QStringLiteral("deposits"), 1, 30000)) << app.Log().toStdString();
    EXPECT_TRUE(app.LogContains(QStringLiteral("held page action(s)")));
    const QJsonObject events = sim.Events();
    const QStringList posts = Strings(events, QStringLiteral("chat"), QStringLiteral("text"));
    ASSERT_GE(posts.size(), 1);
    EXPECT_EQ(posts[0], kRecruitMessages[0]);
    EXPECT_EQ(Strings(events, QStringLiteral("accepted")), QStringList{"A1"});
    EXPECT_EQ(Strings(events, QStringLiteral("rejected")), QStringList{"B2"});
    EXPECT_EQ(app.Stop(), 0);
}

// --- files that cannot be used --------------------------------------------

TEST(Faults, UnwritableSettingsFileStopsTheStartAndKeepsTheFile)
{
    Sim sim(QStringLiteral("faults.json"));
    ASSERT_FALSE(sim.Url().isEmpty()) << sim.Output().toStdString();
    QTemporaryDir dir;
    const QString ini = PrepareFolder(dir, RecruitIni());
    const QByteArray bytes = ReadFile(ini);
    if (!SetImmutable(ini, true))
        GTEST_SKIP() << "this file system cannot make " << ini.toStdString() << " unwritable for root";
    struct Restore {
        QString path;
        ~Restore() { SetImmutable(path, false); }
    } restore{ini};

    App program(sim, Folder{dir.path()}, {QStringLiteral("--start")});
    ASSERT_TRUE(WaitForLog(program, QStringLiteral("[Error] Unable to write to ") + ini, 20000))
        << program.Log().toStdString();
    QThread::msleep(1500);
    // The bot does not run on settings that were not saved; the file is whole.
    EXPECT_EQ(Count(sim.Events(), QStringLiteral("logins")), 0);
    EXPECT_FALSE(program.Log().contains(QStringLiteral("Начинаем авторизацию...")));
    EXPECT_EQ(ReadFile(ini), bytes);
    EXPECT_EQ(program.Stop(), 0);
}

// settings.ini is a folder: nothing can be read or written there, which the
// user must be told in words that name the file.
TEST(Faults, SettingsFileThatIsAFolderIsReported)
{
    Sim sim(QStringLiteral("faults.json"));
    ASSERT_FALSE(sim.Url().isEmpty()) << sim.Output().toStdString();
    QTemporaryDir dir;
    const QString ini = dir.path() + QStringLiteral("/settings.ini");
    ASSERT_TRUE(QDir().mkpath(ini));
    ASSERT_TRUE(WriteFile(ini + QStringLiteral("/keep.txt"), "mine"));

    App program(sim, Folder{dir.path()}, {QStringLiteral("--start")});
    ASSERT_TRUE(WaitForLog(program, QStringLiteral("[Error]"), 20000)) << program.Log().toStdString();
    QThread::msleep(1000);
    const QString log = program.Log();
    EXPECT_TRUE(
        log.contains(QRegularExpression(QStringLiteral("\\[Error\\][^\\n]*") + QRegularExpression::escape(ini))))
        << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("Настройки успешно загружены.")));
    EXPECT_EQ(Count(sim.Events(), QStringLiteral("logins")), 0);
    EXPECT_EQ(ReadFile(ini + QStringLiteral("/keep.txt")), QByteArray("mine"));
    EXPECT_EQ(program.Stop(), 0);
}

// The password was saved protected; then its key file is damaged. The user
// is told which file is at fault, no login is tried with a wrong password, and
// the stored password stays as it was, so a restored key opens it again.
struct KeyFault {
    const char* name;
    void (*apply)(const QString& keyPath);
};

void PrintTo(const KeyFault& f, std::ostream* os)
{
    *os << f.name;
}

class PasswordKey : public ::testing::TestWithParam<KeyFault> { };

TEST_P(PasswordKey, FaultIsReportedAndTheStoredPasswordKept)
{
    Sim sim(QStringLiteral("faults.json"));
    ASSERT_FALSE(sim.Url().isEmpty()) << sim.Output().toStdString();
    QTemporaryDir dir;
    const QString ini = PrepareFolder(dir, RecruitIni());
    const QString keyPath = dir.path() + QStringLiteral("/data/Korvalen/password.key");
    {
        App first(sim, Folder{dir.path()}, {QStringLiteral("--start")});
        ASSERT_TRUE(WaitForLog(first, QStringLiteral("Настройки успешно сохранены."), 20000))
            << first.Log().toStdString();
        ASSERT_TRUE(WaitForCount(sim, QStringLiteral("logins"), 2, 20000));
        EXPECT_EQ(first.Stop(), 0);
    }
    const QString stored = StoredPass(ini);
    ASSERT_FALSE(stored.isEmpty());
    ASSERT_NE(stored, QStringLiteral("s3cret")) << "the password was saved in clear";
    ASSERT_TRUE(QFile::exists(keyPath));
    const QByteArray iniBefore = ReadFile(ini);

    // A fresh browser profile, so that the next start has to log in again.
    ASSERT_TRUE(QDir(dir.path() + QStringLiteral("/browser-profile")).removeRecursively());
    GetParam().apply(keyPath);
    const int loginsBefore = Count(sim.Events(), QStringLiteral("logins"));

    App second(sim, Folder{dir.path()}, {QStringLiteral("--start")});
    ASSERT_TRUE(WaitForLog(second, QStringLiteral("[Error] Сначала введите ваш логин и пароль!"), 20000))
        << second.Log().toStdString();
    QThread::msleep(1500);
    const QString log = second.Log();
    EXPECT_TRUE(
        log.contains(QRegularExpression(QStringLiteral("\\[Error\\][^\\n]*") + QRegularExpression::escape(keyPath))))
        << log.toStdString();
    const QJsonObject events = sim.Events();
    EXPECT_EQ(Count(events, QStringLiteral("logins")), loginsBefore);
    EXPECT_EQ(Count(events, QStringLiteral("login_failures")), 0);
    EXPECT_EQ(ReadFile(ini), iniBefore);
    EXPECT_EQ(second.Stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(Faults, PasswordKey,
                         ::testing::Values(KeyFault{"Truncated", [](const QString& key) { WriteFile(key, "short"); }}),
                         [](const auto& info) { return std::string(info.param.name); });

// A missing key file, or one that holds another key: the stored value is not
// taken for a password in clear (which would send it to the game and protect
// it again under a new key, losing the real one for good).
INSTANTIATE_TEST_SUITE_P(FaultsKeyLost, PasswordKey,
                         ::testing::Values(KeyFault{"Missing", [](const QString& key) { QFile::remove(key); }},
                                           KeyFault{"AnotherKey",
                                                    [](const QString& key) {
                                                        QByteArray other(32, '\0');
                                                        for (char& c : other)
                                                            c = char(QRandomGenerator::global()->bounded(256));
                                                        WriteFile(key, other);
                                                    }}),
                         [](const auto& info) { return std::string(info.param.name); });
