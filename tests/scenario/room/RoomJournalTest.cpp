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

// While the bot logs in through the portal, the portal's pages are not
// kept (the answer to a login sent in the address may show the password in
// any form); their lines are, with the password masked in every field, the
// title included, and the game's pages are kept as ever.
TEST(Journal, NoPortalPageIsKeptDuringTheLoginAndNoFieldShowsThePassword)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.path() + QStringLiteral("/journal.jsonl");
    const QString pages = dir.path() + QStringLiteral("/pages");
    RoomRig rig;
    rig.values.Type = 1; // the portal
    rig.values.DBox = 1;
    rig.values.Pass = QStringLiteral("p&ss wörd");
    const QString portal = rig.urls.PortalUrl;
    const QString game = rig.urls.PortalGameUrl + QStringLiteral("/game/index");
    QString error;
    {
        Journal journal(file, pages, 1 << 20, [&](const QString& text) { return rig.room.Masked(text); });
        ASSERT_TRUE(journal.Open(error)) << error.toStdString();
        rig.room.SetJournal(&journal);
        rig.Start();
        rig.Complete(portal + QStringLiteral("/registration/?r=reg/loginform"),
                     QStringLiteral("<INPUT name=pass value=\"p&amp;ss w&#246;rd\">"),
                     QStringLiteral("Вход на портал"));
        rig.Complete(portal + QStringLiteral("/mysite/?name=player&password=p%26ss+w%c3%b6rd"),
                     QStringLiteral("<SCRIPT>var p = 'p&ss w\\u00f6rd';</SCRIPT>"),
                     QStringLiteral("Моя страница p&amp;ss wörd"));
        rig.Complete(game, QStringLiteral("<DIV>игра</DIV>"));
        rig.room.SetJournal(nullptr);
    }

    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    for (const char* form : {"p&ss", "p&amp;ss", "p%26ss", "w\\u00f6rd", "wörd"})
        EXPECT_FALSE(text.contains(form)) << form << " in " << text.toStdString();
    QStringList kept;
    for (const QByteArray& raw : text.split('\n')) {
        const QJsonObject line = QJsonDocument::fromJson(raw).object();
        if (!line.contains(QStringLiteral("location")))
            continue;
        if (line.contains(QStringLiteral("page_file")))
            kept << line[QStringLiteral("location")].toString();
        if (line[QStringLiteral("location")].toString().startsWith(portal + QStringLiteral("/mysite/"))) {
            EXPECT_EQ(line[QStringLiteral("title")].toString(), QStringLiteral("Моя страница ******"));
        }
    }
    EXPECT_EQ(kept, QStringList{game});
    const QStringList files = QDir(pages).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1) << files.join(u' ').toStdString();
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
