#pragma once
// The control page of a headless bot: a small web server on 127.0.0.1 that
// shows the status line, the statistics, the last log lines (and the tail of
// a journal file when there is one) and takes Pause, Resume and Stop.
//
// Access takes the token made at each start and written, owner-only, to a
// file. The user opens /?token=... once; the answer sets a cookie (HttpOnly,
// SameSite=Strict) and sends the browser to / so the token leaves the
// address bar. Reading is GET with the cookie. A command is POST with the
// cookie and, in X-Korvalen-Key, the page key: a second secret of the run
// that only the page served to an authenticated request holds (the token
// itself is never in a page), so no other site can press a button. The Host
// header must name 127.0.0.1 or localhost with our port, which shuts out a
// rebound DNS name. Everything shown is sent as JSON and put on the page as
// text by the page's script.
#include <QAbstractHttpServer>
#include <QByteArray>
#include <QDate>
#include <QString>

class QHttpServerRequest;
class QHttpServerResponse;

namespace kv {

class LogRing;
class Statistics;

// What the page shows and the commands it gives: the bot's room and its
// window in the program, a fake in the tests.
class ControlSource {
public:
    virtual ~ControlSource() = default;
    virtual QString StatusText() const = 0;
    virtual bool Running() const = 0;
    virtual bool Paused() const = 0;
    virtual bool Resting() const = 0;
    virtual const Statistics& Stats() const = 0;
    virtual QDate Today() const = 0;
    // False when there was nothing to do (as the room answers).
    virtual bool Pause() = 0;
    virtual bool Resume() = 0;
    virtual bool Stop() = 0;
};

// How long a client may keep a connection (see ControlServer).
inline constexpr int kControlIdleMs = 60 * 1000;
inline constexpr int kControlHeaderMs = 10 * 1000;

struct ControlPageOptions {
    quint16 port = 0;    // 0: a free port of the system's choice
    QString tokenFile;   // where the token is written at Start
    QString journalFile; // its tail is shown; empty: no such section
    const LogRing* log = nullptr;
    // The program keeps these; the tests shorten them.
    int idleMs = kControlIdleMs;
    int headerMs = kControlHeaderMs;
};

class ControlServer : public QAbstractHttpServer {
public:
    // Requests larger than this (line and headers; the commands have no
    // body) end the connection; so do connections idle this long, and a
    // request whose headers have not all come this long after its first
    // byte (or the accept), however steadily they trickle in. With this
    // many connections open, a new one closes the one quiet the longest.
    static constexpr qint64 kMaxRequestBytes = 64 * 1024;
    static constexpr int kIdleMs = kControlIdleMs;
    static constexpr int kHeaderMs = kControlHeaderMs;
    static constexpr int kMaxConnections = 32;
    // The tail of the journal: at most this many lines from its last bytes.
    static constexpr int kJournalLines = 50;
    static constexpr qint64 kJournalBytes = 64 * 1024;

    ControlServer(ControlSource& source, ControlPageOptions options, QObject* parent = nullptr);
    ~ControlServer() override;

    // Listens on 127.0.0.1, makes a new token (and page key) and writes the
    // token file, then answers. False with the reason in `error`.
    bool Start(QString& error);
    quint16 Port() const { return port_; }
    // http://127.0.0.1:PORT/ (without the token).
    QString Address() const;
    QString CookieName() const;

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    QHttpServerResponse Answer(const QHttpServerRequest& request);
    bool HostIsOurs(const QHttpServerRequest& request) const;
    bool HasCookie(const QHttpServerRequest& request) const;
    bool CommandAllowed(const QHttpServerRequest& request) const;
    QHttpServerResponse Page() const;
    QHttpServerResponse State() const;
    QHttpServerResponse Command(const QString& name);
    QStringList JournalTail() const;

    ControlSource& source_;
    ControlPageOptions options_;
    QByteArray token_;   // opens the page; in the token file and the cookie
    QByteArray pageKey_; // in the page, for its script's commands
    quint16 port_ = 0;
};

} // namespace kv
