#include "light/CookieFile.h"

#include "core/Log.h"
#include "core/PrivateFiles.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QNetworkCookie>
#include <QTimer>

namespace kv {
namespace {

bool expired(const QNetworkCookie& cookie, const QDateTime& now)
{
    return !cookie.isSessionCookie() && cookie.expirationDate() <= now;
}

// What a browser would not keep at all: too long a name and value, or too
// long a domain or path.
bool oversized(const QNetworkCookie& cookie)
{
    return cookie.name().size() + cookie.value().size() > CookieFile::kMaxNameValueBytes
        || cookie.domain().size() > CookieFile::kMaxAttributeBytes
        || cookie.path().size() > CookieFile::kMaxAttributeBytes;
}

// An expiry no further away than a browser keeps one.
QNetworkCookie withCappedLifetime(QNetworkCookie cookie, const QDateTime& now)
{
    const QDateTime latest = now.addDays(CookieFile::kMaxLifetimeDays);
    if (!cookie.isSessionCookie() && cookie.expirationDate() > latest)
        cookie.setExpirationDate(latest);
    return cookie;
}

// The domain a cookie counts against: a domain cookie's without its dot.
QString domainKey(const QNetworkCookie& cookie)
{
    QString domain = cookie.domain().toLower();
    if (domain.startsWith(u'.'))
        domain.remove(0, 1);
    return domain;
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
    qint64 read = 0;
    bool cut = false;
    QByteArray line;
    while (!file.atEnd()) {
        if (read >= kMaxFileBytes || cookies.size() >= kMaxCookies) {
            cut = true;
            break;
        }
        // A line is read whole only when it could be a cookie this jar
        // writes; a longer one is passed over a piece at a time.
        line = file.readLine(kMaxLineBytes + 1);
        read += line.size();
        if (!line.endsWith('\n') && !file.atEnd()) {
            ++dropped;
            while (!file.atEnd() && read < kMaxFileBytes) {
                const QByteArray rest = file.readLine(kMaxLineBytes + 1);
                read += rest.size();
                if (rest.endsWith('\n'))
                    break;
            }
            continue;
        }
        line = line.trimmed();
        if (line.isEmpty())
            continue;
        for (const QNetworkCookie& cookie : QNetworkCookie::parseCookies(line)) {
            if (expired(cookie, now) || cookie.domain().isEmpty() || oversized(cookie))
                ++dropped;
            else
                cookies.append(withCappedLifetime(cookie, now));
        }
    }
    if (cut)
        qCWarning(lcBrowser).noquote() << QStringLiteral("The cookie file %1 is larger than a browser keeps; read "
                                                         "up to %2 bytes and %3 cookies")
                                              .arg(path_)
                                              .arg(kMaxFileBytes)
                                              .arg(kMaxCookies);
    setAllCookies(cookies);
    const bool purged = purge();
    dirty_ = dropped > 0 || cut || purged;
}

bool CookieFile::purge()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QList<QNetworkCookie> all = allCookies();
    QList<QNetworkCookie> alive;
    alive.reserve(all.size());
    QHash<QString, int> perDomain;
    for (const QNetworkCookie& cookie : all) {
        if (expired(cookie, now))
            continue;
        alive.append(cookie);
        ++perDomain[domainKey(cookie)];
    }
    // The jar's list runs from the cookie set longest ago to the newest (a
    // cookie set again goes to its end), so the first ones of a domain are
    // its oldest.
    QHash<QString, int> excess;
    for (auto it = perDomain.cbegin(); it != perDomain.cend(); ++it)
        if (it.value() > kMaxPerDomain)
            excess.insert(it.key(), it.value() - kPurgedPerDomain);
    QList<QNetworkCookie> kept;
    kept.reserve(alive.size());
    for (const QNetworkCookie& cookie : alive) {
        const auto over = excess.find(domainKey(cookie));
        if (over != excess.end() && over.value() > 0) {
            --over.value();
            continue;
        }
        kept.append(cookie);
    }
    if (kept.size() > kMaxCookies)
        kept.erase(kept.begin(), kept.begin() + (kept.size() - kPurgedCookies));
    if (kept.size() == all.size())
        return false;
    setAllCookies(kept);
    return true;
}

bool CookieFile::setCookiesFromUrl(const QList<QNetworkCookie>& cookies, const QUrl& url)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    bool added = false;
    bool any = false;
    // One at a time, as a browser keeps them: the limits are held after each.
    for (const QNetworkCookie& cookie : cookies) {
        if (oversized(cookie))
            continue;
        any = true;
        if (QNetworkCookieJar::setCookiesFromUrl({withCappedLifetime(cookie, now)}, url)) {
            added = true;
            purge();
        }
    }
    // A cookie that expires at once deletes its namesake without being added.
    if (any)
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
