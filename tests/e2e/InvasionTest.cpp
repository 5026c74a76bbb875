// The invasion on the second browser against the practice server, in each of
// its three modes: fighting until the ammunition runs out, healing on the way,
// the deposit during the pause and the fights that follow the pause. Player
// mode also meets a tripwire, a fatality with the ear cut, a player in an
// alliance and one above the limits.
#include "E2e.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QThread>
#include <climits>
#include <functional>
#include <gtest/gtest.h>
#include <signal.h>

using namespace kv::e2e;

namespace {

// Pause=0 is the shortest pause: ten minutes, divided by the case's scale.
constexpr int kPauseMs = 600000;

QString Ini(int attackBox)
{
    return QStringLiteral("[Options]\nDBox=2\nAttackBox=%1\nPause=0\nUserAlliance=5\nUserRating=1000\nUserMoney=1\n"
                          "SpecialAttack=0\nFatality=0\n[Auth]\nType=1\nLogin=commander\nPass=secret\n")
        .arg(attackBox);
}

qint64 Time(const QJsonValue& entry)
{
    return qint64(entry.toObject().value("time").toDouble());
}

// `field` of the entries of `key` whose time lies in [from, to).
QStringList Within(const QJsonObject& ev, const QString& key, const QString& field, qint64 from, qint64 to)
{
    QStringList out;
    for (const QJsonValue& v : ev.value(key).toArray()) {
        if (Time(v) >= from && Time(v) < to)
            out.append(v.toObject().value(field).toVariant().toString());
    }
    return out;
}

qint64 FirstDepositTime(const QJsonObject& ev)
{
    const QJsonArray d = ev.value("deposits").toArray();
    return d.isEmpty() ? -1 : Time(d.first());
}

bool HitAfterFirstDeposit(const QJsonObject& ev)
{
    const qint64 t = FirstDepositTime(ev);
    return t >= 0 && !Within(ev, "hits", "id", t, LLONG_MAX).isEmpty();
}

// Profile pages of one player opened at or after `from`.
int ProfileVisits(const QJsonObject& ev, const QString& id, qint64 from = 0)
{
    return int(Within(ev, "pages", "path", from, LLONG_MAX).count("/profile/enemy/info/" + id));
}

struct ModeCase {
    const char* name;
    int attackBox;
    // Player mode picks its player on a timer that runs while the list is
    // reloaded. When the timer's navigation starts just as the reload ends,
    // the engine reports one load for both, the profile page is never
    // reported and the invasion stalls; that mode therefore runs at a scale
    // where the timer comes well after the reload.
    int timeScale;
    const char* scenario;
    const char* kind;            // the kind of every blow
    QStringList hitsBeforePause; // ids, in order
    QStringList runoutsBeforePause;
    int healsBeforePause;
    qint64 deposit; // the cash at the pause
    const char* firstHitAfterPause;
    // Waits for and checks what the mode does beyond the common path.
    std::function<bool(const QJsonObject&)> doneAfterPause;
    std::function<void(const QJsonObject&, const QString& log)> checkMore;
};

void PrintTo(const ModeCase& c, std::ostream* os)
{
    *os << c.name;
}

const QStringList kHealthHealthAmmo{"health", "health", "ammo"};

void NothingMore(const QJsonObject&, const QString&) { }

void PlayerFinish(const QJsonObject& ev, const QString& log)
{
    // The tripwire on the first blow is disarmed, once; the army beaten after
    // the pause ends in a fatality and the ear, nothing else.
    ASSERT_EQ(ev.value("tripwires").toArray().size(), 1);
    const QJsonObject trip = ev.value("tripwires").toArray().first().toObject();
    EXPECT_EQ(trip.value("id").toString(), "603");
    EXPECT_TRUE(trip.value("success").toBool());
    EXPECT_LT(Time(trip), Time(ev.value("hits").toArray().at(1)));
    ASSERT_EQ(ev.value("fatalities").toArray().size(), 1);
    const QJsonObject fatal = ev.value("fatalities").toArray().first().toObject();
    EXPECT_EQ(fatal.value("id").toString(), "603");
    EXPECT_TRUE(fatal.value("success").toBool());
    EXPECT_GT(Time(fatal), FirstDepositTime(ev));
    EXPECT_EQ(Strings(ev, "ears"), QStringList({"603"}));
    EXPECT_TRUE(Strings(ev, "pardons").isEmpty());
    EXPECT_TRUE(Strings(ev, "robberies").isEmpty());

    // The player in an alliance fits the limits but is never even looked at;
    // the one above them is looked at only once 603 is off the list, and
    // never attacked.
    EXPECT_EQ(ProfileVisits(ev, "601"), 0);
    EXPECT_EQ(ProfileVisits(ev, "602"), ProfileVisits(ev, "602", Time(fatal)));
    EXPECT_FALSE(Strings(ev, "hits", "id").contains("602"));
    EXPECT_FALSE(Strings(ev, "hits", "id").contains("601"));
    for (const char* status : {"Обнаружена растяжка врага.", "Пытаемся совершить фаталити...", "Режем ухо игроку...",
                               "Игрок не подходит по условию."})
        EXPECT_TRUE(log.contains(QString::fromUtf8(status))) << status;
    // A loot of 1.5M is enough for a limit of 1.
    EXPECT_FALSE(log.contains(QString::fromUtf8("Слишком мало награблено.")));
}

const ModeCase kModes[] = {
    {"Regular",
     0,
     60,
     "invasion-terrorists.json",
     "terrorist",
     // 1 dies on the second blow; the third empties health, so does the sixth.
     {"1", "1", "2", "2", "2", "2", "2", "2"},
     kHealthHealthAmmo,
     2,
     500 + 8 * 100,
     "2",
     HitAfterFirstDeposit,
     NothingMore},
    {"Special",
     1,
     60,
     "invasion-terrorists.json",
     "special",
     {"9", "9", "9", "9", "9", "9", "9", "9"},
     kHealthHealthAmmo,
     2,
     500 + 8 * 100,
     "9",
     HitAfterFirstDeposit,
     NothingMore},
    {"Players",
     2,
     20,
     "invasion-players.json",
     "player",
     {"603", "603", "603", "603"},
     {"health", "ammo"},
     1,
     500 + 4 * 1500000,
     "603",
     [](const QJsonObject& ev) { return !Strings(ev, "ears").isEmpty() && ProfileVisits(ev, "602") >= 2; },
     PlayerFinish},
};

class Invasion : public ::testing::TestWithParam<ModeCase> { };

TEST_P(Invasion, FightsHealsPausesDepositsAndResumes)
{
    const ModeCase& c = GetParam();
    Sim sim(QString::fromUtf8(c.scenario));
    ASSERT_FALSE(sim.Url().isEmpty()) << sim.Output().toStdString();
    App app(sim, Ini(c.attackBox), {QStringLiteral("--start")}, c.timeScale);
    const int pauseMs = kPauseMs / c.timeScale;

    ASSERT_TRUE(WaitUntil([&] { return FirstDepositTime(sim.Events()) >= 0; }, 60000)) << "no deposit";
    ASSERT_TRUE(WaitUntil([&] { return c.doneAfterPause(sim.Events()); }, pauseMs + 30000))
        << "nothing after the pause";
    const QJsonObject ev = sim.Events();
    const QString log = app.Log();

    const qint64 deposited = FirstDepositTime(ev);
    EXPECT_EQ(Within(ev, "hits", "id", 0, deposited), c.hitsBeforePause);
    const QStringList kinds = Strings(ev, "hits", "kind");
    EXPECT_EQ(QSet<QString>(kinds.begin(), kinds.end()), QSet<QString>({QString::fromUtf8(c.kind)}));
    EXPECT_EQ(Within(ev, "runouts", "what", 0, deposited), c.runoutsBeforePause);
    EXPECT_EQ(Within(ev, "heals", "time", 0, deposited).size(), c.healsBeforePause);
    EXPECT_EQ(qint64(ev.value("deposits").toArray().first().toObject().value("amount").toDouble()), c.deposit);
    EXPECT_TRUE(log.contains(QString::fromUtf8("Закончились боеприпасы. Атака возобновится через 10 минут.")));
    EXPECT_TRUE(log.contains(QString::fromUtf8("Складываем деньги в хранилище...")));

    // The fight resumes at the same target only when the pause has elapsed,
    // not at once (the ammunition came back after one second).
    const QJsonArray hits = ev.value("hits").toArray();
    ASSERT_GT(hits.size(), c.hitsBeforePause.size());
    const QJsonValue lastBefore = hits.at(c.hitsBeforePause.size() - 1);
    const QJsonValue firstAfter = hits.at(c.hitsBeforePause.size());
    EXPECT_EQ(firstAfter.toObject().value("id").toString(), QString::fromUtf8(c.firstHitAfterPause));
    EXPECT_GE(Time(firstAfter) - Time(lastBefore), pauseMs * 3 / 4) << "resumed before the pause was over";

    c.checkMore(ev, log);

    // The statistics count what the server saw: paused first, so no blow is
    // under way when the figures are taken.
    ASSERT_EQ(::kill(pid_t(app.Pid()), SIGUSR1), 0);
    ASSERT_TRUE(WaitForLog(app, QStringLiteral("Paused by the user."), 10000));
    // A blow sent just before the pause may still be on its way back on a
    // busy machine: the figures are taken once the program's own counts
    // (written within seconds of a change) have caught up with the server's,
    // or after 20 s, when the comparison below tells what is missing.
    const QString statsPath = app.SettingsDir() + QStringLiteral("/statistics.json");
    const auto allTime = [&] {
        QFile file(statsPath);
        if (!file.open(QIODevice::ReadOnly))
            return QJsonObject();
        return QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("all_time")).toObject();
    };
    WaitUntil(
        [&] {
            const QJsonObject now = sim.Events();
            const QJsonObject counted = allTime();
            for (const char* key : {"hits", "heals", "deposits"})
                if (counted.value(QLatin1String(key)).toInt(-1) != Count(now, QLatin1String(key)))
                    return false;
            return true;
        },
        20000);
    const QJsonObject seen = sim.Events();
    EXPECT_EQ(app.Stop(), 0);
    const QJsonObject all = allTime();
    EXPECT_EQ(all.value(QStringLiteral("hits")).toInt(-1), Count(seen, QStringLiteral("hits")));
    EXPECT_EQ(all.value(QStringLiteral("heals")).toInt(-1), Count(seen, QStringLiteral("heals")));
    EXPECT_EQ(all.value(QStringLiteral("deposits")).toInt(-1), Count(seen, QStringLiteral("deposits")));
}

INSTANTIATE_TEST_SUITE_P(Modes, Invasion, ::testing::ValuesIn(kModes),
                         [](const ::testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.name); });

} // namespace
