#pragma once
// The main window: every control the user touches, both browsers on tabs of
// their own, the status bar and the tray icon. It shows what the bot's room
// tells it and forwards the user's commands to the room; nothing of the bot's
// logic is here.
#include "app/AppPorts.h"
#include "app/Options.h"
#include "core/Endpoints.h"
#include "core/Ports.h"
#include "room/BotRoom.h"
#include "room/CommandAlert.h"

#include <QElapsedTimer>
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
class QWebEngineProfile;
class QAction;

namespace kv {

class WebEngineBrowser;
class SettingsStore;
class LogSink;
struct SettingsValues;

class TForm1 : public QMainWindow, public UiPort, public AlertPort, private SettingsSaver {
    Q_OBJECT
public:
    // `log` (may be null) is told every password the run uses, to mask it.
    TForm1(const Options& options, const Endpoints& endpoints, LogSink* log = nullptr, QWidget* parent = nullptr);
    ~TForm1() override;

    // --- controls (names as the user's manual and the settings use them) ---
    QLabel* Logo;
    QTabWidget* PageControl;
    QWidget *MainPage, *SettingsPage, *WebPage, *WebPage2, *AboutPage;
    QPushButton* StartButton;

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

    BotRoom& Room() { return *room_; }
    BotMachine& Bot() { return room_->Bot(); }

    // --- handlers ---
    void FormShow();
    void StartButtonClick(bool askFirst = true);
    void ClearButtonClick(bool askFirst = true, BotRoom::CleanMode mode = BotRoom::CleanMode::Remove);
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
    // SIGUSR1 (headless): pauses a running bot, resumes a paused one.
    void TogglePause();
    // "Statistics: run ...; today ...; all time ..." for the log.
    QString StatsSummary() const;

    // Settings: controls <-> settings.ini.
    void LoadSettings();
    void SaveSettings();
    // What the settings controls and the login hold now.
    SettingsValues ControlValues() const;

    // Shuts the browsers down cleanly (pages before their profile).
    void ShutDown();

    // --- UiPort ---
    void SetStatus(const QString& text) override;
    // The status line as shown.
    QString StatusText() const;
    Answer MessageBox(const QString& text, MsgIcon icon) override;
    Tab ActiveTab() const override;
    void SetActiveTab(Tab tab) override;
    void SetStartEnabled(bool on) override;
    void SetClearEnabled(bool on) override;
    void SetSettingsPageEnabled(bool on) override;
    QString ExcludedText() const override;
    std::optional<LoginControls> CurrentLogin() const override;
    Answer ConfirmCleanup(const QString& summary, const QStringList& lines) override;

    // --- AlertPort: the tray's balloon and the user's alert command ---
    void Alert(const QString& event, const QString& reason) override;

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
    void BuildEngine();
    void LoadStatistics();
    void SaveStatistics();
    void ShowStatistics();
    void ShowStatsWindow();
    void ShowRunState();
    void HideToTray();
    void Restore();
    QString SettingsPath() const;
    void EnsureStore();
    void ApplyToControls(const SettingsValues& v);
    // SettingsSaver: the Start command keeps the settings it runs on.
    void Save(const SettingsValues& values) override;

    Options options_;
    Endpoints endpoints_;
    LogSink* log_ = nullptr;
    bool shown_ = false;
    bool quitting_ = false;

    QWebEngineProfile* profile_ = nullptr;
    WebEngineBrowser* web_ = nullptr;
    WebEngineBrowser* web2_ = nullptr;
    NetworkLogo* logo_ = nullptr;
    NoRegistry registry_;
    std::unique_ptr<CommandAlert> alertCommand_;
    // Notices (boxes with only OK) are shown one at a time: the text of the
    // one open, and those that wait for it to close.
    std::optional<QString> openNotice_;
    std::deque<std::pair<QString, MsgIcon>> waitingNotices_;
    Answer ShowBox(const QString& text, MsgIcon icon);
    std::unique_ptr<SettingsStore> store_;
    std::unique_ptr<BotRoom> room_;
    std::unique_ptr<StatisticsFile> statsFile_;
    QTimer* statsRedraw_ = nullptr; // redraws and writes a moment after a change
    QElapsedTimer statsSaveDue_;    // since the first change not yet written
    bool statsDirty_ = false;
};

} // namespace kv
