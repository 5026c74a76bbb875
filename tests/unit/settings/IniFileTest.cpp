// The profile file: how names, values and numbers are read, what a write
// changes and keeps, the code page, and what a failed write leaves behind.
#include "settings/IniFile.h"
#include "SettingsTestKit.h"
#include "settings/SettingsError.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>

using kv::IniFile;
using namespace kv::test;

namespace {

// Drives IniFile against real files in a temporary folder, which is new for each test and removed
// with it. A test prepares bytes on disk, or starts with no file at all, builds an IniFile on the
// path, reads or changes entries and calls Save. Results are then checked as raw bytes or through
// a second IniFile on the same path, so that what is seen comes from the disk and not from the
// first object's memory. Save reports failure by throwing SettingsError, while a file that cannot
// be read is flagged by Unreadable without an exception from the constructor.
class IniFileTest : public ::testing::Test {
protected:
    QString Path(const QString& name = QStringLiteral("settings.ini")) const { return dir_.filePath(name); }
    QTemporaryDir dir_;
};

// One fixture file read many ways.
const char kReadFixture[] = "; a comment line\n"
                            "[options]\n"
                            "dbox=2\n"
                            "  Spaced   =   a b   \n"
                            "Quoted=\"  inner spaces  \"\n"
                            "Twice=\"\"x\"\"\n"
                            "Half=\"x\n"
                            "Single='x'\n"
                            "Dup=first\n"
                            "Dup=second\n"
                            ";Commented=1\n"
                            "Hex=0x1F\n"
                            "HexUpper=0XfF\n"
                            "HexNeg=-0x10\n"
                            "HexAll=0xFFFFFFFF\n"
                            "Plus=+7\n"
                            "Minus=-3\n"
                            "QuotedNum=\"5\"\n"
                            "Letters=abc\n"
                            "Trailing=12abc\n"
                            "BareHex=0x\n"
                            "BadHex=0xZZ\n"
                            "TooLongHex=0x100000000\n"
                            "Inner=1 2\n"
                            "Huge=99999999999\n"
                            "DoubleSign=--1\n"
                            "Empty=\n"
                            "Two=2\n"
                            "Zero=0\n"
                            "[ Auth ]\n"
                            "LOGIN=Игрок\n";

TEST_F(IniFileTest, ReadsNamesValuesAndNumbersByProfileRules)
{
    // The literal is decoded from UTF-8 and written in the code page without a byte order mark, so
    // the Cyrillic login also checks how an unmarked file is decoded.
    WriteBytes(Path(), Cp1251(QString::fromUtf8(kReadFixture)));
    const IniFile ini(Path());

    // An empty optional means the key is absent, while an optional holding an empty string means
    // it is there with nothing after the equals sign. Callers can tell the two apart.
    struct TextCase {
        const char* section;
        const char* key;
        std::optional<QString> value;
    };
    // Names match whatever their case and outer spaces, so "[ Auth ]" is found as "Auth". One pair
    // of double quotes is taken off a value: ""x"" reads as "x" with its inner quotes, while a
    // lone opening quote or single quotes stay. Of two equal keys the first wins.
    const TextCase texts[] = {
        {"Options", "DBox", QStringLiteral("2")},
        {"OPTIONS", "spaced", QStringLiteral("a b")},
        {"Options", "Quoted", QStringLiteral("  inner spaces  ")},
        {"Options", "Twice", QStringLiteral("\"x\"")},
        {"Options", "Half", QStringLiteral("\"x")},
        {"Options", "Single", QStringLiteral("'x'")},
        {"Options", "Dup", QStringLiteral("first")},
        {"Options", "Commented", std::nullopt},
        {"Options", "Empty", QString()},
        {"Auth", "Login", QStringLiteral("Игрок")},
        {"Options", "Login", std::nullopt},
        {"Missing", "DBox", std::nullopt},
    };
    for (const auto& c : texts) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        EXPECT_EQ(ini.Value(QString::fromLatin1(c.section), QString::fromLatin1(c.key)), c.value);
    }

