#pragma once
// The narrow interfaces through which the two state machines reach the world
// outside themselves: the window's controls, timers, the blocking pause, the
// clock, the random source and the logo download.
#include <QString>
#include <QStringList>
#include <functional>
#include <stdexcept>

namespace kv {

// A handler that cannot go on (a setting that is not a number, a page that
// cannot be read) throws this; the machine's entry point catches it, shows
// the message on the status line and keeps the state reached so far.
class HandlerError : public std::runtime_error {
public:
    explicit HandlerError(const QString& what)
        : std::runtime_error(what.toStdString()), message_(what) {}
    const QString& message() const { return message_; }
private:
    QString message_;
};

enum class MsgIcon { Error, Information, Question, Warning };
enum class Answer { Ok, Yes, No };
enum class Tab { Main, Settings, Web, Web2, About };

// The window's controls, read at the moment of use.
class FormPort {
public:
    virtual ~FormPort() = default;
    // main tab
    virtual int AuthGroupIndex() const = 0;          // -1 when nothing chosen
    virtual QString LoginText() const = 0;
    virtual QString PassText() const = 0;
    virtual QString UserListText() const = 0;        // entries joined by "\n"
    // settings tab
    virtual int DBoxIndex() const = 0;               // -1 = no selection
    virtual int AttackBoxIndex() const = 0;
    virtual int PauseBoxIndex() const = 0;
    virtual QString PauseBoxText() const = 0;
    virtual QString ReitText() const = 0;
    virtual QString AlText() const = 0;
    virtual QString MoneyEditText() const = 0;
    virtual int FatBoxIndex() const = 0;
    virtual int FatalityIndex() const = 0;
    virtual bool MoneyChecked() const = 0;
    virtual QString MessText(int n) const = 0;       // n = 1..4
    virtual QString KolText() const = 0;
    virtual bool MessChecked() const = 0;
    virtual bool ZavsChecked() const = 0;
    virtual bool AmbaChecked() const = 0;
    virtual QString DipText() const = 0;

    // output
    virtual void SetStatus(const QString& text) = 0;
    // Modal box with the application title as caption. Information and
    // Error boxes have OK; Question and Warning have Yes/No.
    virtual Answer MessageBox(const QString& text, MsgIcon icon) = 0;
    virtual Tab ActiveTab() const = 0;
    virtual void SetActiveTab(Tab tab) = 0;
    virtual void SetStartEnabled(bool on) = 0;
    virtual void SetClearEnabled(bool on) = 0;
    virtual void SetSettingsPageEnabled(bool on) = 0;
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
    virtual qint64 NowSeconds() const = 0;           // whole seconds
};

class RandomPort {
public:
    virtual ~RandomPort() = default;
    virtual void Seed(quint32 seed) = 0;
    virtual int Next() = 0;                          // non-negative
};

// Asynchronous logo download. Fetch() starts at most one download; done(ok)
// is called later on the same thread.
class LogoPort {
public:
    virtual ~LogoPort() = default;
    virtual bool Busy() const = 0;
    virtual void Fetch(const QString& url, std::function<void(bool ok)> done) = 0;
};

// Settings persistence as the Start command needs it; throws HandlerError
// ("Unable to write to <path>") when the file cannot be written.
class SettingsPort {
public:
    virtual ~SettingsPort() = default;
    virtual void SaveSettings() = 0;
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
