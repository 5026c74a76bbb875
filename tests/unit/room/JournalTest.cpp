// The decision journal's files: the pages kept beside it stay under their cap,
// only its own are counted and removed, and its folder is the user's alone.
#include "room/Journal.h"
#include "core/Page.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <iostream>
#include <sys/stat.h>
#include <unistd.h>

namespace kv {
namespace {

// Runs real Journal objects on a temporary folder and checks what they leave on disk. A test gives
// the journal file, the pages folder and a byte cap to the constructor, calls Open, which must
// succeed before Write is used, and then looks at names, contents and modes. Write returns the
// record's number, and a page handed to it is kept under PageFileName of that number, counted from
// 1 in a fresh journal. Tests about modes change the umask, which the whole process shares, and
// put it back before an assertion can leave the test.
TEST(Journal, PagesStayUnderTheirCapNewestKept)
{
    QTemporaryDir dir;
    const QString pages = dir.path() + QStringLiteral("/pages");
    QString error;
    Journal journal(dir.path() + QStringLiteral("/j.jsonl"), pages, 3000, {});
    ASSERT_TRUE(journal.Open(error));
    const Page page = Page::FromBody(QStringLiteral("http://g/x"), {}, QString(1000, u'x'));
    for (int i = 0; i < 10; ++i)
        journal.Write({}, &page);
    // Sorting by name must also be sorting by number for this comparison to hold: page 9 has to
    // come before page 10. With bodies of 1000 characters and a cap of 3000, the last three of ten
    // stay.
    const QStringList kept = QDir(pages).entryList({QStringLiteral("*.html")}, QDir::Files, QDir::Name);
    EXPECT_EQ(kept, (QStringList{Journal::PageFileName(8), Journal::PageFileName(9), Journal::PageFileName(10)}));
}

// A run that ended in the middle of a line (the machine lost power) leaves
// it cut short: the next run's lines start on lines of their own, numbered
// on from every line there was.
TEST(Journal, ALineLeftCutShortDoesNotSwallowTheNextRunsFirst)
{
    QTemporaryDir dir;
    const QString file = dir.path() + QStringLiteral("/j.jsonl");
    // The second record lacks both its closing brace and its line end, so a record appended
    // straight after it would join it and neither could be parsed.
    const QByteArray before = "{\"n\":1}\n{\"n\":2,\"taken";
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(before);
    }
    QString error;
    Journal journal(file, {}, 0, {});
    ASSERT_TRUE(journal.Open(error)) << error.toStdString();
    // The cut line still counts as number 2 although it is not valid JSON, so the next record is 3
    // and no number is used twice.
    EXPECT_EQ(journal.Write({}, nullptr), 3);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = f.readAll().split('\n');
    ASSERT_EQ(lines.size(), 4) << "three lines and the end";
    EXPECT_EQ(lines[1], "{\"n\":2,\"taken");
    QJsonParseError e{};
    EXPECT_EQ(QJsonDocument::fromJson(lines[2], &e).object().value(QStringLiteral("n")).toInt(), 3)
        << lines[2].constData();
    EXPECT_EQ(e.error, QJsonParseError::NoError);
}

TEST(Journal, ItsFileAndFoldersAreTheOwnersAloneWhateverTheUmask)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.path() + QStringLiteral("/j.jsonl");
    // Neither "kept" nor "pages" exists yet, so Open has to make both levels, and the parent must
    // come out as closed as the folder inside it.
    const QString pages = dir.path() + QStringLiteral("/kept/pages");
    // Under umask 022 a file asked for with 0666 gets 0644 and a folder asked for with 0777 gets
    // 0755, so the exact modes expected below cannot come from default creation.
    const mode_t old = ::umask(022);
    QString error;
    Journal journal(file, pages, 1 << 20, {});
    const bool opened = journal.Open(error);
    ::umask(old);
    ASSERT_TRUE(opened) << error.toStdString();
    const struct {
        QString path;
        unsigned mode;
    } made[] = {{file, 0600}, {dir.path() + QStringLiteral("/kept"), 0700}, {pages, 0700}};
    for (const auto& m : made) {
        struct stat st;
        ASSERT_EQ(::stat(QFile::encodeName(m.path).constData(), &st), 0) << m.path.toStdString();
        EXPECT_EQ(st.st_mode & 07777, m.mode) << m.path.toStdString();
    }
}

// Uses lstat, so a link is judged by its own mode and not by its target's. The failure value
// 0xFFFF lies outside the 07777 mask and so can never equal a real mode.
unsigned ModeOf(const QString& path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? unsigned(st.st_mode & 07777) : 0xFFFFu;
}

