#pragma once
// The main browser as the room holds it, lent for a while to one other
// reader of its pages (the check of the game): while lent, the pages go to
// the borrower and the room sees none of them; given back, the room's
// handler is the one called again.
#include "core/Browser.h"

#include <utility>

namespace kv {

class LendingBrowser : public Browser {
public:
    explicit LendingBrowser(Browser& inner) : inner_(inner)
    {
        inner_.SetPageHandler([this](const Page& page) {
            if (lent_) {
                if (borrower_)
                    borrower_(page);
                return;
            }
            if (owner_)
                owner_(page);
        });
    }
    ~LendingBrowser() override { Release(); }

    // Lets go of the engine's browser before the engine deletes it: after
    // this nothing here touches it again.
    void Release()
    {
        if (std::exchange(released_, true))
            return;
        inner_.SetPageHandler(nullptr);
    }

    void Navigate(const QString& url) override { inner_.Navigate(url); }
    void Refresh() override { inner_.Refresh(); }
    void SetFieldValue(const QString& name, const QString& value) override { inner_.SetFieldValue(name, value); }
    const Page& CurrentPage() const override { return inner_.CurrentPage(); }
    bool LoadInProgress() const override { return inner_.LoadInProgress(); }
    // The owner's handler; while lent, the borrower's.
    void SetPageHandler(PageHandler handler) override { (lent_ ? borrower_ : owner_) = std::move(handler); }

    void Lend() { lent_ = true; }
    void GiveBack()
    {
        lent_ = false;
        borrower_ = nullptr;
    }
    bool Lent() const { return lent_; }

private:
    Browser& inner_;
    PageHandler owner_;
    PageHandler borrower_;
    bool lent_ = false;
    bool released_ = false;
};

} // namespace kv
