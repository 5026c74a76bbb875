#pragma once
// The main window: every control the user touches, both browsers on tabs of
// their own, the status bar and the tray icon. A view of the host: it shows
// what the host and the bot's room tell it and forwards the user's commands;
// nothing of the bot's logic, and nothing the program runs, is here.
#include "host/Host.h"

#include <QMainWindow>
#include <deque>
#include <memory>
#include <optional>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;
class QRadioButton;
class QSystemTrayIcon;
class QTabWidget;
class QTableWidget;
class QTimer;
class QAction;

namespace kv {

struct SettingsValues;

class TForm1 : public QMainWindow, public FrontEnd {
    Q_OBJECT
public:
    explicit TForm1(Host& host, QWidget* parent = nullptr);
    ~TForm1() override;

    // --- controls (names as the user's manual and the settings use them) ---
    QLabel* Logo;
    QTabWidget* PageControl;
    QWidget *MainPage, *SettingsPage, *WebPage, *WebPage2, *AboutPage;
    QPushButton* StartButton;
    QPushButton* CheckButton; // the check of the game, its report in a window of its own

    QGroupBox* AuthGroup;
    QRadioButton *AuthItem0, *AuthItem1;
    QButtonGroup* AuthButtons;
    QGroupBox* AuthBox;
    QLineEdit *LoginEdit, *PassEdit;
    QCheckBox* PassCheck;
    QGroupBox* GroupBox1;
    QLineEdit* ExeptEdit;
    QPushButton *AddButton, *DeleteButton, *ClearButton;
    QListWidget* UserList;

    QTabWidget* SettingsControl;
    QWidget *MainSet, *AllianceSet;
    QLabel* Label2;
    QComboBox* DBox;
    QGroupBox* SetBox;
    QComboBox* AttackBox;
    QLabel* Label3;
    QComboBox* PauseBox;
    QLabel *Label4, *Label5, *Label8, *Label9, *Label6, *Label7;
    QLineEdit *ReitEdit, *AlEdit, *MoneyEdit;
    QComboBox *FatBox, *Fatality;
    QCheckBox *MoneyCheck, *CheckBox1;
    QLabel* SettingsDirLabel; // where settings.ini and the browser profile live
    QGroupBox* MessBox;
    QLabel* Label1;
    QLineEdit *MessEdit1, *MessEdit2, *MessEdit3, *MessEdit4, *KolEdit, *DipEdit;
    QCheckBox *MessCheck, *ZavsCheck, *AmbaCheck;

    QLabel *Image1, *AboutLabel, *ForumLink;

    QSystemTrayIcon* Tray;
    QMenu* Menu;
    QAction* N1;

    // The statistics tab, and the run's controls beside the Start button's.
    QWidget* StatsPage;
    QPushButton* StatsButton;
    QPushButton *PauseButton, *ResumeButton, *StopButton;
    QTableWidget* StatsTable;
    QLineEdit *QuietEdit, *ShiftEdit; // quiet hours, saved with the settings at Start
    QPushButton* PreviewButton;       // the cleanup, with its list shown first
    QAction* PreviewItem;
    QAction *StatsItem, *PauseItem, *ResumeItem, *StopItem;

    Host& Hosted() { return host_; }

    // --- handlers ---
    void FormShow();
    void StartButtonClick(bool askFirst = true);
    void ClearButtonClick(bool askFirst = true, BotRoom::CleanMode mode = BotRoom::CleanMode::Remove);
    void CheckButtonClick();
    // The check's report in its window, with a button that copies it.
    void ShowCheckReport(const check::CheckReport& report);
    // Told when the report's window is closed (--check-game ends the program then).
    std::function<void(const check::CheckReport&)> CheckFinished;
    void PassCheckClick();
    void FatBoxChange();
    void ForumLinkClick();
    void ExeptEditChange();
    void AddButtonClick();
    void UserListClick();
    void DeleteButtonClick();
    void N1Click();
    void PauseClick();
    void ResumeClick();
    void StopClick();

    // Settings: controls <-> settings.ini.
    void LoadSettings();
    void SaveSettings();
    // What the settings controls and the login hold now.
    SettingsValues ControlValues() const;

    // --- UiPort ---
    void SetStatus(const Phrase& text) override;
    // The status line as shown.
    QString StatusText() const;
    Answer MessageBox(const Phrase& text, MsgIcon icon) override;
    // The tab shown now.
    Tab ActiveTab() const;
    // The controls and the tab for the run's state (ControlsFor).
    void RunStateChanged(const RunState& state) override;
    QString ExcludedText() const override;
    std::optional<LoginControls> CurrentLogin() const override;
    Answer ConfirmCleanup(const QString& summary, const QStringList& lines) override;

    // --- FrontEnd ---
    // The browsers' pages go on their tabs.
    void Opened() override;
    // The tray's balloon (the host runs the user's alert command).
    void Alert(const QString& event, const QString& reason) override;
    bool ShowLogo(const QByteArray& png) override;
    void StatisticsChanged() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void BuildUi();
    void BuildMainTab();
    void BuildSettingsTab();
    void BuildAboutTab();
    void BuildTray();
    void BuildStatsTab();
    void ShowStatistics();
    void ShowStatsWindow();
    void HideToTray();
    void Restore();
    void ApplyToControls(const SettingsValues& v);

    Host& host_;
    bool shown_ = false;
    bool quitting_ = false;
    int shownTurn_ = 0; // the run's last bringing forward of a tab, followed
    // Notices (boxes with only OK) are shown one at a time: the text of the
    // one open, and those that wait for it to close.
    std::optional<QString> openNotice_;
    std::deque<std::pair<Phrase, MsgIcon>> waitingNotices_;
    Answer ShowBox(const Phrase& text, MsgIcon icon);
};

} // namespace kv
