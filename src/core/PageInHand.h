#pragma once
// The page a machine's handler works on, for as long as the handler runs.
#include "core/Page.h"

namespace kv {

// Points `current` at a copy of `page` while it lives, and back at the page
// it pointed at before when it goes: a box a handler opens runs a nested
// loop in which the next page may complete, and each completion keeps its
// own copy and puts the outer one back.
class PageInHand {
public:
    PageInHand(const Page*& current, const Page& page) : current_(current), outer_(current), page_(page)
    {
        current_ = &page_;
    }
    ~PageInHand() { current_ = outer_; }
    PageInHand(const PageInHand&) = delete;
    PageInHand& operator=(const PageInHand&) = delete;

private:
    const Page*& current_;
    const Page* const outer_;
    const Page page_;
};

} // namespace kv
