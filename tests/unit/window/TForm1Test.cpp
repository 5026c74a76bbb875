// The window in a real (offscreen) session: every control under its name with
// its items and defaults, the small behaviours, close/quit, and how it looks
// at the 8 pt face: whole captions, the browsers filling their tabs, no hints
// on the browser tab, the about tab.
#include "window/TForm1.h"
#include "core/Version.h"
#include "room/BotRoom.h"
#include "settings/SettingsValues.h"

#include "Boxes.h"
#include "HostProbe.h"
#include "HostedWindow.h"
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QFontDatabase>
#include <QGroupBox>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QSystemTrayIcon>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <unistd.h>

using namespace kv;
using kv::test::OpenBoxes;

namespace {

struct Session {
    QTemporaryDir dir;
    std::unique_ptr<test::HostedWindow> window;
    TForm1* form = nullptr;
    Session()
    {
        qputenv("XDG_DATA_HOME", (dir.path() + "/data").toUtf8());
        HostOptions options;
        options.settingsDir = dir.path();
        window = std::make_unique<test::HostedWindow>(options);
        form = &window->form;
        form->show();
        QApplication::processEvents();
    }
    Host& host() { return window->host; }
    template <class W> W* Find(const char* name) { return form->findChild<W*>(QString::fromLatin1(name)); }
};

// Closes every box that opens with its first button while it lives,
// keeping what they said.
struct BoxCloser {
    QStringList texts;
    QTimer timer;
    BoxCloser()
    {
        timer.setInterval(20);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            for (QMessageBox* box : OpenBoxes()) {
                texts.append(box->text());
                box->done(0);
            }
        });
        timer.start();
    }
};

QMessageBox* BoxWith(const QString& text)
{
    for (QMessageBox* box : OpenBoxes())
        if (box->text() == text)
            return box;
    ADD_FAILURE() << "no box open with " << text.toStdString();
    return nullptr;
}

