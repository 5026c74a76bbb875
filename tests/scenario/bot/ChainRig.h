#pragma once
// The main browser's machine wired to fakes, for the chain and command
// scenarios.
#include "BotMachine.h"
#include "Fakes.h"

#include <functional>

namespace kv::test {

// A form that can look at the machine while a modal box is open.
class WatchedForm : public FakeForm {
public:
    std::function<void()> onBox;
    Answer MessageBox(const QString& text, MsgIcon icon) override
    {
        if (onBox)
            onBox();
        return FakeForm::MessageBox(text, icon);
    }
};

struct ChainRig {
    FakeBrowser web;
    WatchedForm form;
    FakeTimer chatTimer{12000};
    FakeTimer hourTimer{3630000};
    FakeTimer activeTimer{10000};
    FakeTimer errorTimer{60000};
    FakeTimer pauseTimer{1000};
    FakePause pause;
    FakeClock clock;
    FakeRandom random;
    FakeLogo logo;
    FakeSettings settings;
    FakeRegistry registry;
    Endpoints urls;
    int invasions = 0;
    BotMachine bot{BotPorts{web, form, BotTimers{chatTimer, hourTimer, activeTimer, errorTimer}, pause, clock,
                            random, logo, urls, [this] { ++invasions; }}};

    // One page completion of Web on the given page.
    void Complete(const QString& url, const QString& body = {}, const QString& title = {})
    {
        web.SetPage(url, body, title);
        bot.WebDocumentComplete();
    }
    QString Game(const char* path) const { return urls.GameSiteUrl + QString::fromUtf8(path); }
};

} // namespace kv::test
