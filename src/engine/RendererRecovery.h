#pragma once
// How soon a page whose renderer died is loaded again. A renderer that dies
// right after every load would otherwise be restarted about once a second for
// as long as the program runs; one that died once in a long while deserves a
// quick reload. So the delay doubles with every death that follows another
// within the window, up to a ceiling, and falls back to the first delay once
// a whole window has passed without a death. There is no last attempt: a
// program left alone for weeks has nobody to restart it.
#include <QtGlobal>
#include <deque>

namespace kv {

struct RendererRecovery {
    qint64 firstDelayMs = 1000;
    qint64 maxDelayMs = 5 * 60 * 1000;
    qint64 windowMs = 10 * 60 * 1000;
};

class RendererDeaths {
public:
    explicit RendererDeaths(RendererRecovery policy = {}) : policy_(policy) { }

    // Records a death at nowMs (a monotonic clock) and returns how long to
    // wait before the reload.
    qint64 Record(qint64 nowMs);

    // Deaths within the window that ends at the last one, that one included.
    int Recent() const { return int(deaths_.size()); }

    const RendererRecovery& Policy() const { return policy_; }

private:
    RendererRecovery policy_;
    std::deque<qint64> deaths_;
    qint64 lastDelayMs_ = 0;
};

} // namespace kv
