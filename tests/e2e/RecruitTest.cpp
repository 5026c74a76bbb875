// Two whole recruiting cycles with the real program: chat posts in rotation,
// applications accepted and rejected, the deposit, the walker and the hourly
// pass that starts the second cycle.
#include "E2e.h"

#include <QJsonArray>
#include <gtest/gtest.h>

// Readable failures for the Qt strings and lists compared below.
void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

using namespace kv::e2e;

namespace {

// The chat interval shrinks with the hour: at this scale the hourly pass comes
// after about a minute and a chat tick (200 ms) still finds the last post's
// page loaded on a busy machine; at 120 ticks were lost or doubled.
constexpr int kScale = 60;
constexpr qint64 kHourMs = 3630000 / kScale;

const QString kMessages[4] = {
    QStringLiteral("Альянс «Север» набирает бойцов!"),
    QStringLiteral("Берём \"всех\" \\ и <b>так</b>"),
    QStringLiteral("It's 100% & no 'quotes' lost"),
    QStringLiteral("Четвёртый вариант: пишите в почту"),
};

QString Ini()
{
    return QStringLiteral("[Options]\nDBox=1\nMoney=1\nKolMessages=3\nSwitchMessages=1\n"
                          "Message1=%1\nMessage2=%2\nMessage3=%3\nMessage4=%4\n"
                          "AllowZavs=1\nDiplomats=1\nAmbassador=0\n"
                          "[Auth]\nType=1\nLogin=commander\nPass=secret\n")
        .arg(kMessages[0], kMessages[1], kMessages[2], kMessages[3]);
}

const QStringList kWalkPages = {
    "/game/index",
    "/bank/main/gold",
    "/bank/main/storage",
    "/bank/main/lombard",
    "/profile/user",
    "/profile/user/skills",
    "/profile/user/achievements",
    "/profile/user/property",
    "/mail/main/mail",
    "/mail/main/compose",
    "/mail/main/contacts",
    "/mail/main/ignore",
    "/game/hospital",
    "/operations/index",
    "/headquartersmissions/main",
    "/units/index",
    "/units/index/marines",
    "/units/index/aviation",
    "/units/index/unique_units",
    "/buildings/index",
    "/buildings/index/defense",
    "/buildings/index/energy",
    "/news/index",
};

qint64 TimeOf(const QJsonObject& ev, const QString& key, int index)
{
    return qint64(ev.value(key).toArray().at(index).toObject().value("time").toDouble());
}

// Time of the first request for `path` (any method when empty) at or after `from`; -1 when none.
qint64 FirstAfter(const QList<Page>& pages, const QString& path, qint64 from, const QString& method = {})
{
    for (const Page& p : pages)
        if (p.time >= from && p.path == path && (method.isEmpty() || p.method == method))
            return p.time;
    return -1;
}

// The last of what the server saw, one request or post per line, for a
// failure's message.
std::string Timeline(const QJsonObject& ev, int last = 80)
{
    QStringList lines;
    for (const Page& p : Pages(ev))
        lines.append(QStringLiteral("%1 %2 %3").arg(p.time, 7).arg(p.method, p.path));
    for (const QJsonValue& v : ev.value("chat").toArray())
        lines.append(QStringLiteral("%1 post %2")
                         .arg(qint64(v.toObject().value("time").toDouble()), 7)
                         .arg(v.toObject().value("text").toString()));
    lines.sort();
    return lines.mid(qMax(0, int(lines.size()) - last)).join('\n').toStdString();
}

QStringList PathsBetween(const QList<Page>& pages, qint64 from, qint64 to, const QString& method)
{
    QStringList out;
    for (const Page& p : pages)
        if (p.time > from && p.time < to && p.method == method)
            out.append(p.path);
    return out;
}

} // namespace

