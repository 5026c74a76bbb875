// Coverage-guided fuzzing of the decision journal's reader: the lines a
// journal file already holds when the program opens it again
// (src/room/Journal.cpp, Journal::Open), which its numbering goes on from.
//
// Input: the bytes of a journal file left by an earlier run (or anything in
// its place). They are written to a temporary folder (in memory when
// /dev/shm is there), the journal is opened on it and writes two lines.
//
// Every line written is a line of its own: the file ends with the two new
// lines whole, each a JSON object, numbered on from the lines that were
// there, one after the other; what was there stays byte for byte.
#include "FuzzCheck.h"
#include "room/Journal.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <cstdint>

namespace {

using kv::fuzz::Show;

struct Folder {
    QTemporaryDir dir;
    Folder()
        : dir(QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm/kv-fuzz-journal-XXXXXX")
                                                        : QDir::tempPath() + QStringLiteral("/kv-fuzz-journal-XXXXXX"))
    {
        if (!dir.isValid())
            kv::fuzz::Fail("no temporary folder", dir.errorString());
        kv::fuzz::OnFault([path = dir.path()] { QDir(path).removeRecursively(); });
    }
};

// The lines that hold something, as a reader of the file counts them.
qint64 LinesHeld(const QByteArray& bytes)
{
    qint64 n = 0;
    for (const QByteArray& line : bytes.split('\n'))
        n += line.trimmed().isEmpty() ? 0 : 1;
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Folder folder;
    const QString path = folder.dir.path() + QStringLiteral("/journal.jsonl");
    QFile::remove(path);
    const QByteArray before(reinterpret_cast<const char*>(data), qsizetype(size));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(before) != before.size())
            kv::fuzz::Fail("cannot write the input", f.errorString());
    }
    const QString shown = Show(QString::fromUtf8(before));

    qint64 first = 0, second = 0;
    {
        kv::Journal journal(path, QString(), 0, {});
        QString error;
        KV_FUZZ_CHECK(journal.Open(error), error);
        first = journal.Write(QJsonObject{{QStringLiteral("taken_for"), QStringLiteral("one")}}, nullptr);
        second = journal.Write(QJsonObject{{QStringLiteral("taken_for"), QStringLiteral("two")}}, nullptr);
    }
    KV_FUZZ_CHECK(first == LinesHeld(before) + 1, shown + QStringLiteral(" numbered from ") + QString::number(first));
    KV_FUZZ_CHECK(second == first + 1, shown);

    QFile f(path);
    KV_FUZZ_CHECK(f.open(QIODevice::ReadOnly), f.errorString());
    const QByteArray after = f.readAll();
    KV_FUZZ_CHECK(after.startsWith(before), shown);
    KV_FUZZ_CHECK(after.endsWith('\n'), shown);
    QList<QByteArray> lines = after.split('\n');
    lines.removeLast(); // after the last line break
    KV_FUZZ_CHECK(lines.size() >= 2, shown);
    const qint64 numbers[] = {first, second};
    for (int i = 0; i < 2; ++i) {
        const QByteArray& line = lines[lines.size() - 2 + i];
        QJsonParseError e{};
        const QJsonObject o = QJsonDocument::fromJson(line, &e).object();
        KV_FUZZ_CHECK(e.error == QJsonParseError::NoError,
                      shown + QStringLiteral(" then ") + Show(QString::fromUtf8(line)));
        KV_FUZZ_CHECK(o.value(QStringLiteral("n")).toInteger() == numbers[i], Show(QString::fromUtf8(line)));
    }
    // Opened again, it goes on from there.
    kv::Journal again(path, QString(), 0, {});
    QString error;
    KV_FUZZ_CHECK(again.Open(error), error);
    const qint64 third = again.Write(QJsonObject{}, nullptr);
    KV_FUZZ_CHECK(third == second + 1, shown + QStringLiteral(" then ") + QString::number(third));
    return 0;
}