    struct IntCase {
        const char* key;
        int expected; // the fallback is 42
    };
    // The whole value must be a number, so "12abc" gives the fallback and not 12. Hex is taken as
    // 32 bits: 0xFFFFFFFF becomes -1, and 0x100000000, one bit longer, falls back. Decimal
    // 99999999999 does not fit an int and falls back too.
    const IntCase ints[] = {
        {"Hex", 31},      {"HexUpper", 255}, {"HexNeg", -16},    {"HexAll", -1},  {"Plus", 7},    {"Minus", -3},
        {"QuotedNum", 5}, {"Letters", 42},   {"Trailing", 42},   {"BareHex", 42}, {"BadHex", 42}, {"TooLongHex", 42},
        {"Inner", 42},    {"Huge", 42},      {"DoubleSign", 42}, {"Empty", 42},   {"Absent", 42},
    };
    for (const auto& c : ints) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(ini.ReadInteger(QStringLiteral("Options"), QString::fromLatin1(c.key), 42), c.expected);
    }

    // The fallback is the opposite of the expected answer here and in the next check, so a pass
    // proves the value was read. "Letters" is no number and therefore returns whichever fallback
    // it is given.
    EXPECT_TRUE(ini.ReadBool(QStringLiteral("Options"), QStringLiteral("Two"), false));
    EXPECT_FALSE(ini.ReadBool(QStringLiteral("Options"), QStringLiteral("Zero"), true));
    EXPECT_TRUE(ini.ReadBool(QStringLiteral("Options"), QStringLiteral("Letters"), true));
    EXPECT_FALSE(ini.ReadBool(QStringLiteral("Options"), QStringLiteral("Letters"), false));
}

TEST_F(IniFileTest, WriteChangesOnlyItsOwnLinesAndKeepsTheRestInOrder)
{
    // The section appears twice and the file uses CRLF, so the test shows which copy a write lands
    // in and which line ending the new lines take.
    const char before[] = "; kept\r\n"
                          "[Options]\r\n"
                          "Unknown = keep me \r\n"
                          "dbox = 1\r\n"
                          "\r\n"
                          "[Extra]\r\n"
                          "x=1\r\n"
                          "[Options]\r\n"
                          "Later=2\r\n";
    WriteBytes(Path(), before);
    IniFile ini(Path());
    // Finds "dbox = 1" despite the different case. The line keeps the key's spelling from the
    // file, but is rebuilt without the spaces around the equals sign, giving "dbox=2".
    ini.WriteInteger(QStringLiteral("OPTIONS"), QStringLiteral("DBox"), 2);
    // A new key goes after the last entry of the first [Options], ahead of the blank line that
    // closes it, and not into the second copy.
    ini.WriteString(QStringLiteral("Options"), QStringLiteral("Message1"), QStringLiteral("hi"));
    // There is no [Auth] yet, so the section is added at the end of the file, and true is stored
    // as 1.
    ini.WriteBool(QStringLiteral("Auth"), QStringLiteral("Flag"), true);
    ini.Save();

    const char after[] = "; kept\r\n"
                         "[Options]\r\n"
                         "Unknown = keep me \r\n"
                         "dbox=2\r\n"
                         "Message1=hi\r\n"
                         "\r\n"
                         "[Extra]\r\n"
                         "x=1\r\n"
                         "[Options]\r\n"
                         "Later=2\r\n"
                         "[Auth]\r\n"
                         "Flag=1\r\n";
    // Comparing bytes also covers what reading would hide, such as the trailing space after "keep
    // me" on a line that was not written to.
    EXPECT_EQ(ReadBytes(Path()), QByteArray(after));
}

TEST_F(IniFileTest, EraseSectionRemovesEveryCopyAndEntriesKeepFileOrder)
{
    WriteBytes(Path(), "[ExcludeUsers]\n9=c\n;note\n3=a\n[Options]\nDBox=1\n[excludeusers]\n7=b\n");
    IniFile ini(Path());
    // Both spellings of the section are read as one list in file order, 9, 3, 7, neither sorted by
    // key nor broken by the note between them.
    const auto entries = ini.Entries(QStringLiteral("ExcludeUsers"));
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0], std::make_pair(QStringLiteral("9"), QStringLiteral("c")));
    EXPECT_EQ(entries[1], std::make_pair(QStringLiteral("3"), QStringLiteral("a")));
    EXPECT_EQ(entries[2], std::make_pair(QStringLiteral("7"), QStringLiteral("b")));

    // The comment line inside the section goes with it, as the expected bytes show.
    ini.EraseSection(QStringLiteral("ExcludeUsers"));
    ini.Save();
    EXPECT_EQ(ReadBytes(Path()), QByteArray("[Options]\nDBox=1\n"));
}

