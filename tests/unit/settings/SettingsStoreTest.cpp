// LoadSettings / SaveSettings over a real settings.ini and key folder, and
// the exclusion list.
#include "settings/SettingsStore.h"
#include "SettingsTestKit.h"
#include "settings/IniFile.h"
#include "settings/SettingsError.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>

using namespace kv;
using namespace kv::test;

namespace {

// The four status texts, compared word for word. A finished load reports kLoading then kLoaded, a
// finished save kSaving then kSaved. A run that throws leaves just the first of its pair, which is
// how the failure tests below tell that success was not announced.
const QString kLoading = QStringLiteral("Загружаем настройки...");
const QString kLoaded = QStringLiteral("Настройки успешно загружены.");
const QString kSaving = QStringLiteral("Сохраняем настройки...");
const QString kSaved = QStringLiteral("Настройки успешно сохранены.");

class SettingsStoreTest : public ::testing::Test {
protected:
    // The temporary folder starts empty and QFile does not create parent folders, so "app" has to
    // exist before a test writes its settings.ini. The key folder is left out here: it comes into
    // being when a password is first protected.
    void SetUp() override { QDir(dir_.path()).mkpath(QStringLiteral("app")); }

    QString IniPath() const { return dir_.filePath(QStringLiteral("app/settings.ini")); }
    QString KeyFolder() const { return dir_.filePath(QStringLiteral("home/.local/share/Korvalen")); }
    // Each call builds a new store on the same two paths. Two stores share nothing in memory, so
    // what the second one knows has come from disk, as after a restart.
    SettingsStore Store() const { return SettingsStore(IniPath(), KeyFolder()); }

    // Takes the caller's store so that the test can ask it about this load afterwards, for example
    // PasswordWasPlain(). The values are lost if the load throws, so tests that look at them after
    // a failure call LoadSettings themselves.
    SettingsValues Load(SettingsStore& store)
    {
        SettingsValues v;
        store.LoadSettings(v, status);
        return v;
    }
    SettingsValues Load()
    {
        SettingsStore store = Store();
        return Load(store);
    }
    void Save(const SettingsValues& v)
    {
        SettingsStore store = Store();
        store.SaveSettings(v, status);
    }
    // The file as text, whichever of the two encodings it is in.
    QString FileText() const
    {
        // The byte order mark decides: with it the rest is UTF-8 and the three mark bytes are
        // dropped, without it the bytes are windows-1251. Tests can then compare text without
        // caring which encoding the save chose.
        const QByteArray bytes = ReadBytes(IniPath());
        if (bytes.startsWith("\xEF\xBB\xBF"))
            return QString::fromUtf8(bytes.mid(3));
        QStringDecoder decode("windows-1251");
        return decode(bytes);
    }

