#pragma once
// The browser as the state machines see it. Two engines implement it: the
// full one (WebEngineBrowser, src/engine) and the light one (LightBrowser,
// src/light); tests use a scripted fake.
#include "core/Page.h"

#include <QString>
#include <functional>

namespace kv {

class Browser {
public:
    using PageHandler = std::function<void(const Page& page)>;
    virtual ~Browser() = default;

    // An http(s) URL loads; a "javascript: ..." URL runs its script in the
    // current page. Returns at once; the load ends in a later completion.
    virtual void Navigate(const QString& url) = 0;
    // The current page again, fresh. A page that a posted form brought is
    // asked for by its address: the form is never sent a second time.
    virtual void Refresh() = 0;

    // Writes the value into the first element whose name or id equals name,
    // when that element is an input element. Submits nothing.
    virtual void SetFieldValue(const QString& name, const QString& value) = 0;

    // The page the last completed load left (what a timer reads).
    virtual const Page& CurrentPage() const = 0;

    // A page is on its way: from the start of a load (ours, or one the page
    // set off, a form a "javascript:" URL submitted included) until the
    // completion that ends it. A script that sent nothing leaves it false
    // once the browser knows that. A load never stays in progress longer
    // than kPageLoadLimitMs: by then the browser has completed the page as it
    // stands, or given up waiting for it.
    virtual bool LoadInProgress() const = 0;
    static constexpr int kPageLoadLimitMs = 60000;
    // Called once for every completed top-level load, failed ones included,
    // from the event loop (a box the handler opens holds up no engine),
    // with the page as it was taken.
    virtual void SetPageHandler(PageHandler handler) = 0;
};

} // namespace kv
