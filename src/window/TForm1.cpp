/*
 * Builds the main window at fixed pixel positions and connects its controls to the host, which
 * does the real work. The constructor creates the pages, controls and tray menu; the first show
 * loads the settings and tells the host; Opened puts the browser views into their tabs. Commands
 * hand the host a snapshot of the controls, and RunStateChanged brings the result back as enabled
 * and disabled buttons. Closing only hides or minimises the window unless the tray menu has set
 * the quitting flag. Notices are shown one at a time through a queue, while questions are asked at
 * once.
 */
#include "window/TForm1.h"

#include "core/ChildSignals.h"
#include "core/Log.h"
#include "core/RunSettings.h"
#include "core/Version.h"
#include "settings/SettingsStore.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <algorithm>

#include <QDir>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QProxyStyle>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStatusBar>
#include <QStyleFactory>
#include <QSystemTrayIcon>
#include <QTabBar>
#include <QTabWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace kv {

namespace {

// The parent owns and deletes the widget, so callers keep plain pointers. Coordinates count from
// the parent's top left corner: a control in a group box is placed relative to that box, not to
// the window.
template <class W> W* Make(QWidget* parent, const char* name, int x, int y, int w, int h)
{
    auto* widget = new W(parent);
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(x, y, w, h);
    return widget;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, int x, int y, int w, int h = 16)
{
    auto* l = Make<QLabel>(parent, name, x, y, w, h);
    l->setText(text);
    return l;
}

QComboBox* MakeCombo(QWidget* parent, const char* name, const QStringList& items, int x, int y, int w)
{
    auto* c = Make<QComboBox>(parent, name, x, y, w, 22);
    c->addItems(items);
    // Only listed items can be chosen, so the index alone describes the choice.
    c->setEditable(false);
    return c;
}

// The program's emblem: a slate shield with a gold star, drawn so no picture
// file has to ship with the program.
QPixmap Emblem(int size)
{
    // All coordinates are fractions of the size, so the same drawing serves the 32 pixel picture
    // and the 64 pixel icon. The border scales too: 4 pixels wide at 64, 2 at 32.
    QPixmap pm(size, size);
    // A new pixmap has undefined contents; the fill clears it and gives it transparency around the
    // shape.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    QPainterPath shield;
    shield.moveTo(s * 0.5, s * 0.04);
    shield.lineTo(s * 0.92, s * 0.18);
    // The two curves mirror each other about the middle: 0.92 answers to 0.08 and 0.72 to 0.28.
    // Change them in pairs to keep the shield symmetric.
    shield.cubicTo(s * 0.92, s * 0.62, s * 0.72, s * 0.84, s * 0.5, s * 0.97);
    shield.cubicTo(s * 0.28, s * 0.84, s * 0.08, s * 0.62, s * 0.08, s * 0.18);
    shield.closeSubpath();
    p.setPen(QPen(QColor(0xc9, 0xa2, 0x27), s / 16));
    p.setBrush(QColor(0x3a, 0x45, 0x50));
    p.drawPath(shield);
    QPolygonF star;
    // Ten corners 36 degrees apart, outer and inner in turn. The first angle is -90 degrees, which
    // points up because y grows downwards. At size 64 the first corner is 19.2 above the centre
    // (32, 30.72), at (32, 11.52).
    for (int i = 0; i < 10; ++i) {
        const qreal r = (i % 2 ? 0.13 : 0.3) * s;
        const qreal a = -M_PI / 2 + i * M_PI / 5;
        star << QPointF(s * 0.5 + r * std::cos(a), s * 0.48 + r * std::sin(a));
    }
    // Otherwise the star would be outlined with the shield's border pen.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xe8, 0xc1, 0x3a));
    p.drawPolygon(star);
    return pm;
}

// A green double check mark for the cleanup button.
QPixmap DoubleCheck()
{
    QPixmap pm(18, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x3c, 0xc0, 0x4a), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(QPolygonF({QPointF(1, 8), QPointF(5, 12), QPointF(12, 3)}));
    // The second tick starts at (7, 11), to the right of the first one's long stroke, so its short
    // arm does not cross that stroke.
    p.drawPolyline(QPolygonF({QPointF(7, 11), QPointF(8, 12), QPointF(16, 3)}));
    return pm;
}

// One list entry per line, and an empty entry gives a blank line. The label wraps the longer lines
// itself, so added text may need a taller AboutLabel.
QString AboutText()
{
    return QStringList{
        QStringLiteral("Автор: команда Korvalen"),
        QStringLiteral("Версия: ") + Version(),
        QStringLiteral("Дата: 07.04.2014"),
        QString(),
        QStringLiteral("Программа автоматически:"),
        QStringLiteral("   1. Получает ежедневный бонус при его наличии."),
        QStringLiteral("   2. Складывает деньги в хранилище."),
        QStringLiteral("   3. Получает бонус в клубе офицеров при его наличии."),
        QStringLiteral("   4. Пишет приглашения в чат \"Альянсы\" и принимает заявки."),
        QStringLiteral("   5. Атакует террористов, спец. террористов или игроков."),
        QStringLiteral("   6. Очищает альянс от всех, кто ниже Недремлющего"),
        QStringLiteral("   (отдельная опция)."),
        QString(),
        QStringLiteral("Функционал будет пополняться новыми возможностями, поэтому присоединяйтесь к нам:"),
        QStringLiteral("   1. http://korvalen.example/"),
        QStringLiteral("   2. http://forum.korvalen.example/"),
        QString(),
        QStringLiteral("Примечание: программа закрывается по нажатию ПКМ по иконке в трее и выборе пункта "
                       "\"Закрыть\", а по нажатию крестика, просто сворачивается в трей."),
    }
        .join(u'\n');
}

// Hints are off on a page: a tooltip duration of 0 only means "the default",
// and the browser's own widgets (created late, inside the view) would not see
// a filter installed on the page alone, so the application's events are
// watched and a tooltip for anything on the page is dropped.
class TipBlocker : public QObject {
public:
    // The page is the parent, so the filter goes away with the page, and Qt then stops calling it.
    explicit TipBlocker(QWidget* page) : QObject(page), page_(page) { qApp->installEventFilter(this); }

protected:
    // Sees every event the application delivers in this thread, so anything but a tooltip is let
    // through at once. The widget test also makes the cast below valid, since events go to objects
    // that are not widgets too.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::ToolTip || !watched->isWidgetType())
            return false;
        auto* widget = static_cast<QWidget*>(watched);
        // True swallows the event. isAncestorOf does not count the page itself, hence the separate
        // comparison.
        return widget == page_ || page_->isAncestorOf(widget);
    }

private:
    QWidget* page_;
};

