#pragma once
// Where the cycle stands (BotMachine's CycleMarks), kept in a small file of
// the settings folder while a chain runs, and gone when the run ends by a
// stop or the program ends cleanly. A file left behind therefore tells a
// start that the last run ended without either (killed, crashed): the
// service's start that follows goes on from the marks instead of posting
// and answering applications again at once.
#include "bot/BotMachine.h"

#include <QString>
#include <optional>

namespace kv {

class CycleFile {
public:
    // The file's name in the settings folder.
    static constexpr char kName[] = "cycle.json";
    // An empty path keeps nothing.
    explicit CycleFile(QString path) : path_(std::move(path)) { }

    // Puts the marks in place of the file, whole or not at all; a failure
    // is logged, never thrown.
    void Keep(const CycleMarks& marks, qint64 now);
    // The run ended as it should: the file goes.
    void Clear();
    // What a run that ended without a stop left: nothing when there is no
    // file, or it cannot be trusted (too big, not ours, a value out of its
    // range: logged). A time later than `now` is taken as `now`.
    std::optional<CycleMarks> Left(qint64 now) const;

private:
    QString path_;
};

} // namespace kv
