// A password spelled inside the program's own status lines leaves them
// whole; the same password in an address the bot went to is still hidden.
#include "RoomRig.h"

#include <QUrl>
#include <algorithm>
#include <gtest/gtest.h>

using namespace kv;
using namespace kv::test;

TEST(RoomMask, StatusLinesOfTheProgramsWordsComeOutWholeWhateverThePassword)
{
    for (const char* word : {"ход", "игру", "Авторизуемся", "Pelluna"}) {
        const QString pass = QString::fromUtf8(word);
        RoomRig rig;
        rig.values.Type = 1; // the portal: the password goes in an address
        rig.values.DBox = 1;
        rig.values.Pass = pass;
        rig.Start();
        const QString portalLogin = rig.urls.PortalUrl + QStringLiteral("/registration/?r=reg/loginform");
        rig.Complete(portalLogin, {}, QStringLiteral("Вход на портал"));
        const QString loginAddress = rig.web.LastNavigation();
        rig.Complete(rig.urls.PortalUrl + QStringLiteral("/mysite/"), {}, QStringLiteral("Моя страница"));
        rig.Complete(rig.urls.PortalGameUrl + QStringLiteral("/game/index"));

        ASSERT_FALSE(rig.ui.statuses.isEmpty()) << word;
        EXPECT_TRUE(std::any_of(rig.ui.statuses.begin(), rig.ui.statuses.end(),
                                [&](const QString& s) { return s.contains(pass); }))
            << word << ": " << rig.ui.statuses.join(" | ").toStdString();
        for (const QString& s : rig.ui.statuses)
            EXPECT_FALSE(s.contains(kMaskText)) << word << ": " << s.toStdString();
        // The address is outside text: the password in it is hidden.
        const QString shown = rig.room.Masked(loginAddress);
        EXPECT_TRUE(shown.contains(kMaskText)) << shown.toStdString();
        EXPECT_FALSE(shown.contains(QString::fromUtf8(QUrl::toPercentEncoding(pass)))) << shown.toStdString();
    }
}
