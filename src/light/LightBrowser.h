#pragma once
// A game browser without a browser engine, as the state machines see it the
// same as the full one: actions run in the order issued, a load's completion
// is raised once, through the page handler, with the page read by the same
// rules (location, document.title, the body's innerHTML in legacy markup).
//
// No page script runs. A "javascript:" URL is read, not run: the game's plain
// form submission (document.getElementById('ID').submit();, also in the chat
// room's guarded form) submits that form from the tree; any other statement
// is refused and logged, and sends nothing. A field write or a statement
// waits for the page an earlier navigation brings.
//
// Only the document is fetched (no images, styles or scripts), only from the
// allowed origins (scheme, host and port), redirects included, and without a Referer (the portal login
// URL carries the password in its query).
#include "core/Browser.h"
#include "light/HtmlDocument.h"

#include <QByteArray>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QUrl>

#include <deque>
#include <functional>
#include <memory>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

namespace kv {

class LightBrowser : public QObject, public Browser {
    Q_OBJECT
public:
    // How long one load may take, redirects included, before it completes
    // as failed (well inside kPageLoadLimitMs).
    static constexpr int kLoadTimeoutMs = 30000;
    // The largest document read; a bigger one completes as failed.
    static constexpr qint64 kMaxBodyBytes = 8 * 1024 * 1024;
    // How long reading a fetched document (its charset, its tree, its
    // markup) may take, off the event loop, before the load completes as
    // failed. An 8 MiB page of any shape takes a few seconds on a slow
    // machine.
    static constexpr int kReadTimeoutMs = 20000;
    // A document this large is named in the log before it is read.
    static constexpr qint64 kNotedPageBytes = 1024 * 1024;
    // Past this size a read's freed memory is handed back to the system.
    static constexpr qsizetype kTrimAfterBytes = 256 * 1024;
    // Allocations from this size get mappings of their own.
    static constexpr int kMappedFromBytes = 256 * 1024;
    // Redirects followed in one load, as the full engine does.
    static constexpr int kMaxRedirects = 20;
    // Kinds of scripted page remembered for the once-a-kind notice.
    static constexpr int kMaxScriptPageKinds = 512;
    // What the full engine's profile sends.
    static const QByteArray kUserAgent;
    static const QByteArray kAccept;

    // `network` stays the caller's and outlives the browser; its cookie jar
    // is the one the browser uses. allowedOrigins: "http://host:port" as
    // OriginKey writes them (a default port may be left out).
    LightBrowser(QNetworkAccessManager* network, const QStringList& allowedOrigins, QObject* parent = nullptr);
    ~LightBrowser() override;

    void Navigate(const QString& url) override;
    void Refresh() override;
    void SetFieldValue(const QString& name, const QString& value) override;
    const Page& CurrentPage() const override { return current_; }
    bool LoadInProgress() const override;
    void SetPageHandler(PageHandler handler) override { handler_ = std::move(handler); }

    // The last page's body in legacy markup as one text, line breaks as the
    // page had them; throws PageReadError when there is no body.
    QString BodyMarkup() const;

    // A shorter load timeout than kLoadTimeoutMs (for tests of a slow server).
    void SetLoadTimeoutMs(int ms);
    // A shorter read deadline than kReadTimeoutMs (for tests of a slow page).
    void SetReadTimeoutMs(int ms);
    // Limits for reading each document, and what runs on the worker thread
    // as each read starts (for tests).
    void SetReadLimits(const ReadLimits& limits) { readLimits_ = limits; }
    void SetReadStartHook(std::function<void()> hook) { readStartHook_ = std::move(hook); }

    // Ends the load on its way without completing it and drops what waits;
    // nothing runs after.
    void ShutDown();

    // A fetched document on its way through the reader (LightBrowser.cpp).
    struct ReadJob;

private:
    struct Action {
        enum class Kind { Load, Reload, Script, FieldWrite };
        Kind kind;
        QUrl url;
        QString text;
        QString value;
    };
    struct Request {
        QByteArray method = "GET";
        QUrl url;
        QByteArray contentType;
        QByteArray body;
        QByteArray origin;
        bool reload = false;
    };

    void enqueue(Action action);
    void runActions();
    void runScript(const QString& statement);
    void reload();

    void startLoad(Request request);
    void sendHop();
    void onReadyRead();
    void onFinished();
    void takeAnswer(QNetworkReply* reply);
    void onTimeout();
    void endLoad();
    void refuse(const QUrl& url);
    void refuseDownload(const QUrl& url);
    void fail(const QUrl& url, const QString& reason);
    void receive(QNetworkReply* reply);
    void completeDocument(const QUrl& url, const QByteArray& contentType, QByteArray bytes, int status,
                          const QByteArray& refreshHeader, bool failed = false);
    void complete(Page page, const QString& body, bool bodyInLines = false, qsizetype endingBreaks = 0);
    void noteScripts(const QUrl& url, const QStringList& formIds);
    void onRead(const std::shared_ptr<ReadJob>& job);
    void onReadTimeout();
    void abandonRead();
    void scheduleRefresh(const std::optional<HtmlDocument::Refresh>& refresh);

    bool allows(const QUrl& url) const;

    QNetworkAccessManager* network_;
    QSet<QString> origins_;
    std::deque<Action> actions_;

    // The load on its way: the request of the hop being fetched.
    bool loading_ = false;
    Request request_;
    QNetworkReply* reply_ = nullptr;
    QByteArray received_;
    int redirects_ = 0;
    QTimer* loadTimer_ = nullptr;
    QTimer* refreshTimer_ = nullptr;
    QUrl refreshTo_;
    bool shutDown_ = false;
    // The fetched document being read on a worker thread, and its deadline.
    std::shared_ptr<ReadJob> reading_;
    QByteArray refreshHeader_;
    QTimer* readTimer_ = nullptr;
    ReadLimits readLimits_;
    std::function<void()> readStartHook_;

    std::unique_ptr<HtmlDocument> document_;
    bool documentFromPost_ = false;
    QSet<QString> scriptKinds_;
    Page current_;
    QString body_;
    // body_ is left empty: the current page's lines joined give it.
    bool bodyInLines_ = false;
    qsizetype bodyEndingBreaks_ = 0;
    PageHandler handler_;
};

} // namespace kv