// The password is masked with '*' whatever the application style's own choice
// (Fusion draws dots). A style sheet's lineedit-password-character would not
// do: the edit reads the character only on a style change, and a sheet set on
// a widget that already inherits one (the tab widget's) brings none.
class StarMask : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        // The hint is returned as a character code; all other hints go to the base style.
        if (hint == SH_LineEdit_PasswordCharacter)
            return '*';
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// The browser fills its tab and follows it when the tab is laid out.
void FillWith(QWidget* page, QWidget* view)
{
    // A layout created with the page as parent installs itself there, and adding the view makes
    // the page the view's parent.
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(view);
}

const QString kAmbaHint = QStringLiteral("При выборе Амбассадора, бот будет бесконечно пополнять альянс.\n"
                                         "Когда заполните альянс, перезапустите бота со снятой галочкой Амбассадора.");

} // namespace

// The host is kept by reference and must outlive the window. BuildUi already asks it for the
// settings folder, so its setup has to be ready before the window is constructed.
TForm1::TForm1(Host& host, QWidget* parent) : QMainWindow(parent), host_(host)
{
    setObjectName(QStringLiteral("Form1"));
    BuildUi();
    BuildTray();
}

TForm1::~TForm1() = default;

void TForm1::BuildUi()
{
    // CustomizeWindowHint drops the default decorations, so only those listed are asked for: a
    // title, the system menu and a close button, but no minimise or maximise button.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setWindowIcon(QIcon(Emblem(64)));

    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("ClientArea"));
    // 502 for the client area and 19 for the status bar make the 521 of the window height below;
    // change them together.
    client->setFixedSize(446, 502);
    setCentralWidget(client);
    statusBar()->setObjectName(QStringLiteral("StatusBar"));
    statusBar()->setFixedHeight(19);
    statusBar()->setSizeGripEnabled(false);
    setFixedSize(446, 521);

    // Centred: (446 - 211) / 2 gives 117 in whole pixels.
    Logo = Make<QLabel>(client, "Logo", (446 - 211) / 2, 0, 211, 41);
    Logo->setAlignment(Qt::AlignCenter);

    // One pixel wider than the window on either side, which puts the frame's left and right edges
    // out of sight.
    PageControl = Make<QTabWidget>(client, "PageControl", -1, 43, 448, 423);
    // Pages are created without a parent; addTab takes them over.
    MainPage = new QWidget;
    MainPage->setObjectName(QStringLiteral("MainPage"));
    SettingsPage = new QWidget;
    SettingsPage->setObjectName(QStringLiteral("SettingsPage"));
    WebPage = new QWidget;
    WebPage->setObjectName(QStringLiteral("WebPage"));
    WebPage2 = new QWidget;
    WebPage2->setObjectName(QStringLiteral("WebPage2"));
    AboutPage = new QWidget;
    AboutPage->setObjectName(QStringLiteral("AboutPage"));
    // The order of the tabs is the numeric value of Tab: ActiveTab and RunStateChanged cast
    // between index and enum. A tab inserted or moved here needs the same change in the enum.
    PageControl->addTab(MainPage, QStringLiteral("Главная"));
    PageControl->addTab(SettingsPage, QStringLiteral("Настройки"));
    PageControl->addTab(WebPage, QStringLiteral("Просмотр основного"));
    PageControl->addTab(WebPage2, QStringLiteral("Просмотр атак"));
    PageControl->addTab(AboutPage, QStringLiteral("О программе"));
    PageControl->setCurrentIndex(0);
    // Five tabs side by side in 446 pixels, as on the original form.
    PageControl->setStyleSheet(QStringLiteral("QTabBar::tab { padding: 3px 5px; }"));
    PageControl->tabBar()->setExpanding(false);

    StartButton = Make<QPushButton>(client, "StartButton", (446 - 405) / 2, 471, 405, 25);
    StartButton->setText(QStringLiteral("Старт"));
    // The lambda drops the signal's checked flag, which a direct connection would pass on as
    // askFirst.
    connect(StartButton, &QPushButton::clicked, this, [this] { StartButtonClick(); });

    BuildMainTab();
    BuildSettingsTab();
    BuildAboutTab();
    BuildStatsTab();
    // Until the file is loaded the controls show a fresh file's values.
    ApplyToControls(SettingsValues{});
}

