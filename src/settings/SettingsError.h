#pragma once
// Why the settings file, the exclusion list or the password key file could
// not be used; message() is the text the user is shown.
#include <QString>
#include <stdexcept>

namespace kv {

class SettingsError : public std::runtime_error {
public:
    explicit SettingsError(const QString& message) : std::runtime_error(message.toStdString()), message_(message) { }
    const QString& message() const { return message_; }

private:
    QString message_;
};

} // namespace kv