// Acts once exactly the boxes with these texts are open (checked every 20 ms
// on the event loop, so inside a box's own loop too); fails after 10 s.
void WhenBoxes(const QStringList& texts, std::function<void()> step, int triesLeft = 500)
{
    QTimer::singleShot(20, qApp, [texts, step = std::move(step), triesLeft]() mutable {
        // The order of top-level windows is the toolkit's own: compared as a set.
        QStringList open, wanted = texts;
        for (QMessageBox* box : OpenBoxes())
            open.append(box->text());
        open.sort();
        wanted.sort();
        if (open == wanted) {
            step();
            return;
        }
        if (triesLeft == 0) {
            ADD_FAILURE() << "the boxes open are [" << open.join(" | ").toStdString() << "], not ["
                          << texts.join(" | ").toStdString() << "]";
            for (QMessageBox* box : OpenBoxes())
                box->done(0);
            return;
        }
        WhenBoxes(texts, std::move(step), triesLeft - 1);
    });
}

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

    const char* names[] = {
        "Logo",        "PageControl", "MainPage",  "SettingsPage", "WebPage",   "WebPage2",    "AboutPage",
        "StartButton", "StatusBar",   "AuthGroup", "AuthBox",      "LoginEdit", "PassEdit",    "PassCheck",
        "GroupBox1",   "ExeptEdit",   "AddButton", "DeleteButton", "UserList",  "ClearButton", "SettingsControl",
        "MainSet",     "AllianceSet", "Label2",    "DBox",         "SetBox",    "AttackBox",   "Label3",
        "PauseBox",    "Label4",      "ReitEdit",  "Label5",       "AlEdit",    "Label8",      "MoneyEdit",
        "Label9",      "Label6",      "FatBox",    "Label7",       "Fatality",  "MoneyCheck",  "CheckBox1",
        "MessBox",     "Label1",      "MessEdit1", "MessEdit2",    "MessEdit3", "MessEdit4",   "KolEdit",
        "MessCheck",   "ZavsCheck",   "AmbaCheck", "DipEdit",      "Image1",    "AboutLabel",  "ForumLink",
        "Web",         "Web2"};
    for (const char* n : names)
        EXPECT_NE(s.Find<QWidget>(n), nullptr) << n;

    const QStringList tabs = {"Главная", "Настройки", "Просмотр основного", "Просмотр атак", "О программе"};
    for (int i = 0; i < tabs.size(); ++i)
        EXPECT_EQ(f.PageControl->tabText(i), tabs[i]);
    EXPECT_EQ(f.PageControl->currentIndex(), 0);

    struct Combo {
        QComboBox* box;
        QStringList items;
    };
    const Combo combos[] = {
        {f.DBox, {"Выполнять все действия", "Только пополнять альянс", "Только атаковать"}},
        {f.AttackBox, {"Бить обычных террористов", "Бить специальных террористов", "Бить игроков"}},
        {f.PauseBox, {"10 минут", "20 минут", "30 минут", "40 минут", "50 минут"}},
        {f.FatBox, {"Делать фаталити", "Грабить хранилище"}},
        {f.Fatality, {"Отрезать ухо", "Помиловать"}},
    };
    for (const Combo& c : combos) {
        EXPECT_EQ(Items(c.box), c.items) << c.box->objectName().toStdString();
        EXPECT_FALSE(c.box->isEditable());
    }
    // With no settings file every control shows its key's default, as the
    // key table reads it.
    const SettingsValues shown = f.ControlValues();
    for (const SettingsKey& key : kSettingsKeys) {
        SCOPED_TRACE(key.name.toString().toStdString());
        switch (key.kind) {
        case SettingsKey::Kind::Choice:
        case SettingsKey::Kind::Entrance: EXPECT_EQ(shown.*key.number, key.Shown(key.stored)); break;
        case SettingsKey::Kind::Flag: EXPECT_EQ(shown.*key.flag, key.stored != 0); break;
        case SettingsKey::Kind::Text: EXPECT_EQ(shown.*key.text, key.defaultText.toString()); break;
        case SettingsKey::Kind::Password: EXPECT_EQ(shown.*key.text, QString()); break;
        }
    }
    EXPECT_EQ(f.UserList->count(), 0);
    EXPECT_TRUE(f.Fatality->isVisibleTo(f.SetBox));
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
    EXPECT_EQ(f.statusBar()->currentMessage(), "Настройки успешно загружены.");

    // Timers: created disabled with their intervals.
    const BotRoom& room = HostProbe::Room(f.Hosted());
    EXPECT_EQ(room.Timer(TimerId::Chat).Interval(), 12000);
    EXPECT_EQ(room.Timer(TimerId::Hour).Interval(), 3630000);
    EXPECT_EQ(room.Timer(TimerId::Active).Interval(), 10000);
    EXPECT_EQ(room.Timer(TimerId::Error).Interval(), 60000);
    EXPECT_EQ(room.Timer(TimerId::Pause).Interval(), 1000);
    EXPECT_EQ(room.Timer(TimerId::US).Interval(), 4000);
    for (TimerId id : {TimerId::Chat, TimerId::Hour, TimerId::Active, TimerId::Error, TimerId::Pause, TimerId::US})
        EXPECT_FALSE(room.Timer(id).Enabled());
    EXPECT_EQ(HostProbe::Room(f.Hosted()).Bot().ToJson().value("MessageNo").toInt(), 1);
    EXPECT_EQ(HostProbe::Room(f.Hosted()).Bot().ToJson().value("Step").toInt(), 0);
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
    // Stars, not the style's own dots.
    f.PassEdit->setText("abc");
    EXPECT_EQ(f.PassEdit->displayText(), "***");

    f.FatBox->setCurrentIndex(1);
    f.FatBoxChange();
    EXPECT_FALSE(f.Fatality->isVisibleTo(f.SetBox));
    f.FatBox->setCurrentIndex(0);
    f.FatBoxChange();
    EXPECT_TRUE(f.Fatality->isVisibleTo(f.SetBox));

    f.ExeptEdit->setText("x");
    EXPECT_TRUE(f.AddButton->isEnabled());
    f.ExeptEdit->clear();
    EXPECT_FALSE(f.AddButton->isEnabled());
}