    QTemporaryDir dir_;
    QStringList statuses;
    // Appends to the list for the whole life of the fixture, across loads and saves. A test that
    // checks the messages of a second operation has to clear statuses first.
    SettingsStore::StatusFn status = [this](const QString& s) { statuses.append(s); };
};

// Gives each key of the settings table a value other than its default, so a key that is skipped on
// writing or reading shows up as a difference. ExcludeUsers stays empty because a save does not
// write it. A new setting needs a line here, or ASaveWritesEveryKeyOfTheTableAndLoadsItBack fails.
SettingsValues EveryValueChanged()
{
    SettingsValues v;
    v.DBox = 2;
    v.AttackBox = 1;
    v.Pause = 4;
    v.UserRating = QStringLiteral("150");
    v.UserAlliance = QStringLiteral("20");
    v.UserMoney = QStringLiteral("5");
    v.SpecialAttack = 1;
    v.Fatality = -1;
    v.Money = true;
    // Spaces at both ends and quotes inside. The file holds it in one more pair of quotes to keep
    // the spaces, and the inner quotes are not escaped, so reading has to strip the outer pair
    // alone.
    v.Message1 = QStringLiteral("  Вступайте в \"Клан\"  ");
    // The emoji has no place in windows-1251, so a file holding this value has to be UTF-8.
    v.Message2 = QStringLiteral("Ждём \U0001F600");
    v.Message3 = QStringLiteral("третье");
    // The value contains the separator: the line Message4=a=b must be split at its first '='.
    v.Message4 = QStringLiteral("a=b");
    v.KolMessages = QStringLiteral("7");
    v.SwitchMessages = true;
    v.AllowZavs = false;
    v.Diplomats = QStringLiteral("3");
    v.Ambassador = true;
    v.Type = 1;
    v.Login = QStringLiteral("Игрок");
    v.Pass = QStringLiteral("Пароль-42");
    v.QuietHours = QStringLiteral("23:30-07:00, 14:00-14:20");
    v.QuietShift = QStringLiteral("5");
    return v;
}

TEST_F(SettingsStoreTest, NoFileGivesTheDefaultsAndCreatesNoFile)
{
    // Starts from changed values and a stale exclusion list, so the load has to reset the members
    // and cannot pass by leaving them alone.
    SettingsValues v = EveryValueChanged();
    v.ExcludeUsers = QStringList{QStringLiteral("stale")};
    SettingsStore store = Store();
    store.LoadSettings(v, status);

    // The defaults are spelled out so that changing one in SettingsValues by accident fails here.
    // QuietHours and QuietShift are not spelled out and are compared with whatever SettingsValues
    // gives them.
    SettingsValues expected;
    expected.DBox = 0;
    expected.AttackBox = -1;
    expected.Pause = 2;
    expected.UserRating = QStringLiteral("0");
    expected.UserAlliance = QStringLiteral("0");
    expected.UserMoney = QStringLiteral("100");
    expected.SpecialAttack = 0;
    expected.Fatality = 0;
    expected.Money = false;
    expected.Message1 = QStringLiteral("Приму только ЗАВСЕГДАТОВ, сам ЗАВС.");
    expected.Message2 = expected.Message3 = expected.Message4 = QString();
    expected.KolMessages = QStringLiteral("10");
    expected.SwitchMessages = false;
    expected.AllowZavs = true;
    expected.Diplomats = QStringLiteral("1");
    expected.Ambassador = false;
    expected.Type = 0;
    expected.Login = expected.Pass = QString();
    expected.ExcludeUsers = QStringList();
    EXPECT_EQ(v, expected);
    // Ties the loaded defaults to those of a newly made SettingsValues, so code that uses one
    // without loading sees the same settings.
    EXPECT_EQ(v, SettingsValues{});
    EXPECT_EQ(statuses, (QStringList{kLoading, kLoaded}));
    EXPECT_FALSE(store.PasswordWasPlain());
    EXPECT_FALSE(QFile::exists(IniPath()));
}

// A settings file that is there but cannot be read (here a folder in its
// place) gives the defaults, and the user is told, naming the file.
TEST_F(SettingsStoreTest, AFileThatCannotBeReadIsReportedWithTheDefaults)
{
    // A folder under the file's own name cannot be read as a file by root either, which taking
    // away permissions would not achieve.
    ASSERT_TRUE(QDir().mkpath(IniPath()));
    SettingsValues v = EveryValueChanged();
    SettingsStore store = Store();
    try {
        store.LoadSettings(v, status);
        FAIL() << "no error for an unreadable file";
    } catch (const SettingsError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Unable to read ") + IniPath());
    }
    // KolMessages went in as 7 and must come out as the default 10: the defaults are in place
    // before the error is thrown, so the caller can go on with them.
    EXPECT_EQ(v.KolMessages, SettingsValues{}.KolMessages);
    EXPECT_EQ(statuses, QStringList{kLoading});
}

TEST_F(SettingsStoreTest, StoredIndexesAndFlagsAreReadByTheChoiceRules)
{
    struct Case {
        const char* file;
        // Flags are turned into 0 or 1 so that one table can hold both the index and the flag
        // cases.
        std::function<int(const SettingsValues&)> field;
        int expected;
    };
    const auto dbox = [](const SettingsValues& v) { return v.DBox; };
    const auto attack = [](const SettingsValues& v) { return v.AttackBox; };
    const auto pause = [](const SettingsValues& v) { return v.Pause; };
    const auto fatBox = [](const SettingsValues& v) { return v.SpecialAttack; };
    const auto fatality = [](const SettingsValues& v) { return v.Fatality; };
    const auto type = [](const SettingsValues& v) { return v.Type; };
    const auto money = [](const SettingsValues& v) { return int(v.Money); };
    const auto zavs = [](const SettingsValues& v) { return int(v.AllowZavs); };
    // Three rules. An index outside its list becomes -1, no selection: Pause=4 stays, Pause=7 does
    // not. Text that is not a number gives the key's default, so DBox=abc is 0 and AllowZavs=yes
    // is true, while 0x2 is read as hexadecimal 2. Type is limited to the range -1 to 1 instead: 5
    // becomes 1 and -3 becomes -1. For flags a number other than 0 is true, as in Money=5. Section
    // and key names match in either case.
    const Case cases[] = {
        {"[Options]\nPause=7\n", pause, -1},
        {"[Options]\nPause=4\n", pause, 4},
        {"[Options]\nDBox=abc\n", dbox, 0},
        {"[Options]\nDBox=0x2\n", dbox, 2},
        {"[Options]\nDBox=3\n", dbox, -1},
        {"[Options]\n", attack, -1},
        {"[Options]\nAttackBox=2\n", attack, 2},
        {"[Options]\nSpecialAttack=2\n", fatBox, -1},
        {"[Options]\nFatality=-1\n", fatality, -1},
        {"[Options]\nFatality=1\n", fatality, 1},
        {"[Auth]\nType=5\n", type, 1},
        {"[Auth]\nType=2\n", type, 1},
        {"[Auth]\nType=-3\n", type, -1},
        {"[Auth]\nType=-1\n", type, -1},
        {"[auth]\ntype=1\n", type, 1},
        {"[Options]\nMoney=5\n", money, 1},
        {"[Options]\nAllowZavs=0\n", zavs, 0},
        {"[Options]\nAllowZavs=yes\n", zavs, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Replaces the whole file, so no key of an earlier case is left to influence this one.
        WriteBytes(IniPath(), c.file);
        EXPECT_EQ(c.field(Load()), c.expected);
    }
}

TEST_F(SettingsStoreTest, SaveWritesTheKeysInOrderAndLeavesTheRestOfTheFile)
{
    // The fixture mixes what a save must leave alone (a comment, an unknown key, foreign sections,
    // the exclusion list) with a known key in another case, dbox. [Auth] and [Schedule] are
    // absent, so the save has to add them.
    WriteBytes(IniPath(),
               "; my notes\n"
               "[Options]\n"
               "Custom=keep\n"
               "dbox=1\n"
               "[Window]\n"
               "Left=10\n"
               "[ExcludeUsers]\n"
               "0=http://g/profile/enemy/info/1\n"
               "[Endpoints]\n"
               "GameSiteUrl=http://127.0.0.1:8080\n");
    SettingsValues saved = EveryValueChanged();
    // A save that wrote this entry would change the [ExcludeUsers] section, which the full text
    // comparison below would show.
    saved.ExcludeUsers = QStringList{QStringLiteral("not written by a save")};
    Save(saved);
    EXPECT_EQ(statuses, (QStringList{kSaving, kSaved}));

    QString text = FileText();
    // Each protection uses a new nonce, so the stored password differs from run to run. It is
    // checked for Base64 characters here and then swapped for a fixed word, which lets the rest be
    // compared exactly.
    const QRegularExpression pass(QStringLiteral("\nPass=([A-Za-z0-9+/=]+)\n"));
    const auto m = pass.match(text);
    ASSERT_TRUE(m.hasMatch()) << text.toStdString();
    text.replace(m.capturedStart(1), m.capturedLength(1), QStringLiteral("<protected>"));
    // The existing dbox line keeps its place and spelling and gets the new value. The missing keys
    // follow at the end of [Options], before [Window], and the two new sections go to the end of
    // the file.
    EXPECT_EQ(text,
              QStringLiteral("; my notes\n"
                             "[Options]\n"
                             "Custom=keep\n"
                             "dbox=2\n"
                             "AttackBox=1\n"
                             "Pause=4\n"
                             "UserRating=150\n"
                             "UserAlliance=20\n"
                             "UserMoney=5\n"
                             "SpecialAttack=1\n"
                             "Fatality=-1\n"
                             "Money=1\n"
                             "Message1=\"  Вступайте в \"Клан\"  \"\n"
                             "Message2=Ждём \U0001F600\n"
                             "Message3=третье\n"
                             "Message4=a=b\n"
                             "KolMessages=7\n"
                             "SwitchMessages=1\n"
                             "AllowZavs=0\n"
                             "Diplomats=3\n"
                             "Ambassador=1\n"
                             "[Window]\n"
                             "Left=10\n"
                             "[ExcludeUsers]\n"
                             "0=http://g/profile/enemy/info/1\n"
                             "[Endpoints]\n"
                             "GameSiteUrl=http://127.0.0.1:8080\n"
                             "[Auth]\n"
                             "Type=1\n"
                             "Login=Игрок\n"
                             "Pass=<protected>\n"
                             "[Schedule]\n"
                             "Quiet=23:30-07:00, 14:00-14:20\n"
                             "Shift=5\n"));

    statuses.clear();
    // The list comes back from the file, not from the values that were saved. Its one entry
    // already has number 0.
    SettingsValues expected = saved;
    expected.ExcludeUsers = QStringList{QStringLiteral("http://g/profile/enemy/info/1")};
    EXPECT_EQ(Load(), expected);
    EXPECT_EQ(statuses, (QStringList{kLoading, kLoaded}));
}

// The defaults a new SettingsValues holds and those a file with every key at
// its stored default loads are one and the same; AttackBox's stored 3 is no
// selection either way.
TEST_F(SettingsStoreTest, AFileHoldingTheTablesStoredDefaultsLoadsAsTheDefaults)
{
    // Builds the file from the table itself, so a key added there is covered without touching this
    // test. A header is written when the section changes, which gives one header per section as
    // long as the keys of a section stand together.
    QString file;
    QStringView section;
    for (const SettingsKey& key : kSettingsKeys) {
        if (key.section != section) {
            section = key.section;
            file += u'[' + section.toString() + QStringLiteral("]\n");
        }
        // Text keys have their default as text and the password has none, so it is left empty. The
        // others hold a number, which may differ from the value in memory: AttackBox is stored as
        // 3 and loads as -1.
        const QString value = key.kind == SettingsKey::Kind::Text ? key.defaultText.toString()
            : key.kind == SettingsKey::Kind::Password             ? QString()
                                                                  : QString::number(key.stored);
        file += key.name.toString() + u'=' + value + u'\n';
    }
    // Makes sure the table still has the case where the stored number and the loaded value differ.
    // Without it the comparison would prove less than the test claims.
    ASSERT_TRUE(file.contains(QStringLiteral("AttackBox=3\n"))) << file.toStdString();
    // Written without a byte order mark, so the Cyrillic default of Message1 also checks that a
    // windows-1251 file is read correctly.
    WriteBytes(IniPath(), Cp1251(file));
    EXPECT_EQ(Load(), SettingsValues{});
}

TEST_F(SettingsStoreTest, ASaveWritesEveryKeyOfTheTableAndLoadsItBack)
{
    const SettingsValues saved = EveryValueChanged();
    const SettingsValues defaults;
    QStringList names;
    for (const SettingsKey& key : kSettingsKeys) {
        names.append(key.name.toString());
        // A member left at its default would come back right without its key
        // having been written or read at all.
        const bool changed = key.number ? saved.*key.number != defaults.*key.number
            : key.flag                  ? saved.*key.flag != defaults.*key.flag
                                        : saved.*key.text != defaults.*key.text;
        EXPECT_TRUE(changed) << key.name.toString().toStdString();
    }
    Save(saved);

    const IniFile ini(IniPath());
    QStringList written;
    // The sections are read in the order the table lists them, so the joined names must equal the
    // table's names. A missing, extra or misplaced key in these sections breaks the match.
    for (QStringView section : {kOptionsSection, kAuthSection, kScheduleSection}) {
        for (const auto& [name, value] : ini.Entries(section.toString()))
            written.append(name);
    }
    EXPECT_EQ(written, names);
    EXPECT_EQ(Load(), saved);
}

TEST_F(SettingsStoreTest, ThePasswordIsInNeitherTheFileNorTheLog)
{
    // Made before the first save, so that the messages of both the save and the load are captured.
    LogCapture log;
    SettingsValues v;
    // The Latin half has the same bytes in UTF-8 and windows-1251, so searching for "Tajna" finds
    // a leak in either encoding, even if the Cyrillic half was garbled.
    v.Pass = QStringLiteral("Tajna-Пароль");
    Save(v);
    SettingsStore store = Store();
    EXPECT_EQ(Load(store).Pass, v.Pass);
    EXPECT_FALSE(store.PasswordWasPlain());

    const QByteArray bytes = ReadBytes(IniPath());
    EXPECT_FALSE(bytes.contains(v.Pass.toUtf8()));
    EXPECT_FALSE(bytes.contains(Cp1251(v.Pass)));
    EXPECT_FALSE(bytes.contains("Tajna"));
    EXPECT_FALSE(log.Text().contains(QStringLiteral("Tajna")));
    // The key file's path is expected in the log. This also proves that the capture works: with an
    // empty log the check above would pass without meaning anything.
    EXPECT_TRUE(log.Text().contains(store.KeyFilePath())) << log.Text().toStdString();
    EXPECT_EQ(store.KeyFilePath(), KeyFolder() + QStringLiteral("/password.key"));
}

TEST_F(SettingsStoreTest, AnOldPlainPasswordLoadsAndIsProtectedAtTheNextSave)
{
    LogCapture log;
    // "old plain" has a space, so it cannot be Base64 and is taken for a password in clear.
    WriteBytes(IniPath(), "[Auth]\nLogin=me\nPass=old plain\n");
    SettingsStore store = Store();
    SettingsValues v = Load(store);
    EXPECT_EQ(v.Pass, QStringLiteral("old plain"));
    EXPECT_TRUE(store.PasswordWasPlain());
    EXPECT_FALSE(log.Text().contains(QStringLiteral("old plain")));

    // The load has left the file's password in clear; it is this save that replaces it with a
    // protected value.
    store.SaveSettings(v, status);
    EXPECT_FALSE(FileText().contains(QStringLiteral("old plain")));
    // A new store has to find the value protected, which shows that the change is in the file and
    // not just in the first store's memory.
    SettingsStore again = Store();
    EXPECT_EQ(Load(again).Pass, QStringLiteral("old plain"));
    EXPECT_FALSE(again.PasswordWasPlain());
    EXPECT_FALSE(log.Text().contains(QStringLiteral("old plain")));
}

TEST_F(SettingsStoreTest, AKeyFileOthersCanReadStopsTheSaveBeforeThePasswordAndLosesNothing)
{
    SettingsValues v;
    v.Pass = QStringLiteral("first");
    // The first save creates the key file, which has to exist before its permissions can be
    // spoiled.
    Save(v);
    // The value as it stands in the file, still protected. Comparing it later shows that the
    // failed save did not touch it.
    const QString oldPass = IniFile(IniPath()).ReadString(QStringLiteral("Auth"), QStringLiteral("Pass"), {});
    SettingsStore store = Store();
    ::chmod(QFile::encodeName(store.KeyFilePath()).constData(), 0644);

    v.DBox = 2;
    v.Pass = QStringLiteral("second");
    statuses.clear();
    try {
        store.SaveSettings(v, status);
        FAIL() << "saved";
    } catch (const SettingsError& e) {
        EXPECT_TRUE(e.message().contains(store.KeyFilePath())) << e.what();
    }
    EXPECT_EQ(statuses, QStringList{kSaving});
    const IniFile ini(IniPath());
    // [Options] is written before [Auth], so the new DBox is already in the file when protecting
    // the password fails. A failed save is therefore partial, not undone.
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("Options"), QStringLiteral("DBox"), 0), 2) << "written before the failure";
    EXPECT_EQ(ini.ReadString(QStringLiteral("Auth"), QStringLiteral("Pass"), {}), oldPass);

