#pragma once
// The settings file settings.ini: what the window's settings controls hold,
// loaded once when the window is first shown and saved by the start command,
// and the exclusion list, written at every change.
#include "settings/PasswordVault.h"
#include "settings/SettingsError.h"
#include "settings/SettingsValues.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>

namespace kv {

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

    QString KeyFilePath() const { return vault_.KeyFilePath(); }

    // Fills every field (ExcludeUsers too) from the file; whatever is missing
    // or not a number takes its default, so reading never fails. The
    // exclusion list is then stored back under the keys 0..n-1; if that write
    // fails, SettingsError is thrown after `values` is filled, and the final
    // status is left out.
    void LoadSettings(SettingsValues& values, const StatusFn& status);
    // Writes the control values in the order of kSettingsKeys, each committed
    // to the file as soon as it is set; nothing else in the file changes
    // (ExcludeUsers is not written). Throws SettingsError ("Unable to write to
    // <path>", or the key file's problem before Pass is written); keys written
    // before the failure stay written and the final status is left out.
    void SaveSettings(const SettingsValues& values, const StatusFn& status);

    // After LoadSettings: the stored password was in clear (an older file);
    // it is protected by the next SaveSettings.
    bool PasswordWasPlain() const { return passwordWasPlain_; }
    // After LoadSettings: why a protected password could not be opened
    // (the key file's problem); empty when fine.
    const QString& PasswordProblem() const { return passwordProblem_; }

    // The exclusion list: write one entry under its position, or replace the
    // whole section by the entries under the keys 0..n-1. Throw SettingsError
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
