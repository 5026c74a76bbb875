#include "control/ControlServer.h"

#include "control/ControlInput.h"
#include "control/ControlToken.h"
#include "control/LogRing.h"
#include "core/Log.h"
#include "core/Version.h"
#include "stats/Statistics.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace kv {

namespace {

using Method = QHttpServerRequest::Method;
using Status = QHttpServerResponse::StatusCode;

const QByteArray kCsp =
    QByteArrayLiteral("default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; img-src 'self'; "
                      "frame-ancestors 'none'; base-uri 'none'; form-action 'self'");
const QByteArray kKeyHeader = QByteArrayLiteral("X-Korvalen-Key");

const QString kDenied =
    QStringLiteral("Доступ запрещён. Откройте страницу и введите код из файла control.token в папке настроек бота.");
const QString kWrongCode = QStringLiteral(
    "Код не подошёл: он уже использован, устарел или введён неверно. Возьмите новый из файла control.token.");

const char* const kHeaderDeadline = "kv-header-deadline";

// The request line and headers are bounded, idle connections and too many
// at once are closed: nothing a client sends makes the program keep more
// than a few megabytes for it. The socket's buffer is capped, so a request
// that does not fit is never read on; the check below ends it.
//
// A client could still hold every slot by sending a byte now and then: so a
// request's headers have a deadline of their own that further bytes do not
// move, and a newcomer to a full house closes the connection that has been
// quiet the longest (an honest client that asks gets its answer at once and
// is never the quietest for long).
class BoundedTcpServer : public QTcpServer {
public:
    BoundedTcpServer(int idleMs, int headerMs, QObject* parent)
        : QTcpServer(parent), idleMs_(idleMs), headerMs_(headerMs)
    {
    }

protected:
    void incomingConnection(qintptr handle) override
    {
        auto* socket = new QTcpSocket(this);
        if (!socket->setSocketDescriptor(handle)) {
            delete socket;
            return;
        }
        if (lastHeard_.size() >= ControlServer::kMaxConnections)
            CloseTheQuietest();
        lastHeard_.insert(socket, ++clock_);
        connect(socket, &QObject::destroyed, this, [this, socket] { lastHeard_.remove(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        socket->setReadBufferSize(ControlServer::kMaxRequestBytes);
        auto* idle = new QTimer(socket);
        idle->setSingleShot(true);
        idle->setInterval(idleMs_);
        connect(idle, &QTimer::timeout, socket, &QTcpSocket::abort);
        // Runs from the accept, stops when a request has been answered
        // (ControlServer::handleRequest) and starts again at the next one's
        // first byte.
        auto* headers = new QTimer(socket);
        headers->setObjectName(QLatin1String(kHeaderDeadline));
        headers->setSingleShot(true);
        headers->setInterval(headerMs_);
        connect(headers, &QTimer::timeout, socket, &QTcpSocket::abort);
        // Connected before the HTTP server's own reader, so it looks first.
        // (Ended once the server's own reader is done with this signal,
        // which would read from a closed socket.)
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, idle, headers] {
            idle->start();
            if (!headers->isActive())
                headers->start();
            if (auto it = lastHeard_.find(socket); it != lastHeard_.end())
                *it = ++clock_;
            if (socket->bytesAvailable() >= ControlServer::kMaxRequestBytes)
                QMetaObject::invokeMethod(socket, &QTcpSocket::abort, Qt::QueuedConnection);
        });
        idle->start();
        headers->start();
        addPendingConnection(socket);
    }

private:
    void CloseTheQuietest()
    {
        QTcpSocket* quietest = nullptr;
        quint64 when = 0;
        for (auto it = lastHeard_.cbegin(); it != lastHeard_.cend(); ++it) {
            if (!quietest || it.value() < when) {
                quietest = it.key();
                when = it.value();
            }
        }
        if (!quietest)
            return;
        // Its slot is free now, not when the socket is deleted.
        lastHeard_.remove(quietest);
        quietest->abort();
        quietest->deleteLater();
    }

    const int idleMs_;
    const int headerMs_;
    // Each open connection and when it was last heard from, as a count
    // that only grows (so no two are ever equal).
    QHash<QTcpSocket*, quint64> lastHeard_;
    quint64 clock_ = 0;
};

void RequestAnswered(QTcpSocket* socket)
{
    if (auto* headers = socket->findChild<QTimer*>(QLatin1String(kHeaderDeadline), Qt::FindDirectChildrenOnly))
        headers->stop();
}

QList<QByteArray> HeaderValues(const QHttpServerRequest& request, const char* name)
{
    return kv::HeaderValues(request.headers(), name);
}

QHttpServerResponse Text(Status status, const QString& text)
{
    return QHttpServerResponse(QByteArrayLiteral("text/plain; charset=utf-8"), text.toUtf8() + '\n', status);
}

QHttpServerResponse Denied(const QString& why = kDenied)
{
    return Text(Status::Forbidden, why);
}

QHttpServerResponse Json(const QJsonObject& object, Status status = Status::Ok);

QHttpServerResponse NotAllowed(const QByteArray& allow)
{
    QHttpServerResponse r = Text(Status::MethodNotAllowed, QStringLiteral("Метод не разрешён."));
    r.addHeader(QByteArrayLiteral("Allow"), allow);
    return r;
}

// JSON whose text never holds <, > or & (they only occur inside strings,
// where the escaped form means the same), so no reader can take it for markup.
QHttpServerResponse Json(const QJsonObject& object, Status status)
{
    QByteArray body = QJsonDocument(object).toJson(QJsonDocument::Compact);
    body.replace('<', QByteArrayLiteral("\\u003c"));
    body.replace('>', QByteArrayLiteral("\\u003e"));
    body.replace('&', QByteArrayLiteral("\\u0026"));
    return QHttpServerResponse(QByteArrayLiteral("application/json"), body, status);
}

QHttpServerResponse Resource(const QString& name, const QByteArray& mime)
{
    QFile file(QStringLiteral(":/kv/control/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return Text(Status::InternalServerError, QStringLiteral("Нет файла страницы."));
    return QHttpServerResponse(mime, file.readAll());
}

void Secure(QHttpServerResponse& response)
{
    response.setHeader(QByteArrayLiteral("Content-Security-Policy"), kCsp);
    response.setHeader(QByteArrayLiteral("X-Content-Type-Options"), QByteArrayLiteral("nosniff"));
    response.setHeader(QByteArrayLiteral("Referrer-Policy"), QByteArrayLiteral("no-referrer"));
    response.setHeader(QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("no-store"));
    response.setHeader(QByteArrayLiteral("X-Frame-Options"), QByteArrayLiteral("DENY"));
}

const QStringList kReadPaths{QStringLiteral("/"), QStringLiteral("/control.js"), QStringLiteral("/control.css"),
                             QStringLiteral("/api/state")};
const QStringList kCommandPaths{QStringLiteral("/api/pause"), QStringLiteral("/api/resume"),
                                QStringLiteral("/api/stop")};
const QString kLoginPath = QStringLiteral("/login");

} // namespace

ControlServer::ControlServer(ControlSource& source, ControlPageOptions options, QObject* parent)
    : QAbstractHttpServer(parent), source_(source), options_(std::move(options))
{
}

ControlServer::~ControlServer() = default;

bool ControlServer::Start(QString& error)
{
    auto* tcp = new BoundedTcpServer(options_.idleMs, options_.headerMs, this);
    if (!tcp->listen(QHostAddress::LocalHost, options_.port)) {
        error = QStringLiteral("Cannot listen on 127.0.0.1:%1 for the control page: %2")
                    .arg(options_.port)
                    .arg(tcp->errorString());
        delete tcp;
        return false;
    }
    // Nothing is answered before the code is in its file.
    code_ = NewControlToken();
    if (!WriteTokenFile(options_.tokenFile, code_, error)) {
        delete tcp;
        code_.clear();
        return false;
    }
    codeAge_.start();
    codeTimer_ = new QTimer(this);
    codeTimer_->setInterval(options_.codeMs);
    connect(codeTimer_, &QTimer::timeout, this, [this] { RenewCode(); });
    codeTimer_->start();
    port_ = tcp->serverPort();
    bind(tcp);
    return true;
}

void ControlServer::RenewCode()
{
    code_ = NewControlToken();
    codeAge_.start();
    codeTimer_->start();
    QString error;
    if (!WriteTokenFile(options_.tokenFile, code_, error)) {
        // Nobody can read this code: nothing opens the page until the next
        // one is written.
        qCWarning(lcApp).noquote() << "Control page: no new code:" << error;
    }
}

bool ControlServer::TakeCode(QByteArrayView given)
{
    // The timer renews a code on time while the loop runs; a code older
    // than its minute is refused even if the loop was held up.
    const bool fresh = codeAge_.isValid() && codeAge_.elapsed() < options_.codeMs;
    if (!SameSecret(code_, given) || !fresh)
        return false;
    RenewCode();
    return true;
}

QHttpServerResponse ControlServer::Admitted()
{
    Session session{NewControlToken(), {}};
    session.used.start();
    sessions_.append(session);
    while (sessions_.size() > kMaxSessions)
        sessions_.removeFirst();
    qCInfo(lcApp).noquote() << "Control page: a code was used; a new one is in the token file";
    // The one place the key is given: the page's script keeps it in the
    // tab's sessionStorage, which no other port can read.
    return Json(QJsonObject{{QStringLiteral("key"), QString::fromLatin1(session.key)}});
}

QString ControlServer::Address() const
{
    return QStringLiteral("http://127.0.0.1:%1/").arg(port_);
}

bool ControlServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket)
{
    QHttpServerResponse response = Answer(request);
    RequestAnswered(socket);
    Secure(response);
    response.write(makeResponder(request, socket));
    return true;
}

void ControlServer::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket)
{
    RequestAnswered(socket);
    QHttpServerResponse response = Text(Status::NotFound, QStringLiteral("Нет такой страницы."));
    Secure(response);
    response.write(makeResponder(request, socket));
}

QHttpServerResponse ControlServer::Answer(const QHttpServerRequest& request)
{
    if (!HostIsOurs(request))
        return Denied(QStringLiteral("Доступ запрещён: страница открывается только как 127.0.0.1 или localhost."));
    const Method method = request.method();
    if (method != Method::Get && method != Method::Post)
        return NotAllowed(QByteArrayLiteral("GET, POST"));
    const QString path = request.url().path();
    if (kReadPaths.contains(path) && method != Method::Get)
        return NotAllowed(QByteArrayLiteral("GET"));
    if (kCommandPaths.contains(path) && method != Method::Post)
        return NotAllowed(QByteArrayLiteral("POST"));

    if (path == kLoginPath) {
        if (method != Method::Post)
            return NotAllowed(QByteArrayLiteral("POST"));
        if (!FromThisPage(request))
            return Denied(QStringLiteral("Доступ запрещён: код принимается только от самой страницы управления."));
        if (!TakeCode(FormField(request.body(), QStringLiteral("code"))))
            return Json(QJsonObject{{QStringLiteral("message"), kWrongCode}}, Status::Forbidden);
        return Admitted();
    }
    // The page, its script and its style are the same for everyone and
    // hold nothing secret: the script asks for the code, or finds the key
    // of this tab's session in its sessionStorage. (A code in the address,
    // from an old link, is taken by the script too.)
    if (path == QLatin1String("/"))
        return Page();
    if (path == QLatin1String("/control.css"))
        return Resource(QStringLiteral("control.css"), QByteArrayLiteral("text/css; charset=utf-8"));
    if (path == QLatin1String("/control.js"))
        return Resource(QStringLiteral("control.js"), QByteArrayLiteral("text/javascript; charset=utf-8"));
    if (path != QLatin1String("/api/state") && !kCommandPaths.contains(path))
        return Text(Status::NotFound, QStringLiteral("Нет такой страницы."));
    if (!FromASession(request))
        return Denied();
    if (path == QLatin1String("/api/state"))
        return State();
    return Command(path.mid(int(qstrlen("/api/"))));
}

bool ControlServer::HostIsOurs(const QHttpServerRequest& request) const
{
    return HostIsLoopback(HeaderValues(request, "Host"), port_);
}

bool ControlServer::FromASession(const QHttpServerRequest& request)
{
    EndIdleSessions();
    const QList<QByteArray> keys = HeaderValues(request, kKeyHeader.constData());
    if (keys.size() != 1 || !FromThisPage(request))
        return false;
    Session* found = nullptr;
    // Each session looked at whatever matched before.
    for (Session& session : sessions_)
        if (SameSecret(session.key, keys.first()))
            found = &session;
    if (!found)
        return false;
    found->used.start();
    return true;
}

void ControlServer::EndIdleSessions()
{
    sessions_.removeIf([this](const Session& s) { return s.used.elapsed() >= options_.sessionIdleMs; });
}

bool ControlServer::FromThisPage(const QHttpServerRequest& request) const
{
    return FromPageOn(HeaderValues(request, "Origin"), HeaderValues(request, "Sec-Fetch-Site"), port_);
}

QHttpServerResponse ControlServer::Page() const
{
    QFile file(QStringLiteral(":/kv/control/index.html"));
    if (!file.open(QIODevice::ReadOnly))
        return Text(Status::InternalServerError, QStringLiteral("Нет файла страницы."));
    QByteArray html = file.readAll();
    // Our own title, escaped all the same.
    html.replace("@TITLE@", AppTitle().toHtmlEscaped().toUtf8());
    return QHttpServerResponse(QByteArrayLiteral("text/html; charset=utf-8"), html);
}

QHttpServerResponse ControlServer::State() const
{
    QJsonObject o;
    o[QStringLiteral("status")] = source_.StatusText();
    o[QStringLiteral("running")] = source_.Running();
    o[QStringLiteral("paused")] = source_.Paused();
    o[QStringLiteral("resting")] = source_.Resting();

    const Statistics& stats = source_.Stats();
    const StatCounts& run = stats.Run();
    const StatCounts& today = stats.Today(source_.Today());
    const StatCounts& all = stats.AllTime();
    QJsonArray rows;
    for (std::size_t i = 0; i < kStatCount; ++i) {
        const StatInfo& info = InfoOf(Stat(i));
        rows.append(QJsonObject{{QStringLiteral("key"), QString::fromLatin1(info.key)},
                                {QStringLiteral("title"), QString::fromUtf8(info.title)},
                                {QStringLiteral("run"), run.values[i]},
                                {QStringLiteral("today"), today.values[i]},
                                {QStringLiteral("all"), all.values[i]}});
    }
    o[QStringLiteral("stats")] = rows;
    o[QStringLiteral("log")] = QJsonArray::fromStringList(options_.log ? options_.log->Lines() : QStringList());
    if (!options_.journalFile.isEmpty())
        o[QStringLiteral("journal")] = QJsonArray::fromStringList(JournalTail());
    return Json(o);
}

QHttpServerResponse ControlServer::Command(const QString& name)
{
    bool done = false;
    QString nothing;
    if (name == QLatin1String("pause")) {
        done = source_.Pause();
        nothing = QStringLiteral("Нечего ставить на паузу: бот не запущен или уже на паузе.");
    } else if (name == QLatin1String("resume")) {
        done = source_.Resume();
        nothing = QStringLiteral("Нечего продолжать: бот не на паузе.");
    } else {
        done = source_.Stop();
        nothing = QStringLiteral("Нечего останавливать: бот не запущен.");
    }
    if (done)
        qCInfo(lcApp).noquote() << "Control page:" << name;
    else
        qCInfo(lcApp).noquote() << "Control page:" << name << "(nothing to do)";
    QJsonObject o{{QStringLiteral("ok"), done}};
    if (!done)
        o[QStringLiteral("message")] = nothing;
    return Json(o, done ? Status::Ok : Status::Conflict);
}

QStringList ControlServer::JournalTail() const
{
    // A regular file only: a pipe or a device would never end a read.
    if (!QFileInfo(options_.journalFile).isFile())
        return {};
    QFile file(options_.journalFile);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const qint64 from = qMax<qint64>(0, file.size() - kJournalBytes);
    file.seek(from);
    return JournalTailLines(file.read(kJournalBytes), from, kJournalLines);
}

} // namespace kv
