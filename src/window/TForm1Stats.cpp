// The statistics tab, the run's pause, resume and stop, and statistics.json.
#include "window/TForm1.h"

#include "core/Log.h"
#include "core/Version.h"

#include <QAction>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>

namespace kv {

namespace {

// Up to 12 significant digits without trailing zeros: 1500 shows as "1500" and 2.5 as "2.5". From
// 1e12 on, the text switches to exponent form.
QString Figure(double value)
{
    return QString::number(value, 'g', 12);
}

} // namespace

// Creates the widgets once. ShowStatistics writes into the table cells made here, and
// ApplyToControls and ControlValues use the two quiet-hours fields, so this has to run before any
// of them.
void TForm1::BuildStatsTab()
{
    // A window of its own: the five tabs already fill the tab bar. It opens
    // from the button beside the logo and from the tray menu.
    StatsPage = new QWidget(this, Qt::Window);
    StatsPage->setObjectName(QStringLiteral("StatsPage"));
    StatsPage->setWindowTitle(QStringLiteral("Статистика"));
    StatsPage->setFixedSize(438, 477);
    StatsButton = new QPushButton(QStringLiteral("Статистика"), centralWidget());
    StatsButton->setObjectName(QStringLiteral("StatsButton"));
    StatsButton->setGeometry(334, 9, 106, 25);
    StatsButton->setToolTip(QStringLiteral("Что бот сделал, и пауза, продолжение, остановка."));
    connect(StatsButton, &QPushButton::clicked, this, [this] { ShowStatsWindow(); });

    // Buttons are 138 wide with gaps of 6: 6 + 138 + 6 = 150, then 150 + 138 + 6 = 294, and the
    // last one ends at 432, 6 short of the page's 438.
    auto button = [this](const char* name, const QString& text, int x) {
        auto* b = new QPushButton(text, StatsPage);
        b->setObjectName(QString::fromLatin1(name));
        b->setGeometry(x, 6, 138, 25);
        return b;
    };
    PauseButton = button("PauseButton", QStringLiteral("Пауза"), 6);
    ResumeButton = button("ResumeButton", QStringLiteral("Продолжить"), 150);
    StopButton = button("StopButton", QStringLiteral("Остановить"), 294);
    PreviewButton = new QPushButton(QStringLiteral("Предпросмотр очистки..."), StatsPage);
    PreviewButton->setObjectName(QStringLiteral("PreviewButton"));
    PreviewButton->setGeometry(6, 446, 426, 25);
    PreviewButton->setToolTip(QStringLiteral("Пройти страницы альянса, показать, кто будет удалён и кто останется, "
                                             "и спросить, удалять ли."));
    connect(PreviewButton, &QPushButton::clicked, this,
            [this] { ClearButtonClick(true, BotRoom::CleanMode::PreviewFirst); });
    connect(PauseButton, &QPushButton::clicked, this, [this] { PauseClick(); });
    connect(ResumeButton, &QPushButton::clicked, this, [this] { ResumeClick(); });
    connect(StopButton, &QPushButton::clicked, this, [this] { StopClick(); });

    // One row per Stat, the row number being the enum's numeric value. Column 0 holds the title,
    // then come the run, today and all time; ShowStatistics relies on this layout.
    StatsTable = new QTableWidget(int(kStatCount), 4, StatsPage);
    StatsTable->setObjectName(QStringLiteral("StatsTable"));
    StatsTable->setGeometry(6, 37, 426, 352);
    StatsTable->setHorizontalHeaderLabels(
        {QString(), QStringLiteral("Запуск"), QStringLiteral("Сегодня"), QStringLiteral("Всего")});
    StatsTable->verticalHeader()->setVisible(false);
    StatsTable->verticalHeader()->setDefaultSectionSize(19);
    StatsTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    StatsTable->setSelectionMode(QAbstractItemView::NoSelection);
    StatsTable->setFocusPolicy(Qt::NoFocus);
    // The title column takes the width that the three figure columns, sized to their contents,
    // leave over.
    StatsTable->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int c = 1; c < 4; ++c)
        StatsTable->horizontalHeader()->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    for (std::size_t i = 0; i < kStatCount; ++i) {
        StatsTable->setItem(int(i), 0, new QTableWidgetItem(QString::fromUtf8(InfoOf(Stat(i)).title)));
        for (int c = 1; c < 4; ++c) {
            // Every figure cell gets its item now, because item() returns null for a cell never
            // set and ShowStatistics calls setText on the result directly.
            auto* item = new QTableWidgetItem(QStringLiteral("0"));
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            StatsTable->setItem(int(i), c, item);
        }
    }

