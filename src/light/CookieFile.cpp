#include "light/CookieFile.h"

#include "core/Log.h"
#include "core/PrivateFiles.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QNetworkCookie>
#include <QTimer>

namespace kv {
namespace {

bool expired(const QNetworkCookie& cookie, const QDateTime& now)
{
    return !cookie.isSessionCookie() && cookie.expirationDate() <= now;
}

} // namespace

CookieFile::CookieFile(const QString& path, QObject* parent)
    : QNetworkCookieJar(parent), path_(path), saveTimer_(new QTimer(this))
{
    saveTimer_->setSingleShot(true);
    saveTimer_->setInterval(kSaveDelayMs);
    connect(saveTimer_, &QTimer::timeout, this, [this] { Save(); });
    load();
}

CookieFile::~CookieFile()
{
    Save();
}

void CookieFile::load()
{
    QFile file(path_);
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcBrowser).noquote()
            << QStringLiteral("Could not read the cookies from %1: %2").arg(path_, file.errorString());
        return;
    }
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QList<QNetworkCookie> cookies;
    int dropped = 0;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (line.isEmpty())
            continue;
        for (const QNetworkCookie& cookie : QNetworkCookie::parseCookies(line)) {
            if (expired(cookie, now) || cookie.domain().isEmpty())
                ++dropped;
            else
                cookies.append(cookie);
        }
    }
    setAllCookies(cookies);
    dirty_ = dropped > 0;
}

bool CookieFile::setCookiesFromUrl(const QList<QNetworkCookie>& cookies, const QUrl& url)
{
    const bool added = QNetworkCookieJar::setCookiesFromUrl(cookies, url);
    // A cookie that expires at once deletes its namesake without being added.
    if (added || !cookies.isEmpty())
        changed();
    return added;
}

bool CookieFile::deleteCookie(const QNetworkCookie& cookie)
{
    const bool deleted = QNetworkCookieJar::deleteCookie(cookie);
    if (deleted)
        changed();
    return deleted;
}

void CookieFile::changed()
{
    dirty_ = true;
    saveTimer_->start();
}

QList<QNetworkCookie> CookieFile::Cookies() const
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QList<QNetworkCookie> alive;
    for (const QNetworkCookie& cookie : allCookies())
        if (!expired(cookie, now))
            alive.append(cookie);
    return alive;
}

bool CookieFile::Save()
{
    saveTimer_->stop();
    if (!dirty_)
        return true;
    QByteArray bytes;
    for (const QNetworkCookie& cookie : Cookies())
        bytes += cookie.toRawForm(QNetworkCookie::Full) + '\n';
    QString error;
    if (!ReplacePrivateFile(path_, bytes, error)) {
        qCWarning(lcBrowser).noquote() << QStringLiteral("Could not write the cookies to %1: %2").arg(path_, error);
        return false;
    }
    dirty_ = false;
    return true;
}

} // namespace kv