void TForm1::BuildMainTab()
{
    QWidget* page = MainPage;
    AuthGroup = Make<QGroupBox>(page, "AuthGroup", 6, 4, 430, 46);
    AuthGroup->setTitle(QStringLiteral("Выберите способ авторизации"));
    AuthGroup->setToolTip(QStringLiteral("Сайт, через который бот будет осуществлять авторизацию в игре."));
    AuthItem0 = Make<QRadioButton>(AuthGroup, "AuthItem0", 10, 20, 200, 20);
    AuthItem0->setText(QStringLiteral("Через Tarvesta"));
    AuthItem1 = Make<QRadioButton>(AuthGroup, "AuthItem1", 220, 20, 200, 20);
    AuthItem1->setText(QStringLiteral("Через Pelluna"));
    // Gives the two buttons the ids 0 and 1, so checkedId() returns the index of the entrance
    // choice, or -1 when neither is chosen. That is the form in which CurrentLogin passes it on.
    AuthButtons = new QButtonGroup(this);
    AuthButtons->setObjectName(QStringLiteral("AuthButtons"));
    AuthButtons->addButton(AuthItem0, 0);
    AuthButtons->addButton(AuthItem1, 1);

    AuthBox = Make<QGroupBox>(page, "AuthBox", 6, 54, 430, 88);
    AuthBox->setTitle(QStringLiteral("Авторизация"));
    AuthBox->setToolTip(QStringLiteral("Ваш логин и пароль в игре."));
    MakeLabel(AuthBox, "LoginLabel", QStringLiteral("Логин:"), 10, 18, 200);
    LoginEdit = Make<QLineEdit>(AuthBox, "LoginEdit", 10, 35, 200, 21);
    MakeLabel(AuthBox, "PassLabel", QStringLiteral("Пароль:"), 220, 18, 200);
    PassEdit = Make<QLineEdit>(AuthBox, "PassEdit", 220, 35, 200, 21);
    PassEdit->setEchoMode(QLineEdit::Password);
    // The proxy style takes ownership of its base, so it gets a fresh style of the same name
    // rather than the application's own object. A widget does not own the style set on it, so the
    // edit is made its parent to have it deleted.
    auto* stars = new StarMask(QStyleFactory::create(QApplication::style()->name()));
    stars->setParent(PassEdit);
    PassEdit->setStyle(stars);
    PassCheck = Make<QCheckBox>(AuthBox, "PassCheck", 220, 60, 200, 20);
    PassCheck->setText(QStringLiteral("Показать"));
    connect(PassCheck, &QCheckBox::clicked, this, [this] { PassCheckClick(); });
    CheckButton = Make<QPushButton>(AuthBox, "CheckButton", 10, 58, 200, 25);
    CheckButton->setText(QStringLiteral("Проверить игру"));
    CheckButton->setToolTip(QStringLiteral("Войти с этим логином и открыть каждую страницу, которую читают выбранные "
                                           "режимы, ничего не делая в игре: что из нужного боту на месте."));
    connect(CheckButton, &QPushButton::clicked, this, [this] { CheckButtonClick(); });

    GroupBox1 = Make<QGroupBox>(page, "GroupBox1", 6, 146, 430, 244);
    GroupBox1->setTitle(QStringLiteral("Очистка альянса от всех, кто ниже Недремлющих"));
    MakeLabel(GroupBox1, "ExeptLabel", QStringLiteral("Добавить ссылку на профиль игрока, которого нельзя удалять:"),
              10, 18, 410);
    ExeptEdit = Make<QLineEdit>(GroupBox1, "ExeptEdit", 10, 35, 410, 21);
    ExeptEdit->setToolTip(QStringLiteral("Здесь вы можете добавить ссылку на профиль игрока, которого бот не "
                                         "будет удалять из альянса при очистке"));
    connect(ExeptEdit, &QLineEdit::textChanged, this, [this] { ExeptEditChange(); });
    AddButton = Make<QPushButton>(GroupBox1, "AddButton", 10, 64, 140, 25);
    AddButton->setText(QStringLiteral("Добавить"));
    // Off at the start, like the delete button below: the field is still empty and nothing is
    // selected.
    AddButton->setEnabled(false);
    connect(AddButton, &QPushButton::clicked, this, [this] { AddButtonClick(); });
    DeleteButton = Make<QPushButton>(GroupBox1, "DeleteButton", 10, 95, 140, 25);
    DeleteButton->setText(QStringLiteral("Удалить"));
    DeleteButton->setEnabled(false);
    connect(DeleteButton, &QPushButton::clicked, this, [this] { DeleteButtonClick(); });
    UserList = Make<QListWidget>(GroupBox1, "UserList", 160, 64, 260, 170);
    UserList->setToolTip(QStringLiteral("Список игроков, которых бот не будет удалять при очистке альянса"));
    // Lets the view measure one row and use that size for the rest, so rows must not differ in
    // height.
    UserList->setUniformItemSizes(true);
    // Unlike a click signal, this one also fires when the selection changes by keyboard or is
    // cleared.
    connect(UserList, &QListWidget::itemSelectionChanged, this, [this] { UserListClick(); });
    ClearButton = Make<QPushButton>(GroupBox1, "ClearButton", 10, 209, 140, 25);
    ClearButton->setIconSize(QSize(18, 16));
    ClearButton->setText(QStringLiteral("Выполнить очистку"));
    ClearButton->setIcon(QIcon(DoubleCheck()));
    connect(ClearButton, &QPushButton::clicked, this, [this] { ClearButtonClick(); });
}

