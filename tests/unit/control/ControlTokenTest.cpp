// The control page's token: new at each start, compared as a whole.
#include "control/ControlToken.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

TEST(ControlToken, SameSecretComparesWholeTexts)
{
    const QByteArray secret = "0123456789abcdef";
    const struct {
        QByteArray given;
        bool same;
    } cases[] = {
        {"0123456789abcdef", true},
        {"0123456789abcdeF", false},
        {"0123456789abcde", false},
        {"0123456789abcdef0", false},
        {"", false},
        {"x123456789abcdef", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SameSecret(secret, c.given), c.same) << c.given.constData();
    EXPECT_FALSE(SameSecret("", "")) << "an empty secret opens nothing";
    EXPECT_NE(NewControlToken(), NewControlToken());
}

} // namespace
} // namespace kv
