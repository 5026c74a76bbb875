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

class CookieFile : public QNetworkCookieJar {
    Q_OBJECT
public:
    static constexpr int kSaveDelayMs = 1000;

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

    QString path_;
    QTimer* saveTimer_ = nullptr;
    bool dirty_ = false;
};

} // namespace kv
