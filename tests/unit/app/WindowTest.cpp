// The window in a real (offscreen) session: every control under its name with
// its items and defaults, the small behaviours, and close/quit.
#include "BotRoom.h"
#include "TForm1.h"
#include "Version.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace kv;

namespace {

// Builds the real window for each test and drives it as a user would, by filling controls,
// clicking and closing. Session gives every test a new temporary folder for the settings and for
// XDG_DATA_HOME, so values saved by one test do not reach the next. The form is declared last and
// so destroyed first, while its folder still exists. Tests read widgets directly or by name
// through Find, and the bot's state through Bot() and Room(). The main function prepares the
// environment before the QApplication starts.
struct Session {
    QTemporaryDir dir;
    Options opt;
    std::unique_ptr<TForm1> form;
    Session()
    {
        // This has to be set before the window is built, because Qt works out its data folder from
        // it. The variable belongs to the whole process, and each new Session overwrites it.
        qputenv("XDG_DATA_HOME", (dir.path() + "/data").toUtf8());
        opt.settingsDir = dir.path();
        opt.headless = true;
        form = std::make_unique<TForm1>(opt, Endpoints{});
        form->show();
        // Handles the events caused by show(), so that a test begins with a window already laid
        // out.
        QApplication::processEvents();
    }
    // Searches the whole tree below the form. The result is null both when no object has the name
    // and when the one that has it is not a W.
    template <class W> W* Find(const char* name) { return form->findChild<W*>(QString::fromLatin1(name)); }
};

// Collects the texts in their order, so that one comparison covers the number of items, their
// wording and their positions.
QStringList Items(QComboBox* c)
{
    QStringList items;
    for (int i = 0; i < c->count(); ++i)
        items.append(c->itemText(i));
    return items;
}

} // namespace

