#include "settings/PasswordVault.h"

#include "settings/SettingsError.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kv {
namespace {

constexpr unsigned char kVersion = 1;
constexpr qsizetype kHeaderSize = 1 + crypto_secretbox_NONCEBYTES;

// Key bytes wiped when they go out of scope.
struct Key {
    std::array<unsigned char, crypto_secretbox_KEYBYTES> bytes{};
    ~Key() { sodium_memzero(bytes.data(), bytes.size()); }
};

void EnsureSodium()
{
    if (sodium_init() < 0)
        throw SettingsError(QStringLiteral("The encryption library could not be initialised."));
}

QString Errno()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) { }
    ~Fd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Calls `io` (::read or ::write) until all `size` bytes are through; an
// interrupted call is made again, an error or the file's end is false.
template <typename Byte, typename Io> bool TransferAll(Io io, int fd, Byte* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = io(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool WriteAll(int fd, const unsigned char* data, size_t size)
{
    return TransferAll(::write, fd, data, size);
}

bool ReadAll(int fd, unsigned char* data, size_t size)
{
    return TransferAll(::read, fd, data, size);
}

// false when there is no key file; throws when there is one we must not use.
bool ReadKey(const QString& path, Key& key)
{
    const QByteArray native = QFile::encodeName(path);
    Fd fd(::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT)
            return false;
        if (errno == ELOOP)
            throw SettingsError(QStringLiteral("The password key file %1 is a symbolic link; replace it with the "
                                               "file itself and try again.")
                                    .arg(path));
        throw SettingsError(QStringLiteral("Unable to read the password key file %1: %2.").arg(path, Errno()));
    }
    struct stat st { };
    if (::fstat(fd.get(), &st) != 0)
        throw SettingsError(QStringLiteral("Unable to read the password key file %1: %2.").arg(path, Errno()));
    if (!S_ISREG(st.st_mode))
        throw SettingsError(QStringLiteral("The password key file %1 is not a regular file; remove it, enter the "
                                           "password again and save.")
                                .arg(path));
    if (st.st_uid != ::geteuid())
        throw SettingsError(QStringLiteral("The password key file %1 belongs to another user; remove it, enter the "
                                           "password again and save.")
                                .arg(path));
    if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        throw SettingsError(QStringLiteral("The password key file %1 can be read or changed by other users; make it "
                                           "private to you (chmod 600 %1) and try again.")
                                .arg(path));
    if (st.st_size != static_cast<off_t>(key.bytes.size()))
        throw SettingsError(QStringLiteral("The password key file %1 is damaged (%2 bytes instead of %3); remove "
                                           "it, enter the password again and save.")
                                .arg(path)
                                .arg(st.st_size)
                                .arg(key.bytes.size()));
    if (!ReadAll(fd.get(), key.bytes.data(), key.bytes.size()))
        throw SettingsError(QStringLiteral("Unable to read the password key file %1: %2.").arg(path, Errno()));
    return true;
}

// Writes a new key under a temporary name and links it into place, so the
// key file appears whole or not at all, and never replaces one that another
// instance has just made.
void CreateKey(const QString& folder, const QString& path, Key& key)
{
    const QString failure = QStringLiteral("Unable to create the password key file %1: %2.");
    if (!QDir(folder).exists()) {
        if (!QDir().mkpath(folder))
            throw SettingsError(failure.arg(path, QStringLiteral("the folder cannot be created")));
        ::chmod(QFile::encodeName(folder).constData(), S_IRWXU);
    }
    QByteArray tmp = QFile::encodeName(folder + QStringLiteral("/.password.key.XXXXXX"));
    // mkstemp opens with O_CREAT | O_EXCL and mode 0600.
    Fd fd(::mkstemp(tmp.data()));
    if (fd.get() < 0)
        throw SettingsError(failure.arg(path, Errno()));
    randombytes_buf(key.bytes.data(), key.bytes.size());
    const bool written = ::fchmod(fd.get(), S_IRUSR | S_IWUSR) == 0
        && WriteAll(fd.get(), key.bytes.data(), key.bytes.size()) && ::fsync(fd.get()) == 0;
    if (!written) {
        const QString why = Errno();
        ::unlink(tmp.constData());
        throw SettingsError(failure.arg(path, why));
    }
    const QByteArray native = QFile::encodeName(path);
    const int linked = ::link(tmp.constData(), native.constData());
    const int linkErrno = errno;
    ::unlink(tmp.constData());
    if (linked != 0) {
        if (linkErrno == EEXIST && ReadKey(path, key))
            return;
        errno = linkErrno;
        throw SettingsError(failure.arg(path, Errno()));
    }
    Fd dir(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0)
        ::fsync(dir.get());
}

} // namespace

