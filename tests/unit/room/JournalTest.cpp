// The decision journal's files: the pages kept beside it stay under their cap.
#include "room/Journal.h"
#include "core/Page.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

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

} // namespace
} // namespace kv
