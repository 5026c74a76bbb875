// The numbers are read once, at the command: one that is not a whole number
// stops Start with a box naming the setting and its text, and nothing moves.
#include "RoomRig.h"

#include <gtest/gtest.h>

namespace kv::test {
namespace {

struct BadNumber {
    QString SettingsValues::*field;
    QString text;
    QString box;
};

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
