#pragma once
// The settings file settings.ini: what the window's settings controls hold,
// loaded once when the window is first shown and saved by the start command,
// and the exclusion list, written at every change.
#include "PasswordVault.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>

namespace kv {

// Item counts of the choices, for the index rules applied on loading.
inline constexpr int kDBoxItems = 3;
inline constexpr int kAttackBoxItems = 3;
inline constexpr int kPauseBoxItems = 5;
inline constexpr int kFatBoxItems = 2;
inline constexpr int kFatalityItems = 2;
inline constexpr int kAuthGroupItems = 2;

// A combo box index as the box shows it: outside its items is no selection.
int ComboIndex(int stored, int items);
// The entrance choice: below -1 is none, past the last item is the last item.
int AuthGroupIndex(int stored);

// The values of the settings controls. The defaults are what the controls
// show when the file holds nothing; indexes are -1 for no selection.
struct SettingsValues {
    int DBox = 0;                 // DBox
    int AttackBox = -1;           // AttackBox (stored default 3: no selection)
    int Pause = 2;                // PauseBox, "30 минут"
    QString UserRating = QStringLiteral("0");     // ReitEdit
    QString UserAlliance = QStringLiteral("0");   // AlEdit
    QString UserMoney = QStringLiteral("100");    // MoneyEdit
    int SpecialAttack = 0;        // FatBox
    int Fatality = 0;             // Fatality
    bool Money = false;           // MoneyCheck
    QString Message1 = QStringLiteral("Приму только ЗАВСЕГДАТОВ, сам ЗАВС.");
    QString Message2;
    QString Message3;
    QString Message4;
    QString KolMessages = QStringLiteral("10");   // KolEdit
    bool SwitchMessages = false;  // MessCheck
    bool AllowZavs = true;        // ZavsCheck
    QString Diplomats = QStringLiteral("1");      // DipEdit
    bool Ambassador = false;      // AmbaCheck
    int Type = 0;                 // AuthGroup
    QString Login;                // LoginEdit
    QString Pass;                 // PassEdit, in clear in memory only
    QStringList ExcludeUsers;     // UserList, filled by LoadSettings only

    bool operator==(const SettingsValues&) const = default;
};

// A link the exclusion list accepts: it contains "http://" and
// "/profile/enemy/info/".
bool IsProfileLink(const QString& text);

// The optional section Endpoints of a settings file, which the program reads
// and never writes: the keys GameSiteUrl, PortalGameUrl, PortalUrl and
// ForumUrl that stand in it (matched without regard to case), under those
// names, with their values as read. A missing file or section gives none.
QMap<QString, QString> ReadEndpointsSection(const QString& iniPath);

class SettingsStore {
public:
    using StatusFn = std::function<void(const QString& text)>;

    // iniPath: the settings file; keyFolder: where the password key file
    // lives (PasswordVault::DefaultFolder() in the program).
    SettingsStore(QString iniPath, QString keyFolder);

    // settings.ini in the folder of the running executable (needs the
    // application object).
    static QString DefaultIniPath();

    const QString& IniPath() const { return iniPath_; }
    QString KeyFilePath() const { return vault_.KeyFilePath(); }

    // Fills every field (ExcludeUsers too) from the file; whatever is missing
    // or not a number takes its default, so reading never fails. The
    // exclusion list is then stored back under the keys 0..n-1; if that write
    // fails, HandlerError is thrown after `values` is filled, and the final
    // status is left out.
    void LoadSettings(SettingsValues& values, const StatusFn& status);
    // Writes the 21 control values in order, each committed to the file as
    // soon as it is set; nothing else in the file changes (ExcludeUsers is
    // not written). Throws HandlerError ("Unable to write to <path>", or the
    // key file's problem before Pass is written); keys written before the
    // failure stay written and the final status is left out.
    void SaveSettings(const SettingsValues& values, const StatusFn& status);

    // After LoadSettings: the stored password was in clear (an older file);
    // it is protected by the next SaveSettings.
    bool PasswordWasPlain() const { return passwordWasPlain_; }
    // After LoadSettings: why a protected password could not be opened
    // (the key file's problem); empty when fine.
    const QString& PasswordProblem() const { return passwordProblem_; }

    // The exclusion list: write one entry under its position, or replace the
    // whole section by the entries under the keys 0..n-1. Throw HandlerError
    // when the file cannot be written.
    void AppendExcluded(const QString& text, int position);
    void RewriteExcluded(const QStringList& entries);

private:
    QString iniPath_;
    PasswordVault vault_;
    bool passwordWasPlain_ = false;
    QString passwordProblem_;
};

} // namespace kv
