#pragma once
// The main window: every control the user touches, both browsers on tabs of
// their own, the status bar, the six timers and the tray icon. It is also the
// machines' view of the controls (FormPort).
#include "AppPorts.h"
#include "Endpoints.h"
#include "Options.h"
#include "Ports.h"

#include <QMainWindow>
#include <memory>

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
class QWebEngineProfile;
class QAction;

namespace kv {

class BotMachine;
class InvasionMachine;
class WebEngineBrowser;
class SettingsStore;
class PasswordVault;

class TForm1 : public QMainWindow, public FormPort {
    Q_OBJECT
public:
    TForm1(const Options& options, const Endpoints& endpoints, QWidget* parent = nullptr);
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
    QGroupBox* MessBox;
    QLabel* Label1;
    QLineEdit *MessEdit1, *MessEdit2, *MessEdit3, *MessEdit4, *KolEdit, *DipEdit;
    QCheckBox *MessCheck, *ZavsCheck, *AmbaCheck;

    QLabel *Image1, *AboutLabel, *ForumLink;

    QSystemTrayIcon* Tray;
    QMenu* Menu;
    QAction* N1;

    std::unique_ptr<QtTimerPort> ChatTimer, HourTimer, ActiveTimer, ErrorTimer, PauseTimer, USTimer;

    BotMachine& Bot() { return *bot_; }
    InvasionMachine& Invasion() { return *invasion_; }
    WebEngineBrowser& Web() { return *web_; }
    WebEngineBrowser& Web2() { return *web2_; }

    // --- handlers ---
    void FormShow();
    void StartButtonClick(bool askFirst = true);
    void ClearButtonClick(bool askFirst = true);
    void PassCheckClick();
    void FatBoxChange();
    void ForumLinkClick();
    void ExeptEditChange();
    void AddButtonClick();
    void UserListClick();
    void DeleteButtonClick();
    void N1Click();

    // Settings: controls <-> settings.ini.
    void LoadSettings();
    void SaveSettings();

    // Shuts the browsers down cleanly (pages before their profile).
    void ShutDown();

    // --- FormPort ---
    int AuthGroupIndex() const override;
    QString LoginText() const override;
    QString PassText() const override;
    QString UserListText() const override;
    int DBoxIndex() const override;
    int AttackBoxIndex() const override;
    int PauseBoxIndex() const override;
    QString PauseBoxText() const override;
    QString ReitText() const override;
    QString AlText() const override;
    QString MoneyEditText() const override;
    int FatBoxIndex() const override;
    int FatalityIndex() const override;
    bool MoneyChecked() const override;
    QString MessText(int n) const override;
    QString KolText() const override;
    bool MessChecked() const override;
    bool ZavsChecked() const override;
    bool AmbaChecked() const override;
    QString DipText() const override;
    void SetStatus(const QString& text) override;
    Answer MessageBox(const QString& text, MsgIcon icon) override;
    Tab ActiveTab() const override;
    void SetActiveTab(Tab tab) override;
    void SetStartEnabled(bool on) override;
    void SetClearEnabled(bool on) override;
    void SetSettingsPageEnabled(bool on) override;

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
    void BuildEngine();
    void HideToTray();
    void Restore();
    QString SettingsPath() const;
    void ReportError(const QString& text);
    void EnsureStore();

    Options options_;
    Endpoints endpoints_;
    bool shown_ = false;
    bool quitting_ = false;
    QStringList statusHistory_;

    QWebEngineProfile* profile_ = nullptr;
    WebEngineBrowser* web_ = nullptr;
    WebEngineBrowser* web2_ = nullptr;
    BlockingPause pause_;
    SystemClock clock_;
    LcgRandom random_;
    NetworkLogo* logo_ = nullptr;
    NoRegistry registry_;
    std::unique_ptr<SettingsStore> store_;
    std::unique_ptr<BotMachine> bot_;
    std::unique_ptr<InvasionMachine> invasion_;
};

} // namespace kv