// The check's button on the main tab: without a login the check ends at
// once, and its report opens in a window of its own, its outcome on top, a
// button that copies the whole table, and the end told when it closes.
TEST(Window, CheckButtonOpensTheReportWithItsOutcomeAndACopyButton)
{
    Session s;
    TForm1& f = *s.form;
    std::optional<check::CheckReport> finished;
    f.CheckFinished = [&](const check::CheckReport& report) { finished = report; };
    f.LoginEdit->clear();
    f.PassEdit->clear();
    ASSERT_TRUE(f.CheckButton->isEnabled());
    f.CheckButton->click();
    QDialog* box = nullptr;
    for (int i = 0; i < 50 && !box; ++i) {
        QApplication::processEvents();
        box = s.Find<QDialog>("CheckReport");
    }
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(f.CheckButton->isEnabled()) << "the check is over";
    const QString verdict = box->findChild<QLabel*>(QStringLiteral("CheckReportVerdict"))->text();
    EXPECT_TRUE(verdict.startsWith(QStringLiteral("Итог:"))) << verdict.toStdString();
    EXPECT_TRUE(verdict.contains(QStringLiteral("код 2"))) << verdict.toStdString();
    const QString table = box->findChild<QPlainTextEdit*>(QStringLiteral("CheckReportText"))->toPlainText();
    EXPECT_TRUE(table.contains(QStringLiteral("нет логина или пароля"))) << table.toStdString();
    QGuiApplication::clipboard()->clear();
    box->findChild<QPushButton*>(QStringLiteral("CheckReportCopy"))->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), table);
    EXPECT_FALSE(finished.has_value());
    box->reject();
    QApplication::processEvents();
    ASSERT_TRUE(finished.has_value());
    EXPECT_EQ(finished->ExitCode(), 2);
}

TEST(Window, StartTakesTheControlsAndRefusesABadNumber)
{
    Session s;
    TForm1& f = *s.form;
    f.LoginEdit->setText("player");
    f.PassEdit->setText("secret");
    f.KolEdit->setText("x");
    f.PageControl->setCurrentWidget(f.SettingsPage);
    {
        BoxCloser closer;
        f.StartButtonClick(false);
        ASSERT_EQ(closer.texts.size(), 1);
        EXPECT_TRUE(closer.texts.first().contains("«x» — не целое число")) << closer.texts.first().toStdString();
    }
    // Refused: nothing locked, nothing saved, the bot not on its way.
    EXPECT_TRUE(f.StartButton->isEnabled());
    EXPECT_TRUE(f.SettingsPage->isEnabled());
    EXPECT_FALSE(HostProbe::Room(f.Hosted()).Bot().LoginFormNext());
    EXPECT_FALSE(QFile::exists(s.dir.path() + "/settings.ini"));

    f.KolEdit->setText("3");
    f.AttackBox->setCurrentIndex(2);
    f.StartButtonClick(false);
    EXPECT_FALSE(f.StartButton->isEnabled());
    EXPECT_FALSE(f.SettingsPage->isEnabled());
    EXPECT_TRUE(HostProbe::Room(f.Hosted()).Bot().LoginFormNext());
    EXPECT_EQ(HostProbe::Room(f.Hosted()).Shared().Settings.KolMessages, 3);
    EXPECT_EQ(HostProbe::Room(f.Hosted()).Shared().Settings.AttackBox, 2);
    EXPECT_EQ(HostProbe::Room(f.Hosted()).Shared().Settings.Login, "player");
    s.host().ShutDown();
}

TEST(Window, CloseNeverQuitsTrayMenuDoes)
{
    Session s;
    TForm1& f = *s.form;
    bool quitSeen = false;
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, [&] { quitSeen = true; });
    f.close();
    QApplication::processEvents();
    // The offscreen desktop has no tray: minimised, not hidden, or the
    // window could never be reached again.
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    EXPECT_TRUE(f.isVisible());
    EXPECT_TRUE(f.isMinimized());
    EXPECT_FALSE(quitSeen);

    QTimer::singleShot(0, [&] { f.N1->trigger(); });
    QTimer::singleShot(5000, [] { QApplication::exit(3); }); // guard: never hang
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_TRUE(quitSeen);
}

