#pragma once
// Scripted fakes of the ports, for scenario tests of the state machines.
#include "core/Browser.h"
#include "core/PageAccess.h"
#include "core/Ports.h"
#include "room/BotRoom.h"
#include "settings/SettingsValues.h"

#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <vector>

// Readable failure messages.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}
inline void PrintTo(const QStringList& l, std::ostream* os)
{
    *os << '[';
    for (qsizetype i = 0; i < l.size(); ++i)
        *os << (i ? ", " : "") << '"' << l.at(i).toStdString() << '"';
    *os << ']';
}

namespace kv::test {

// A browser whose current page the test sets; records what the machine did.
class FakeBrowser : public Browser {
public:
    // The page the next reads see (a timer reads it through CurrentPage).
    void SetPage(const QString& url, const QString& body, const QString& title = {})
    {
        page_ = Page::FromBody(url, title, body);
    }
    void SetNoBody() { page_ = Page::Unreadable(page_.url, page_.title); }
    // The page finished loading: the handler (the room) sees it.
    void Complete(const QString& url, const QString& body, const QString& title = {})
    {
        SetPage(url, body, title);
        CompleteCurrent();
    }
    // The browser's own reload of its page after its renderer ended.
    void CompleteOwnReload(const QString& url, const QString& body, const QString& title = {})
    {
        SetPage(url, body, title);
        page_.reloadedByBrowser = true;
        CompleteCurrent();
    }
    void CompleteCurrent()
    {
        loading = false;
        if (handler_)
            handler_(page_);
    }

    // An address starts a load; a script starts one when the form it
    // submits is on the page shown (a page that cannot be read is given the
    // benefit of the doubt), as a browser's does.
    void Navigate(const QString& url) override
    {
        if (throwOnNavigate)
            throw std::runtime_error("navigate failed");
        navigations.append(url);
        if (!url.startsWith(QStringLiteral("javascript:")))
            loading = true;
        else if (ScriptSendsForm(url))
            loading = true;
    }
    void Refresh() override
    {
        ++refreshes;
        navigations.append(QStringLiteral("<refresh>"));
        loading = true;
    }
    bool LoadInProgress() const override { return loading; }
    void SetFieldValue(const QString& name, const QString& value) override
    {
        fieldWrites.append(name + QStringLiteral("=") + value);
    }
    const Page& CurrentPage() const override { return page_; }
    void SetPageHandler(PageHandler handler) override { handler_ = std::move(handler); }

    QString LastNavigation() const { return navigations.isEmpty() ? QString() : navigations.last(); }
    QStringList TakeNavigations()
    {
        QStringList n = navigations;
        navigations.clear();
        return n;
    }

    QStringList navigations;
    QStringList fieldWrites;
    int refreshes = 0;
    bool throwOnNavigate = false;
    // A load is on its way: set by a navigation that starts one, cleared by
    // the next completion.
    bool loading = false;

private:
    bool ScriptSendsForm(const QString& script) const
    {
        static const QString call = QStringLiteral("getElementById('");
        const qsizetype at = script.indexOf(call);
        if (at < 0 || !script.contains(QStringLiteral(".submit()")))
            return false;
        const qsizetype from = at + call.size();
        const QString id = script.mid(from, script.indexOf(u'\'', from) - from);
        return !page_.readable || HasAttribute(page_.lines, QStringLiteral("id"), id);
    }

    Page page_ = Page::FromBody({}, {}, {});
    PageHandler handler_;
};

// The person at the window: records what the bot showed, answers questions
// from a script (No when the script is empty).
class FakeUi : public UiPort {
public:
    Tab activeTab = Tab::Main;
    bool startEnabled = true, clearEnabled = true, settingsEnabled = true;
    QStringList userList; // the exclusion list in the window
    QStringList statuses;
    struct Box {
        QString text;
        MsgIcon icon;
    };
    std::vector<Box> boxes;
    std::deque<Answer> answers;
    std::function<void()> onBox; // runs while a box is open (its nested loop)

    // The window is gone from under the bot: the status line and the tabs
    // throw, as a port may.
    bool throwing = false;
    int thrown = 0;

