// The password mask: the forms a page, an address or a script gives a
// password, the program's own words left whole, and a cost that grows with
// the text alone whatever the text holds. (Every form of the log's own list
// is in LogTest.)
#include "core/SecretMask.h"

#include <gtest/gtest.h>

using namespace kv;

namespace {

const QString kHunter = QStringLiteral("Hunter2secret");
const QString kParol = QStringLiteral("пароль");

} // namespace

TEST(SecretMask, FindsEveryFormOfThePassword)
{
    const struct {
        const char* what;
        QString secret;
        QString form;
    } cases[] = {
        {"script octal", kHunter, QStringLiteral("Hunter2\\163ecret")},
        {"script octal, every letter", QStringLiteral("ab"), QStringLiteral("\\141\\142")},
        {"script line continued", kHunter, QStringLiteral("Hunter2\\\nsecret")},
        {"script line continued, CR LF, twice", kHunter, QStringLiteral("Hun\\\r\nter2\\\rsecret")},
        {"script, a backslash before a letter", kHunter, QStringLiteral("Hunter2\\s\\e\\cret")},
        {"script \\u{} with leading zeros", kHunter, QStringLiteral("Hunter2\\u{0000000073}ecret")},
        {"HTML, more leading zeros than any number needs", kHunter, QStringLiteral("Hunter2&#0000000115;ecret")},
        {"HTML hex, leading zeros, no semicolon", kHunter, QStringLiteral("Hunter2&#x000000073ecret")},
        {"HTML 128-159 as windows-1252", QStringLiteral("a–b€"), QStringLiteral("a&#150;b&#128;")},
        {"HTML Cyrillic names", kParol, QStringLiteral("&pcy;&acy;&rcy;&ocy;&lcy;&softcy;")},
        {"HTML Latin-1 name without its semicolon", QStringLiteral("wörd!"), QStringLiteral("w&oumlrd&excl;")},
        {"percent, windows-1251", kParol, QStringLiteral("%EF%E0%F0%EE%EB%FC")},
        {"percent, KOI8-R", kParol, QStringLiteral("%d0%c1%d2%cf%cc%d8")},
        {"percent, %u", kHunter, QStringLiteral("Hunter2%u0073ecret")},
        {"percent, %u, Cyrillic", kParol, QStringLiteral("%u043F%u0430%u0440%u043E%u043B%u044C")},
        {"percent, %u, outside the basic plane", QStringLiteral("😀b"), QStringLiteral("%uD83D%uDE00b")},
        {"style sheet escape", kHunter, QStringLiteral("Hunter2\\73 ecret")},
        {"mixed", kParol, QStringLiteral("\\u043f%E0&#x440;\\\n\\u{43e}%D0%BB&softcy;")},
    };
    for (const auto& c : cases) {
        const QString text = QStringLiteral("before ") + c.form + QStringLiteral(" after");
        const QString masked = MaskSecrets(text, {c.secret});
        EXPECT_EQ(masked.toStdString(), "before ****** after") << c.what;
        EXPECT_TRUE(SecretSpans(masked, {c.secret}).isEmpty()) << c.what;
    }
}

// A browser reads the longest run of digits, but what follows a masked
// stretch is the mask: a shorter run must be caught as well, or hiding one
// occurrence would uncover another.
TEST(SecretMask, HidingOneOccurrenceUncoversNoOther)
{
    const struct {
        QString secret;
        QString text;
    } cases[] = {
        {QStringLiteral("1x"), QStringLiteral("1&#1201x")},
        {QStringLiteral("1x"), QStringLiteral("1\\1701x")},
        {QStringLiteral("ab"), QStringLiteral("a&#x621ab")},
    };
    for (const auto& c : cases) {
        const QString masked = MaskSecrets(c.text, {c.secret});
        EXPECT_TRUE(SecretSpans(masked, {c.secret}).isEmpty())
            << c.text.toStdString() << " -> " << masked.toStdString();
    }
}

TEST(SecretMask, LeavesThePasswordWhereItIsWhollyTheProgramsOwnWords)
{
    // "Переходим в клуб" is the program's; ": ход конём" came from a page.
    const QString text = QStringLiteral("Переходим в клуб: ход конём");
    const QList<TextSpan> own{{0, 16}};
    EXPECT_EQ(MaskSecrets(text, {QStringLiteral("ход")}, own), QStringLiteral("Переходим в клуб: ****** конём"));
    EXPECT_EQ(MaskSecrets(text, {QStringLiteral("клуб")}, own), text);
    // Begun in the program's words and ended in the outside text: hidden.
    EXPECT_EQ(MaskSecrets(text, {QStringLiteral("клуб: х")}, own), QStringLiteral("Переходим в ******од конём"));
    // Without the program's words marked, every occurrence goes.
    EXPECT_EQ(MaskSecrets(text, {QStringLiteral("ход")}), QStringLiteral("Пере******им в клуб: ****** конём"));
}

TEST(SecretMask, OverlappingOccurrencesOfOneOrTwoPasswordsBecomeOneMask)
{
    EXPECT_EQ(MaskSecrets(QStringLiteral("x aaaa y"), {QStringLiteral("aaa")}), QStringLiteral("x ****** y"));
    EXPECT_EQ(MaskSecrets(QStringLiteral("x abcd y"), {QStringLiteral("abc"), QStringLiteral("cd")}),
              QStringLiteral("x ****** y"));
    EXPECT_EQ(MaskSecrets(QStringLiteral("ab ab"), {QStringLiteral("ab")}), QStringLiteral("****** ******"));
    const QString none = QStringLiteral("nothing here");
    EXPECT_EQ(MaskSecrets(none, {QStringLiteral("ab")}).constData(), none.constData()); // no copy
}

// The work grows with the text and no faster, and the partial matches held
// at once do not grow at all, for the texts that made the old search retry
// at every place: a long run of what the password almost is, in any form.
TEST(SecretMask, WorkGrowsWithTheTextAndMemoryNot)
{
    const QString almost = QStringLiteral("aaaaaaaaaaaaaaab");
    const struct {
        const char* what;
        QString unit;
        QString secret;
    } shapes[] = {
        {"letters", QStringLiteral("a"), almost},
        {"percent", QStringLiteral("%61"), almost},
        {"HTML with leading zeros", QStringLiteral("&#00097"), almost},
        {"backslashes", QStringLiteral("\\"), QStringLiteral("\\\\\\\\\\\\\\\\b")},
        {"continued lines", QStringLiteral("a\\\n"), almost},
        {"a long run of zeros", QStringLiteral("0"), QStringLiteral("&#00000000000097;")},
    };
    for (const auto& s : shapes) {
        const qsizetype n = 20000;
        MaskWork small, big;
        const QString once = QStringLiteral("&#") + s.unit.repeated(n);
        const QString twice = QStringLiteral("&#") + s.unit.repeated(2 * n);
        EXPECT_TRUE(SecretSpans(once, {s.secret}, {}, &small).isEmpty()) << s.what;
        EXPECT_TRUE(SecretSpans(twice, {s.secret}, {}, &big).isEmpty()) << s.what;
        // A few steps for each character of the password at each place.
        EXPECT_LE(big.steps, 4 * (s.secret.size() + 1) * twice.size()) << s.what;
        EXPECT_LE(big.steps, 2 * small.steps + small.steps / 100) << s.what;
        EXPECT_LE(big.pendingPeak, 64 * (s.secret.size() + 1)) << s.what;
        EXPECT_EQ(big.pendingPeak, small.pendingPeak) << s.what;
    }
}