    ::chmod(QFile::encodeName(store.KeyFilePath()).constData(), 0600);
    // With the permissions put right the old value opens again: the refused key was neither
    // replaced nor changed.
    EXPECT_EQ(Load().Pass, QStringLiteral("first"));
}

TEST_F(SettingsStoreTest, AnUnwritableFolderRaisesUnableToWrite)
{
    const QString appDir = dir_.filePath(QStringLiteral("app"));
    ::chmod(QFile::encodeName(appDir).constData(), 0555);
    QString path = IniPath();
    {
        // Whether the folder really refuses writes is tried out, not derived from the user id.
        QFile probe(appDir + QStringLiteral("/probe"));
        if (probe.open(QIODevice::WriteOnly)) {
            // Permissions do not stop this user (root): a folder that is a
            // regular file cannot be written by anyone.
            probe.remove();
            WriteBytes(dir_.filePath(QStringLiteral("plainfile")), "x");
            path = dir_.filePath(QStringLiteral("plainfile/settings.ini"));
        }
    }
    SettingsStore store(path, KeyFolder());
    const QString expected = QStringLiteral("Unable to write to ") + path;
    // The three ways a store writes the file: a save, adding one exclusion and rewriting the list.
    // Each has to raise the same message with the path in it.
    const std::function<void()> writes[] = {
        [&] { store.SaveSettings(SettingsValues{}, status); },
        [&] { store.AppendExcluded(QStringLiteral("http://g/profile/enemy/info/1"), 0); },
        [&] { store.RewriteExcluded({QStringLiteral("http://g/profile/enemy/info/1")}); },
    };
    for (const auto& write : writes) {
        try {
            write();
            ADD_FAILURE() << "written";
        } catch (const SettingsError& e) {
            EXPECT_EQ(e.message(), expected);
        }
    }
    // One message for three attempts: the save announces its start, while the two exclusion calls
    // report nothing but their error.
    EXPECT_EQ(statuses, QStringList{kSaving});
    ::chmod(QFile::encodeName(appDir).constData(), 0755);
}