    void SetStatus(const Phrase& text) override
    {
        Throw();
        statuses.append(text.Text());
    }
    Answer MessageBox(const Phrase& text, MsgIcon icon) override
    {
        if (onBox)
            onBox();
        boxes.push_back({text.Text(), icon});
        if (icon == MsgIcon::Question || icon == MsgIcon::Warning) {
            if (answers.empty())
                return Answer::No;
            const Answer a = answers.front();
            answers.pop_front();
            return a;
        }
        return Answer::Ok;
    }
    // The controls as a front end derives them, and the tab the run brings
    // forward (the one the test set stays otherwise).
    std::vector<RunState> states;
    void RunStateChanged(const RunState& state) override
    {
        states.push_back(state);
        const Controls c = ControlsFor(state);
        startEnabled = c.start;
        clearEnabled = c.clean;
        settingsEnabled = c.settings;
        if (state.shownTurn != shownTurn_) {
            shownTurn_ = state.shownTurn;
            Throw();
            activeTab = state.shown;
        }
    }
    QString ExcludedText() const override { return userList.join(u'\n'); }
    // The main tab's login controls; unset: the command's values stand.
    std::optional<LoginControls> loginControls;
    std::optional<LoginControls> CurrentLogin() const override { return loginControls; }

    QString LastStatus() const { return statuses.isEmpty() ? QString() : statuses.last(); }

private:
    int shownTurn_ = 0;
    void Throw()
    {
        if (!throwing)
            return;
        ++thrown;
        throw std::runtime_error("the window is gone");
    }
};

class FakeTimer : public TimerPort {
public:
    explicit FakeTimer(int interval = 1000) : interval_(interval) { }
    void SetEnabled(bool on) override { enabled_ = on; }
    bool Enabled() const override { return enabled_; }
    void SetInterval(int ms) override { interval_ = ms; }
    int Interval() const override { return interval_; }

private:
    bool enabled_ = false;
    int interval_;
};

class FakePause : public PausePort {
public:
    void Pause() override { ++count; }
    int count = 0;
};

class FakeClock : public ClockPort {
public:
    qint64 NowSeconds() const override { return now; }
    qint64 now = 1'700'000'000;
};

// Deterministic: Next() returns the seed plus the number of draws since it.
class FakeRandom : public RandomPort {
public:
    void Seed(quint32 seed) override
    {
        seed_ = seed;
        draws_ = 0;
        seeds.push_back(seed);
    }
    int Next() override { return int((seed_ + draws_++) & 0x7fffffff); }
    std::vector<quint32> seeds;

private:
    quint32 seed_ = 0;
    quint32 draws_ = 0;
};

// A logo download the test completes by hand.
class FakeLogo : public LogoPort {
public:
    bool Busy() const override { return bool(pending); }
    void Fetch(const QString& url, std::function<void(bool)> done) override
    {
        urls.append(url);
        pending = std::move(done);
    }
    void Finish(bool ok)
    {
        auto d = std::move(pending);
        pending = nullptr;
        if (d)
            d(ok);
    }
    QStringList urls;
    std::function<void(bool)> pending;
};

// Keeps the settings a command saves; fails on request like a full disk.
class FakeSaver : public SettingsSaver {
public:
    void Save(const SettingsValues& values) override
    {
        if (fail)
            throw std::runtime_error("Unable to write to /nowhere/settings.ini");
        ++saves;
        saved.push_back(values);
    }
    int saves = 0;
    bool fail = false;
    std::vector<SettingsValues> saved;
};

class FakeAlerts : public AlertPort {
public:
    void Alert(const QString& event, const QString& reason) override
    {
        events.append(event + QStringLiteral(": ") + reason);
    }
    QStringList events;
};

class FakeRegistry : public RegistryPort {
public:
    QStringList hives;
    QStringList written;
    bool writable = true;
    QStringList UserHives() const override { return hives; }
    bool SetDefaultValue(const QString& keyPath, const QString& value) override
    {
        if (!writable)
            return false;
        written.append(keyPath + QStringLiteral("=") + value);
        return true;
    }
};

} // namespace kv::test
