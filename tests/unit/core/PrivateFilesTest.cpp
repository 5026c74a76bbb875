// What the bot creates is the user's alone from the start, whatever the
// umask: files 0600, folders 0700.
#include "core/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace kv;

namespace {

// The usual umask, which lets a plain create give the world read access.
class Umask022 : public ::testing::Test {
protected:
    // Stops the test here if no temporary folder could be made, since the paths built below would
    // then point nowhere useful.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    void TearDown() override { ::umask(old); }
    QString Path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    // Runs while the fixture is being constructed, before dir is created and before SetUp. The
    // mask belongs to the whole process, so the previous one is kept here for TearDown to put
    // back.
    mode_t old = ::umask(022);
    QTemporaryDir dir;
};

// Uses lstat, so a symbolic link would be measured itself and not its target. The mask 07777 keeps
// the setuid, setgid and sticky bits too, and 0xFFFF lies outside it, so a missing path can't
// equal an expected mode.
unsigned ModeOf(const QString& path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? unsigned(st.st_mode & 07777) : 0xFFFFu;
}

// A failed open gives a marker text, so it can't pass for an empty file.
QByteArray Read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(unreadable)");
}

TEST_F(Umask022, FilesAreCreatedForTheOwnerOnly)
{
    QString error;
    for (const auto mode : {QIODevice::Append, QIODevice::Truncate}) {
        const QString path = Path(mode == QIODevice::Append ? "append.log" : "truncate.log");
        // The first round creates the file and the second opens the one already there: appending
        // ends with both lines, truncating with "two" alone.
        for (const char* text : {"one\n", "two\n"}) {
            QFile f(path);
            ASSERT_TRUE(OpenPrivate(f, mode, error)) << error.toStdString();
            EXPECT_EQ(f.fileName(), path) << "the name is still asked for once open";
            EXPECT_EQ(f.write(text), 4);
        }
        EXPECT_EQ(ModeOf(path), 0600u) << path.toStdString();
        EXPECT_EQ(Read(path), mode == QIODevice::Append ? "one\ntwo\n" : "two\n");
    }
    QFile nowhere(Path("missing/x.log"));
    EXPECT_FALSE(OpenPrivate(nowhere, QIODevice::Append, error));
    EXPECT_TRUE(error.contains(nowhere.fileName())) << error.toStdString();

    // Replaced whole; a file there with wider rights is replaced by a
    // private one, and nothing is left beside it.
    const QString json = Path("statistics.json");
    ASSERT_TRUE(ReplacePrivateFile(json, "{}", error)) << error.toStdString();
    EXPECT_EQ(ModeOf(json), 0600u);
    // Writing into the existing file would keep these wider rights, so 0600 afterwards shows that
    // the file was replaced.
    ASSERT_EQ(::chmod(QFile::encodeName(json).constData(), 0644), 0);
    ASSERT_TRUE(ReplacePrivateFile(json, "{\"n\":1}", error)) << error.toStdString();
    EXPECT_EQ(ModeOf(json), 0600u);
    EXPECT_EQ(Read(json), "{\"n\":1}");
    EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("statistics*")}, QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("statistics.json")});
    EXPECT_FALSE(ReplacePrivateFile(Path("missing/statistics.json"), "{}", error));
}

TEST_F(Umask022, FoldersAreCreatedForTheOwnerOnlyAndThoseThereAreLeftAlone)
{
    // QTemporaryDir makes its folder 0700, so it is widened first; otherwise the later 0755 check
    // could not tell an untouched parent from a tightened one.
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    QString error;
    ASSERT_TRUE(MakePrivateFolder(Path("a/b/c"), error)) << error.toStdString();
    for (const char* made : {"a", "a/b", "a/b/c"})
        EXPECT_EQ(ModeOf(Path(made)), 0700u) << made;
    EXPECT_EQ(ModeOf(dir.path()), 0755u);
    EXPECT_TRUE(MakePrivateFolder(Path("a/b/c"), error)) << "there already";

    // A regular file stands in the way twice, first as the folder asked for and then as its
    // parent.
    ASSERT_TRUE(ReplacePrivateFile(Path("file"), "x", error));
    EXPECT_FALSE(MakePrivateFolder(Path("file"), error));
    EXPECT_FALSE(MakePrivateFolder(Path("file/sub"), error));
    EXPECT_TRUE(error.contains(Path("file"))) << error.toStdString();
}

} // namespace