PasswordVault::PasswordVault(QString folder) : folder_(std::move(folder)) { }

QString PasswordVault::DefaultFolder()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return base.isEmpty() ? QString() : base + QStringLiteral("/Korvalen");
}

QString PasswordVault::KeyFilePath() const
{
    return folder_ + u'/' + QLatin1String(kKeyFileName);
}

QString PasswordVault::Protect(const QString& password) const
{
    if (password.isEmpty())
        return {};
    if (folder_.isEmpty())
        throw SettingsError(QStringLiteral("There is no user data folder for the password key file; set HOME or "
                                           "XDG_DATA_HOME and try again."));
    EnsureSodium();
    Key key;
    if (!ReadKey(KeyFilePath(), key))
        CreateKey(folder_, KeyFilePath(), key);

    QByteArray plain = password.toUtf8();
    QByteArray blob(kHeaderSize + plain.size() + crypto_secretbox_MACBYTES, '\0');
    auto* out = reinterpret_cast<unsigned char*>(blob.data());
    out[0] = kVersion;
    randombytes_buf(out + 1, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(out + kHeaderSize, reinterpret_cast<const unsigned char*>(plain.constData()),
                          static_cast<unsigned long long>(plain.size()), out + 1, key.bytes.data());
    sodium_memzero(plain.data(), static_cast<size_t>(plain.size()));
    return QString::fromLatin1(blob.toBase64());
}

namespace {
// Our values are Base64 of at least 41 bytes (version, nonce, tag): 56
// characters or more. A whole one of another version, or one cut short that
// still begins as version 1 does ("AQ" to "Af") and is long for a password,
// is ours; a password typed by a person is neither.
bool LooksProtected(const QString& stored, bool whole)
{
    if (whole)
        return stored.size() >= 56;
    if (stored.size() < 24 || !stored.startsWith(u'A'))
        return false;
    const QChar second = stored.at(1);
    if (!((second >= u'Q' && second <= u'Z') || (second >= u'a' && second <= u'f')))
        return false;
    for (const QChar c : stored)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != u'+' && c != u'/' && c != u'=')
            return false;
    return true;
}
} // namespace

PasswordVault::Revealed PasswordVault::Reveal(const QString& stored) const
{
    if (stored.isEmpty())
        return {};
    const Revealed plain{stored, true, {}};
    const auto decoded = QByteArray::fromBase64Encoding(stored.toUtf8(), QByteArray::AbortOnBase64DecodingErrors);
    const bool whole = decoded && decoded.decoded.size() >= kHeaderSize + crypto_secretbox_MACBYTES;
    if (!whole || static_cast<unsigned char>(decoded.decoded.at(0)) != kVersion || folder_.isEmpty()) {
        // A value that looks like ours but is cut short or of a version we do
        // not know is reported, never taken for a password in clear (which
        // would be protected as such at the next save, and the real one lost).
        const QString why = whole ? QStringLiteral("it was written by another version of the program")
                                  : QStringLiteral("it is cut short");
        if (LooksProtected(stored, whole))
            return Revealed{QString(), false,
                            QStringLiteral("The password in settings.ini cannot be opened: %1. Enter the password "
                                           "again.")
                                .arg(why)};
        return plain;
    }
    const QByteArray& blob = decoded.decoded;

    // From here on the value is one of ours. When it cannot be opened, it is
    // not taken for a password in clear: that would send it to the game and
    // protect it again under a new key, and the real password would be lost
    // even after the right key file is put back.
    const auto unopenable = [this](const QString& why) {
        return Revealed{QString(), false,
                        QStringLiteral("The password in settings.ini cannot be opened: %1 (%2). Put the right key "
                                       "file back, or enter the password again.")
                            .arg(why, KeyFilePath())};
    };
    Key key;
    try {
        EnsureSodium();
        if (!ReadKey(KeyFilePath(), key))
            return unopenable(QStringLiteral("its key file is missing"));
    } catch (const SettingsError& e) {
        // The value is ours but its key cannot be trusted now; showing the
        // blob as a password would get it protected again at the next save.
        return {QString(), false, e.message()};
    }
    const auto* in = reinterpret_cast<const unsigned char*>(blob.constData());
    const qsizetype cipherSize = blob.size() - kHeaderSize;
    QByteArray text(cipherSize - crypto_secretbox_MACBYTES, '\0');
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(text.data()), in + kHeaderSize,
                                   static_cast<unsigned long long>(cipherSize), in + 1, key.bytes.data())
        != 0)
        return unopenable(QStringLiteral("it was protected with another key, or it was altered"));
    Revealed out{QString::fromUtf8(text), false, {}};
    sodium_memzero(text.data(), static_cast<size_t>(text.size()));
    return out;
}

} // namespace kv
