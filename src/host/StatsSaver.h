#pragma once
// statistics.json kept up to date with the counts: a change is told a moment
// after it comes (so a burst of outcomes is told once), and the file is
// written at most every few seconds, and at the end in any case.
#include "stats/Statistics.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <functional>

namespace kv {

class StatsSaver : public QObject {
public:
    // `changed`: the counts changed (told at most twice a second).
    StatsSaver(const QString& path, Statistics& stats, std::function<void()> changed);

    // Reads the file into the counts and follows them from now on; what was
    // wrong with the file (it was moved aside), empty when nothing.
    QString Load();
    // Writes what changed since the last write, now.
    void Save();

private:
    void Due();

    StatisticsFile file_;
    Statistics& stats_;
    std::function<void()> changed_;
    QTimer due_;            // tells, and writes, a moment after a change
    QElapsedTimer saveDue_; // since the first change not yet written
    bool dirty_ = false;
};

} // namespace kv