TEST_F(IniFileTest, ValuesThatReadingWouldAlterAreStoredSoTheyReadBackWhole)
{
    // Reading trims outer spaces and takes off one pair of double quotes, so several of these
    // would come back changed if stored bare: "quoted" would lose its own quotes. The last one
    // must come back as an empty value, not as a missing key.
    const QString values[] = {
        QStringLiteral("plain"),
        QStringLiteral("  leading and trailing  "),
        QStringLiteral("\"quoted\""),
        QStringLiteral("\"\""),
        QStringLiteral("\""),
        QStringLiteral("a=b=c"),
        QStringLiteral("[not a section]"),
        QString(),
    };
    {
        // No file exists at this path yet; that counts as an empty profile, to which the first
        // write adds the section.
        IniFile ini(Path());
        for (int i = 0; i < std::ssize(values); ++i)
            ini.WriteString(QStringLiteral("S"), QString::number(i), values[i]);
        ini.Save();
    }
    const IniFile ini(Path());
    for (int i = 0; i < std::ssize(values); ++i)
        EXPECT_EQ(ini.Value(QStringLiteral("S"), QString::number(i)), values[i]) << i;
    // A value that reading leaves alone is stored bare, without protective quotes, and a new file
    // gets plain LF line ends.
    EXPECT_TRUE(ReadBytes(Path()).contains("0=plain\n"));
}

TEST_F(IniFileTest, ALineBreakInAValueCannotStartANewKey)
{
    IniFile ini(Path());
    // Written as it is, this text would make three lines, the last of them a Pass entry of its
    // own. On the way out CRLF turns into a single space and a lone LF into another, so it all
    // stays in Login.
    ini.WriteString(QStringLiteral("Auth"), QStringLiteral("Login"), QStringLiteral("me\r\n[Auth]\nPass=x"));
    ini.Save();
    const IniFile back(Path());
    EXPECT_EQ(back.Value(QStringLiteral("Auth"), QStringLiteral("Login")), QStringLiteral("me [Auth] Pass=x"));
    EXPECT_EQ(back.Value(QStringLiteral("Auth"), QStringLiteral("Pass")), std::nullopt);
}

TEST_F(IniFileTest, CodePageWithUtf8FallbackForWhatItCannotHold)
{
    const QString cyrillic = QStringLiteral("Приму только ЗАВСЕГДАТОВ");
    const QString emoji = QStringLiteral("Вступайте \U0001F600");
    const QByteArray bom("\xEF\xBB\xBF");

    // Cyrillic fits the code page: one byte a letter, no byte order mark.
    {
        IniFile ini(Path());
        ini.WriteString(QStringLiteral("Options"), QStringLiteral("Message1"), cyrillic);
        ini.Save();
    }
    // The exact bytes matter here: reading back alone would not show whether the file had been
    // stored as UTF-8.
    EXPECT_EQ(ReadBytes(Path()), "[Options]\nMessage1=" + Cp1251(cyrillic) + "\n");
    EXPECT_EQ(IniFile(Path()).Value(QStringLiteral("Options"), QStringLiteral("Message1")), cyrillic);

    // An emoji does not: the whole file goes to UTF-8 with a byte order mark
    // rather than losing it to "?".
    {
        IniFile ini(Path());
        ini.WriteString(QStringLiteral("Options"), QStringLiteral("Message2"), emoji);
        ini.Save();
    }
    const QByteArray utf8 = ReadBytes(Path());
    // Message1 was not touched by this write, yet it changes encoding as well, since a file has a
    // single encoding throughout.
    EXPECT_EQ(utf8, bom + ("[Options]\nMessage1=" + cyrillic + "\nMessage2=" + emoji + "\n").toUtf8());
    // The mark at the start tells the reader to decode UTF-8. Without it these bytes would be
    // taken as code page text and both messages garbled.
    const IniFile back(Path());
    EXPECT_EQ(back.Value(QStringLiteral("Options"), QStringLiteral("Message1")), cyrillic);
    EXPECT_EQ(back.Value(QStringLiteral("Options"), QStringLiteral("Message2")), emoji);

    // Once the emoji is gone the file is written in the code page again.
    {
        IniFile ini(Path());
        ini.WriteString(QStringLiteral("Options"), QStringLiteral("Message2"), QStringLiteral("Да"));
        ini.Save();
    }
    // The encoding is chosen anew at a save from what the text needs, and is not inherited from
    // the file that was read.
    EXPECT_EQ(ReadBytes(Path()),
              "[Options]\nMessage1=" + Cp1251(cyrillic) + "\nMessage2=" + Cp1251(QStringLiteral("Да")) + "\n");
}

TEST_F(IniFileTest, NothingChangedMeansNothingWritten)
{
    IniFile ini(Path());
    // Erasing a section that is not there is no change, so Save has nothing to write and must not
    // even create an empty file.
    ini.EraseSection(QStringLiteral("ExcludeUsers"));
    ini.Save();
    EXPECT_FALSE(QFile::exists(Path()));
}

