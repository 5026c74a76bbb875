/*
 * Downloads one image over HTTP, passes its bytes to the `show` callback and tells the caller
 * whether they were shown. Fetch starts the request, the reply's handlers gather the body in
 * data_, and the finished handler ends in Finish, which clears the state and calls `done`. reply_
 * is also the busy mark: it is non-null only from the request until Finish.
 */
#include "host/NetworkLogo.h"

#include "core/Log.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

namespace kv {

NetworkLogo::NetworkLogo(std::function<bool(const QByteArray& png)> show, QObject* parent)
    : QObject(parent), net_(new QNetworkAccessManager(this)), show_(std::move(show))
{
}

void NetworkLogo::Fetch(const QString& url, std::function<void(bool ok)> done)
{
    // A call made during a download is dropped whole: its `done` is not kept and will not be
    // called.
    if (reply_)
        return;
    done_ = std::move(done);
    data_.clear();
    tooBig_ = false;
    const QUrl u(url);
    if (!u.isValid() || (u.scheme() != QLatin1String("http") && u.scheme() != QLatin1String("https"))) {
        qCInfo(lcApp).noquote() << (QStringLiteral("Logo: not a web address: ") + url);
        // Here `done` is called before Fetch returns, not later from the event loop.
        auto d = std::move(done_);
        if (d)
            d(false);
        return;
    }
    QNetworkRequest req(u);
    req.setRawHeader("Accept", "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8");
    req.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Mozilla/3.0 (compatible; Dunmarrow)"));
    // No cookies either way: the logo is public and the session stays in the browsers.
    req.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    req.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    req.setTransferTimeout(TimeoutMs);
    reply_ = net_->get(req);
    connect(reply_, &QNetworkReply::readyRead, this, [this] {
        data_ += reply_->readAll();
        if (data_.size() > MaxBytes) {
            // Set before abort(), which can emit finished from inside the call: that handler reads
            // the flag, and Finish nulls reply_, so nothing may use reply_ after the abort.
            tooBig_ = true;
            reply_->abort();
        }
    });
    connect(reply_, &QNetworkReply::finished, this, [this] {
        data_ += reply_->readAll();
        const bool ok = reply_->error() == QNetworkReply::NoError && !tooBig_;
        if (!ok)
            qCInfo(lcApp).noquote() << (QStringLiteral("Logo: download failed: ")
                                        + (tooBig_ ? QStringLiteral("larger than 1 MiB") : reply_->errorString()));
        Finish(ok);
    });
}

void NetworkLogo::Finish(bool ok)
{
    // Finish runs inside the reply's own signal, so the reply may not be deleted on the spot.
    reply_->deleteLater();
    reply_ = nullptr;
    bool shown = false;
    if (ok) {
        shown = show_(data_);
        if (!shown)
            qCInfo(lcApp).noquote() << (QStringLiteral("Logo: the image could not be decoded."));
    }
    data_.clear();
    // Moved out with reply_ already null, so `done` may itself call Fetch again.
    auto d = std::move(done_);
    if (d)
        d(shown);
}

} // namespace kv
