#include "room/Journal.h"

#include "core/Log.h"
#include "core/PrivateFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kv {

Journal::Journal(QString file, QString pagesDir, qint64 pagesCapBytes, std::function<QString(const QString&)> mask)
    : file_(std::move(file)), pagesDir_(std::move(pagesDir)), cap_(pagesCapBytes), mask_(std::move(mask))
{
}

QString Journal::PageFileName(qint64 number)
{
    return QStringLiteral("%1.html").arg(number, 8, 10, QLatin1Char('0'));
}

bool Journal::IsPageFileName(const QString& name)
{
    static const QRegularExpression pattern(QStringLiteral("^[0-9]{8,}\\.html$"));
    return pattern.match(name).hasMatch();
}

bool Journal::Open(QString& error)
{
    QString why;
    if (!OpenPrivate(file_, QIODevice::Append | QIODevice::Text, why)) {
        error = QStringLiteral("The journal %1 cannot be opened: %2").arg(file_.fileName(), why);
        return false;
    }
    // One left from before with wider rights is narrowed too.
    file_.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // Numbers go on from the lines already there, so page files stay theirs.
    bool cutShort = false;
    {
        QFile read(file_.fileName());
        if (read.open(QIODevice::ReadOnly)) {
            while (!read.atEnd()) {
                const QByteArray line = read.readLine();
                if (!line.trimmed().isEmpty())
                    ++next_;
                cutShort = !line.endsWith('\n');
            }
        }
    }
    // A run that ended in the middle of a line left it without its line
    // break: the first line of this run starts a line of its own.
    if (cutShort && (file_.write("\n") != 1 || !file_.flush())) {
        error = QStringLiteral("The journal %1 cannot be written: %2").arg(file_.fileName(), file_.errorString());
        return false;
    }
    if (pagesDir_.isEmpty())
        return true;
    if (!MakePrivateFolder(pagesDir_, why)) {
        error = QStringLiteral("The journal's page folder %1 cannot be made: %2").arg(pagesDir_, why);
        return false;
    }
    // Pages are written in it and the oldest removed: another user who may
    // write in it could put a link or a file of their own in their way.
    const QByteArray native = QFile::encodeName(pagesDir_);
    struct stat st;
    if (::stat(native.constData(), &st) != 0) {
        error = QStringLiteral("The journal's page folder %1 cannot be used: %2")
                    .arg(pagesDir_, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    if (st.st_uid != ::geteuid()) {
        error = QStringLiteral("The journal's page folder %1 belongs to another user").arg(pagesDir_);
        return false;
    }
    if (st.st_mode & (S_IWGRP | S_IWOTH)) {
        error =
            QStringLiteral("The journal's page folder %1 can be written by other users (chmod 700 %1)").arg(pagesDir_);
        return false;
    }
    if (::chmod(native.constData(), S_IRWXU) != 0) {
        error = QStringLiteral("The journal's page folder %1 cannot be made private: %2")
                    .arg(pagesDir_, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    // Only the pages it made count toward the cap and are ever removed: the
    // folder may hold the user's own files.
    const QFileInfoList present =
        QDir(pagesDir_).entryInfoList({QStringLiteral("*.html")}, QDir::Files | QDir::NoSymLinks, QDir::Name);
    for (const QFileInfo& f : present) {
        if (!IsPageFileName(f.fileName()))
            continue;
        kept_.emplace_back(f.absoluteFilePath(), f.size());
        keptBytes_ += f.size();
    }
    return true;
}

qint64 Journal::Write(QJsonObject line, const Page* page)
{
    const qint64 number = next_++;
    line.insert(QStringLiteral("n"), number);
    line.insert(QStringLiteral("time"), QDateTime::currentDateTime().toString(Qt::ISODateWithMs));
    if (page && !pagesDir_.isEmpty() && page->readable) {
        KeepPage(number, *page);
        line.insert(QStringLiteral("page_file"), PageFileName(number));
    }
    const QByteArray text = QJsonDocument(line).toJson(QJsonDocument::Compact);
    if (file_.write(text + '\n') < 0 || !file_.flush())
        qCWarning(lcRoom).noquote() << "The journal cannot be written:" << file_.errorString();
    return number;
}

void Journal::KeepPage(qint64 number, const Page& page)
{
    const QString path = QDir(pagesDir_).filePath(PageFileName(number));
    const QByteArray body = Mask(page.lines.join(u'\n')).toUtf8();
    // A plain write, not synced to the disk: a kept page is for looking at
    // later, and a sync for every page handled would cost the bot more than
    // reading the page did.
    //
    // Made anew, never through a link: a name already there (a page of a
    // journal begun again, or anything put in its place) is removed first,
    // which removes a link itself, not what it points to.
    const QByteArray native = QFile::encodeName(path);
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::open(native.constData(), flags, S_IRUSR | S_IWUSR);
    if (fd < 0 && errno == EEXIST && ::unlink(native.constData()) == 0) {
        for (auto it = kept_.begin(); it != kept_.end(); ++it) {
            if (it->first == path) {
                keptBytes_ -= it->second;
                kept_.erase(it);
                break;
            }
        }
        fd = ::open(native.constData(), flags, S_IRUSR | S_IWUSR);
    }
    QFile f;
    if (fd < 0 || !f.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle) || f.write(body) != body.size()
        || !f.flush()) {
        if (fd >= 0 && !f.isOpen())
            ::close(fd);
        qCWarning(lcRoom).noquote() << "A journal page cannot be kept:" << path;
        return;
    }
    kept_.emplace_back(path, body.size());
    keptBytes_ += body.size();
    // The newest pages stay within the cap.
    while (keptBytes_ > cap_ && kept_.size() > 1) {
        QFile::remove(kept_.front().first);
        keptBytes_ -= kept_.front().second;
        kept_.pop_front();
    }
}

} // namespace kv
