#pragma once
// Keeps the game password out of settings.ini in clear: the stored text is
// Base64 of a versioned blob (version byte 1, nonce, secretbox ciphertext)
// under a random key that lives in a file of the user's own, in the user's
// data folder and not beside settings.ini. Someone who gets hold of
// settings.ini alone cannot read the password; someone who can read the
// user's home folder can.
#include <QString>

namespace kv {

class PasswordVault {
public:
    // folder: where the key file lives (created on the first Protect()).
    explicit PasswordVault(QString folder);

    // The user's data folder for the program ($XDG_DATA_HOME/Korvalen or
    // ~/.local/share/Korvalen); empty when the system names none.
    static QString DefaultFolder();
    static constexpr const char* kKeyFileName = "password.key";

    QString KeyFilePath() const;

    // The text to store for a password; the empty password is stored as the
    // empty text. Creates the key file when there is none. Throws
    // SettingsError when the key file cannot be created or is refused (open
    // to other users, not the user's own, damaged).
    QString Protect(const QString& password) const;

    struct Revealed {
        QString password;
        // The stored text was not a protected value and is taken as a
        // password in clear, as older files hold it.
        bool wasPlain = false;
        // Why a protected value could not be opened (an unusable key file);
        // empty when fine. The password is then empty.
        QString problem;
    };
    // Never throws: what does not decode and decrypt is a plain password.
    Revealed Reveal(const QString& stored) const;

private:
    QString folder_;
};

} // namespace kv
