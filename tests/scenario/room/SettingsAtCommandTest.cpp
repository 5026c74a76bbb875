// The numbers are read once, at the command: one that is not a whole number
// stops Start with a box naming the setting and its text, and nothing moves.
#include "Commands.h"
#include "RoomRig.h"

#include <gtest/gtest.h>

namespace kv::test {
namespace {

struct BadNumber {
    QString SettingsValues::*field;
    QString text;
    QString box;
};

// The numbers of a mode that reads them: players are fought (AttackBox 2) in
// the modes with the invasion, posts and diplomats counted in those with
// recruiting.
TEST(SettingsAtCommand, ANumberThatIsNotWholeStopsStart)
{
    const std::vector<BadNumber> cases{
        {&SettingsValues::KolMessages, QStringLiteral("1O"),
         QStringLiteral("Настройка «Кол-во отправляемых сообщений за один проход»: «1O» — не целое число.")},
        {&SettingsValues::KolMessages, QStringLiteral("-1"),
         QStringLiteral("Настройка «Кол-во отправляемых сообщений за один проход»: «-1» — число меньше нуля.")},
        {&SettingsValues::Diplomats, QString(), QStringLiteral("Настройка «Кол-во дипломатов»: «» — не целое число.")},
        {&SettingsValues::Diplomats, QStringLiteral("-2"),
         QStringLiteral("Настройка «Кол-во дипломатов»: «-2» — число меньше нуля.")},
        {&SettingsValues::UserRating, QStringLiteral("1.5"),
         QStringLiteral("Настройка «Бить игроков с рейтингом не больше»: «1.5» — не целое число.")},
        {&SettingsValues::UserAlliance, QStringLiteral("пять"),
         QStringLiteral("Настройка «Бить игроков с альянсом не больше»: «пять» — не целое число.")},
        {&SettingsValues::UserMoney, QStringLiteral("99999999999"),
         QStringLiteral("Настройка «Бить, если награблено больше»: «99999999999» — не целое число.")},
    };
    for (const BadNumber& c : cases) {
        RoomRig rig;
        rig.values.DBox = 0;        // all actions
        rig.values.AttackBox = 2;   // players
        rig.values.*(c.field) = c.text;
        rig.Start();
        ASSERT_EQ(rig.ui.boxes.size(), 1u) << c.text.toStdString();
        EXPECT_EQ(rig.ui.boxes[0].text, c.box);
        EXPECT_EQ(rig.ui.boxes[0].icon, MsgIcon::Error);
        // Not started: nothing saved, nothing opened, nothing locked.
        EXPECT_EQ(rig.saver.saves, 0);
        EXPECT_TRUE(rig.web.navigations.isEmpty());
        EXPECT_FALSE(rig.bot.AuthPhase);
        EXPECT_TRUE(rig.ui.startEnabled);
        EXPECT_TRUE(rig.ui.settingsEnabled);
    }
}

// A bad number the chosen mode never reads does not keep the bot from its
// work: it starts, and the log says which setting was not read.
TEST(SettingsAtCommand, ANumberTheModeNeverReadsIsAWarning)
{
    struct Case {
        const char* what;
        int dbox, attackBox;
        bool ambassador;
        QString SettingsValues::*field;
        bool refused;
    };
    const QString empty;
    const Case cases[] = {
        {"only fighting: the post count", 2, 2, false, &SettingsValues::KolMessages, false},
        {"only fighting: the diplomats", 2, 2, false, &SettingsValues::Diplomats, false},
        {"only fighting players: the rating", 2, 2, false, &SettingsValues::UserRating, true},
        {"only fighting terrorists: the rating", 2, 0, false, &SettingsValues::UserRating, false},
        {"only fighting special terrorists: the loot", 2, 1, false, &SettingsValues::UserMoney, false},
        {"only recruiting: the alliance limit", 1, 2, false, &SettingsValues::UserAlliance, false},
        {"only recruiting: the post count", 1, 2, false, &SettingsValues::KolMessages, true},
        {"only recruiting with the ambassador: the diplomats", 1, 2, true, &SettingsValues::Diplomats, false},
        {"all actions without the ambassador: the diplomats", 0, 0, false, &SettingsValues::Diplomats, true},
        {"all actions against terrorists: the loot", 0, 0, false, &SettingsValues::UserMoney, false},
        {"no mode chosen: the post count", -1, 2, false, &SettingsValues::KolMessages, false},
    };
    for (const Case& c : cases) {
        RoomRig rig;
        rig.values.DBox = c.dbox;
        rig.values.AttackBox = c.attackBox;
        rig.values.Ambassador = c.ambassador;
        rig.values.*(c.field) = empty;   // an emptied edit
        rig.Start();
        EXPECT_EQ(rig.ui.boxes.size(), c.refused ? 1u : 0u) << c.what;
        EXPECT_EQ(rig.bot.AuthPhase, !c.refused) << c.what;
        EXPECT_EQ(rig.saver.saves, c.refused ? 0 : 1) << c.what;
        // What the log is told: the setting by name, when it was not refused.
        RunSettings run;
        QString error;
        QStringList warnings;
        EXPECT_EQ(ToRunSettings(rig.values, run, error, true, &warnings), !c.refused) << c.what;
        EXPECT_EQ(warnings.size(), c.refused ? 0 : 1) << c.what;
        if (!c.refused) {
            EXPECT_TRUE(warnings.value(0).startsWith(QStringLiteral("Настройка «"))) << c.what;
        }
    }
}

TEST(SettingsAtCommand, GoodNumbersAreTakenOnceAndSaved)
{
    RoomRig rig;
    rig.values.KolMessages = QStringLiteral(" 3 ");
    rig.values.Diplomats = QStringLiteral("0");
    rig.values.UserRating = QStringLiteral("-5");   // a limit may be below zero
    rig.values.Pause = 0;
    rig.Start();
    EXPECT_TRUE(rig.ui.boxes.empty());
    EXPECT_EQ(rig.saver.saves, 1);
    EXPECT_EQ(rig.settings.KolMessages, 3);
    EXPECT_EQ(rig.settings.Diplomats, 0);
    EXPECT_EQ(rig.settings.UserRating, -5);
    EXPECT_EQ(rig.settings.PauseText(), QStringLiteral("10 минут"));
    EXPECT_EQ(rig.pauseTimer.Interval(), 600000);
    EXPECT_EQ(rig.web.navigations, QStringList{rig.Game("/authorization/login")});
    EXPECT_FALSE(rig.ui.startEnabled);
    EXPECT_FALSE(rig.ui.settingsEnabled);
}

TEST(SettingsAtCommand, CleanReadsNoNumbers)
{
    // The cleanup reads none of them: a bad count does not keep it from running.
    RoomRig rig;
    rig.values.KolMessages = QStringLiteral("x");
    rig.Clean();
    EXPECT_TRUE(rig.ui.boxes.empty());
    EXPECT_TRUE(rig.bot.CleanPhase);
    EXPECT_EQ(rig.web.navigations, QStringList{rig.Game("/authorization/login")});
}

} // namespace
} // namespace kv::test