TEST_F(IniFileTest, TheFileIsTheOwnersAloneWhateverTheUmask)
{
    // Under 022 a file created with the usual 0666 would end up as 0644, readable by everyone. The
    // umask belongs to the process, so it is restored before the assertions.
    const mode_t old = ::umask(022);
    IniFile ini(Path());
    ini.WriteString(QStringLiteral("Auth"), QStringLiteral("Login"), QStringLiteral("Игрок"));
    ini.Save();
    ::umask(old);
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(Path()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(IniFile(Path()).ReadString(QStringLiteral("Auth"), QStringLiteral("Login"), {}), QStringLiteral("Игрок"));
}

TEST_F(IniFileTest, AFailedWriteRaisesAndLeavesThePreviousFileWhole)
{
    const QByteArray before("[Options]\nDBox=1\n[Other]\nkeep=1\n");
    WriteBytes(Path(), before);
    IniFile ini(Path());
    // A value of 4000 characters takes the new contents far past the limit of 64 bytes set below,
    // while the old file of 32 bytes is within it.
    ini.WriteString(QStringLiteral("Options"), QStringLiteral("Message1"), QString(4000, u'x'));
    // Stays empty if Save does not throw, so the comparison after the block fails in that case as
    // well.
    QString error;
    {
        // The new file cannot be written whole; a writer that truncated the
        // old one first would leave a stump of 64 bytes here.
        FileSizeLimit cap(64);
        try {
            ini.Save();
        } catch (const kv::SettingsError& e) {
            error = e.message();
        }
    }
    EXPECT_EQ(error, QStringLiteral("Unable to write to ") + Path());
    EXPECT_EQ(ReadBytes(Path()), before);
    // Hidden files are listed too, so a temporary file left beside the settings under a dotted
    // name would be caught.
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("settings.ini")});
}

TEST_F(IniFileTest, WhatIsNoSettingsFileIsReportedNeverReadWholeNorReplaced)
{
    // Too large, a pipe (which would block a reader), a folder.
    WriteBytes(Path(QStringLiteral("huge.ini")), QByteArray(IniFile::kMaxBytes + 1, 'x'));
    // Opening a pipe for reading normally waits for a writer, and none ever comes here, so a
    // constructor that simply opened the path would hang the test.
    ASSERT_EQ(::mkfifo(QFile::encodeName(Path(QStringLiteral("pipe.ini"))).constData(), 0600), 0);
    QDir(dir_.path()).mkdir(QStringLiteral("folder.ini"));
    for (const char* name : {"huge.ini", "pipe.ini", "folder.ini"}) {
        SCOPED_TRACE(name);
        IniFile ini(Path(QString::fromLatin1(name)));
        EXPECT_TRUE(ini.Unreadable());
        // Changing a value in memory is still accepted; the refusal comes at Save, which must not
        // put a new file in the place of something it could not read.
        ini.WriteString(QStringLiteral("Options"), QStringLiteral("DBox"), QStringLiteral("1"));
        EXPECT_THROW(ini.Save(), kv::SettingsError);
    }
    // The size is unchanged at one byte over the limit, so the refused Save neither cut the large
    // file nor replaced it.
    EXPECT_EQ(QFileInfo(Path(QStringLiteral("huge.ini"))).size(), IniFile::kMaxBytes + 1);
}

TEST_F(IniFileTest, TextThatWouldLookLikeTheUtf8MarkInTheCodePageIsKept)
{
    // "п»ї" is, in the code page, exactly the bytes of the UTF-8 mark.
    const QString odd = QStringLiteral("п»ї[Options]");
    // The file starts with a real mark, followed by the three letters that look like one. Every
    // character in it fits the code page, so the usual choice at the next save would be to drop
    // UTF-8.
    WriteBytes(Path(), QByteArray("\xEF\xBB\xBF") + (odd + QStringLiteral("\n[Auth]\nLogin=x\n")).toUtf8());
    IniFile ini(Path());
    // Any change will do, as an unchanged file would not be written again and its encoding would
    // not be chosen anew.
    ini.WriteString(QStringLiteral("Auth"), QStringLiteral("Login"), QStringLiteral("y"));
    ini.Save();
    const IniFile again(Path());
    EXPECT_EQ(again.ReadString(QStringLiteral("Auth"), QStringLiteral("Login"), {}), QStringLiteral("y"));
    // Had the file gone to the code page, its first three bytes would now be read as the mark and
    // the letters lost. Finding them after decoding as UTF-8 shows that the encoding was kept for
    // their sake.
    EXPECT_TRUE(QString::fromUtf8(ReadBytes(Path())).contains(odd));
    EXPECT_FALSE(again.Value(QStringLiteral("Options"), QStringLiteral("Login")).has_value());
}

} // namespace