    // Quiet hours: taken, like every setting, when Start is pressed.
    auto* quietLabel = new QLabel(QStringLiteral("Тихие часы (бот отдыхает):"), StatsPage);
    quietLabel->setObjectName(QStringLiteral("QuietLabel"));
    quietLabel->setGeometry(6, 396, 300, 16);
    // The text is taken as typed; nothing here parses or checks the windows.
    QuietEdit = new QLineEdit(StatsPage);
    QuietEdit->setObjectName(QStringLiteral("QuietEdit"));
    QuietEdit->setGeometry(6, 416, 300, 24);
    QuietEdit->setPlaceholderText(QStringLiteral("например 01:00-07:30, 14:00-14:30"));
    QuietEdit->setToolTip(QStringLiteral("Окна местного времени через запятую; пусто — без тихих часов."));
    auto* shiftLabel = new QLabel(QStringLiteral("Сдвиг, мин:"), StatsPage);
    shiftLabel->setObjectName(QStringLiteral("ShiftLabel"));
    shiftLabel->setGeometry(316, 396, 116, 16);
    ShiftEdit = new QLineEdit(StatsPage);
    ShiftEdit->setObjectName(QStringLiteral("ShiftEdit"));
    ShiftEdit->setGeometry(316, 416, 116, 24);
    // The limit counts characters and also applies to setText, so a longer stored value is cut on
    // loading: "1200" would show as "120".
    ShiftEdit->setMaxLength(3);
    ShiftEdit->setToolTip(QStringLiteral("Каждый край окна сдвигается на случайное число минут, не больше этого."));
}

// The figures are refreshed before the window appears. Raising and activating matter when it is
// already open behind another window, where show() alone changes nothing.
void TForm1::ShowStatsWindow()
{
    ShowStatistics();
    StatsPage->show();
    StatsPage->raise();
    StatsPage->activateWindow();
}

// Copies the host's three sets of counts into the existing cells and the tray tooltip. It doesn't
// depend on the page being visible, but both the table and Tray must exist.
void TForm1::ShowStatistics()
{
    const Statistics& stats = host_.Stats();
    // The day comes from the host, so the "today" column follows the host's date and not one
    // worked out here.
    const QDate today = host_.Today();
    const StatCounts& run = stats.Run();
    const StatCounts& day = stats.Today(today);
    const StatCounts& all = stats.AllTime();
    for (std::size_t i = 0; i < kStatCount; ++i) {
        // The same i picks the value and the row, which matches the order in which BuildStatsTab
        // wrote the titles.
        StatsTable->item(int(i), 1)->setText(Figure(run.values[i]));
        StatsTable->item(int(i), 2)->setText(Figure(day.values[i]));
        StatsTable->item(int(i), 3)->setText(Figure(all.values[i]));
    }
    // The tray's tooltip: today's main figures.
    Tray->setToolTip(QStringLiteral("%1\nСегодня: сообщений %2, принято %3, вкладов %4, ударов %5")
                         .arg(AppTitle(), Figure(day[Stat::ChatPosts]), Figure(day[Stat::Accepted]),
                              Figure(day[Stat::Deposits]), Figure(day[Stat::Hits])));
}

// Blocks in exec() until the user answers. Only the Yes button gives Answer::Yes; closing the box
// or pressing Escape counts as No.
Answer TForm1::ConfirmCleanup(const QString& summary, const QStringList& lines)
{
    QMessageBox box(QMessageBox::Question, AppTitle(), summary, QMessageBox::Yes | QMessageBox::No, this);
    // Detailed text stays folded behind a button that QMessageBox adds, so a long list does not
    // stretch the question itself.
    box.setDetailedText(lines.join(u'\n'));
    // One member per line, not wrapped into a narrow column.
    box.setStyleSheet(QStringLiteral("QTextEdit { min-width: 520px; min-height: 220px; }"));
    // Pressing Enter straight away must not confirm a removal.
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes ? Answer::Yes : Answer::No;
}

// Like ResumeClick and StopClick, this only forwards to the host; the window changes no button and
// keeps no run state here.
void TForm1::PauseClick()
{
    host_.Pause();
}
void TForm1::ResumeClick()
{
    host_.Resume();
}
void TForm1::StopClick()
{
    host_.Stop();
}

} // namespace kv
