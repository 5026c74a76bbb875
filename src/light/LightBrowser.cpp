#include "light/LightBrowser.h"

#include "core/Endpoints.h"
#include "core/Log.h"
#include "core/PageAccess.h"
#include "light/Charset.h"
#include "light/HtmlDocument.h"
#include "markup/LegacyMarkup.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTimer>

#include <malloc.h>

#include <algorithm>
#include <mutex>
#include <thread>

namespace kv {

const QByteArray LightBrowser::kUserAgent =
    QByteArrayLiteral("Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) QtWebEngine/6.4.2 "
                      "Chrome/102.0.5005.177 Safari/537.36");
const QByteArray LightBrowser::kAccept =
    QByteArrayLiteral("text/html,application/xhtml+xml,application/xml;q=0.9,image/avif,image/webp,image/apng,*/"
                      "*;q=0.8,application/signed-exchange;v=b3;q=0.9");

namespace {

// A failed load is logged in the full engine's words (its network error's
// name and number), so one log reads the same whichever engine ran.
QString EngineErrorName(QNetworkReply::NetworkError error, const QString& qtText)
{
    struct Name {
        QNetworkReply::NetworkError error;
        const char* name;
        int code;
    };
    static const Name names[] = {
        {QNetworkReply::ConnectionRefusedError, "ERR_CONNECTION_REFUSED", -102},
        {QNetworkReply::RemoteHostClosedError, "ERR_CONNECTION_CLOSED", -100},
        {QNetworkReply::HostNotFoundError, "ERR_NAME_NOT_RESOLVED", -105},
        {QNetworkReply::TimeoutError, "ERR_TIMED_OUT", -7},
        {QNetworkReply::SslHandshakeFailedError, "ERR_SSL_PROTOCOL_ERROR", -107},
        {QNetworkReply::TemporaryNetworkFailureError, "ERR_INTERNET_DISCONNECTED", -106},
        {QNetworkReply::NetworkSessionFailedError, "ERR_INTERNET_DISCONNECTED", -106},
        {QNetworkReply::ProxyConnectionRefusedError, "ERR_PROXY_CONNECTION_FAILED", -130},
        {QNetworkReply::ProxyNotFoundError, "ERR_PROXY_CONNECTION_FAILED", -130},
    };
    for (const Name& n : names)
        if (n.error == error)
            return QStringLiteral("net::%1 %2: %3").arg(QLatin1String(n.name)).arg(n.code).arg(qtText);
    return QStringLiteral("net::ERR_FAILED -2: %1").arg(qtText);
}

const QString kScriptPrefix = QStringLiteral("javascript:");

// What goes to the log of a URL: no query, no fragment, no user info (the
// portal login URL carries the password in its query).
QString loggable(const QUrl& url)
{
    return url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo).toString(QUrl::FullyEncoded);
}

bool isWebScheme(const QUrl& url)
{
    return url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
}

QByteArray originOf(const QUrl& url)
{
    return url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo)
        .toString(QUrl::FullyEncoded)
        .toLatin1();
}

// The chat room's guarded submission: nothing happens when the form is not
// on the page.
QString guardedSubmitId(const QString& statement)
{
    static const QRegularExpression guarded(QStringLiteral(
        R"(^var\s+element\s*=\s*document\.getElementById\('([A-Za-z0-9_-]+)'\);\s*)"
        R"(if\s*\(\s*element\s*\)\s*\{\s*document\.getElementById\('([A-Za-z0-9_-]+)'\)\.submit\(\);\s*\}$)"));
    const QRegularExpressionMatch match = guarded.match(statement);
    if (!match.hasMatch() || match.captured(1) != match.captured(2))
        return {};
    return match.captured(1);
}

// Documents the engine shows as text rather than parsing them as HTML.
bool isPlainText(const QByteArray& contentType)
{
    const QByteArray type = contentType.split(';').value(0).trimmed().toLower();
    return type == "text/plain" || type == "text/css" || type == "text/javascript" || type == "application/json"
        || type == "application/javascript";
}