TEST_F(SettingsStoreTest, AFailedSaveKeepsTheKeysBeforeItAndTheFileWhole)
{
    Save(SettingsValues{});
    const QByteArray before = ReadBytes(IniPath());
    SettingsValues v;
    // DBox=0 becomes DBox=1, which leaves the file's size as it was. Message1 would add about 4000
    // bytes, far over the 16 spare ones allowed below.
    v.DBox = 1;                       // same length: fits
    v.Message1 = QString(4000, u'x'); // cannot be written
    statuses.clear();
    QString error;
    {
        // The limit holds for the whole process, so it lives in a block of its own and is lifted
        // before the checks, where a test report might itself be written to a file.
        FileSizeLimit cap(static_cast<rlim_t>(before.size()) + 16);
        try {
            Save(v);
        } catch (const SettingsError& e) {
            error = e.message();
        }
    }
    EXPECT_EQ(error, QStringLiteral("Unable to write to ") + IniPath());
    // What is expected is the old file with DBox changed and nothing else: keys before the failing
    // one are kept, and Message1 and those after it have their old values.
    QByteArray expected = before;
    expected.replace("DBox=0", "DBox=1");
    EXPECT_EQ(ReadBytes(IniPath()), expected);
    EXPECT_EQ(statuses, QStringList{kSaving});
    // Hidden files are listed too, so a temporary file left behind by the failed write would be
    // noticed.
    EXPECT_EQ(QDir(dir_.filePath(QStringLiteral("app"))).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("settings.ini")});
}