// A file that cannot be opened reads the same as an empty one, so callers compare against text
// that is not empty.
QByteArray Read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(Journal, PagesNeverFollowALinkAndAreTheOwnersAlone)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString pages = dir.path() + QStringLiteral("/pages");
    const QString victim = dir.path() + QStringLiteral("/victim.txt");
    ASSERT_TRUE(QDir().mkdir(pages));
    QFile v(victim);
    ASSERT_TRUE(v.open(QIODevice::WriteOnly) && v.write("mine") == 4);
    v.close();
    // Planted where the first page will go, and where a later one would.
    for (qint64 n : {1, 2})
        ASSERT_TRUE(QFile::link(victim, pages + u'/' + Journal::PageFileName(n)));

    const mode_t old = ::umask(022);
    QString error;
    Journal journal(dir.path() + QStringLiteral("/j.jsonl"), pages, 1 << 20, {});
    const bool opened = journal.Open(error);
    const Page page = Page::FromBody(QStringLiteral("http://g/x"), {}, QStringLiteral("the page"));
    // A plain check in place of ASSERT_TRUE, which would return from the test here and leave the
    // changed umask to the tests that run after it.
    if (opened) {
        journal.Write({}, &page);
        journal.Write({}, &page);
    }
    ::umask(old);
    ASSERT_TRUE(opened) << error.toStdString();
    EXPECT_EQ(Read(victim), "mine");
    for (qint64 n : {1, 2}) {
        const QString kept = pages + u'/' + Journal::PageFileName(n);
        // The planted link must be gone and a regular file stand under its name; writing through
        // it would have changed the victim and kept the link.
        EXPECT_FALSE(QFileInfo(kept).isSymLink()) << n;
        EXPECT_EQ(ModeOf(kept), 0600u) << n;
        EXPECT_TRUE(Read(kept).contains("the page")) << n;
    }
}

TEST(Journal, TheCapCountsAndRemovesOnlyItsOwnPages)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString pages = dir.path() + QStringLiteral("/Documents");
    ASSERT_TRUE(QDir().mkdir(pages));
    // Near misses of the journal's own names: no number at all, a number without padding, a
    // further suffix, and a letter where the last digit belongs.
    const QStringList theUsers{QStringLiteral("index.html"), QStringLiteral("1.html"),
                               QStringLiteral("00000001.html.bak"), QStringLiteral("0000000x.html")};
    for (const QString& name : theUsers) {
        // One such file of 5000 bytes is already over the cap of 3000, so counting them would
        // leave no room for the three pages expected below.
        QFile f(pages + u'/' + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(QByteArray(5000, 'u')) == 5000);
    }
    QString error;
    Journal journal(dir.path() + QStringLiteral("/j.jsonl"), pages, 3000, {});
    ASSERT_TRUE(journal.Open(error)) << error.toStdString();
    const Page page = Page::FromBody(QStringLiteral("http://g/x"), {}, QString(1000, u'x'));
    for (int i = 0; i < 5; ++i)
        journal.Write({}, &page);
    QStringList left = QDir(pages).entryList(QDir::Files, QDir::Name);
    for (const QString& name : theUsers) {
        EXPECT_TRUE(left.contains(name)) << name.toStdString() << " was removed";
        left.removeAll(name);
    }
    // Their files do not count toward the cap either.
    EXPECT_EQ(left, (QStringList{Journal::PageFileName(3), Journal::PageFileName(4), Journal::PageFileName(5)}));
}

TEST(Journal, APagesFolderOthersCanWriteOrDoNotOwnIsRefused)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const struct {
        const char* what;
        mode_t mode;
        bool foreign;
    } cases[] = {
        {"writable by all", 0777, false}, {"writable by the group", 0770, false}, {"another user's", 0700, true}};
    for (const auto& c : cases) {
        const QString pages = dir.path() + u'/' + QString::fromLatin1(c.what).replace(u' ', u'-');
        const QByteArray native = QFile::encodeName(pages);
        // The mode given to mkdir is cut down by the umask, 0777 becoming 0755 under 022, so chmod
        // sets the wanted one afterwards.
        ASSERT_EQ(::mkdir(native.constData(), 0700), 0);
        ASSERT_EQ(::chmod(native.constData(), c.mode), 0);
        // Giving a folder away needs root. The order of the tests matters: chown runs just for the
        // foreign case and with root's rights, and a failure skips the case instead of failing the
        // test.
        if (c.foreign && (::geteuid() != 0 || ::chown(native.constData(), 65534, 65534) != 0)) {
            std::cout << "(another user's folder not tried: not run as root)\n";
            continue;
        }
        QString error;
        Journal journal(dir.path() + QStringLiteral("/j.jsonl"), pages, 1 << 20, {});
        EXPECT_FALSE(journal.Open(error)) << c.what;
        EXPECT_TRUE(error.contains(pages)) << c.what << ": " << error.toStdString();
        // Open must refuse the folder as it stands, not tighten its mode and carry on.
        EXPECT_EQ(ModeOf(pages), unsigned(c.mode)) << c.what << ": its rights were changed";
    }
}

} // namespace
} // namespace kv