namespace {

// The application font main.cpp sets (8 pt), for the life of a test.
struct EightPoint {
    QFont before = QApplication::font();
    explicit EightPoint(const QString& family)
    {
        QFont font(family);
        font.setPointSize(8);
        QApplication::setFont(font);
    }
    ~EightPoint() { QApplication::setFont(before); }
};

// The faces main.cpp can end up with: Tahoma where installed, else the desktop's.
QStringList EightPointFaces()
{
    QStringList faces{QFontDatabase::systemFont(QFontDatabase::GeneralFont).family()};
    if (QFontDatabase::families().contains(QStringLiteral("Tahoma")))
        faces << QStringLiteral("Tahoma");
    return faces;
}

// A tab's page gets its real size only once shown: show each, nested ones too.
void VisitEveryPage(QTabWidget* tabs)
{
    for (int i = 0; i < tabs->count(); ++i) {
        tabs->setCurrentIndex(i);
        QApplication::processEvents();
        for (QTabWidget* inner : tabs->widget(i)->findChildren<QTabWidget*>())
            VisitEveryPage(inner);
    }
    tabs->setCurrentIndex(0);
    QApplication::processEvents();
}

// Every caption must be whole (a label, a button with its indicator or icon, a
// group title, a tab bar) and its control inside the widget holding it.
QStringList CutShort(QWidget* root)
{
    QStringList cut;
    auto check = [&](QWidget* w, const QString& text, QSize need, QSize have) {
        if (need.width() > have.width() || need.height() > have.height())
            cut << QStringLiteral("%1 \"%2\": needs %3x%4, has %5x%6")
                       .arg(w->objectName(), text.left(40))
                       .arg(need.width())
                       .arg(need.height())
                       .arg(have.width())
                       .arg(have.height());
        if (!qobject_cast<QTabWidget*>(w) && !w->parentWidget()->rect().contains(w->geometry()))
            cut << w->objectName() + " sticks out of " + w->parentWidget()->objectName();
    };
    for (QLabel* l : root->findChildren<QLabel*>()) {
        if (l->text().isEmpty())
            continue;
        const QSize need = l->wordWrap() ? QSize(l->width(), l->heightForWidth(l->width())) : l->sizeHint();
        check(l, l->text(), need, l->size());
    }
    for (QAbstractButton* b : root->findChildren<QAbstractButton*>()) {
        if (b->text().isEmpty())
            continue;
        if (auto* push = qobject_cast<QPushButton*>(b)) {
            // A push button's size hint has slack; what counts is its content box.
            QStyleOptionButton opt;
            opt.initFrom(push);
            const QRect box = push->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, push);
            const int icon = push->icon().isNull() ? 0 : push->iconSize().width() + 4;
            check(push, push->text(), {push->fontMetrics().horizontalAdvance(push->text()) + icon, 0}, box.size());
        } else {
            check(b, b->text(), b->sizeHint(), b->size());
        }
    }
    for (QGroupBox* g : root->findChildren<QGroupBox*>())
        check(g, g->title(), {g->minimumSizeHint().width(), 0}, g->size());
    for (QTabWidget* t : root->findChildren<QTabWidget*>())
        check(t, t->tabText(t->count() - 1), {t->tabBar()->sizeHint().width(), 0}, t->size());
    return cut;
}

// WCAG contrast ratio of two colours (1 to 21).
double Contrast(const QColor& a, const QColor& b)
{
    auto luminance = [](const QColor& c) {
        auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double x = luminance(a) + 0.05, y = luminance(b) + 0.05;
    return std::max(x, y) / std::min(x, y);
}

} // namespace

TEST(Window, CaptionsFitAtEightPoint)
{
    for (const QString& face : EightPointFaces()) {
        EightPoint font(face);
        Session s;
        VisitEveryPage(s.form->PageControl);
        // The other caption of the password toggle.
        s.form->PassCheck->click();
        QStringList cut = CutShort(s.form);
        s.form->PassCheck->click();
        cut += CutShort(s.form);
        EXPECT_TRUE(cut.isEmpty()) << face.toStdString() << ":\n" << cut.join(u'\n').toStdString();
    }
}