// What the full engine would download rather than show: it refuses every
// download, and the load ends where the page was.
bool isDownload(const QByteArray& contentType, const QByteArray& disposition)
{
    if (disposition.trimmed().toLower().startsWith("attachment"))
        return true;
    const QByteArray type = contentType.split(';').value(0).trimmed().toLower();
    static const QByteArray shown[] = {"",         "text/html",       "application/xhtml+xml",  "text/plain",
                                       "text/css", "text/javascript", "application/javascript", "application/json",
                                       "text/xml", "application/xml"};
    for (const QByteArray& t : shown)
        if (type == t)
            return false;
    return !type.startsWith("image/");
}

QString escapeText(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        switch (c.unicode()) {
        case u'&': out += QLatin1String("&amp;"); break;
        case u'<': out += QLatin1String("&lt;"); break;
        case u'>': out += QLatin1String("&gt;"); break;
        case 0xA0: out += QLatin1String("&nbsp;"); break;
        default: out += c;
        }
    }
    return out;
}

} // namespace

// A fetched document on its way through the reader on a worker thread: what
// it was given, what it made, and the way back. The browser drops it when it
// stops waiting (a newer load, the deadline, the shutdown): the worker then
// stops at its next check and sends nothing back.
struct LightBrowser::ReadJob {
    QUrl url;
    QByteArray contentType;
    QByteArray bytes;
    qsizetype size = 0;
    int status = 0;
    bool cutShort = false;
    ReadLimits limits;
    std::function<void()> started;
    std::atomic<bool> cancel{false};
    // Guards `receiver`: set to null once nobody waits.
    std::mutex lock;
    LightBrowser* receiver = nullptr;

    enum class Outcome { Document, ErrorPage, PlainText, Unread };
    Outcome outcome = Outcome::Unread;
    QString failure;
    Page page;
    QString markup;
    // The markup is the page's lines joined by line feeds.
    bool markupInLines = false;
    qsizetype endingBreaks = 0;
    std::unique_ptr<HtmlDocument> document;
    std::optional<HtmlDocument::Refresh> metaRefresh;
    bool holdsScripts = false;
    QStringList formIds;
    ReadFigures figures;

    bool cancelled() const { return cancel.load(std::memory_order_relaxed); }
};

namespace {

// Everything between the answer's bytes and the page the machines read,
// off the event loop.
void readDocument(LightBrowser::ReadJob& job);

} // namespace

LightBrowser::LightBrowser(QNetworkAccessManager* network, const QStringList& allowedOrigins, QObject* parent)
    : QObject(parent), network_(network), loadTimer_(new QTimer(this)), refreshTimer_(new QTimer(this)),
      readTimer_(new QTimer(this))
{
    // A page's copies (up to the body cap each, twice that in UTF-16) are
    // mapped on their own and unmapped when freed: glibc would otherwise
    // raise its threshold after the first one freed and keep every later one
    // in a heap that gives nothing back while anything above it lives.
    static std::once_flag mapped;
    std::call_once(mapped, [] { mallopt(M_MMAP_THRESHOLD, kMappedFromBytes); });
    readTimer_->setSingleShot(true);
    readTimer_->setInterval(kReadTimeoutMs);
    connect(readTimer_, &QTimer::timeout, this, &LightBrowser::onReadTimeout);
    for (const QString& origin : allowedOrigins) {
        const QString key = OriginKey(QUrl(origin.trimmed()));
        if (key.isEmpty())
            qCWarning(lcBrowser).noquote() << QStringLiteral("Not an origin, nothing allowed by it: %1").arg(origin);
        else
            origins_.insert(key);
    }
    loadTimer_->setSingleShot(true);
    loadTimer_->setInterval(kLoadTimeoutMs);
    connect(loadTimer_, &QTimer::timeout, this, &LightBrowser::onTimeout);
    refreshTimer_->setSingleShot(true);
    connect(refreshTimer_, &QTimer::timeout, this, [this] {
        qCInfo(lcBrowser).noquote() << QStringLiteral("The page refreshes to %1").arg(loggable(refreshTo_));
        enqueue({Action::Kind::Load, refreshTo_, {}, {}});
    });
}

