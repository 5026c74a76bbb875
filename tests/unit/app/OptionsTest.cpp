// The command line: the control page's port.
#include "Options.h"

#include <gtest/gtest.h>

using namespace kv;

TEST(Options, ControlPortIsAPortNumberAndOffByDefault)
{
    const struct {
        QStringList args;
        int port;        // -1: refused
    } cases[] = {
        {{}, 0},
        {{QStringLiteral("--control-port"), QStringLiteral("8765")}, 8765},
        {{QStringLiteral("--control-port=0")}, 0},
        {{QStringLiteral("--control-port"), QStringLiteral("65535")}, 65535},
        {{QStringLiteral("--control-port"), QStringLiteral("65536")}, -1},
        {{QStringLiteral("--control-port"), QStringLiteral("-1")}, -1},
        {{QStringLiteral("--control-port"), QStringLiteral("http")}, -1},
        {{QStringLiteral("--control-port")}, -1},
    };
    for (const auto& c : cases) {
        bool exitNow = false;
        QString error;
        const Options opt = ParseOptions(QStringList{QStringLiteral("korvalen")} + c.args, exitNow, error);
        const std::string what = c.args.join(u' ').toStdString();
        EXPECT_FALSE(exitNow) << what;
        if (c.port < 0) {
            EXPECT_FALSE(error.isEmpty()) << what;
        } else {
            EXPECT_TRUE(error.isEmpty()) << what << ": " << error.toStdString();
            EXPECT_EQ(opt.controlPort, c.port) << what;
        }
    }
}
