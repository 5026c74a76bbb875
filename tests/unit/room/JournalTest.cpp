// The decision journal's files: the pages kept beside it stay under their cap.
#include "room/Journal.h"
#include "core/Page.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace kv {
namespace {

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
    const QStringList kept = QDir(pages).entryList({QStringLiteral("*.html")}, QDir::Files, QDir::Name);
    EXPECT_EQ(kept, (QStringList{Journal::PageFileName(8), Journal::PageFileName(9), Journal::PageFileName(10)}));
}

TEST(Journal, ItsFileAndFoldersAreTheOwnersAloneWhateverTheUmask)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.path() + QStringLiteral("/j.jsonl");
    const QString pages = dir.path() + QStringLiteral("/kept/pages");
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

} // namespace
} // namespace kv
