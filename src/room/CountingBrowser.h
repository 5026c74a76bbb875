#pragma once
// A browser as a machine sees it, with the room looking over its shoulder: a
// submission the machine sends is remembered, and counted once the game
// answers it with a page that is not the login form.
#include "core/Browser.h"
#include "stats/Statistics.h"

#include <functional>
#include <optional>
#include <vector>

namespace kv {

class CountingBrowser : public Browser {
public:
    // `classify` names what a navigation does, when it is worth counting.
    using Classifier = std::function<std::optional<Stat>(const QString& url)>;
    CountingBrowser(Browser& inner, Classifier classify) : inner_(inner), classify_(std::move(classify)) { }

    void Navigate(const QString& url) override
    {
        Tell(url.startsWith(QLatin1String("javascript:"), Qt::CaseInsensitive) ? "script" : "navigate", url);
        if (holding_) {
            held_.push_back([this, url] { Navigate(url); });
            return;
        }
        pending_ = classify_(url);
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
        pending_.reset();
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

    // A page came: what it answered, if anything (then forgotten).
    std::optional<Stat> TakeAnswered()
    {
        std::optional<Stat> s = pending_;
        pending_.reset();
        return s;
    }
    // The submission brought no answer of its own (a login page, the room's
    // own reload).
    void Forget() { pending_.reset(); }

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
    // A submission already sent still counts when its answer comes.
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
    Classifier classify_;
    std::optional<Stat> pending_;
    bool holding_ = false;
    quint64 loads_ = 0;
    std::vector<std::function<void()>> held_;
};

} // namespace kv
