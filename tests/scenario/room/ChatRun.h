#pragma once
// The room on fakes, brought by a portal login to the chat room with two
// posts wanted: where pause, statistics, quiet hours and the journal are
// seen at work.
#include "RoomRig.h"

namespace kv::test {

// A portal run up to the chat room with two posts wanted.
struct ChatRun : RoomRig {
    QString Portal(const char* path) const { return urls.PortalUrl + QString::fromUtf8(path); }
    QString GamePage(const char* path) const { return urls.PortalGameUrl + QString::fromUtf8(path); }
    QString LoginPage() const { return Portal("/registration/?r=reg/loginform"); }
    const QString chatRoom = GamePage("/chat/room");

    ChatRun()
    {
        values.Type = 1;
        values.DBox = 1;
        values.SwitchMessages = true;
        values.Message1 = QStringLiteral("one");
        values.Message2 = QStringLiteral("two");
        Start();
        Complete(LoginPage(), {}, QStringLiteral("Вход на портал"));
        Complete(Portal("/mysite/"), {}, QStringLiteral("Моя страница"));
        Complete(GamePage("/game/index"));
        settings.KolMessages = 2;
        Complete(GamePage("/officersclub/index"));
        Complete(GamePage("/chat/index"));
        Complete(chatRoom);
    }
    void LogInAgain()
    {
        Complete(LoginPage(), {}, QStringLiteral("Вход на портал"));
        Complete(Portal("/mysite/"), {}, QStringLiteral("Моя страница"));
        Complete(GamePage("/game/index"));
    }
};

} // namespace kv::test
