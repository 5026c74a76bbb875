// The protected password: round trip, what is taken as an old plain value,
// and the key files that are refused.
#include "settings/PasswordVault.h"
#include "SettingsTestKit.h"
#include "settings/SettingsError.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>

using kv::PasswordVault;
using namespace kv::test;

namespace {

mode_t ModeOf(const QString& path)
{
    struct stat st { };
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 07777;
}

class PasswordVaultTest : public ::testing::Test {
protected:
    QString Folder(const QString& name = QStringLiteral("data/Korvalen")) const { return dir_.filePath(name); }
    QTemporaryDir dir_;
};

TEST_F(PasswordVaultTest, ProtectsAndRevealsUnderAPrivateKeyFileMadeOnFirstUse)
{
    const PasswordVault vault(Folder());
    EXPECT_EQ(vault.KeyFilePath(), Folder() + QStringLiteral("/password.key"));
    EXPECT_FALSE(QFile::exists(vault.KeyFilePath()));

    const QString passwords[] = {
        QStringLiteral("hunter2"),
        QStringLiteral("Пароль с пробелом "),
        QStringLiteral("\U0001F511key"),
        QStringLiteral("p@ss\"'=;[x]"),
    };
    for (const QString& password : passwords) {
        SCOPED_TRACE(password.toStdString());
        const QString stored = vault.Protect(password);
        EXPECT_FALSE(stored.contains(password));
        EXPECT_NE(stored, vault.Protect(password)) << "each value has a nonce of its own";
        const auto back = vault.Reveal(stored);
        EXPECT_EQ(back.password, password);
        EXPECT_FALSE(back.wasPlain);
        EXPECT_TRUE(back.problem.isEmpty());
    }

    EXPECT_EQ(ModeOf(vault.KeyFilePath()), 0600u);
    EXPECT_EQ(ModeOf(Folder()), 0700u);
    EXPECT_EQ(QFileInfo(vault.KeyFilePath()).size(), 32);
    EXPECT_EQ(QDir(Folder()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("password.key")});

    // The key stays: another vault on the same folder opens earlier values.
    const QByteArray key = ReadBytes(vault.KeyFilePath());
    const QString stored = vault.Protect(QStringLiteral("again"));
    EXPECT_EQ(ReadBytes(vault.KeyFilePath()), key);
    EXPECT_EQ(PasswordVault(Folder()).Reveal(stored).password, QStringLiteral("again"));

    EXPECT_EQ(vault.Protect(QString()), QString());
    const auto empty = vault.Reveal(QString());
    EXPECT_TRUE(empty.password.isEmpty());
    EXPECT_FALSE(empty.wasPlain);
}

TEST_F(PasswordVaultTest, WhatIsNotOneOfOurValuesIsAPlainPassword)
{
    const PasswordVault vault(Folder());
    const QString good = vault.Protect(QStringLiteral("secret"));
    QByteArray blob = QByteArray::fromBase64(good.toLatin1());
    QByteArray version2 = blob;
    version2[0] = 2;

    const QString plain[] = {
        QStringLiteral("hunter2"),     QStringLiteral("Пароль"),
        QStringLiteral("AAAA"),     // Base64, too short to be ours
        QStringLiteral("AQUA1234"), // begins like ours, a person's length
        QStringLiteral("not base64!"),
    };
    for (const QString& v : plain) {
        SCOPED_TRACE(v.toStdString());
        const auto r = vault.Reveal(v);
        EXPECT_EQ(r.password, v);
        EXPECT_TRUE(r.wasPlain);
        EXPECT_TRUE(r.problem.isEmpty());
    }

    // Ours, but of a version we do not know or cut short: reported, never
    // taken for a password in clear (it would be protected as one and lost).
    const QString ours[] = {
        QString::fromLatin1(version2.toBase64()),
        QString::fromLatin1(blob.left(20).toBase64()),
        good.left(good.size() - 8),
    };
    for (const QString& v : ours) {
        SCOPED_TRACE(v.toStdString());
        const auto r = vault.Reveal(v);
        EXPECT_TRUE(r.password.isEmpty());
        EXPECT_FALSE(r.wasPlain);
        EXPECT_TRUE(r.problem.startsWith("The password in settings.ini cannot be opened")) << r.problem.toStdString();
    }
}

// One of our values that cannot be opened is never passed off as a password
// in clear (it would be sent to the game and protected again, and the real
// password lost): the problem names the key file, the password stays empty.
TEST_F(PasswordVaultTest, OurValueThatCannotBeOpenedIsAProblemNotAPassword)
{
    const PasswordVault vault(Folder());
    const QString good = vault.Protect(QStringLiteral("secret"));
    QByteArray blob = QByteArray::fromBase64(good.toLatin1());
    QByteArray flipped = blob;
    flipped[blob.size() - 1] = static_cast<char>(flipped[blob.size() - 1] ^ 1);

    struct Case {
        const char* what;
        PasswordVault vault;
        QString stored;
    };
    const Case cases[] = {
        {"tampered", vault, QString::fromLatin1(flipped.toBase64())},
        {"cut short", vault, QString::fromLatin1(blob.left(blob.size() - 1).toBase64())},
        {"another key", vault, PasswordVault(Folder(QStringLiteral("other"))).Protect(QStringLiteral("secret"))},
        {"no key file", PasswordVault(Folder(QStringLiteral("nowhere"))), good},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = c.vault.Reveal(c.stored);
        EXPECT_TRUE(r.password.isEmpty());
        EXPECT_FALSE(r.wasPlain);
        EXPECT_TRUE(r.problem.contains(c.vault.KeyFilePath())) << r.problem.toStdString();
    }
    EXPECT_FALSE(QFile::exists(Folder(QStringLiteral("nowhere"))));
}

TEST_F(PasswordVaultTest, AKeyFileThatIsNotPrivateOrWholeIsRefused)
{
    struct Case {
        const char* name;
        const char* expected;                              // part of the message
        std::function<bool(const QString& keyFile)> spoil; // false: cannot be set up here
    };
    const auto chmodTo = [](mode_t mode) {
        return [mode](const QString& f) { return ::chmod(QFile::encodeName(f).constData(), mode) == 0; };
    };
    const Case cases[] = {
        {"group can read", "chmod 600", chmodTo(0640)},
        {"others can read", "chmod 600", chmodTo(0604)},
        {"wrong size", "damaged (16 bytes instead of 32)",
         [](const QString& f) { return ::truncate(QFile::encodeName(f).constData(), 16) == 0; }},
        {"symbolic link", "symbolic link",
         [](const QString& f) {
             const QString real = f + QStringLiteral(".real");
             return QFile::rename(f, real) && QFile::link(real, f);
         }},
        {"another user's", "belongs to another user",
         [](const QString& f) {
             return ::geteuid() == 0 && ::chown(QFile::encodeName(f).constData(), 65534, 65534) == 0;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = Folder(QString::fromLatin1(c.name));
        const PasswordVault vault(folder);
        const QString stored = vault.Protect(QStringLiteral("secret"));
        if (!c.spoil(vault.KeyFilePath())) {
            std::cout << "[  SKIPPED ] " << c.name << ": cannot be set up for this user\n";
            continue;
        }
        const QByteArray spoiled = ReadBytes(vault.KeyFilePath());
        try {
            vault.Protect(QStringLiteral("secret"));
            ADD_FAILURE() << "accepted";
        } catch (const kv::SettingsError& e) {
            EXPECT_TRUE(e.message().contains(vault.KeyFilePath())) << e.what();
            EXPECT_TRUE(e.message().contains(QString::fromLatin1(c.expected))) << e.what();
        }
        EXPECT_EQ(ReadBytes(vault.KeyFilePath()), spoiled) << "a refused key file is left alone";

        // Loading does not fail, and does not hand out the stored blob as if
        // it were the password.
        const auto r = vault.Reveal(stored);
        EXPECT_TRUE(r.password.isEmpty());
        EXPECT_FALSE(r.wasPlain);
        EXPECT_TRUE(r.problem.contains(QString::fromLatin1(c.expected))) << r.problem.toStdString();
    }
}

} // namespace