void TForm1::BuildSettingsTab()
{
    SettingsControl = Make<QTabWidget>(SettingsPage, "SettingsControl", 2, 2, 438, 392);
    MainSet = new QWidget;
    MainSet->setObjectName(QStringLiteral("MainSet"));
    AllianceSet = new QWidget;
    AllianceSet->setObjectName(QStringLiteral("AllianceSet"));
    SettingsControl->addTab(MainSet, QStringLiteral("Основные настройки"));
    SettingsControl->addTab(AllianceSet, QStringLiteral("Настройки пополнения альянса"));

    Label2 = MakeLabel(MainSet, "Label2", QStringLiteral("Выполнение основных действий:"), 8, 12, 194);
    // The position of an item is its index, and the settings keep indexes: reordering the texts
    // changes the meaning of saved files. The number of items must also agree with the counts in
    // SettingsValues.h, or the reading rule would turn a valid choice into no selection.
    DBox = MakeCombo(MainSet, "DBox",
                     {QStringLiteral("Выполнять все действия"), QStringLiteral("Только пополнять альянс"),
                      QStringLiteral("Только атаковать")},
                     204, 9, 218);

    SetBox = Make<QGroupBox>(MainSet, "SetBox", 6, 38, 420, 252);
    SetBox->setTitle(QStringLiteral("Настройки вторжения"));
    AttackBox = MakeCombo(SetBox, "AttackBox",
                          {QStringLiteral("Бить обычных террористов"), QStringLiteral("Бить специальных террористов"),
                           QStringLiteral("Бить игроков")},
                          10, 20, 400);
    AttackBox->setToolTip(QStringLiteral("Выберите действия, которые бот будет совершать во вторжении"));
    Label3 = MakeLabel(SetBox, "Label3", QStringLiteral("По окончании патронов пауза:"), 10, 53, 200);
    PauseBox = MakeCombo(SetBox, "PauseBox", PauseChoices(), 250, 50, 160);
    Label4 = MakeLabel(SetBox, "Label4", QStringLiteral("Бить игроков с рейтингом не больше"), 10, 84, 236);
    ReitEdit = Make<QLineEdit>(SetBox, "ReitEdit", 250, 81, 160, 21);
    ReitEdit->setToolTip(QStringLiteral("Введите максимальный рейтинг игрока, при котором его можно атаковать"));
    Label5 = MakeLabel(SetBox, "Label5", QStringLiteral("Бить игроков с альянсом не больше"), 10, 114, 236);
    AlEdit = Make<QLineEdit>(SetBox, "AlEdit", 250, 111, 160, 21);
    AlEdit->setToolTip(QStringLiteral("Введите максимальный альянс игрока, при котором его можно атаковать"));
    Label8 = MakeLabel(SetBox, "Label8", QStringLiteral("Бить, если награблено больше"), 10, 144, 236);
    MoneyEdit = Make<QLineEdit>(SetBox, "MoneyEdit", 250, 141, 140, 21);
    // Three characters, so 999 is the largest amount; the unit stands in the label beside the
    // field.
    MoneyEdit->setMaxLength(3);
    MoneyEdit->setToolTip(QStringLiteral("Введите 0, чтобы отключить проверку награбленного"));
    Label9 = MakeLabel(SetBox, "Label9", QStringLiteral("M"), 396, 144, 14);
    Label6 = MakeLabel(SetBox, "Label6", QStringLiteral("Специальное действие при атаке:"), 10, 176, 236);
    FatBox = MakeCombo(SetBox, "FatBox", {QStringLiteral("Делать фаталити"), QStringLiteral("Грабить хранилище")}, 250,
                       173, 160);
    FatBox->setToolTip(QStringLiteral("Грабить хранилище можно только если у вас прокачан Алмазный бур"));
    // This signal comes only from a choice by the user. Code that sets the index itself has to
    // update the Fatality box on its own.
    connect(FatBox, qOverload<int>(&QComboBox::activated), this, [this] { FatBoxChange(); });
    Label7 = MakeLabel(SetBox, "Label7", QStringLiteral("Действие при фаталити:"), 10, 208, 236);
    Fatality =
        MakeCombo(SetBox, "Fatality", {QStringLiteral("Отрезать ухо"), QStringLiteral("Помиловать")}, 250, 205, 160);
    // Hidden until FatBoxChange, or other code that sets the choice, shows it.
    Fatality->setVisible(false);

    MoneyCheck = Make<QCheckBox>(MainSet, "MoneyCheck", 10, 298, 410, 20);
    MoneyCheck->setText(QStringLiteral("Складывать деньги в хранилище каждый час"));
    CheckBox1 = Make<QCheckBox>(MainSet, "CheckBox1", 10, 322, 410, 20);
    CheckBox1->setText(QStringLiteral("Складывать деньги в хранилище после окончания патронов"));
    // Ticked and disabled: it tells the user of a behaviour that cannot be switched here. It has
    // no key in kSettingsKeys, so it is neither loaded nor saved.
    CheckBox1->setChecked(true);
    CheckBox1->setEnabled(false);
    // An installed program keeps its settings in the user's folder, not
    // beside itself: the player can see where.
    SettingsDirLabel = MakeLabel(MainSet, "SettingsDirLabel", QString(), 10, 344, 410);
    SettingsDirLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    SettingsDirLabel->setText(QStringLiteral("Папка настроек: ") + QDir::toNativeSeparators(host_.Setup().settingsDir));
    // A long path is cut off at the label's 410 pixels; the tooltip shows it whole.
    SettingsDirLabel->setToolTip(SettingsDirLabel->text());

    // The longest check box needs the box nearly as wide as the page with a
    // wide 8 pt face (DejaVu Sans), so the box and its column start further left.
    MessBox = Make<QGroupBox>(AllianceSet, "MessBox", 2, 6, 430, 244);
    MessBox->setTitle(QStringLiteral("Настройка отправки сообщений в чат \"Альянсы\""));
    MessBox->setToolTip(QStringLiteral("Варианты сообщений, которые по очереди будут отправляться в чат."));
    Label1 = MakeLabel(MessBox, "Label1", QStringLiteral("Варианты отправляемых сообщений:"), 6, 20, 418);
    MessEdit1 = Make<QLineEdit>(MessBox, "MessEdit1", 6, 38, 418, 21);
    MessEdit2 = Make<QLineEdit>(MessBox, "MessEdit2", 6, 64, 418, 21);
    MessEdit3 = Make<QLineEdit>(MessBox, "MessEdit3", 6, 90, 418, 21);
    MessEdit4 = Make<QLineEdit>(MessBox, "MessEdit4", 6, 116, 418, 21);
    MakeLabel(MessBox, "KolLabel", QStringLiteral("Кол-во отправляемых сообщений за один проход:"), 6, 144, 418);
    KolEdit = Make<QLineEdit>(MessBox, "KolEdit", 6, 162, 60, 21);
    // Two characters, so at most 99 messages in one pass.
    KolEdit->setMaxLength(2);
    KolEdit->setToolTip(QStringLiteral("Введите 0, чтобы отключить пополнение альянса"));
    MessCheck = Make<QCheckBox>(MessBox, "MessCheck", 6, 192, 422, 20);
    MessCheck->setText(QStringLiteral("Перебирать варианты сособщений (иначе посылать только первое)"));

    ZavsCheck = Make<QCheckBox>(AllianceSet, "ZavsCheck", 10, 258, 220, 20);
    ZavsCheck->setText(QStringLiteral("Принимать только Завсегдатаев"));
    AmbaCheck = Make<QCheckBox>(AllianceSet, "AmbaCheck", 240, 258, 180, 20);
    AmbaCheck->setText(QStringLiteral("У меня Амбассадор"));
    MakeLabel(AllianceSet, "DipLabel", QStringLiteral("Кол-во дипломатов:"), 10, 286, 200);
    DipEdit = Make<QLineEdit>(AllianceSet, "DipEdit", 10, 304, 60, 21);
    // A single character, so 9 is the most.
    DipEdit->setMaxLength(1);
}