TEST(Window, BrowsersFillTheirTabsAndFollowThem)
{
    Session s;
    TForm1& f = *s.form;
    for (const auto& [page, name] : {std::pair{f.WebPage, "Web"}, std::pair{f.WebPage2, "Web2"}}) {
        f.PageControl->setCurrentWidget(page);
        QApplication::processEvents();
        QWidget* view = s.Find<QWidget>(name);
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(page->size(), f.MainPage->size()) << name;
        EXPECT_EQ(view->geometry(), page->rect()) << name;
        page->resize(page->width() - 50, page->height() - 30);
        QApplication::processEvents();
        EXPECT_EQ(view->geometry(), page->rect()) << name;
    }
}

TEST(Window, NoHintsOnTheBrowserTab)
{
    Session s;
    TForm1& f = *s.form;
    f.PageControl->setCurrentWidget(f.WebPage);
    QApplication::processEvents();
    QWidget* view = s.Find<QWidget>("Web");
    ASSERT_NE(view, nullptr);
    // The browser adds widgets of its own inside the view when it needs them.
    auto* late = new QWidget(view);
    late->setObjectName("late");
    late->show();
    struct Case {
        QWidget* widget;
        bool shows;
    };
    const Case cases[] = {{f.WebPage, false}, {view, false}, {late, false}, {f.StartButton, true}};
    for (const Case& c : cases) {
        const QString tip = "hint of " + c.widget->objectName();
        c.widget->setToolTip(tip);
        QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), c.widget->mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(c.widget, &help);
        EXPECT_EQ(QToolTip::isVisible() && QToolTip::text() == tip, c.shows) << tip.toStdString();
    }
    QToolTip::hideText();
}

