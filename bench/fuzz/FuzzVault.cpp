// Coverage-guided fuzzing of the stored-password reader (PasswordVault).
//
// Input: a stored text (UTF-8, as the settings file gives it, taken from the
// front of the input) and, from its end, where to cut and change a value the
// vault protects itself.
//
// The text is revealed with the key folder in every state the program may
// meet: the right key, another key, no key file, a key file open to other
// users, a damaged one, a symbolic link or a folder in its place, and no
// key folder at all.
// Whatever the state, Reveal gives a password or a problem, never both; a
// password in clear is the stored text itself; and whether a text is taken
// for a password in clear never depends on the key file, only on the text.
// Without the right key, nothing made by the harness opens.
//
// The text is then protected as a password: the value reveals to it exactly
// with the right key, is refused (never taken in clear) with any other key
// state, and stays refused when it is cut short or has a character changed.
#include "FuzzCheck.h"
#include "settings/PasswordVault.h"
#include "settings/SettingsError.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <sys/stat.h>

namespace {

using kv::PasswordVault;
using kv::fuzz::Show;

struct Vaults {
    QTemporaryDir dir;
    QString Folder(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }

    PasswordVault right{Folder("right")};
    PasswordVault other{Folder("other")};
    PasswordVault missing{Folder("missing")};
    PasswordVault open{Folder("open")};
    PasswordVault damaged{Folder("damaged")};
    PasswordVault link{Folder("link")};
    PasswordVault folder{Folder("folder")};
    PasswordVault none{QString()};

    // Every state with a folder: the ones whose verdict on "in clear" must
    // agree.
    std::array<const PasswordVault*, 7> withFolder{&right, &other, &missing, &open, &damaged, &link, &folder};

    Vaults()
        : dir(QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm/kv-fuzz-vault-XXXXXX")
                                                        : QDir::tempPath() + QStringLiteral("/kv-fuzz-vault-XXXXXX"))
    {
        if (!dir.isValid())
            kv::fuzz::Fail("no temporary folder", dir.errorString());
        kv::fuzz::OnFault([path = dir.path()] { QDir(path).removeRecursively(); });
        try {
            right.Protect(QStringLiteral("k"));
            other.Protect(QStringLiteral("k"));
        } catch (const kv::SettingsError& e) {
            kv::fuzz::Fail("no key file could be made", e.message());
        }
        QDir().mkpath(Folder("missing"));
        QDir().mkpath(Folder("open"));
        QDir().mkpath(Folder("damaged"));
        QDir().mkpath(Folder("link"));
        QDir().mkpath(folder.KeyFilePath());
        const QString key = right.KeyFilePath();
        const bool ready = QFile::copy(key, open.KeyFilePath())
            && ::chmod(QFile::encodeName(open.KeyFilePath()).constData(), 0644) == 0
            && WriteFile(damaged.KeyFilePath(), "short")
            && ::chmod(QFile::encodeName(damaged.KeyFilePath()).constData(), 0600) == 0
            && QFile::link(key, link.KeyFilePath());
        if (!ready)
            kv::fuzz::Fail("the key folders could not be made", dir.path());
    }