void TForm1::BuildAboutTab()
{
    Image1 = Make<QLabel>(AboutPage, "Image1", 8, 8, 32, 32);
    Image1->setPixmap(Emblem(32));
    // 369 wide as designed; the fallback 8 pt face (DejaVu Sans bold, 13 px
    // lines) wraps the text to 23 lines, 20 px more than 280 holds.
    AboutLabel = Make<QLabel>(AboutPage, "AboutLabel", 8, 48, 369, 300);
    // The text itself is set in FormShow; only the space and the wrapping are fixed here.
    AboutLabel->setWordWrap(true);
    AboutLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Changes a copy of the label's font, so that family and size stay those of the application.
    QFont bold = AboutLabel->font();
    bold.setBold(true);
    AboutLabel->setFont(bold);
    // AmbaCheck and ForumLink keep the palette's text colour rather than a
    // fixed black: that is black on a light theme, and black on the charcoal
    // one could not be read.
    ForumLink = Make<QLabel>(AboutPage, "ForumLink", 8, 360, 369, 18);
    ForumLink->setText(QStringLiteral("Обсуждение на форуме разработчика"));
    ForumLink->setToolTip(QStringLiteral("Открыть ссылку в браузере."));
    ForumLink->setCursor(Qt::PointingHandCursor);
    // Makes Qt send hover events to the label, which a plain label does not get. They reach
    // eventFilter through the filter installed next, so no label class of its own is needed.
    ForumLink->setAttribute(Qt::WA_Hover, true);
    ForumLink->installEventFilter(this);
}

void TForm1::BuildTray()
{
    Menu = new QMenu(this);
    Menu->setObjectName(QStringLiteral("Menu"));
    StatsItem = Menu->addAction(QStringLiteral("Статистика"));
    StatsItem->setObjectName(QStringLiteral("StatsItem"));
    connect(StatsItem, &QAction::triggered, this, [this] { ShowStatsWindow(); });
    // Pause, resume, stop and preview exist here and as buttons in the window; RunStateChanged
    // enables both of each pair together.
    PauseItem = Menu->addAction(QStringLiteral("Пауза"));
    PauseItem->setObjectName(QStringLiteral("PauseItem"));
    connect(PauseItem, &QAction::triggered, this, [this] { PauseClick(); });
    ResumeItem = Menu->addAction(QStringLiteral("Продолжить"));
    ResumeItem->setObjectName(QStringLiteral("ResumeItem"));
    connect(ResumeItem, &QAction::triggered, this, [this] { ResumeClick(); });
    StopItem = Menu->addAction(QStringLiteral("Остановить"));
    StopItem->setObjectName(QStringLiteral("StopItem"));
    connect(StopItem, &QAction::triggered, this, [this] { StopClick(); });
    PreviewItem = Menu->addAction(QStringLiteral("Предпросмотр очистки"));
    PreviewItem->setObjectName(QStringLiteral("PreviewItem"));
    // The same command as the clean button, with the confirmation requested and the mode that
    // shows a preview first.
    connect(PreviewItem, &QAction::triggered, this,
            [this] { ClearButtonClick(true, BotRoom::CleanMode::PreviewFirst); });
    Menu->addSeparator();
    N1 = Menu->addAction(QStringLiteral("Закрыть"));
    N1->setObjectName(QStringLiteral("N1"));
    connect(N1, &QAction::triggered, this, [this] { N1Click(); });
    Tray = new QSystemTrayIcon(QIcon(Emblem(64)), this);
    Tray->setObjectName(QStringLiteral("Tray"));
    Tray->setContextMenu(Menu);
    connect(Tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
        // Trigger is the plain click; the context menu opens by itself and must not bring up the
        // window as well.
        if (r == QSystemTrayIcon::Trigger)
            Restore();
    });
    // The icon object exists even without a tray, so other methods can ask whether it is visible;
    // in that case it is simply not shown.
    if (QSystemTrayIcon::isSystemTrayAvailable())
        Tray->show();
}

