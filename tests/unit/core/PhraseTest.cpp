// A line of the program's words and outside text: only the outside text is
// masked, on the line itself and in the log.
#include "core/Phrase.h"
#include "core/Log.h"

#include <gtest/gtest.h>

using namespace kv;

TEST(Phrase, FillsItsPlacesWithOutsideTextThatIsNeverReadAsAPlace)
{
    const Phrase p = Phrase(u"Страница %2 из %1: %1").arg(QStringLiteral("%2 ход")).arg(7);
    EXPECT_EQ(p.Text(), QStringLiteral("Страница 7 из %2 ход: %2 ход"));
    EXPECT_EQ(p.Own(), (QList<TextSpan>{{0, 9}, {10, 14}, {20, 22}}));
    const Phrase nested = Phrase(u"[%1] %2").arg(Phrase(u"Ошибка")).arg(QStringLiteral("x"));
    EXPECT_EQ(nested.Text(), QStringLiteral("[Ошибка] x"));
    EXPECT_EQ(nested.Own(), (QList<TextSpan>{{0, 9}}));
}

TEST(Phrase, MasksTheOutsideTextAndLeavesTheProgramsWordsWhole)
{
    const QStringList pass{QStringLiteral("ход")};
    const struct {
        Phrase line;
        QString want;
    } cases[] = {
        {Phrase(u"Переходим в клуб офицеров..."), QStringLiteral("Переходим в клуб офицеров...")},
        {Phrase(u"Переходим: %1.").arg(QStringLiteral("ход конём")), QStringLiteral("Переходим: ****** конём.")},
        {Phrase(u"Адрес: %1").arg(QStringLiteral("/login?p=%D1%85%D0%BE%D0%B4")),
         QStringLiteral("Адрес: /login?p=******")},
        // Outside text that ends a word the program began is hidden, and so is
        // the part of the word that helps spell the password.
        {Phrase(u"Перех%1").arg(QStringLiteral("одим")), QStringLiteral("Пере******им")},
        // A QString is outside text, all of it.
        {Phrase(QStringLiteral("Переходим")), QStringLiteral("Пере******им")},
    };
    for (const auto& c : cases) {
        const Phrase masked = c.line.Masked(pass);
        EXPECT_EQ(masked.Text(), c.want);
        EXPECT_EQ(masked.Masked(pass), masked) << c.want.toStdString(); // masks are outside text, masked once
    }
}

TEST(Phrase, TheLogMasksOnlyTheOutsideTextOfAPhrase)
{
    QStringList lines;
    QtMessageHandler before = qInstallMessageHandler(nullptr);
    {
        LogSink sink([&](const QString& l) { lines.append(l.mid(25)); }); // past the timestamp
        for (const char* pass : {"ход", "клуб", "Ожидание"})
            sink.AddSecret(QString::fromUtf8(pass));
        LogPhrase(lcStatus(), QtInfoMsg, Phrase(u"Переходим в клуб офицеров..."));
        LogPhrase(lcStatus(), QtInfoMsg, Phrase(u"Ожидание: %1").arg(QStringLiteral("клуб\x1b[2J")));
        qCInfo(lcStatus).noquote() << QStringLiteral("Переходим в клуб"); // not a phrase: masked whole
        LogPhrase(lcStatus(), QtInfoMsg, Phrase(u"Ожидание"));
        for (int i = 0; i < 5; ++i)
            LogPhrase(lcStatus(), QtInfoMsg, Phrase(u"Ожидание"));
        qCInfo(lcStatus) << "next";
    }
    qInstallMessageHandler(before);
    const QStringList want{QStringLiteral("Переходим в клуб офицеров..."),
                           QStringLiteral("Ожидание: ******"),
                           QStringLiteral("Пере******им в ******"),
                           QStringLiteral("Ожидание"),
                           QStringLiteral("Ожидание"),
                           QStringLiteral("Ожидание"),
                           QStringLiteral("(the line before came 3 more times)"),
                           QStringLiteral("next")};
    EXPECT_EQ(lines, want);
}
