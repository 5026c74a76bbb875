// Coverage-guided fuzzing of the statistics file reader
// (src/stats/Statistics.cpp, StatisticsFile::Load).
//
// Input: the bytes of statistics.json. They are written to a temporary
// folder (in memory when /dev/shm is there) and read as the program reads
// them at its start.
//
// Read whole, every count is a number >= 0 and a written copy reads back the
// same; not read, the counts stay at 0, the problem is said, and the file is
// set aside, never lost: its bytes are under the new name.
#include "FuzzCheck.h"
#include "stats/Statistics.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <cmath>
#include <cstdint>

namespace {

using kv::fuzz::Show;

struct Folder {
    QTemporaryDir dir;
    Folder()
        : dir(QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm/kv-fuzz-stats-XXXXXX")
                                                        : QDir::tempPath() + QStringLiteral("/kv-fuzz-stats-XXXXXX"))
    {
        if (!dir.isValid())
            kv::fuzz::Fail("no temporary folder", dir.errorString());
        kv::fuzz::OnFault([path = dir.path()] { QDir(path).removeRecursively(); });
    }
};

void Empty(const QString& path)
{
    QDir d(path);
    for (const QString& name : d.entryList(QDir::Files | QDir::Hidden))
        d.remove(name);
}

bool AllZero(const kv::StatCounts& c)
{
    for (double v : c.values)
        if (v != 0)
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Folder folder;
    const QString dir = folder.dir.path();
    Empty(dir);
    const QString path = dir + QStringLiteral("/statistics.json");
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            kv::fuzz::Fail("cannot write the input", f.errorString());
    }

    kv::Statistics stats;
    QString problem;
    const kv::StatisticsFile file(path);
    file.Load(stats, problem);
    const QString shown = Show(QString::fromUtf8(bytes));

    if (!problem.isEmpty()) {
        KV_FUZZ_CHECK(AllZero(stats.AllTime()) && AllZero(stats.Today(stats.TodayDate())), shown);
        KV_FUZZ_CHECK(!stats.TodayDate().isValid(), shown);
        KV_FUZZ_CHECK(!QFile::exists(path), problem);
        const QStringList aside = QDir(dir).entryList({QStringLiteral("statistics.json.damaged-*")}, QDir::Files);
        KV_FUZZ_CHECK(aside.size() == 1, problem);
        QFile kept(dir + u'/' + aside.first());
        KV_FUZZ_CHECK(kept.open(QIODevice::ReadOnly) && kept.readAll() == bytes, problem);
        return 0;
    }

    for (const kv::StatCounts* c : {&stats.AllTime(), &stats.Today(stats.TodayDate())})
        for (double v : c->values)
            KV_FUZZ_CHECK(std::isfinite(v) && v >= 0, shown);
    QString error;
    KV_FUZZ_CHECK(file.Save(stats, error), error);
    kv::Statistics again;
    file.Load(again, problem);
    KV_FUZZ_CHECK(problem.isEmpty(), problem);
    KV_FUZZ_CHECK(again.ToJson() == stats.ToJson(),
                  shown + QStringLiteral(" -> ")
                      + Show(QString::fromUtf8(QJsonDocument(again.ToJson()).toJson(QJsonDocument::Compact))));
    return 0;
}