// Puts the engine's views into the tabs and draws the current figures and run state. A view that
// is missing or is not a widget leaves its tab empty. Meant to run once: a second call would try
// to give a page another layout and would add another tooltip filter.
void TForm1::Opened()
{
    // The pages are the engine's; the tabs only show them.
    for (auto [tab, index] : {std::pair{WebPage, 0}, std::pair{WebPage2, 1}})
        if (auto* view = qobject_cast<QWidget*>(host_.BrowserView(index)))
            FillWith(tab, view);
    // Only the first browser tab drops tooltips. The page owns the object, so no pointer is kept.
    new TipBlocker(WebPage);
    ShowStatistics();
    RunStateChanged(host_.State());
}

bool TForm1::ShowLogo(const QByteArray& png)
{
    QPixmap pm;
    // Data that cannot be decoded as PNG leaves the label as it was.
    if (!pm.loadFromData(png, "PNG"))
        return false;
    // Fits the picture into 211 by 41 without distorting it: one of 422 by 100 becomes 173 by 41.
    Logo->setPixmap(pm.scaled(Logo->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    return true;
}

void TForm1::StatisticsChanged()
{
    ShowStatistics();
}

void TForm1::RunStateChanged(const RunState& state)
{
    // The rules for what is allowed in a state lie in ControlsFor; this method only spreads the
    // answer over the controls, so a button and its menu item cannot disagree.
    const Controls c = ControlsFor(state);
    StartButton->setEnabled(c.start);
    ClearButton->setEnabled(c.clean);
    // The host is asked separately whether a check is going on, so that a state change during the
    // check does not switch the button back on.
    CheckButton->setEnabled(c.start && !host_.Checking());
    // Disabling the page disables every control on it, the inner tabs included.
    SettingsPage->setEnabled(c.settings);
    PauseButton->setEnabled(c.pause);
    PauseItem->setEnabled(c.pause);
    ResumeButton->setEnabled(c.resume);
    ResumeItem->setEnabled(c.resume);
    StopButton->setEnabled(c.stop);
    StopItem->setEnabled(c.stop);
    PreviewButton->setEnabled(c.preview);
    PreviewItem->setEnabled(c.preview);
    // The tab the run brings forward; otherwise the one the user chose stays.
    if (state.shownTurn != shownTurn_) {
        // Each new turn number moves the tab once. Later states with the same number leave the tab
        // alone, even if the user has since gone elsewhere.
        shownTurn_ = state.shownTurn;
        PageControl->setCurrentIndex(int(state.shown));
    }
}

// --- window behaviour --------------------------------------------------------

void TForm1::showEvent(QShowEvent* event)
{
    // Show events come again when the window returns from the tray. Without the flag the settings
    // would be loaded anew each time, over edits not yet saved. It is set before FormShow, so a
    // show event arriving during the loading cannot start a second one.
    QMainWindow::showEvent(event);
    if (!shown_) {
        shown_ = true;
        FormShow();
    }
}

void TForm1::FormShow()
{
    setWindowTitle(AppTitle());
    AboutLabel->setText(AboutText());
    AmbaCheck->setToolTip(kAmbaHint);
    // Loaded before the host is told, so the host finds the controls filled if it reads them.
    LoadSettings();
    host_.Shown();
}

void TForm1::closeEvent(QCloseEvent* event)
{
    if (quitting_) {
        event->accept();
        return;
    }
    // FormCloseQuery: closing never ends the program; only the tray menu does.
    event->ignore();
    HideToTray();
}

void TForm1::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    // A minimised window goes on to the tray, but only while the icon is there to bring it back.
    // The hiding is queued so that it happens after this state change has been dealt with, not in
    // the middle of it.
    if (event->type() == QEvent::WindowStateChange && isMinimized() && Tray->isVisible())
        QMetaObject::invokeMethod(
            this, [this] { hide(); }, Qt::QueuedConnection);
}

void TForm1::HideToTray()
{
    // Both tests count: BuildTray shows the icon only if a tray existed at that moment, so a tray
    // that appeared later does not help.
    if (QSystemTrayIcon::isSystemTrayAvailable() && Tray->isVisible()) {
        hide();
        return;
    }
    // Without a tray the hidden window could never be reached again.
    qCInfo(lcApp).noquote() << (QStringLiteral(
        "No system tray on this desktop: the window is minimised instead of hidden."));
    showMinimized();
}

void TForm1::Restore()
{
    // Works for a hidden window as well as a minimised one; the two calls after it bring it in
    // front of other windows and ask for the keyboard focus.
    showNormal();
    raise();
    activateWindow();
}

void TForm1::N1Click()
{
    // Must be set before quit(): Qt 6 closes the windows first and gives up quitting if one
    // refuses, as closeEvent does without this flag.
    quitting_ = true;
    QApplication::quit();
}

void TForm1::PassCheckClick()
{
    // The box has already changed when clicked arrives, so this is the new state. The caption
    // names what the next click will do.
    const bool show = PassCheck->isChecked();
    PassEdit->setEchoMode(show ? QLineEdit::Normal : QLineEdit::Password);
    PassCheck->setText(show ? QStringLiteral("Скрыть") : QStringLiteral("Показать"));
}

void TForm1::FatBoxChange()
{
    // Index 0 is the finishing move, the only choice with a further action to pick; the other one,
    // or no selection, hides the box.
    Fatality->setVisible(FatBox->currentIndex() == 0);
}

void TForm1::ForumLinkClick()
{
    // The desktop's opener, started with the ordinary signal mask (ours
    // blocks the stop signals), so the browser it starts can be stopped.
    auto* opener = new QProcess(this);
    // Runs in the child process just before the opener is started, so this program's own signal
    // mask stays as it is.
    opener->setChildProcessModifier(&RestoreChildSignalMask);
    opener->setStandardInputFile(QProcess::nullDevice());
    // Otherwise QProcess would collect the opener's output in a buffer that nothing here reads.
    opener->setStandardOutputFile(QProcess::nullDevice());
    connect(opener, &QProcess::finished, opener, &QObject::deleteLater);
    // A process that failed to start never emits finished, so it has to be deleted here. Other
    // errors are left alone: a crash, for example, is followed by finished, which does the
    // deleting.
    connect(opener, &QProcess::errorOccurred, opener, [opener](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            qCWarning(lcApp) << "The forum page could not be opened: no desktop opener (xdg-open)";
            opener->deleteLater();
        }
    });
    // The address is passed as an argument of its own, without a shell, so characters such as &
    // need no quoting.
    opener->start(QStringLiteral("xdg-open"), {QUrl(host_.Urls().ForumUrl).toString(QUrl::FullyEncoded)});
}

bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ForumLink) {
        QFont f = ForumLink->font();
        switch (event->type()) {
        case QEvent::HoverEnter:
        case QEvent::HoverMove:
            // Moves arrive in a stream while the pointer is over the label; the test avoids
            // setting the same font again for each.
            if (!f.underline()) {
                f.setUnderline(true);
                ForumLink->setFont(f);
            }
            break;
        // Either event takes the underline away, and receiving both does no harm.
        case QEvent::HoverLeave:
        case QEvent::Leave:
            f.setUnderline(false);
            ForumLink->setFont(f);
            break;
        // Acts on the release of any mouse button, and true keeps the event from the label.
        case QEvent::MouseButtonRelease: ForumLinkClick(); return true;
        default: break;
        }
    }
    // The hover events come here too: the underline is only an addition to their normal handling.
    return QMainWindow::eventFilter(watched, event);
}

// --- commands ----------------------------------------------------------------

void TForm1::StartButtonClick(bool askFirst)
{
    // A user already on the settings tab has looked at them.
    host_.Start(ControlValues(), askFirst && ActiveTab() != Tab::Settings);
}

// The values are taken from the controls as they stand, saved or not. Whether to ask and how to
// clean are handed to the host together with them.
void TForm1::ClearButtonClick(bool askFirst, BotRoom::CleanMode mode)
{
    host_.Clean(ControlValues(), askFirst, mode);
}

void TForm1::CheckButtonClick()
{
    const bool begun = host_.CheckGame(ControlValues(), [this](const check::CheckReport& report) {
        // A run may have started while the check was going on; in that case the button stays off
        // until RunStateChanged enables it.
        CheckButton->setEnabled(!host_.Running());
        ShowCheckReport(report);
    });
    // A check that did not begin leaves the button as it was.
    if (begun)
        CheckButton->setEnabled(false);
}

void TForm1::ShowCheckReport(const check::CheckReport& report)
{
    auto* box = new QDialog(this);
    box->setObjectName(QStringLiteral("CheckReport"));
    // open() below returns at once, so the dialog has to live on the heap and delete itself when
    // closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(QStringLiteral("Проверка игры"));
    box->resize(760, 520);
    auto* layout = new QVBoxLayout(box);
    // The outcome first: the table below is long.
    const QString table = report.Table();
    // Finds the last line that starts with the outcome word, and the + 1 skips the newline in
    // front of it. For "a\nИтог: b\n" the position is 1, and the label gets "Итог: b". A table
    // without such a line gives an empty label, while the full text is still shown below.
    const qsizetype end = table.lastIndexOf(QStringLiteral("\nИтог: "));
    auto* verdict = new QLabel(end < 0 ? QString() : table.mid(end + 1).trimmed(), box);
    verdict->setObjectName(QStringLiteral("CheckReportVerdict"));
    verdict->setWordWrap(true);
    verdict->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont bold = verdict->font();
    bold.setBold(true);
    verdict->setFont(bold);
    layout->addWidget(verdict);
    auto* text = new QPlainTextEdit(box);
    text->setObjectName(QStringLiteral("CheckReportText"));
    text->setReadOnly(true);
    // Unwrapped lines in a fixed-width font keep the table's columns aligned.
    text->setLineWrapMode(QPlainTextEdit::NoWrap);
    text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    text->setPlainText(table);
    layout->addWidget(text);
    auto* buttons = new QDialogButtonBox(box);
    QPushButton* copy = buttons->addButton(QStringLiteral("Копировать"), QDialogButtonBox::ActionRole);
    copy->setObjectName(QStringLiteral("CheckReportCopy"));
    // The reject role makes the button box emit rejected, which is passed to the dialog below, so
    // this button ends in finished as well.
    buttons->addButton(QStringLiteral("Закрыть"), QDialogButtonBox::RejectRole);
    connect(copy, &QPushButton::clicked, box, [text] { QGuiApplication::clipboard()->setText(text->toPlainText()); });
    connect(buttons, &QDialogButtonBox::rejected, box, &QDialog::reject);
    layout->addWidget(buttons);
    // The report is captured by copy: the reference passed in may be gone by the time the user
    // closes the dialog.
    connect(box, &QDialog::finished, this, [this, report] {
        if (CheckFinished)
            CheckFinished(report);
    });
    box->open();
}

