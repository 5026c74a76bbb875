// The decision journal the room writes: one line a decision, and the page
// that led to it, from which the decision can be made again.
#include "ChatRun.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace kv::test {
namespace {

TEST(Journal, LinesParseAndAPageReplayedThroughTheMachineReachesTheSameDecision)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.path() + QStringLiteral("/journal.jsonl");
    const QString pages = dir.path() + QStringLiteral("/pages");
    QString error;
    {
        Journal journal(file, pages, 1 << 20, {});
        ASSERT_TRUE(journal.Open(error)) << error.toStdString();
        ChatRun rig;
        rig.room.SetJournal(&journal);
        rig.Fire(TimerId::Chat);
        rig.Complete(rig.chatRoom, QStringLiteral("<DIV>one</DIV>"));
        rig.Fire(TimerId::Chat);
        rig.Complete(rig.chatRoom, QStringLiteral("<DIV>two</DIV>")); // the last post: on to the applications
        rig.room.SetJournal(nullptr);
    }

    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QList<QJsonObject> lines;
    for (const QByteArray& raw : f.readAll().split('\n')) {
        if (raw.isEmpty())
            continue;
        QJsonParseError e{};
        const QJsonDocument doc = QJsonDocument::fromJson(raw, &e);
        ASSERT_EQ(e.error, QJsonParseError::NoError) << raw.toStdString();
        lines << doc.object();
    }
    ASSERT_EQ(lines.size(), 4) << "two ticks and two pages";
    for (qsizetype i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i][QStringLiteral("n")].toInt(), i + 1);
        for (const char* key : {"time", "browser", "taken_for", "before", "actions", "after"})
            EXPECT_TRUE(lines[i].contains(QLatin1String(key))) << key;
    }
    EXPECT_EQ(lines[0][QStringLiteral("taken_for")].toString(), QStringLiteral("tick of ChatTimer"));
    const QJsonObject last = lines[3];
    EXPECT_EQ(last[QStringLiteral("taken_for")].toString(), QStringLiteral("chat, step 3"));
    EXPECT_EQ(last[QStringLiteral("after")][QStringLiteral("phases")].toArray(),
              QJsonArray{QStringLiteral("Requests")});
    ASSERT_TRUE(last.contains(QStringLiteral("page_file")));

    // The same state, the same page: the same decision.
    QFile page(pages + u'/' + last[QStringLiteral("page_file")].toString());
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    ChatRun replay;
    replay.room.RestoreState(last[QStringLiteral("before")].toObject());
    replay.web.navigations.clear();
    replay.Complete(last[QStringLiteral("location")].toString(), QString::fromUtf8(page.readAll()));
    QStringList recorded;
    for (const QJsonValue& a : last[QStringLiteral("actions")].toArray())
        recorded << a[QStringLiteral("what")].toString();
    ASSERT_FALSE(recorded.isEmpty());
    EXPECT_EQ(replay.web.navigations, recorded);
    EXPECT_EQ(replay.room.StateJson(), last[QStringLiteral("after")].toObject());
}

} // namespace
} // namespace kv::test

namespace kv::test {
namespace {

// A state as the journal writes it, every key of both machines and the
// room's own: restored and written again, it comes back whole, so a journal
// written before keeps replaying.
TEST(Journal, AStateAsTheJournalWritesItComesBackWhole)
{
    const QByteArray line =
        R"({"AttackStep":3,"AttackUrl":"http://game.pelluna.example/battles/in_battle","AwaitingPlayer":false,)"
        R"("CleanPageNo":2,"CleanSecondPass":true,"DepositSent":true,"IdList":["11","22"],)"
        R"("LastUrl":"http://game.pelluna.example/chat/index","ListPos":1,"LoginAnswerDue":true,"MessageNo":3,)"
        R"("NextPage":4,"PostPending":true,"Step":3,"TickCount":5,"modes":["Regular","Deposit"],"paused":false,)"
        R"("phases":["Chat","Requests"],"resting":false,"run":"idle","timers":["ChatTimer","Watchdog"]})";
    const QJsonObject state = QJsonDocument::fromJson(line).object();
    ASSERT_EQ(state.size(), 21);
    RoomRig rig;
    rig.room.RestoreState(state);
    EXPECT_EQ(QJsonDocument(rig.room.StateJson()).toJson(QJsonDocument::Compact), line);
    EXPECT_EQ(rig.room.Bot().Describe(), QStringLiteral("chat, step 3"));
    EXPECT_EQ(rig.room.Invasion().Describe(), QStringLiteral("invasion: regular, step 3"));
}

} // namespace
} // namespace kv::test
