/*
 * Follows the counts and writes them to their file in batches. After Load, a change marks them
 * dirty and starts due_; Due tells the listener, then saves or sets the timer again.
 */
#include "host/StatsSaver.h"

#include "core/Log.h"

namespace kv {

namespace {
// Written at most this often while the counts keep changing.
constexpr int kSaveEveryMs = 5000;
} // namespace

StatsSaver::StatsSaver(const QString& path, Statistics& stats, std::function<void()> changed)
    : file_(path), stats_(stats), changed_(std::move(changed))
{
    due_.setSingleShot(true);
    due_.setInterval(500);
    connect(&due_, &QTimer::timeout, this, [this] { Due(); });
}

QString StatsSaver::Load()
{
    QString problem;
    file_.Load(stats_, problem);
    // Hooked up after the read, so that filling the counts does not mark them dirty.
    stats_.OnChange = [this] {
        dirty_ = true;
        if (!due_.isActive())
            due_.start();
    };
    return problem;
}

void StatsSaver::Due()
{
    if (changed_)
        changed_();
    if (dirty_ && !saveDue_.isValid())
        saveDue_.start();
    // The first Due after a change finds about 0 ms elapsed and waits 5000; if that timer fires at
    // 4900, it waits the other 100.
    if (dirty_ && saveDue_.elapsed() >= kSaveEveryMs)
        Save();
    else if (dirty_)
        due_.start(kSaveEveryMs - int(saveDue_.elapsed()));
}

void StatsSaver::Save()
{
    if (!dirty_)
        return;
    QString error;
    if (file_.Save(stats_, error)) {
        dirty_ = false;
        saveDue_.invalidate();
    } else {
        qCWarning(lcApp).noquote() << "The statistics could not be written to" << file_.Path() + QStringLiteral(":")
                                   << error;
        saveDue_.restart(); // tried again a few seconds after the next change
    }
}

} // namespace kv
