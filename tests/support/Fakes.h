#pragma once
// Scripted fakes of the ports, for scenario tests of the state machines.
#include "Browser.h"
#include "Ports.h"

#include <QString>
#include <QStringList>
#include <deque>
#include <vector>

namespace kv::test {

// A browser whose current page the test sets; records what the machine did.
class FakeBrowser : public Browser {
public:
    // The page the next reads see.
    void SetPage(const QString& url, const QString& body, const QString& title = {})
    {
        url_ = url;
        body_ = body;
        title_ = title;
        hasBody_ = true;
    }
    void SetNoBody() { hasBody_ = false; }

    void Navigate(const QString& url) override
    {
        if (throwOnNavigate)
            throw std::runtime_error("navigate failed");
        navigations.append(url);
    }
    void Refresh() override { ++refreshes; navigations.append(QStringLiteral("<refresh>")); }
    QString LocationURL() const override { return url_; }
    QString Title() const override { return title_; }
    QString BodyMarkup() const override
    {
        if (!hasBody_)
            throw PageReadError(QStringLiteral("the document has no body"));
        return body_;
    }
    void SetFieldValue(const QString& name, const QString& value) override
    {
        fieldWrites.append(name + QStringLiteral("=") + value);
    }

    QString LastNavigation() const { return navigations.isEmpty() ? QString() : navigations.last(); }
    QStringList TakeNavigations() { QStringList n = navigations; navigations.clear(); return n; }

    QStringList navigations;
    QStringList fieldWrites;
    int refreshes = 0;
    bool throwOnNavigate = false;

private:
    QString url_, body_, title_;
    bool hasBody_ = true;
};

// The window's controls with the defaults of a fresh settings file.
class FakeForm : public FormPort {
public:
    int authGroup = 0;
    QString login = QStringLiteral("player");
    QString pass = QStringLiteral("secret");
    QStringList userList;
    int dBox = 0;
    int attackBox = 3;
    int pauseBox = 2;
    QStringList pauseItems{QStringLiteral("10 минут"), QStringLiteral("20 минут"), QStringLiteral("30 минут"),
                           QStringLiteral("40 минут"), QStringLiteral("50 минут")};
    QString reit = QStringLiteral("0"), al = QStringLiteral("0"), money = QStringLiteral("100");
    int fatBox = 0, fatality = 0;
    bool moneyCheck = false;
    QString mess[4] = {QStringLiteral("Приму только ЗАВСЕГДАТОВ, сам ЗАВС."), {}, {}, {}};
    QString kol = QStringLiteral("10");
    bool messCheck = false, zavs = true, amba = false;
    QString dip = QStringLiteral("1");

    Tab activeTab = Tab::Main;
    bool startEnabled = true, clearEnabled = true, settingsEnabled = true;
    QStringList statuses;
    struct Box { QString text; MsgIcon icon; };
    std::vector<Box> boxes;
    std::deque<Answer> answers;   // answers to Question/Warning boxes; No when empty

    int AuthGroupIndex() const override { return authGroup; }
    QString LoginText() const override { return login; }
    QString PassText() const override { return pass; }
    QString UserListText() const override { return userList.join(u'\n'); }
    int DBoxIndex() const override { return dBox; }
    int AttackBoxIndex() const override { return attackBox >= 0 && attackBox <= 2 ? attackBox : -1; }
    int PauseBoxIndex() const override { return pauseBox >= 0 && pauseBox <= 4 ? pauseBox : -1; }
    QString PauseBoxText() const override { return PauseBoxIndex() >= 0 ? pauseItems.at(pauseBox) : QString(); }
    QString ReitText() const override { return reit; }
    QString AlText() const override { return al; }
    QString MoneyEditText() const override { return money; }
    int FatBoxIndex() const override { return fatBox; }
    int FatalityIndex() const override { return fatality; }
    bool MoneyChecked() const override { return moneyCheck; }
    QString MessText(int n) const override { return n >= 1 && n <= 4 ? mess[n - 1] : QString(); }
    QString KolText() const override { return kol; }
    bool MessChecked() const override { return messCheck; }
    bool ZavsChecked() const override { return zavs; }
    bool AmbaChecked() const override { return amba; }
    QString DipText() const override { return dip; }

    void SetStatus(const QString& text) override { statuses.append(text); }
    Answer MessageBox(const QString& text, MsgIcon icon) override
    {
        boxes.push_back({text, icon});
        if (icon == MsgIcon::Question || icon == MsgIcon::Warning) {
            if (answers.empty())
                return Answer::No;
            const Answer a = answers.front();
            answers.pop_front();
            return a;
        }
        return Answer::Ok;
    }
    Tab ActiveTab() const override { return activeTab; }
    void SetActiveTab(Tab tab) override { activeTab = tab; }
    void SetStartEnabled(bool on) override { startEnabled = on; }
    void SetClearEnabled(bool on) override { clearEnabled = on; }
    void SetSettingsPageEnabled(bool on) override { settingsEnabled = on; }

    QString LastStatus() const { return statuses.isEmpty() ? QString() : statuses.last(); }
};

class FakeTimer : public TimerPort {
public:
    explicit FakeTimer(int interval = 1000) : interval_(interval) {}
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
    void Seed(quint32 seed) override { seed_ = seed; draws_ = 0; seeds.push_back(seed); }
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

class FakeSettings : public SettingsPort {
public:
    void SaveSettings() override
    {
        if (fail)
            throw HandlerError(QStringLiteral("Unable to write to /nowhere/settings.ini"));
        ++saves;
    }
    int saves = 0;
    bool fail = false;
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
