/*
 * Makes random secrets, puts them on disk whole and compares them with what was given. The
 * functions share no state: a token from NewControlToken can go to WriteTokenFile for its reader
 * and serve SameSecret as the expected side. The file is built under a temporary name and takes
 * the target's name last, so a failure before that leaves the old file as it was.
 */
#include "control/ControlToken.h"

#include <QFile>
#include <QRandomGenerator>

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kv {

QByteArray NewControlToken()
{
    std::array<quint32, 8> words;
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    const QByteArray raw(reinterpret_cast<const char*>(words.data()), qsizetype(sizeof words));
    return raw.toHex();
}

bool WriteTokenFile(const QString& path, const QByteArray& token, QString& error)
{
    const QByteArray target = QFile::encodeName(path);
    // The temporary file lies in the target's folder because rename works only within one file
    // system. mkostemp fills in the six X's in place, so temp then holds the real name.
    QByteArray temp = target + ".XXXXXX";
    auto failed = [&](const char* what) {
        error = QStringLiteral("%1 %2: %3")
                    .arg(QString::fromLatin1(what), path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    };
    // mkostemp creates the file with mode 0600; the mode is set again in
    // case a file system gives it more.
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return failed("Cannot create a file beside");
    // For failures while fd is open. close and unlink may change errno, so the value of the call
    // that failed is put back before failed() reads it.
    auto drop = [&](const char* what) {
        const int saved = errno;
        ::close(fd);
        ::unlink(temp.constData());
        errno = saved;
        return failed(what);
    };
    if (::fchmod(fd, S_IRUSR | S_IWUSR) != 0)
        return drop("Cannot make owner-only");
    const QByteArray content = token + '\n';
    qsizetype done = 0;
    while (done < content.size()) {
        const ssize_t n = ::write(fd, content.constData() + done, size_t(content.size() - done));
        // A signal that came before any byte was written is no failure; a short write goes on from
        // done.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return drop("Cannot write");
        done += n;
    }
    // The content is flushed before the rename, so that a crash does not leave the target's name
    // on a partial file.
    if (::fsync(fd) != 0)
        return drop("Cannot write");
    // drop() does not fit here: on Linux the descriptor is gone even when close fails, and a
    // second close could hit one that another thread has just opened.
    if (::close(fd) != 0) {
        const int saved = errno;
        ::unlink(temp.constData());
        errno = saved;
        return failed("Cannot write");
    }
    if (::rename(temp.constData(), target.constData()) != 0) {
        const int saved = errno;
        ::unlink(temp.constData());
        errno = saved;
        return failed("Cannot replace");
    }
    return true;
}

bool SameSecret(QByteArrayView expected, QByteArrayView given)
{
    // Every byte of the expected secret is looked at whatever was given; a
    // given text of another length differs, found without a shortcut.
    unsigned diff = expected.size() == given.size() ? 0u : 1u;
    for (qsizetype i = 0; i < expected.size(); ++i) {
        const unsigned char g = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
        diff |= static_cast<unsigned char>(expected[i]) ^ g;
    }
    // Two empty texts would leave diff at 0; without a secret nothing may match.
    return diff == 0 && !expected.isEmpty();
}

} // namespace kv
