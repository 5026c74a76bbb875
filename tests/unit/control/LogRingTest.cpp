// The last lines of the log the control page shows.
#include "control/LogRing.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

TEST(LogRing, KeepsTheLastLinesInOrder)
{
    LogRing ring(3);
    for (int i = 1; i <= 5; ++i)
        ring.Append(QString::number(i));
    EXPECT_EQ(ring.Lines(), (QStringList{QStringLiteral("3"), QStringLiteral("4"), QStringLiteral("5")}));
}

} // namespace
} // namespace kv
