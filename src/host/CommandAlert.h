#pragma once
// Runs the user's alert command for every alert: the program and its
// arguments as given (no shell), the reason as one more argument, and
// KORVALEN_EVENT set to the event's short name. A command that cannot start,
// fails or hangs is logged and never stops the bot.
#include "core/Ports.h"

#include <QObject>
#include <QProcessEnvironment>
#include <QStringList>

namespace kv {

class CommandAlert : public AlertPort {
public:
    // argv: the program and its first arguments; empty runs nothing.
    // environment: the user's, as the program found it at its start (not
    // the process's now: the program sets variables for itself, a display
    // of none, the engine's switches, as root the engine without its
    // sandbox, which the user's command must not inherit).
    CommandAlert(QStringList argv, QProcessEnvironment environment)
        : argv_(std::move(argv)), environment_(std::move(environment))
    {
    }
    void Alert(const QString& event, const QString& reason) override;

    // How long a command may run before it is ended, and how many at once.
    static constexpr int kTimeoutMs = 60000;
    static constexpr int kMaxRunning = 4;

private:
    QStringList argv_;
    QProcessEnvironment environment_;
    int running_ = 0;
    QObject owner_; // the running commands go with this object
};

} // namespace kv
