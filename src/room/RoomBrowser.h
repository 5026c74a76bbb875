#pragma once
// A browser as a machine sees it, with the room looking over its shoulder:
// what the machine asks is told to the decision journal, held while the bot
// is paused, and its page loads are counted.
#include "core/Browser.h"

#include <functional>
#include <vector>

namespace kv {

class RoomBrowser : public Browser {
public:
    explicit RoomBrowser(Browser& inner) : inner_(inner) { }

    void Navigate(const QString& url) override
    {
        Tell(url.startsWith(QLatin1String("javascript:"), Qt::CaseInsensitive) ? "script" : "navigate", url);
        if (holding_) {
            held_.push_back([this, url] { Navigate(url); });
            return;
        }
        if (!url.startsWith(QLatin1String("javascript:"), Qt::CaseInsensitive))
            ++loads_;
        inner_.Navigate(url);
    }
    void Refresh() override
    {
        Tell("reload", {});
        if (holding_) {
            held_.push_back([this] { Refresh(); });
            return;
        }
        ++loads_;
        inner_.Refresh();
    }
    void SetFieldValue(const QString& name, const QString& value) override
    {
        Tell("field", name + u'=' + value);
        if (holding_) {
            held_.push_back([this, name, value] { SetFieldValue(name, value); });
            return;
        }
        inner_.SetFieldValue(name, value);
    }
    // Told of every action a machine asks (for the decision journal).
    std::function<void(const char* kind, const QString& what, bool held)> OnAction;
    const Page& CurrentPage() const override { return inner_.CurrentPage(); }
    // An action held while paused has not begun its load yet.
    bool LoadInProgress() const override { return inner_.LoadInProgress(); }
    // The room takes the pages itself, from the real browser.
    void SetPageHandler(PageHandler handler) override { inner_.SetPageHandler(std::move(handler)); }

    // While the bot is paused, what a machine still asks (a step that was
    // waiting out its pause when the bot was paused) waits too, in order;
    // Release() does it, Drop() forgets it.
    void Hold() { holding_ = true; }
    void Release()
    {
        holding_ = false;
        std::vector<std::function<void()>> held;
        held.swap(held_);
        for (auto& action : held)
            action();
    }
    void Drop()
    {
        holding_ = false;
        held_.clear();
    }
    bool Holding() const { return holding_; }
    // The loads of pages the machine has begun (a script it runs waits for
    // a page already on its way, so only addresses and reloads count).
    quint64 Loads() const { return loads_; }

private:
    void Tell(const char* kind, const QString& what)
    {
        if (OnAction)
            OnAction(kind, what, holding_);
    }

    Browser& inner_;
    bool holding_ = false;
    quint64 loads_ = 0;
    std::vector<std::function<void()>> held_;
};

} // namespace kv