    static bool WriteFile(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    }
};

QString Describe(const char* vault, const QString& stored, const PasswordVault::Revealed& r)
{
    return QStringLiteral("vault %1, stored %2 -> password %3, in clear %4, problem %5")
        .arg(QString::fromLatin1(vault), Show(stored), Show(r.password),
             r.wasPlain ? QStringLiteral("yes") : QStringLiteral("no"), Show(r.problem));
}

// What holds for any reveal.
PasswordVault::Revealed Reveal(const PasswordVault& vault, const char* name, const QString& stored)
{
    const PasswordVault::Revealed r = vault.Reveal(stored);
    const auto why = [&] { return Describe(name, stored, r); };
    KV_FUZZ_CHECK(r.password.isEmpty() || r.problem.isEmpty(), why());
    if (r.wasPlain)
        KV_FUZZ_CHECK(r.password == stored && r.problem.isEmpty(), why());
    if (!r.problem.isEmpty())
        KV_FUZZ_CHECK(r.password.isEmpty() && !r.wasPlain, why());
    if (stored.isEmpty())
        KV_FUZZ_CHECK(r.password.isEmpty() && !r.wasPlain && r.problem.isEmpty(), why());
    return r;
}

// A value of ours that must not open: refused, never taken in clear.
void RequireRefused(const PasswordVault& vault, const char* name, const QString& stored)
{
    const PasswordVault::Revealed r = Reveal(vault, name, stored);
    KV_FUZZ_CHECK(!r.wasPlain && !r.problem.isEmpty(), Describe(name, stored, r));
}

const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Vaults v;
    FuzzedDataProvider in(data, size);
    const std::size_t cut = in.ConsumeIntegral<std::uint16_t>();
    const std::size_t at = in.ConsumeIntegral<std::uint16_t>();
    const char changed = kBase64[in.ConsumeIntegralInRange<std::size_t>(0, sizeof kBase64 - 2)];
    const std::string bytes = in.ConsumeRemainingBytesAsString();
    const QString text = QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));

    // --- any stored text ---------------------------------------------------
    const char* names[] = {"right", "other", "missing", "open", "damaged", "link", "folder"};
    const PasswordVault::Revealed first = Reveal(*v.withFolder[0], names[0], text);
    for (std::size_t i = 1; i < v.withFolder.size(); ++i) {
        const PasswordVault::Revealed r = Reveal(*v.withFolder[i], names[i], text);
        KV_FUZZ_CHECK(r.wasPlain == first.wasPlain,
                      Describe(names[0], text, first) + QStringLiteral("\n*** ") + Describe(names[i], text, r));
        // Nothing the fuzzer writes is sealed with a key it could open.
        if (!text.isEmpty() && !r.wasPlain)
            KV_FUZZ_CHECK(!r.problem.isEmpty(), Describe(names[i], text, r));
    }
    Reveal(v.none, "none", text);

    // --- a value of our own ------------------------------------------------
    QString stored;
    try {
        stored = v.right.Protect(text);
    } catch (const kv::SettingsError& e) {
        kv::fuzz::Fail("Protect failed with a good key file", e.message());
    }
    if (text.isEmpty()) {
        KV_FUZZ_CHECK(stored.isEmpty(), Show(stored));
        return 0;
    }
    KV_FUZZ_CHECK(stored.size() >= 56, Show(stored));
    for (QChar c : stored)
        KV_FUZZ_CHECK(c == u'=' || (c.unicode() > 0 && c.unicode() < 128 && std::strchr(kBase64, c.toLatin1())),
                      Show(stored));
    const PasswordVault::Revealed back = Reveal(v.right, "right", stored);
    KV_FUZZ_CHECK(back.password == text && !back.wasPlain && back.problem.isEmpty(),
                  Show(text) + QStringLiteral("\n*** ") + Describe("right", stored, back));
    for (std::size_t i = 1; i < v.withFolder.size(); ++i)
        RequireRefused(*v.withFolder[i], names[i], stored);
    KV_FUZZ_CHECK(!Reveal(v.none, "none", stored).wasPlain, Show(stored));

    // Cut short, but long for a password: refused, never taken in clear.
    // With only padding cut off, the value may still open (Base64 reads the
    // same bytes without it), and then to the same password.
    const qsizetype length = 24 + qsizetype(cut % std::size_t(stored.size() - 24));
    const QString shortValue = stored.left(length);
    const PasswordVault::Revealed shortened = Reveal(v.right, "right", shortValue);
    KV_FUZZ_CHECK(!shortened.wasPlain, Describe("right", shortValue, shortened));
    if (stored.mid(length).count(u'=') == stored.size() - length) {
        if (shortened.problem.isEmpty())
            KV_FUZZ_CHECK(shortened.password == text, Describe("right", shortValue, shortened));
    } else {
        KV_FUZZ_CHECK(!shortened.problem.isEmpty(), Describe("right", shortValue, shortened));
    }

    // One character changed for another of the alphabet: refused, unless the
    // change is one Base64 reading ignores (the spare bits of the last
    // character), and then the password is the same.
    QString altered = stored;
    const qsizetype pos = qsizetype(at % std::size_t(stored.size()));
    if (altered[pos] != u'=') {
        altered[pos] = QChar::fromLatin1(changed);
        const PasswordVault::Revealed r = Reveal(v.right, "right", altered);
        KV_FUZZ_CHECK(!r.wasPlain, Describe("right", altered, r));
        if (r.problem.isEmpty())
            KV_FUZZ_CHECK(r.password == text, Show(text) + QStringLiteral("\n*** ") + Describe("right", altered, r));
    }
    return 0;
}
