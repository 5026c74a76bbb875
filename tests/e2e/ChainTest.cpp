// Portal login -> entry -> daily bonus -> club bonus -> the mode's next step,
// and a maintenance pause resumed by the retry, with the real program.
#include "E2e.h"

#include <QThread>
#include <gtest/gtest.h>

using namespace kv::e2e;

namespace {

QString Ini(int entrance, int mode)
{
    return QStringLiteral("[Options]\nDBox=%1\nKolMessages=1\nAttackBox=0\n[Auth]\nType=%2\nLogin=chief\n"
                          "Pass=p&ss #1+%\n")
        .arg(mode)
        .arg(entrance);
}

bool Has(const QStringList& list, const QString& what)
{
    return list.contains(what);
}

} // namespace

TEST(Chain, PortalLoginEntryBonusesAndTheChat)
{
    Sim sim(QStringLiteral("chain.json"));
    ASSERT_FALSE(sim.Url().isEmpty()) << sim.Output().toStdString();
    App app(sim, Ini(1, 1), {QStringLiteral("--start")});

    // The chat room is where mode 1 goes after the club.
    ASSERT_TRUE(WaitUntil([&] { return Strings(sim.Events(), "pages", "path").contains("/chat/index"); }, 90000))
        << app.Log().toStdString();
    const QJsonObject ev = sim.Events();
    EXPECT_EQ(Strings(ev, "logins", "entrance"), QStringList({"portal", "portal_game"}));
    EXPECT_TRUE(Strings(ev, "login_failures", "login").isEmpty());
    EXPECT_EQ(Strings(ev, "bonuses", "kind"), QStringList({"daily", "club"}));
    const QStringList pages = Strings(ev, "pages", "path");
    EXPECT_LT(pages.indexOf("/officersclub/index"), pages.indexOf("/chat/index"));

    const QString log = app.Log();
    for (const char* status : {"Начинаем авторизацию...", "Авторизуемся на Pelluna...", "Переходим в игру...",
                               "Получаем ежедневный бонус...", "Переходим в клуб офицеров...",
                               "Проверяем наличие бонуса...", "Переходим в чат..."})
        EXPECT_TRUE(log.contains(QString::fromUtf8(status))) << status;
    // The password, plain or percent-encoded, is never logged.
    EXPECT_FALSE(log.contains("p&ss")) << log.toStdString();
    EXPECT_FALSE(log.contains("p%26ss"));
    EXPECT_EQ(app.Stop(), 0);
}

TEST(Chain, MaintenancePausesAndTheRetryResumesAtTheSameStep)
{
    Sim sim(QStringLiteral("chain.json"));
    ASSERT_FALSE(sim.Url().isEmpty());
    sim.Control("/__sim/fault?maintenance=on");
    App app(sim, Ini(1, 2), {QStringLiteral("--start")});

    ASSERT_TRUE(WaitUntil([&] { return app.LogContains("Пауза из-за технических работ в игре..."); }, 60000))
        << app.Log().toStdString();
    // Frozen: nothing past the maintenance page happens while it lasts.
    QThread::msleep(3000);
    EXPECT_TRUE(Strings(sim.Events(), "bonuses", "kind").isEmpty());
    EXPECT_GE(app.LogCount("Пауза из-за технических работ в игре..."), 2) << "the retry repeats";
    sim.Control("/__sim/fault?maintenance=off");
    // The retry (one minute, time-scaled) reloads the login page and the chain
    // carries on from the login step to the club and the invasion.
    ASSERT_TRUE(WaitUntil([&] { return Strings(sim.Events(), "bonuses", "kind").contains("club"); }, 90000))
        << app.Log().toStdString();
    const QJsonObject ev = sim.Events();
    EXPECT_EQ(Strings(ev, "bonuses", "kind"), QStringList({"daily", "club"}));
    ASSERT_TRUE(WaitUntil([&] { return Has(Strings(sim.Events(), "pages", "path"), "/battles/in_battle"); }, 30000));
    EXPECT_EQ(app.Stop(), 0);
}