TEST(Window, ControlsByNameWithDefaults)
{
    Session s;
    TForm1& f = *s.form;
    EXPECT_EQ(f.windowTitle(), AppTitle());
    EXPECT_EQ(f.size(), QSize(446, 521));

    const char* names[] = {"Logo", "PageControl", "MainPage", "SettingsPage", "WebPage", "WebPage2", "AboutPage",
                           "StartButton", "StatusBar", "AuthGroup", "AuthBox", "LoginEdit", "PassEdit", "PassCheck",
                           "GroupBox1", "ExeptEdit", "AddButton", "DeleteButton", "UserList", "ClearButton",
                           "SettingsControl", "MainSet", "AllianceSet", "Label2", "DBox", "SetBox", "AttackBox",
                           "Label3", "PauseBox", "Label4", "ReitEdit", "Label5", "AlEdit", "Label8", "MoneyEdit",
                           "Label9", "Label6", "FatBox", "Label7", "Fatality", "MoneyCheck", "CheckBox1", "MessBox",
                           "Label1", "MessEdit1", "MessEdit2", "MessEdit3", "MessEdit4", "KolEdit", "MessCheck",
                           "ZavsCheck", "AmbaCheck", "DipEdit", "Image1", "AboutLabel", "ForumLink", "Web", "Web2"};
    for (const char* n : names)
        EXPECT_NE(s.Find<QWidget>(n), nullptr) << n;

    // The order matters as well as the captions, because each one is compared at its own index.
    const QStringList tabs = {"Главная", "Настройки", "Просмотр основного", "Просмотр атак", "О программе"};
    for (int i = 0; i < tabs.size(); ++i)
        EXPECT_EQ(f.PageControl->tabText(i), tabs[i]);
    EXPECT_EQ(f.PageControl->currentIndex(), 0);

    // An index of -1 means that nothing is chosen: AttackBox starts without a selection, unlike
    // the other boxes.
    struct Combo { QComboBox* box; QStringList items; int index; };
    const Combo combos[] = {
        {f.DBox, {"Выполнять все действия", "Только пополнять альянс", "Только атаковать"}, 0},
        {f.AttackBox, {"Бить обычных террористов", "Бить специальных террористов", "Бить игроков"}, -1},
        {f.PauseBox, {"10 минут", "20 минут", "30 минут", "40 минут", "50 минут"}, 2},
        {f.FatBox, {"Делать фаталити", "Грабить хранилище"}, 0},
        {f.Fatality, {"Отрезать ухо", "Помиловать"}, 0},
    };
    for (const Combo& c : combos) {
        EXPECT_EQ(Items(c.box), c.items) << c.box->objectName().toStdString();
        EXPECT_EQ(c.box->currentIndex(), c.index) << c.box->objectName().toStdString();
        EXPECT_FALSE(c.box->isEditable());
    }
    // Defaults with no settings file.
    EXPECT_EQ(f.AuthButtons->checkedId(), 0);
    EXPECT_EQ(f.ReitEdit->text(), "0");
    EXPECT_EQ(f.AlEdit->text(), "0");
    EXPECT_EQ(f.MoneyEdit->text(), "100");
    // isVisibleTo asks whether the box would show if SetBox did. A plain isVisible would be false
    // here, since the main tab is open and not the settings.
    EXPECT_TRUE(f.Fatality->isVisibleTo(f.SetBox));
    EXPECT_FALSE(f.MoneyCheck->isChecked());
    EXPECT_EQ(f.MessEdit1->text(), "Приму только ЗАВСЕГДАТОВ, сам ЗАВС.");
    EXPECT_EQ(f.MessEdit2->text(), "");
    EXPECT_EQ(f.KolEdit->text(), "10");
    EXPECT_FALSE(f.MessCheck->isChecked());
    EXPECT_TRUE(f.ZavsCheck->isChecked());
    EXPECT_EQ(f.DipEdit->text(), "1");
    EXPECT_FALSE(f.AmbaCheck->isChecked());
    EXPECT_EQ(f.LoginEdit->text(), "");
    EXPECT_EQ(f.PassEdit->text(), "");
    EXPECT_EQ(f.UserList->count(), 0);
    // Checked and disabled together: the user sees the choice but cannot change it.
    EXPECT_TRUE(f.CheckBox1->isChecked());
    EXPECT_FALSE(f.CheckBox1->isEnabled());
    EXPECT_FALSE(f.AddButton->isEnabled());
    EXPECT_FALSE(f.DeleteButton->isEnabled());
    EXPECT_EQ(f.MoneyEdit->maxLength(), 3);
    EXPECT_EQ(f.KolEdit->maxLength(), 2);
    EXPECT_EQ(f.DipEdit->maxLength(), 1);
    EXPECT_EQ(f.PassEdit->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(f.AmbaCheck->toolTip().startsWith("При выборе Амбассадора"));
    EXPECT_TRUE(f.AboutLabel->text().contains("Версия: " + Version()));
    // The message reports success even though the folder holds no settings file yet, so a missing
    // file counts as defaults and not as an error.
    EXPECT_EQ(f.statusBar()->currentMessage(), "Настройки успешно загружены.");

    // Timers: created disabled with their intervals.
    const BotRoom& room = f.Room();
    // The intervals are in milliseconds: 3630000 is one hour and 30 seconds, 12000 is 12 seconds.
    EXPECT_EQ(room.Timer(TimerId::Chat).Interval(), 12000);
    EXPECT_EQ(room.Timer(TimerId::Hour).Interval(), 3630000);
    EXPECT_EQ(room.Timer(TimerId::Active).Interval(), 10000);
    EXPECT_EQ(room.Timer(TimerId::Error).Interval(), 60000);
    EXPECT_EQ(room.Timer(TimerId::Pause).Interval(), 1000);
    EXPECT_EQ(room.Timer(TimerId::US).Interval(), 4000);
    for (TimerId id : {TimerId::Chat, TimerId::Hour, TimerId::Active, TimerId::Error, TimerId::Pause, TimerId::US})
        EXPECT_FALSE(room.Timer(id).Enabled());
    EXPECT_EQ(f.Bot().MessageNo, 1);
    EXPECT_EQ(f.Bot().Step, 0);
}

TEST(Window, SmallBehaviours)
{
    Session s;
    TForm1& f = *s.form;
    // Password toggle twice: masked again with its caption back.
    f.PassCheck->click();
    EXPECT_EQ(f.PassEdit->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(f.PassCheck->text(), "Скрыть");
    f.PassCheck->click();
    EXPECT_EQ(f.PassEdit->echoMode(), QLineEdit::Password);
    EXPECT_EQ(f.PassCheck->text(), "Показать");

    // The handler is called by hand after each change, so the check does not depend on whether a
    // selection made from code triggers it. Item 1, robbing the storage, leaves no fatality to
    // choose and hides that box.
    f.FatBox->setCurrentIndex(1);
    f.FatBoxChange();
    EXPECT_FALSE(f.Fatality->isVisibleTo(f.SetBox));
    f.FatBox->setCurrentIndex(0);
    f.FatBoxChange();
    EXPECT_TRUE(f.Fatality->isVisibleTo(f.SetBox));

    // The button follows the text both ways: one character enables it, an empty field disables it
    // again.
    f.ExeptEdit->setText("x");
    EXPECT_TRUE(f.AddButton->isEnabled());
    f.ExeptEdit->clear();
    EXPECT_FALSE(f.AddButton->isEnabled());
}

TEST(Window, StartTakesTheControlsAndRefusesABadNumber)
{
    Session s;
    TForm1& f = *s.form;
    f.LoginEdit->setText("player");
    f.PassEdit->setText("secret");
    // The login and password are filled in, which leaves the message count as the one wrong value.
    f.KolEdit->setText("x");
    f.PageControl->setCurrentWidget(f.SettingsPage);
    f.StartButtonClick(false);
    // Refused: nothing locked, nothing saved, the bot not on its way.
    EXPECT_TRUE(f.StartButton->isEnabled());
    EXPECT_TRUE(f.SettingsPage->isEnabled());
    EXPECT_FALSE(f.Bot().AuthPhase);
    QFile ini(s.dir.path() + "/settings.ini");
    // The condition holds when there is no file at all and also when there is one without the bad
    // value, so it does not fix which of the two happens.
    EXPECT_FALSE(ini.open(QIODevice::ReadOnly) && ini.readAll().contains("KolMessages=x"));

    f.KolEdit->setText("3");
    f.AttackBox->setCurrentIndex(2);
    // The same button works again once the number is corrected, which shows that a refusal leaves
    // the window ready for another try.
    f.StartButtonClick(false);
    EXPECT_FALSE(f.StartButton->isEnabled());
    EXPECT_FALSE(f.SettingsPage->isEnabled());
    EXPECT_TRUE(f.Bot().AuthPhase);
    // The text "3" has become the number 3 in the settings the machines run on, and AttackBox
    // arrives as its index.
    EXPECT_EQ(f.Room().Shared().Settings.KolMessages, 3);
    EXPECT_EQ(f.Room().Shared().Settings.AttackBox, 2);
    EXPECT_EQ(f.Room().Shared().Settings.Login, "player");
    // The bot has been started here, so the window is shut down before Session destroys it.
    f.ShutDown();
}

TEST(Window, CloseNeverQuitsTrayMenuDoes)
{
    Session s;
    TForm1& f = *s.form;
    // aboutToQuit is sent when the application's main loop ends, so this flag must stay false
    // after close() and turn true after the menu's quit.
    bool quitSeen = false;
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, [&] { quitSeen = true; });
    f.close();
    QApplication::processEvents();
    // Hidden to the tray, or minimised where the desktop has none.
    EXPECT_TRUE(!f.isVisible() || f.isMinimized());
    EXPECT_FALSE(quitSeen);

    // The menu action is triggered from inside the loop, since a quit requested before exec() has
    // begun would have no effect.
    QTimer::singleShot(0, [&] { f.N1->trigger(); });
    QTimer::singleShot(5000, [] { QApplication::exit(3); });   // guard: never hang
    // The menu's quit gives 0, while the guard gives 3, so a quit that never comes shows as a
    // failed comparison after five seconds.
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_TRUE(quitSeen);
}

// The environment variables must be set before the QApplication is constructed, because the
// platform plugin is chosen at that point.
int main(int argc, char** argv)
{
    // A platform named by the caller is kept, so the tests can also be watched on a real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The browser engine does not start as root with its sandbox on, as happens in many
    // containers.
    if (::geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QApplication app(argc, argv);
    // With this off, Qt does not quit by itself when the window closes, so a quit seen in the
    // tests comes from the program's own code.
    QApplication::setQuitOnLastWindowClosed(false);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