LightBrowser::~LightBrowser()
{
    ShutDown();
}

void LightBrowser::ShutDown()
{
    if (shutDown_)
        return;
    shutDown_ = true;
    actions_.clear();
    refreshTimer_->stop();
    loadTimer_->stop();
    abandonRead();
    if (reply_) {
        QNetworkReply* reply = std::exchange(reply_, nullptr);
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
    loading_ = false;
}

QString LightBrowser::BodyMarkup() const
{
    const QStringList& lines = current_.Lines();
    return bodyInLines_ ? lines.join(u'\n') + QString(bodyEndingBreaks_, u'\n') : body_;
}

void LightBrowser::SetLoadTimeoutMs(int ms)
{
    loadTimer_->setInterval(std::min(ms, kLoadTimeoutMs));
}

void LightBrowser::SetReadTimeoutMs(int ms)
{
    readTimer_->setInterval(std::min(ms, kReadTimeoutMs));
}

void LightBrowser::Navigate(const QString& url)
{
    const QString text = url.trimmed();
    if (text.startsWith(kScriptPrefix, Qt::CaseInsensitive)) {
        enqueue({Action::Kind::Script, {}, text.mid(kScriptPrefix.size()).trimmed(), {}});
        return;
    }
    const QUrl target(text, QUrl::StrictMode);
    if (!target.isValid() || !isWebScheme(target) || target.host().isEmpty()) {
        qCInfo(lcBrowser).noquote() << QStringLiteral("Navigation ignored, not a web address: %1")
                                           .arg(target.isValid() ? loggable(target) : QStringLiteral("(malformed)"));
        return;
    }
    enqueue({Action::Kind::Load, target, {}, {}});
}

void LightBrowser::Refresh()
{
    enqueue({Action::Kind::Reload, {}, {}, {}});
}

void LightBrowser::SetFieldValue(const QString& name, const QString& value)
{
    enqueue({Action::Kind::FieldWrite, {}, name, value});
}

bool LightBrowser::LoadInProgress() const
{
    // Begun and not yet ended, or waiting its turn behind the page on its
    // way, as in the full engine: a load, a reload, a statement that may send
    // a form. A handler told otherwise would take the page it was given for
    // the last one while the submission queued behind it is still to come.
    // Field writes load nothing.
    return loading_ || std::any_of(actions_.begin(), actions_.end(), [](const Action& action) {
               return action.kind != Action::Kind::FieldWrite;
           });
}

void LightBrowser::enqueue(Action action)
{
    if (shutDown_)
        return;
    actions_.push_back(std::move(action));
    runActions();
}

// Loads start at once, replacing whatever was on its way; a field write or a
// statement waits for the page an earlier load brings.
void LightBrowser::runActions()
{
    while (!actions_.empty() && !shutDown_) {
        const Action::Kind kind = actions_.front().kind;
        if ((kind == Action::Kind::Script || kind == Action::Kind::FieldWrite) && loading_)
            return;
        const Action action = std::move(actions_.front());
        actions_.pop_front();
        switch (action.kind) {
        case Action::Kind::Load: {
            Request request;
            request.url = action.url;
            startLoad(request);
            break;
        }
        case Action::Kind::Reload: reload(); break;
        case Action::Kind::Script: runScript(action.text); break;
        case Action::Kind::FieldWrite:
            if (!document_ || !document_->SetFieldValue(action.text, action.value))
                qCDebug(lcBrowser).noquote() << QStringLiteral("No input element %1 on the page").arg(action.text);
            break;
        }
    }
}

void LightBrowser::runScript(const QString& statement)
{
    QString id = PlainSubmitId(statement);
    const bool guarded = id.isEmpty();
    if (guarded)
        id = guardedSubmitId(statement);
    if (id.isEmpty()) {
        qCWarning(lcBrowser).noquote()
            << QStringLiteral("The light engine runs no script; not run, nothing sent: %1").arg(statement.left(200));
        return;
    }
    HtmlDocument::Node* element = document_ ? document_->ElementById(id) : nullptr;
    if (!element) {
        if (!guarded)
            qCInfo(lcBrowser).noquote() << QStringLiteral("No element %1 on the page to submit; nothing sent").arg(id);
        return;
    }
    if (!document_->IsForm(element)) {
        qCWarning(lcBrowser).noquote() << QStringLiteral("Element %1 is not a form; nothing sent").arg(id);
        return;
    }
    const std::optional<FormRequest> submission = document_->Submission(element);
    if (!submission)
        return;
    Request request;
    request.method = submission->method;
    request.url = submission->url;
    request.contentType = submission->contentType;
    request.body = submission->body;
    if (request.method == "POST")
        request.origin = originOf(document_->Url());
    startLoad(request);
}

// The current document again. A page a form posted is loaded again without
// sending the form a second time: a post repeated is a chat message, an
// application or a deposit made twice.
void LightBrowser::reload()
{
    const QUrl url(current_.url);
    if (current_.url.isEmpty() || !url.isValid())
        return;
    if (documentFromPost_)
        qCInfo(lcBrowser).noquote() << QStringLiteral(
                                           "Refresh of a page a form sent: loaded again without sending the form: %1")
                                           .arg(loggable(url));
    Request request;
    request.url = url;
    request.reload = true;
    startLoad(request);
}

void LightBrowser::startLoad(Request request)
{
    refreshTimer_->stop();
    abandonRead();
    if (reply_) {
        // Replaced by the newer load: the older one completes nothing.
        QNetworkReply* reply = std::exchange(reply_, nullptr);
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
    if (!allows(request.url)) {
        refuse(request.url);
        return;
    }
    loading_ = true;
    redirects_ = 0;
    request_ = std::move(request);
    loadTimer_->start();
    sendHop();
}

void LightBrowser::sendHop()
{
    QNetworkRequest request(request_.url.adjusted(QUrl::RemoveFragment));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setHeader(QNetworkRequest::UserAgentHeader, kUserAgent);
    request.setRawHeader("Accept", kAccept);
    // The full engine sends no Accept-Language; QtNetwork adds one from the
    // system's locale to any request without it, which could turn the game's
    // pages into another language on another machine. Any language, then:
    // what the server gives when asked nothing.
    request.setRawHeader("Accept-Language", "*");
    if (request_.reload || request_.method == "POST")
        request.setRawHeader("Cache-Control", "max-age=0");
    received_.clear();
    if (request_.method == "POST") {
        request.setHeader(QNetworkRequest::ContentTypeHeader, request_.contentType);
        if (!request_.origin.isEmpty())
            request.setRawHeader("Origin", request_.origin);
        reply_ = network_->post(request, request_.body);
    } else {
        reply_ = network_->get(request);
    }
    connect(reply_, &QNetworkReply::readyRead, this, &LightBrowser::onReadyRead);
    connect(reply_, &QNetworkReply::finished, this, &LightBrowser::onFinished);
}

void LightBrowser::onReadyRead()
{
    if (!reply_)
        return;
    receive(reply_);
    if (received_.size() > kMaxBodyBytes) {
        QNetworkReply* reply = std::exchange(reply_, nullptr);
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
        fail(request_.url, QStringLiteral("the page is larger than %1 bytes").arg(kMaxBodyBytes));
    }
}

// The answer's bytes go straight from the reply's buffer into one array
// sized by the length the answer gives (up to the cap): no chunk copies and
// no doubling to twice the page.
void LightBrowser::receive(QNetworkReply* reply)
{
    if (received_.isEmpty() && received_.capacity() == 0) {
        const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        if (length > 0)
            received_.reserve(qsizetype(std::min<qint64>(length, kMaxBodyBytes) + 1));
    }
    const qint64 room = kMaxBodyBytes + 1 - received_.size();
    const qint64 wanted = std::min(reply->bytesAvailable(), room);
    if (wanted <= 0)
        return;
    const qsizetype had = received_.size();
    received_.resize(had + qsizetype(wanted));
    const qint64 got = reply->read(received_.data() + had, wanted);
    received_.resize(had + qsizetype(std::max<qint64>(got, 0)));
}

void LightBrowser::onTimeout()
{
    if (!loading_)
        return;
    if (reply_) {
        QNetworkReply* reply = std::exchange(reply_, nullptr);
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
    fail(request_.url, QStringLiteral("net::ERR_TIMED_OUT -7: no answer within %1 s").arg(kLoadTimeoutMs / 1000));
}

void LightBrowser::onFinished()
{
    if (!reply_)
        return;
    QNetworkReply* reply = std::exchange(reply_, nullptr);
    reply->deleteLater();
    takeAnswer(reply);
}

void LightBrowser::takeAnswer(QNetworkReply* reply)
{
    receive(reply);
    if (received_.size() > kMaxBodyBytes) {
        fail(request_.url, QStringLiteral("the page is larger than %1 bytes").arg(kMaxBodyBytes));
        return;
    }
    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!statusAttribute.isValid()) {
        fail(request_.url, EngineErrorName(reply->error(), reply->errorString()));
        return;
    }
    const int status = statusAttribute.toInt();
    const QByteArray location = reply->rawHeader("Location");
    const bool redirect = status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
    if (redirect && !location.isEmpty()) {
        QUrl target = request_.url.resolved(UrlFromMarkup(QString::fromUtf8(location)));
        if (!target.hasFragment() && request_.url.hasFragment())
            target.setFragment(request_.url.fragment(QUrl::FullyEncoded), QUrl::StrictMode);
        if (++redirects_ > kMaxRedirects) {
            fail(request_.url, QStringLiteral("more than %1 redirects").arg(kMaxRedirects));
            return;
        }
        if (!target.isValid() || !allows(target)) {
            refuse(target);
            return;
        }
        // As browsers do: a 303 (and a 301 or 302 after a post) is fetched
        // with GET; a 307 or 308 repeats the request as it was.
        if (status == 303 || ((status == 301 || status == 302) && request_.method == "POST")) {
            request_.method = "GET";
            request_.body.clear();
            request_.contentType.clear();
            request_.origin.clear();
        }
        request_.url = target;
        sendHop();
        return;
    }
    QByteArray contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    // An answer that names no type is taken for what its bytes look like,
    // as the full engine takes it: text that starts with no tag is shown as
    // plain text, binary bytes are a download.
    if (contentType.trimmed().isEmpty())
        contentType = SniffedType(contentType, received_);
    if (status < 400 && isDownload(contentType, reply->rawHeader("Content-Disposition"))) {
        refuseDownload(request_.url);
        return;
    }
    // A body that ended before the length it promised is no whole page: the
    // full engine completes it as a failed load, never as the game's page.
    const bool cutShort = reply->error() != QNetworkReply::NoError && status < 400;
    completeDocument(request_.url, contentType, std::exchange(received_, QByteArray()), status,
                     reply->rawHeader("Refresh"), cutShort);
}

void LightBrowser::endLoad()
{
    loading_ = false;
    loadTimer_->stop();
    readTimer_->stop();
}

void LightBrowser::abandonRead()
{
    readTimer_->stop();
    if (!reading_)
        return;
    const std::shared_ptr<ReadJob> job = std::exchange(reading_, nullptr);
    job->cancel.store(true, std::memory_order_relaxed);
    const std::lock_guard<std::mutex> guard(job->lock);
    job->receiver = nullptr;
}

void LightBrowser::onReadTimeout()
{
    if (!reading_)
        return;
    const QUrl url = reading_->url;
    abandonRead();
    fail(url, QStringLiteral("the page was not read within %1 s").arg(readTimer_->interval() / 1000.0));
}

// The full engine refuses a navigation outside the game's origins, a
// redirect included, and completes nothing for it: the page stays as it was.
void LightBrowser::refuse(const QUrl& url)
{
    endLoad();
    qCInfo(lcBrowser).noquote() << QStringLiteral("Navigation refused, not a game origin: %1").arg(loggable(url));
    QTimer::singleShot(0, this, [this] { runActions(); });
}

// The full engine refuses a download, and the load completes as failed
// where the page was: its location and title, no body.
void LightBrowser::refuseDownload(const QUrl& url)
{
    endLoad();
    qCInfo(lcBrowser).noquote() << QStringLiteral("Download refused: %1").arg(loggable(url));
    document_.reset();
    complete(Page::FromBody(current_.url, current_.title, QString()), QString());
}

// A load that brought no page completes where it failed with an empty body,
// titled by the host as the full engine's error page is.
void LightBrowser::fail(const QUrl& url, const QString& reason)
{
    endLoad();
    qCInfo(lcBrowser).noquote() << QStringLiteral("Page load failed: %1 (%2)").arg(loggable(url), reason);
    document_.reset();
    documentFromPost_ = request_.method == "POST";
    complete(Page::FromBody(url.toString(QUrl::FullyEncoded), url.host(), QString()), QString());
}

// The answer is read on a worker thread, so that the load limit, the
// watchdog, the stop signals and the control page keep their turn however
// long a page takes; the load stays in progress until it is read.
void LightBrowser::completeDocument(const QUrl& url, const QByteArray& contentType, QByteArray bytes, int status,
                                    const QByteArray& refreshHeader, bool failed)
{
    loadTimer_->stop();
    // Every way this read ends replaces the document or leaves none; the
    // old one goes now, so two big pages are never held at once.
    document_.reset();
    auto job = std::make_shared<ReadJob>();
    job->url = url;
    job->contentType = contentType;
    job->bytes = std::move(bytes);
    job->status = status;
    job->cutShort = failed;
    job->limits = readLimits_;
    job->limits.cancel = &job->cancel;
    job->receiver = this;
    job->started = readStartHook_;
    refreshHeader_ = refreshHeader;
    reading_ = job;
    readTimer_->start();
    // Should the program be killed while reading it, the log names it.
    if (job->bytes.size() >= kNotedPageBytes)
        qCInfo(lcBrowser).noquote()
            << QStringLiteral("Reading a page of %1 bytes: %2").arg(job->bytes.size()).arg(loggable(url));
    job->size = job->bytes.size();
    const bool big = job->size >= kTrimAfterBytes;
    std::thread([job, big] {
        readDocument(*job);
        // The copies the read made and dropped go back to the system now,
        // not when this thread's heap happens to shrink.
        if (big)
            malloc_trim(0);
        const std::lock_guard<std::mutex> guard(job->lock);
        if (!job->receiver || job->cancelled())
            return;
        LightBrowser* browser = job->receiver;
        QMetaObject::invokeMethod(
            browser, [browser, job] { browser->onRead(job); }, Qt::QueuedConnection);
    }).detach();
}

void LightBrowser::onRead(const std::shared_ptr<ReadJob>& job)
{
    if (job != reading_ || shutDown_)
        return;
    reading_.reset();
    const bool big = job->size >= kTrimAfterBytes;
    endLoad();
    const QUrl& url = job->url;
    documentFromPost_ = request_.method == "POST";
    const ReadFigures& figures = job->figures;
    if (figures.attributesDropped || figures.tagsClosedAtOnce || figures.elementsMoved)
        qCInfo(lcBrowser).noquote() << QStringLiteral(
                                           "Page read within bounds: %1 (attributes left out: %2, elements closed at "
                                           "once: %3, elements attached at depth %4: %5)")
                                           .arg(loggable(url))
                                           .arg(figures.attributesDropped)
                                           .arg(figures.tagsClosedAtOnce)
                                           .arg(HtmlDocument::kMaxTreeDepth)
                                           .arg(figures.elementsMoved);
    switch (job->outcome) {
    case ReadJob::Outcome::Unread: fail(url, QStringLiteral("the page was not read: %1").arg(job->failure)); return;
    case ReadJob::Outcome::ErrorPage:
        // An error status completes as failed, as in the full engine: the
        // server's own page gives the title, its body is not read (a refused
        // page must not pass for the game's). Without a body the engine
        // shows its error page, titled by the host.
        qCInfo(lcBrowser).noquote() << QStringLiteral("Page load failed: %1 (%2)")
                                           .arg(loggable(url),
                                                job->cutShort ? QStringLiteral("the answer was cut short")
                                                              : QStringLiteral("HTTP %1").arg(job->status));
        document_.reset();
        complete(std::move(job->page), QString());
        return;
    case ReadJob::Outcome::PlainText:
        document_.reset();
        complete(std::move(job->page), std::exchange(job->markup, QString()), job->markupInLines, job->endingBreaks);
        return;
    case ReadJob::Outcome::Document: break;
    }
    document_ = std::move(job->document);
    if (job->holdsScripts)
        noteScripts(url, job->formIds);
    if (!refreshHeader_.isEmpty())
        scheduleRefresh(ParseRefresh(QString::fromLatin1(refreshHeader_), url));
    else
        scheduleRefresh(job->metaRefresh);
    complete(std::move(job->page), std::exchange(job->markup, QString()), job->markupInLines, job->endingBreaks);
    if (big)
        malloc_trim(0);
}

namespace {

// The page's lines joined by line feeds give its markup back whenever it
// has no carriage return: then the lines alone are kept, not a second whole
// copy of the page beside them.
void keepMarkupInLines(LightBrowser::ReadJob& job)
{
    if (job.markup.contains(u'\r'))
        return;
    const QStringList& lines = job.page.lines;
    qsizetype joined = lines.isEmpty() ? 0 : lines.size() - 1;
    for (const QString& line : lines)
        joined += line.size();
    // The split leaves out the line feeds that end the page.
    const qsizetype ending = job.markup.size() - joined;
    if (ending < 0 || (ending > 0 && !job.markup.endsWith(QString(ending, u'\n'))))
        return;
    job.markup = QString();
    job.markupInLines = true;
    job.endingBreaks = ending;
}

void readDocument(LightBrowser::ReadJob& job)
{
    using Outcome = LightBrowser::ReadJob::Outcome;
    if (job.started)
        job.started();
    const bool plain = isPlainText(job.contentType);
    // An XHTML or XML document's charset is XML's: its declaration, else
    // UTF-8 (its tree is still read as HTML: named in docs/architecture.md).
    const QByteArray type = job.contentType.split(';').value(0).trimmed().toLower();
    const bool xml = type == "application/xhtml+xml" || type == "application/xml" || type == "text/xml";
    const CharsetDecision charset = DecideCharset(
        job.contentType, job.bytes, plain ? CharsetRules::Text : (xml ? CharsetRules::Xml : CharsetRules::Html));
    const bool empty = job.bytes.isEmpty();
    const QString location = job.url.toString(QUrl::FullyEncoded);
    if (job.status >= 400 || job.cutShort) {
        QString title = job.url.host();
        if (!empty && !plain) {
            const HtmlDocument page(DecodeDocumentToUtf8(std::move(job.bytes), charset.charset), job.url,
                                    charset.charset, job.limits);
            title = page.ReadFailure().isEmpty() ? page.Title() : QString();
        } else if (!empty) {
            title.clear();
        }
        job.page = Page::FromBody(location, title, QString());
        job.outcome = Outcome::ErrorPage;
        return;
    }
    if (plain) {
        QString text = DecodeDocument(job.bytes, charset.charset);
        job.bytes = QByteArray();
        // Read through the HTML parser's input stream, which makes every
        // line break a line feed.
        text.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(u'\r', u'\n');
        const QString body = QStringLiteral("<pre style=\"word-wrap: break-word; white-space: pre-wrap;\">")
            + escapeText(text) + QStringLiteral("</pre>");
        text = QString();
        job.markup = LegacyMarkup(body);
        job.page = Page::FromBody(location, QString(), job.markup);
        keepMarkupInLines(job);
        job.outcome = Outcome::PlainText;
        return;
    }
    QByteArray utf8 = DecodeDocumentToUtf8(std::move(job.bytes), charset.charset);
    if (job.cancelled())
        return;
    auto document = std::make_unique<HtmlDocument>(std::move(utf8), job.url, charset.charset, job.limits);
    job.figures = document->Figures();
    if (!document->ReadFailure().isEmpty()) {
        job.failure = document->ReadFailure();
        return;
    }
    std::optional<QString> body = document->BodyHtml();
    if (job.cancelled())
        return;
    const QString title = document->Title();
    job.metaRefresh = document->MetaRefresh();
    job.holdsScripts = document->HoldsScripts();
    if (job.holdsScripts)
        job.formIds = document->FormIds();
    if (body) {
        job.markup = LegacyMarkup(*body);
        body.reset();
        job.page = Page::FromBody(location, title, job.markup);
        keepMarkupInLines(job);
    } else {
        job.page = Page::Unreadable(location, title);
    }
    job.document = std::move(document);
    job.outcome = Outcome::Document;
}

} // namespace

void LightBrowser::scheduleRefresh(const std::optional<HtmlDocument::Refresh>& refresh)
{
    if (!refresh)
        return;
    // A refresh a day away is no refresh the bot waits for.
    if (refresh->seconds > 86400)
        return;
    refreshTo_ = refresh->url.isEmpty() ? request_.url : refresh->url;
    refreshTimer_->start(refresh->seconds * 1000);
}

void LightBrowser::complete(Page page, const QString& body, bool bodyInLines, qsizetype endingBreaks)
{
    // The page before goes first: two big pages are never held at once.
    current_ = Page();
    body_ = QString();
    current_ = std::move(page);
    body_ = body;
    bodyInLines_ = bodyInLines;
    bodyEndingBreaks_ = endingBreaks;
    if (handler_)
        handler_(current_);
    runActions();
}

// A page whose scripts would have done something in the full engine may read
// differently here: said once a kind of page (its path and its forms, so the
// same page with and without an offer are two kinds).
void LightBrowser::noteScripts(const QUrl& url, const QStringList& formIds)
{
    const QString kind = url.path(QUrl::FullyEncoded) + QStringLiteral(" (forms: ") + formIds.join(u' ') + u')';
    if (scriptKinds_.contains(kind) || scriptKinds_.size() >= kMaxScriptPageKinds)
        return;
    scriptKinds_.insert(kind);
    qCInfo(lcBrowser).noquote() << QStringLiteral("The light engine does not run this page's scripts: %1").arg(kind);
}

// The scheme and the port count as much as the host: the game's host on
// another port is another server (its mail port, say), and its pages over
// plain http when the endpoint says https are pages anyone on the way wrote.
bool LightBrowser::allows(const QUrl& url) const
{
    return url.isValid() && isWebScheme(url) && origins_.contains(OriginKey(url));
}

} // namespace kv