TEST_F(SettingsStoreTest, LoadReadsTheExclusionListInFileOrderAndRenumbersIt)
{
    WriteBytes(IniPath(),
               "[ExcludeUsers]\n"
               "9=http://g/profile/enemy/info/9\n"
               "3 = \"http://g/profile/enemy/info/3?a=b\"\n"
               "7=see http://g/profile/enemy/info/7 here\n"
               "[Options]\n"
               "DBox=1\n");
    // Loading is not read-only here: the entries are numbered 9, 3 and 7, so the load rewrites the
    // section.
    const SettingsValues v = Load();
    // File order counts, not the numbers, so 9 comes before 3. The quotes around the second entry
    // are dropped, while text around a link is kept as part of the entry.
    EXPECT_EQ(v.ExcludeUsers,
              (QStringList{QStringLiteral("http://g/profile/enemy/info/9"),
                           QStringLiteral("http://g/profile/enemy/info/3?a=b"),
                           QStringLiteral("see http://g/profile/enemy/info/7 here")}));
    // The entries get the numbers 0 to 2, and the rewritten section moves behind [Options] to the
    // end of the file.
    EXPECT_EQ(FileText(),
              QStringLiteral("[Options]\n"
                             "DBox=1\n"
                             "[ExcludeUsers]\n"
                             "0=http://g/profile/enemy/info/9\n"
                             "1=http://g/profile/enemy/info/3?a=b\n"
                             "2=see http://g/profile/enemy/info/7 here\n"));
}

