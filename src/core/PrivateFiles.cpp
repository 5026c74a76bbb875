/*
 * Creates files and folders with owner-only permissions by giving the mode to the system call that
 * makes them. The functions keep no state between calls and report a failure as false with a
 * readable text in `error`. Replacing a file runs in a fixed order: write beside it, sync, close,
 * rename, then sync the folder.
 */
#include "core/PrivateFiles.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kv {

namespace {

QString Reason(const QString& what, const QString& path, int error)
{
    return QStringLiteral("%1 %2: %3").arg(what, path, QString::fromLocal8Bit(std::strerror(error)));
}

bool WriteAll(int fd, const QByteArray& bytes)
{
    // A single write may take just part of the bytes, so `done` marks where the next one goes on.
    // Empty input succeeds without a write.
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        // Zero counts as failure too, or the loop could spin without moving.
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

} // namespace

bool OpenPrivate(QFile& file, QIODevice::OpenMode mode, QString& error)
{
    // Made here with its mode, then opened by name: a QFile opened on a
    // descriptor forgets its name, which its users still ask for.
    const int fd =
        ::open(QFile::encodeName(file.fileName()).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        error = Reason(QStringLiteral("Cannot open"), file.fileName(), errno);
        return false;
    }
    ::close(fd);
    // The first open has no O_TRUNC, so old contents last until this one, where `mode` decides
    // whether they are kept or cleared.
    if (!file.open(QIODevice::WriteOnly | mode)) {
        error = file.errorString();
        return false;
    }
    return true;
}

bool MakePrivateFolder(const QString& path, QString& error)
{
    // Takes out "." and ".." first, so the loop below never tries to make them.
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    QString made;
    for (const QString& part : absolute.split(u'/', Qt::SkipEmptyParts)) {
        made += u'/' + part;
        if (::mkdir(QFile::encodeName(made).constData(), S_IRWXU) == 0)
            continue;
        // Kept before isDir, whose own system calls may change errno.
        const int failed = errno;
        // A failed mkdir is fine if a folder is there, whoever made it.
        if (QFileInfo(made).isDir())
            continue;
        error = Reason(QStringLiteral("Cannot create the folder"), made, failed);
        return false;
    }
    // For "/" the loop has no parts, and this check alone gives the answer.
    if (!QFileInfo(absolute).isDir()) {
        error = QStringLiteral("%1 is not a folder").arg(absolute);
        return false;
    }
    return true;
}

bool ReplacePrivateFile(const QString& path, const QByteArray& bytes, QString& error)
{
    const QFileInfo info(path);
    // A rename onto a link would replace the link itself.
    const QString final = info.isSymLink() ? info.symLinkTarget() : path;
    const QByteArray target = QFile::encodeName(final);
    // The same folder keeps both names on one file system, which rename needs.
    QByteArray temp = target + ".XXXXXX";
    // mkostemp makes the file 0600 whatever the umask.
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        error = Reason(QStringLiteral("Cannot create a file beside"), final, errno);
        return false;
    }
    auto drop = [&](const char* what, bool open) {
        // close and unlink may overwrite errno before the message is made.
        const int saved = errno;
        if (open)
            ::close(fd);
        ::unlink(temp.constData());
        error = Reason(QString::fromLatin1(what), final, saved);
        return false;
    };
    // A short write (a full disk) or a failed sync never reaches the rename:
    // only a whole file is ever published.
    if (!WriteAll(fd, bytes) || ::fsync(fd) != 0)
        return drop("Cannot write", true);
    // An error held back from an earlier write can surface here. The descriptor is not closed a
    // second time.
    if (::close(fd) != 0)
        return drop("Cannot write", false);
    if (::rename(temp.constData(), target.constData()) != 0)
        return drop("Cannot replace", false);
    // Syncing the folder makes the rename itself last through a crash. The new file is already in
    // place, so a failure here is not reported.
    const int dir =
        ::open(QFile::encodeName(QFileInfo(final).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

} // namespace kv
