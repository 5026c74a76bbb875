#pragma once
// The narrow interfaces through which the room and its two state machines
// reach the world outside themselves: the person at the window, timers, the
// blocking pause, the clock, the random source, the logo download and the
// registry.
#include "core/Phrase.h"
#include "core/RunState.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <stdexcept>

namespace kv {

// A handler that cannot go on (a figure on a page that is not a number)
// throws this; the machine's entry point catches it, shows
// the message on the status line and keeps the state reached so far.
class HandlerError : public std::runtime_error {
public:
    explicit HandlerError(const Phrase& what) : std::runtime_error(what.Text().toStdString()), message_(what) { }
    const Phrase& message() const { return message_; }

private:
    Phrase message_;
};

enum class MsgIcon { Error, Information, Question, Warning };
enum class Answer { Ok, Yes, No };

// The login controls of the main tab as they read now: they are never locked,
// so a login made later in the run takes what the player changed since.
struct LoginControls {
    QString Login;
    QString Pass;
    int AuthGroup = -1; // entrance: 0 the game's site, 1 the portal, -1 none
};

// What the room and its machines show or ask of the person at the front end:
// the status line, the boxes and the cleanup's question, the two lists the
// bot reads while it runs, and the run's state, from which a front end works
// out its controls (ControlsFor) and the tab it shows.
class UiPort {
public:
    virtual ~UiPort() = default;
    // The program's words and outside text (see Phrase): a port that shows
    // or logs them masks the outside text.
    virtual void SetStatus(const Phrase& text) = 0;
    // Modal box with the application title as caption. Information and
    // Error boxes have OK; Question and Warning have Yes/No.
    virtual Answer MessageBox(const Phrase& text, MsgIcon icon) = 0;
    // The cleanup's preview: who would be removed and who is kept, one line
    // each; Yes goes on with the removals. A window shows the lines in a
    // box of their own.
    virtual Answer ConfirmCleanup(const QString& summary, const QStringList& lines)
    {
        return MessageBox(Phrase(summary + QStringLiteral("\n\n") + lines.join(u'\n')), MsgIcon::Question);
    }
    // The exclusion list as it stands now, entries joined by "\n": the user
    // may edit it while the cleanup walks.
    virtual QString ExcludedText() const = 0;
    // The login controls now; empty when there are none to read (the values
    // the command was given stand).
    virtual std::optional<LoginControls> CurrentLogin() const { return std::nullopt; }
    // The run started, paused, resumed, rested, ended, or brought a tab
    // forward.
    virtual void RunStateChanged(const RunState& state) = 0;
};

// A repeating timer with the semantics the handlers rely on: it ticks every
// Interval() ms while enabled; a handler that wants one shot disables it.
// Enabling an enabled timer changes nothing; a new interval restarts it.
class TimerPort {
public:
    virtual ~TimerPort() = default;
    virtual void SetEnabled(bool on) = 0;
    virtual bool Enabled() const = 0;
    virtual void SetInterval(int ms) = 0;
    virtual int Interval() const = 0;
};

// The blocking 2000 ms pause of the handlers.
class PausePort {
public:
    virtual ~PausePort() = default;
    virtual void Pause() = 0;
};

class ClockPort {
public:
    virtual ~ClockPort() = default;
    virtual qint64 NowSeconds() const = 0; // whole seconds
};

class RandomPort {
public:
    virtual ~RandomPort() = default;
    virtual void Seed(quint32 seed) = 0;
    virtual int Next() = 0; // non-negative
};

// Asynchronous logo download. Fetch() starts at most one download; done(ok)
// is called later on the same thread.
class LogoPort {
public:
    virtual ~LogoPort() = default;
    virtual bool Busy() const = 0;
    virtual void Fetch(const QString& url, std::function<void(bool ok)> done) = 0;
};

// Tells the person who is not at the window: the bot stopped, cannot recover
// on its own, needs them, or its password was refused. `event` is a short
// name ("stopped", "stuck", "login-needed", "password-refused"), `reason` a
// line for a person.
class AlertPort {
public:
    virtual ~AlertPort() = default;
    virtual void Alert(const QString& event, const QString& reason) = 0;
};

// The user registry, for silencing the browser's navigation sound.
class RegistryPort {
public:
    virtual ~RegistryPort() = default;
    virtual QStringList UserHives() const = 0;
    // Sets the default string value of an existing key; false when the key
    // cannot be opened or written.
    virtual bool SetDefaultValue(const QString& keyPath, const QString& value) = 0;
};

} // namespace kv
