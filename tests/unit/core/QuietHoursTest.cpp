// Quiet hours as the settings write them: windows and the shift of their edges.
#include "core/QuietHours.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

TEST(QuietHours, ReadsWindowsAndRefusesWhatItCannotRead)
{
    struct Case {
        const char* windows;
        const char* shift;
        bool ok;
        QList<QuietWindow> read;
        // Both edges and the shift are in minutes, the edges counted from midnight: 07:30 is 7 *
        // 60 + 30 = 450.
        int shiftRead;
    };
    // A window may cross midnight, so 23:00-1:00 reads as 1380 to 60, with the end below the
    // start. Spaces, a one-digit hour, either separator and a trailing one are accepted, while
    // equal edges are refused.
    const Case cases[] = {
        {"", "", true, {}, 0},
        {"01:00-07:30", "15", true, {{60, 450}}, 15},
        {" 23:00-1:00 ; 14:00-14:20,", "0", true, {{1380, 60}, {840, 860}}, 0},
        {"7-8", "0", false, {}, 0},
        {"25:00-01:00", "0", false, {}, 0},
        {"01:00-01:00", "0", false, {}, 0},
        {"01:00-02:00-03:00", "0", false, {}, 0},
        {"01:00-02:00", "abc", false, {}, 0},
        {"01:00-02:00", "121", false, {}, 0},
        {"01:00-02:00", "-1", false, {}, 0},
    };
    for (const Case& c : cases) {
        QuietHours q;
        QString error;
        const bool ok = QuietHours::Parse(QString::fromUtf8(c.windows), QString::fromUtf8(c.shift), q, error);
        EXPECT_EQ(ok, c.ok) << c.windows << " / " << c.shift;
        // After a refusal only the start of the message is checked, not what q holds.
        if (ok) {
            EXPECT_EQ(q.windows, c.read) << c.windows;
            EXPECT_EQ(q.shiftMinutes, c.shiftRead) << c.windows;
        } else {
            EXPECT_TRUE(error.startsWith(QStringLiteral("Тихие часы"))) << error.toStdString();
        }
    }
}

} // namespace
} // namespace kv
