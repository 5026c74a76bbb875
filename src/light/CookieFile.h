#pragma once
// The light engine's cookie jar: shared by both browsers and kept between
// runs in a file of the settings folder, the way the full engine's profile
// keeps its cookies (session cookies too: the player who logged in once stays
// logged in). The file is the owner's alone from the moment it exists and is
// replaced whole, never written in place; a change is written a moment later
// (many cookies come in one burst), and at Save().
#include <QNetworkCookieJar>
#include <QString>

class QTimer;

namespace kv {

// The jar keeps the limits a browser keeps, so that a server (or anyone on
// the way of plain HTTP) cannot make it grow, nor the Cookie header it sends
// back, without end. The values are Chromium's: at most 180 cookies for one
// domain, and when there are more the oldest go until 150 are left; at most
// 3300 in all, purged to 3000; a cookie's name and value together at most
// 4096 bytes, its domain and path at most 1024 each, or it is not kept; an
// expiry at most 400 days away (a later one is brought back to that). The
// oldest here is the one set longest ago.
class CookieFile : public QNetworkCookieJar {
    Q_OBJECT
public:
    static constexpr int kSaveDelayMs = 1000;
    static constexpr int kMaxPerDomain = 180;
    static constexpr int kPurgedPerDomain = 150;
    static constexpr int kMaxCookies = 3300;
    static constexpr int kPurgedCookies = 3000;
    static constexpr int kMaxNameValueBytes = 4096;
    static constexpr int kMaxAttributeBytes = 1024;
    static constexpr int kMaxLifetimeDays = 400;
    // The file holds what the jar holds, one cookie a line: no line of it
    // is longer than kMaxLineBytes, nor the file longer than kMaxFileBytes.
    // Reading stops there, and at kMaxCookies cookies; a longer line is
    // passed over unread.
    static constexpr qint64 kMaxLineBytes = 8192;
    static constexpr qint64 kMaxFileBytes = kMaxCookies * kMaxLineBytes;

    explicit CookieFile(const QString& path, QObject* parent = nullptr);
    ~CookieFile() override;

    bool setCookiesFromUrl(const QList<QNetworkCookie>& cookies, const QUrl& url) override;
    bool deleteCookie(const QNetworkCookie& cookie) override;

    // Writes the file now when anything changed since it was last written.
    // False (and the reason in the log) when it could not be written.
    bool Save();
    const QString& Path() const { return path_; }
    // Every cookie held that has not expired.
    QList<QNetworkCookie> Cookies() const;

private:
    void load();
    void changed();
    // Drops the expired cookies, then the oldest past the limits; true when
    // any went.
    bool purge();

    QString path_;
    QTimer* saveTimer_ = nullptr;
    bool dirty_ = false;
};

} // namespace kv