TEST_F(SettingsStoreTest, AFailedRenumberingRaisesAfterTheValuesAreRead)
{
    // The numbers 3 and 7 are what force a rewrite; entries already numbered from 0 would leave
    // nothing to fail.
    const QByteArray file("[Options]\nDBox=1\n[ExcludeUsers]\n3=http://g/profile/enemy/info/3\n"
                          "7=http://g/profile/enemy/info/7\n");
    WriteBytes(IniPath(), file);
    SettingsValues v;
    SettingsStore store = Store();
    QString error;
    {
        // The file has 96 bytes, so a new copy cannot be written under a limit of 16. Reading is
        // not affected by it.
        FileSizeLimit cap(16);
        try {
            store.LoadSettings(v, status);
        } catch (const SettingsError& e) {
            error = e.message();
        }
    }
    EXPECT_EQ(error, QStringLiteral("Unable to write to ") + IniPath());
    // The values reach the caller although the load throws, so a list that could not be renumbered
    // costs no settings.
    EXPECT_EQ(v.DBox, 1);
    EXPECT_EQ(v.ExcludeUsers.size(), 2);
    EXPECT_EQ(statuses, QStringList{kLoading});
    EXPECT_EQ(ReadBytes(IniPath()), file);
}

TEST_F(SettingsStoreTest, AddRemoveAndAddAgainSurviveARestart)
{
    const QString l1 = QStringLiteral("http://g/profile/enemy/info/1");
    const QString l2 = QStringLiteral("http://g/profile/enemy/info/2");
    const QString l3 = QStringLiteral("http://g/profile/enemy/info/3");
    const QString l4 = QStringLiteral("http://g/profile/enemy/info/4");
    SettingsStore store = Store();
    // The second argument is the number the entry is stored under. The caller passes the count of
    // entries so far, here 0, 1 and 2.
    store.AppendExcluded(l1, 0);
    store.AppendExcluded(l2, 1);
    store.AppendExcluded(l3, 2);
    EXPECT_EQ(Load().ExcludeUsers, (QStringList{l1, l2, l3}));

    // The rewrite numbers the two remaining links 0 and 1, so the next one added takes 2. Going on
    // from the old count would leave a gap.
    store.RewriteExcluded({l1, l3}); // the second removed
    store.AppendExcluded(l4, 2);
    store.AppendExcluded(l1, 3); // the same link twice is two entries
    EXPECT_EQ(Load().ExcludeUsers, (QStringList{l1, l3, l4, l1}));
    // Looks at the keys themselves, since the loaded list would be the same with gaps in the
    // numbers.
    const auto entries = IniFile(IniPath()).Entries(QStringLiteral("ExcludeUsers"));
    ASSERT_EQ(entries.size(), 4u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(entries[i].first, QString::number(i));

    store.RewriteExcluded({});
    EXPECT_TRUE(Load().ExcludeUsers.isEmpty());
}

TEST(ProfileLink, NeedsThePlainSchemeAndTheProfilePath)
{
    // The link may stand inside other text, so this is a search and not a match of the whole
    // string. Both parts are needed: https fails on the scheme, /profile/user/ on the path.
    const std::pair<const char*, bool> cases[] = {
        {"http://g.example/profile/enemy/info/123", true},
        {"see http://g.example/profile/enemy/info/123 please", true},
        {"https://g.example/profile/enemy/info/123", false},
        {"http://g.example/profile/user/123", false},
        {"g.example/profile/enemy/info/123", false},
        {"", false},
    };
    for (const auto& [text, ok] : cases)
        EXPECT_EQ(IsProfileLink(QString::fromLatin1(text)), ok) << text;
}

TEST_F(SettingsStoreTest, EndpointsSectionIsReadAsItStands)
{
    // No file is no error here: the result is an empty map.
    EXPECT_TRUE(ReadEndpointsSection(IniPath()).isEmpty());
    WriteBytes(IniPath(), "[endpoints]\ngamesiteurl = http://127.0.0.1:8080 \nForumUrl=\nOther=x\n");
    // The names come back in the program's spelling whatever the file uses, and spaces around a
    // value are dropped. An empty ForumUrl stays in the map, so it differs from one that is not
    // given, and the unknown key Other is left out.
    const QMap<QString, QString> expected{{QStringLiteral("GameSiteUrl"), QStringLiteral("http://127.0.0.1:8080")},
                                          {QStringLiteral("ForumUrl"), QString()}};
    EXPECT_EQ(ReadEndpointsSection(IniPath()), expected);
}

} // namespace
