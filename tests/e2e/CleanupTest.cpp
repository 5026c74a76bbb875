// The alliance cleanup with the real program: a three-page member list walked
// twice, ranks and the exclusion list respected, and nothing more afterwards.
#include "E2e.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QThread>
#include <gtest/gtest.h>

using namespace kv::e2e;

namespace {

const QString kDone = QStringLiteral("Все игроки, ниже Недремлющих удалены.");

// No port in the links: member ids must not turn up in them by chance.
QString Ini()
{
    return QStringLiteral("[Options]\nDBox=0\n[Auth]\nType=1\nLogin=commander\nPass=secret\n"
                          "[ExcludeUsers]\n0=http://game.test/profile/enemy/info/5123\n"
                          "1=http://game.test/profile/enemy/info/6400\n");
}

QStringList MemberPageVisits(const QJsonObject& ev)
{
    QStringList out;
    for (const QJsonValue& v : ev.value("pages").toArray()) {
        const QJsonObject o = v.toObject();
        const QString path = o.value("path").toString();
        if (o.value("method").toString() == "GET" && path.startsWith("/alliance/index"))
            out.append(path);
    }
    return out;
}

} // namespace

TEST(Cleanup, RemovesEveryoneBelowTheKeptRanksButTheExcludedThenStaysIdle)
{
    Sim sim(QStringLiteral("cleanup.json"));
    ASSERT_FALSE(sim.Url().isEmpty()) << sim.Output().toStdString();
    App app(sim, Ini(), {QStringLiteral("--clean")}, 120);

    // The final message box goes to the log in headless mode.
    ASSERT_TRUE(WaitUntil([&] { return app.LogContains(QStringLiteral("[Information] ") + kDone); }, 90000))
        << app.Log().toStdString();
    const QJsonObject atEnd = sim.Events();

    // 5050 and 8080 were pulled onto pages already walked; only the second
    // walk finds them.
    EXPECT_EQ(Strings(atEnd, "removals"), QStringList({"777", "3050", "4444", "5050", "8080"}));
    EXPECT_EQ(Strings(atEnd.value("world").toObject(), "members", "id"), QStringList({"888", "999", "5123", "6400"}));

    // Page 1 (twice more after its removals), 2 (once more), the empty page 3,
    // then the second walk from "/alliance/index/" and its last page.
    EXPECT_EQ(MemberPageVisits(atEnd),
              QStringList({"/alliance/index", "/alliance/index", "/alliance/index", "/alliance/index/2",
                           "/alliance/index/2", "/alliance/index/3", "/alliance/index/", "/alliance/index/",
                           "/alliance/index/2", "/alliance/index/2"}));
    // The cleanup never passes through the club or the chat.
    for (const QString& path : Strings(atEnd, "pages", "path")) {
        EXPECT_FALSE(path.startsWith("/officersclub")) << path.toStdString();
        EXPECT_FALSE(path.startsWith("/chat")) << path.toStdString();
    }
    EXPECT_TRUE(Strings(atEnd, "chat").isEmpty());

    const QString log = app.Log();
    EXPECT_EQ(log.count(QStringLiteral("  ") + kDone), 1) << "the status line, once";
    EXPECT_EQ(log.count(QStringLiteral("Удаляем игроков, ниже Недремлющих...")), 5);
    EXPECT_FALSE(log.contains("[Error]")) << log.toStdString();

    // Idle afterwards: no page at all for a few seconds (minutes of program time).
    const int pagesAtEnd = atEnd.value("pages").toArray().size();
    QThread::msleep(3000);
    const QJsonObject later = sim.Events();
    EXPECT_EQ(later.value("pages").toArray().size(), pagesAtEnd)
        << Strings(later, "pages", "path").join(' ').toStdString();
    EXPECT_EQ(later.value("removals").toArray().size(), 5);
    EXPECT_TRUE(app.Running());
    EXPECT_EQ(app.Stop(), 0);
}

// The preview walks the three pages once, lists exactly who a real run
// removes, and removes nobody; the dry run then ends by itself with 0.
TEST(Cleanup, DryRunListsWhoARealRunRemovesAndRemovesNobody)
{
    Sim sim(QStringLiteral("cleanup.json"));
    ASSERT_FALSE(sim.Url().isEmpty()) << sim.Output().toStdString();
    QStringList listed;
    {
        App dry(sim, Ini(), {QStringLiteral("--clean"), QStringLiteral("--dry-run")}, 120);
        ASSERT_TRUE(WaitUntil([&] { return !dry.Running(); }, 90000)) << dry.Log().toStdString();
        EXPECT_EQ(dry.Stop(), 0);
        const QRegularExpression line(QStringLiteral("Удалить: .*\\((\\d+)\\), "));
        for (const QString& l : dry.Log().split(u'\n')) {
            const QRegularExpressionMatch m = line.match(l);
            if (m.hasMatch())
                listed << m.captured(1);
        }
        const QString log = dry.Log();
        EXPECT_TRUE(log.contains(QStringLiteral("Оставить: "))) << "who stays is listed too";
        EXPECT_TRUE(log.contains(QStringLiteral("в списке исключений"))) << log.toStdString();
        EXPECT_FALSE(log.contains(QStringLiteral("Удаляем игроков"))) << "no removal was begun";
    }
    const QJsonObject afterDry = sim.Events();
    EXPECT_TRUE(Strings(afterDry, "removals").isEmpty()) << "the dry run removed someone";
    const QStringList walked = MemberPageVisits(afterDry);
    EXPECT_EQ(walked, QStringList({"/alliance/index", "/alliance/index/2", "/alliance/index/3"})) << "one walk";

    App real(sim, Ini(), {QStringLiteral("--clean")}, 120);
    ASSERT_TRUE(WaitUntil([&] { return real.LogContains(QStringLiteral("[Information] ") + kDone); }, 90000))
        << real.Log().toStdString();
    QStringList removed = Strings(sim.Events(), "removals");
    listed.sort();
    removed.sort();
    EXPECT_EQ(listed, removed);
    EXPECT_EQ(removed.size(), 5);
    EXPECT_EQ(real.Stop(), 0);
}