TEST(Window, AboutTextUnderTheEmblemAndCaptionsReadableOnEitherTheme)
{
    EightPoint font(EightPointFaces().constFirst());
    Session s;
    TForm1& f = *s.form;
    VisitEveryPage(f.PageControl);
    EXPECT_EQ(f.AboutLabel->width(), 369);
    EXPECT_GT(f.AboutLabel->y(), f.Image1->geometry().bottom());
    EXPECT_GT(f.ForumLink->y(), f.AboutLabel->geometry().bottom());
    EXPECT_TRUE(f.AboutPage->rect().contains(f.ForumLink->geometry()));

    // Black where the theme is light; the charcoal theme's text colour on it.
    QPalette dark = f.palette();
    dark.setColor(QPalette::Window, QColor(0x2e, 0x34, 0x3a));
    dark.setColor(QPalette::WindowText, QColor(0xdd, 0xe3, 0xe8));
    const QPalette light = QApplication::style()->standardPalette();
    for (const QPalette& p : {light, dark}) {
        f.setPalette(p);
        for (QWidget* w : {static_cast<QWidget*>(f.AmbaCheck), static_cast<QWidget*>(f.ForumLink)}) {
            const QColor text = w->palette().color(QPalette::WindowText);
            const QColor back = w->parentWidget()->palette().color(QPalette::Window);
            EXPECT_GE(Contrast(text, back), 4.5) << w->objectName().toStdString() << " " << text.name().toStdString();
            if (back.lightness() > 128) {
                EXPECT_EQ(text, QColor(Qt::black)) << w->objectName().toStdString();
            }
        }
    }
}

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (::geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// Notices with only OK are never stacked: the same one asked again while it
// is open is dropped, another waits for the open one; a question is asked at
// once, over the notice.
TEST(Window, OneNoticeAtATime)
{
    Session s;
    TForm1& f = *s.form;
    const QString login = QStringLiteral("Для входа в игру, нажмите кнопку \"Войти\" на странице игры.");
    const QString other = QStringLiteral("Игра не приняла логин или пароль.");
    const QString question = QStringLiteral("Продолжить?");
    QStringList seen; // the texts of the boxes open at each look, " + " between
    auto look = [&] {
        QStringList texts;
        for (QMessageBox* box : OpenBoxes())
            texts.append(box->text());
        texts.sort();
        seen.append(texts.join(QStringLiteral(" + ")));
    };
    bool innerReturned = false;
    Answer questionAnswer = Answer::Ok;
    WhenBoxes({login}, [&] {
        look();
        // Asked again while open (the bot's timers run inside the box): dropped at once.
        EXPECT_EQ(f.MessageBox(login, MsgIcon::Information), Answer::Ok);
        // Another notice: it waits, and the call returns at once.
        EXPECT_EQ(f.MessageBox(other, MsgIcon::Error), Answer::Ok);
        EXPECT_EQ(f.MessageBox(other, MsgIcon::Error), Answer::Ok);
        innerReturned = true;
        look();
        // A question is asked over the notice; answered No.
        WhenBoxes({login, question}, [&] {
            look();
            BoxWith(question)->button(QMessageBox::No)->click();
        });
        questionAnswer = f.MessageBox(question, MsgIcon::Question);
        WhenBoxes({login}, [&] {
            BoxWith(login)->button(QMessageBox::Ok)->click(); // the player reads the notice and closes it
            WhenBoxes({other}, [&] {
                look(); // now the waiting one, alone
                OpenBoxes().first()->button(QMessageBox::Ok)->click();
            });
        });
    });
    EXPECT_EQ(f.MessageBox(login, MsgIcon::Information), Answer::Ok);
    EXPECT_TRUE(innerReturned);
    EXPECT_EQ(questionAnswer, Answer::No);
    EXPECT_EQ(seen, (QStringList{login, login, login + " + " + question, other}));
    EXPECT_TRUE(OpenBoxes().isEmpty());
    // Once closed, the same notice opens again when asked for.
    WhenBoxes({login}, [&] {
        look();
        OpenBoxes().first()->button(QMessageBox::Ok)->click();
    });
    f.MessageBox(login, MsgIcon::Information);
    EXPECT_EQ(seen.last(), login);
    s.host().ShutDown();
}

// Удалить is enabled by a selection and disabled by each removal; after a
// removal a click on any entry, the neighbour of the removed one too,
// enables it again. Driven through the widgets, as a person would.
TEST(Window, ExclusionListRemovalThenAClickOnTheNeighbour)
{
    Session s;
    TForm1& f = *s.form;
    f.PageControl->setCurrentWidget(f.MainPage);
    const QStringList links{"http://game/profile/enemy/info/1", "http://game/profile/enemy/info/2",
                            "http://game/profile/enemy/info/3"};
    for (const QString& link : links) {
        f.ExeptEdit->setText(link);
        f.AddButton->click();
    }
    ASSERT_EQ(f.UserList->count(), 3);
    auto clickRow = [&](int row) {
        const QRect r = f.UserList->visualItemRect(f.UserList->item(row));
        QTest::mouseClick(f.UserList->viewport(), Qt::LeftButton, {}, r.center());
    };
    auto removeAnswering = [&](QMessageBox::StandardButton answer) {
        WhenBoxes({QStringLiteral("Вы уверены, что хотите удалить выбранного игрока из списка?")},
                  [answer] { OpenBoxes().first()->button(answer)->click(); });
        f.DeleteButton->click();
    };
    EXPECT_FALSE(f.DeleteButton->isEnabled());
    clickRow(1);
    EXPECT_TRUE(f.DeleteButton->isEnabled());
    EXPECT_EQ(f.UserList->toolTip(), links[1]);
    removeAnswering(QMessageBox::No); // kept
    EXPECT_EQ(f.UserList->count(), 3);
    removeAnswering(QMessageBox::Yes);
    EXPECT_EQ(f.ExcludedText(), links[0] + "\n" + links[2]);
    EXPECT_FALSE(f.DeleteButton->isEnabled());
    clickRow(1); // the neighbour that took the removed one's place
    EXPECT_TRUE(f.DeleteButton->isEnabled());
    removeAnswering(QMessageBox::Yes);
    EXPECT_EQ(f.ExcludedText(), links[0]);
    EXPECT_FALSE(f.DeleteButton->isEnabled());
    clickRow(0);
    EXPECT_TRUE(f.DeleteButton->isEnabled());
    // The file holds what the list shows, keys 0..n-1.
    QFile ini(s.dir.path() + "/settings.ini");
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    QString section = QString::fromUtf8(ini.readAll()).section(QStringLiteral("[ExcludeUsers]"), 1).section(u'[', 0, 0);
    EXPECT_EQ(section.trimmed().split(QRegularExpression(QStringLiteral("\\r?\\n"))), QStringList{"0=" + links[0]});
    s.host().ShutDown();
}
