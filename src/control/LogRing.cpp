/*
 * Keeps the newest lines up to a fixed capacity, under one mutex shared by the threads that write
 * and read.
 */
#include "control/LogRing.h"

#include <QMutexLocker>

namespace kv {

void LogRing::Append(const QString& line)
{
    const QMutexLocker lock(&mutex_);
    lines_.push_back(line);
    while (lines_.size() > std::size_t(capacity_))
        lines_.pop_front();
}

QStringList LogRing::Lines() const
{
    // The copy is made under the lock, so the caller can read it without one.
    const QMutexLocker lock(&mutex_);
    return QStringList(lines_.begin(), lines_.end());
}

} // namespace kv