TEST(Recruit, TwoCyclesPostAcceptRejectDepositWalkAndComeBackHourly)
{
    Sim sim(QStringLiteral("recruit.json"));
    ASSERT_FALSE(sim.Url().isEmpty()) << sim.Output().toStdString();
    App app(sim, Ini(), {QStringLiteral("--start")}, kScale);

    // The second cycle is over once its storage page has come back after the
    // second deposit.
    auto secondCycleOver = [&] {
        const QJsonObject ev = sim.Events();
        if (ev.value("deposits").toArray().size() < 2)
            return false;
        return FirstAfter(Pages(ev), "/bank/main/storage", TimeOf(ev, "deposits", 1), "GET") >= 0;
    };
    ASSERT_TRUE(WaitUntil(secondCycleOver, 100000)) << Timeline(sim.Events());
    const QJsonObject ev = sim.Events();

    // Three posts a cycle; the rotation carries on into the second cycle.
    EXPECT_EQ(Strings(ev, "chat", "text"),
              QStringList({kMessages[0], kMessages[1], kMessages[2], kMessages[3], kMessages[0], kMessages[1]}))
        << Timeline(ev, 1 << 20);
    EXPECT_EQ(Strings(ev, "chat", "room"), QStringList(6, QStringLiteral("Альянсы")));

    // Cycle one: the first usable regular; every other rank rejected. Cycle
    // two: the regular left pending. The id the page must not pass is never used.
    EXPECT_EQ(Strings(ev, "accepted"), QStringList({"A1", "C3"}));
    EXPECT_EQ(Strings(ev, "rejected"), QStringList({"B2", "E5"}));
    EXPECT_EQ(Strings(ev.value("world").toObject(), "applicants", "id"), QStringList({"d-4"}));

    // One deposit a cycle, of the cash the storage page offered.
    EXPECT_EQ(Strings(ev, "deposits", "amount"), QStringList({"2200", "1000"}));
    EXPECT_EQ(ev.value("world").toObject().value("stored").toInt(), 3200);

    // Order within and across the cycles.
    ASSERT_EQ(ev.value("chat").toArray().size(), 6);
    const QList<Page> pages = Pages(ev);
    const qint64 post3 = TimeOf(ev, "chat", 2), post4 = TimeOf(ev, "chat", 3), post6 = TimeOf(ev, "chat", 5);
    const qint64 deposit1 = TimeOf(ev, "deposits", 0), deposit2 = TimeOf(ev, "deposits", 1);
    const qint64 acceptA1 = FirstAfter(pages, "/alliance/requests/accept/A1", 0, "POST");
    const qint64 rejectE5 = FirstAfter(pages, "/alliance/requests/reject/E5", 0, "POST");
    const qint64 acceptC3 = FirstAfter(pages, "/alliance/requests/accept/C3", 0, "POST");
    EXPECT_LT(post3, acceptA1);
    EXPECT_LT(acceptA1, rejectE5);
    EXPECT_LT(rejectE5, deposit1);
    EXPECT_LT(deposit1, post4);
    EXPECT_LT(post6, acceptC3);
    EXPECT_LT(acceptC3, deposit2);

    // The hourly pass: the club again, a full interval after the cycle ended
    // (Qt's coarse timers may fire up to 5 % early).
    const qint64 club2 = FirstAfter(pages, "/officersclub/index", deposit1, "GET");
    ASSERT_GT(club2, 0);
    EXPECT_GE(club2 - deposit1, kHourMs * 9 / 10);
    EXPECT_LT(club2, post4);

    // Between the cycles the walker goes through its table from the first
    // page, then reloads the last one.
    const qint64 cycle1End = FirstAfter(pages, "/bank/main/storage", deposit1, "GET");
    const QStringList walked = PathsBetween(pages, cycle1End, club2, "GET");
    ASSERT_GE(walked.size(), kWalkPages.size() + 1) << walked.join(' ').toStdString();
    EXPECT_EQ(walked.mid(0, kWalkPages.size() + 1), kWalkPages + QStringList{"/news/index"});

    // The hourly pass stopped the walker: the second cycle's chain runs alone.
    for (const QString& path : PathsBetween(pages, club2, deposit2, "GET"))
        EXPECT_TRUE(path == "/bank/main/storage" || !kWalkPages.contains(path)) << path.toStdString();

    // Nothing went wrong on the way.
    EXPECT_FALSE(app.LogContains("[Error]")) << app.Log().toStdString();
    EXPECT_EQ(app.Stop(), 0);
}