// --- UiPort ------------------------------------------------------------------

void TForm1::Alert(const QString& event, const QString& reason)
{
    // The balloon shows only the reason. Without a visible tray icon the alert is not shown here
    // at all.
    Q_UNUSED(event);
    if (Tray && Tray->isVisible())
        Tray->showMessage(AppTitle(), reason, QSystemTrayIcon::Warning);
}

QString TForm1::ExcludedText() const
{
    // One entry per line in list order; an empty list gives an empty text.
    QStringList entries;
    for (int i = 0; i < UserList->count(); ++i)
        entries.append(UserList->item(i)->text());
    return entries.join(u'\n');
}

std::optional<LoginControls> TForm1::CurrentLogin() const
{
    // Read from the controls at the moment of the call, so edits not yet saved count. The id is -1
    // when no entrance is chosen.
    return LoginControls{LoginEdit->text(), PassEdit->text(), AuthButtons->checkedId()};
}

void TForm1::SetStatus(const Phrase& text)
{
    // The room has masked it and written it to the log already.
    statusBar()->showMessage(text.Text());
}

// The status bar is the only place the window keeps this text.
QString TForm1::StatusText() const
{
    return statusBar()->currentMessage();
}

Answer TForm1::MessageBox(const Phrase& phrase, MsgIcon icon)
{
    const QString text = phrase.Text();
    // Warnings count as questions because they too offer Yes and No. ShowBox draws the same line;
    // if the two differed, a question could be queued and answered with Ok before anyone saw it.
    const bool question = icon == MsgIcon::Question || icon == MsgIcon::Warning;
    if (question)
        return ShowBox(phrase, icon); // asked at once: its answer is needed now
    // A box runs the event loop while it is open, so the bot may ask for a
    // notice again meanwhile: never a second box on the first.
    if (openNotice_) {
        // The same notice as the open one is only logged, so a repeating problem does not pile up
        // boxes.
        if (*openNotice_ == text) {
            LogPhrase(lcApp(), QtInfoMsg, Phrase(u"[box] already open: ") + phrase);
            return Answer::Ok;
        }
        // Each waiting notice is kept once, compared as a whole phrase.
        const bool waiting = std::any_of(waitingNotices_.begin(), waitingNotices_.end(),
                                         [&](const auto& n) { return n.first == phrase; });
        if (!waiting)
            waitingNotices_.emplace_back(phrase, icon);
        LogPhrase(lcApp(), QtInfoMsg, Phrase(u"[box] waits for the open one: ") + phrase);
        // Returned before the user has seen the notice: for a queued one, Ok means accepted, not
        // read.
        return Answer::Ok;
    }
    // Set before the box opens, because calls made while it is open must find it.
    openNotice_ = text;
    ShowBox(phrase, icon);
    // The call that opened the first box also shows the rest. If A is open and B, C and B again
    // arrive, the queue holds B and C; they follow when A is closed, and only then does the first
    // caller get its answer.
    while (!waitingNotices_.empty()) {
        // A copy, since pop_front destroys the queued entry before the box is shown.
        const auto [next, nextIcon] = waitingNotices_.front();
        waitingNotices_.pop_front();
        openNotice_ = next.Text();
        ShowBox(next, nextIcon);
    }
    // Cleared only when the queue is empty, so notices arriving between two boxes still join the
    // queue.
    openNotice_.reset();
    return Answer::Ok;
}

Answer TForm1::ShowBox(const Phrase& phrase, MsgIcon icon)
{
    const QString text = phrase.Text();
    const bool question = icon == MsgIcon::Question || icon == MsgIcon::Warning;
    QMessageBox::Icon qicon = QMessageBox::Information;
    switch (icon) {
    case MsgIcon::Error: qicon = QMessageBox::Critical; break;
    case MsgIcon::Information: qicon = QMessageBox::Information; break;
    case MsgIcon::Question: qicon = QMessageBox::Question; break;
    case MsgIcon::Warning: qicon = QMessageBox::Warning; break;
    }
    QMessageBox box(qicon, AppTitle(), text, question ? (QMessageBox::Yes | QMessageBox::No) : QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("MessageBox"));
    // Logged before the box opens, so the log shows it even while nobody has answered.
    LogPhrase(lcApp(), QtInfoMsg, Phrase(u"[box] ") + phrase);
    // Events go on being handled until the box is closed, so other methods of this window can run
    // before the next line does.
    const int r = box.exec();
    if (!question)
        return Answer::Ok;
    // Everything but the Yes button counts as No, including closing the box without choosing.
    return r == QMessageBox::Yes ? Answer::Yes : Answer::No;
}

Tab TForm1::ActiveTab() const
{
    // A tab control without a current page reports -1, which is taken as the first tab.
    return Tab(PageControl->currentIndex() < 0 ? 0 : PageControl->currentIndex());
}

} // namespace kv
