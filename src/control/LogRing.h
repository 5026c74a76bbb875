#pragma once
// The last lines of the program's log, kept in memory for the control page.
// The lines come from LogSink, masked and cleaned as written.
#include <QMutex>
#include <QStringList>

#include <deque>

namespace kv {

class LogRing {
public:
    explicit LogRing(int capacity = 100) : capacity_(capacity < 1 ? 1 : capacity) { }
    // Any thread may log.
    void Append(const QString& line);
    // Oldest first.
    QStringList Lines() const;
    int Capacity() const { return capacity_; }

private:
    const int capacity_;
    mutable QMutex mutex_;
    std::deque<QString> lines_;
};

} // namespace kv
