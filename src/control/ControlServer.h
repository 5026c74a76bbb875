#pragma once
// The control page of a headless bot: a small web server on 127.0.0.1 that
// shows the status line, the statistics, the last log lines (and the tail of
// a journal file when there is one) and takes Pause, Resume and Stop.
//
// Access takes a one-time code, written owner-only to a file: the user opens
// the page and types (pastes) it into the form there, whose script POSTs it
// to /login. A code opens one session and is void once used or a minute
// after it was made; either way a new one is written to the file at once. So
// a code that leaked (a command line, a browser's history, a log) is worth
// nothing by the time anyone else reads it.
//
// The session is a key of its own, random, handed out in the login's answer
// and nowhere else. The page's script keeps it in the tab's sessionStorage,
// which belongs to this port alone, and sends it in X-Korvalen-Key with every
// request for the state and every command. There is no cookie: a browser
// sends a cookie to every port of the host, so any listener on another port
// of 127.0.0.1 that the browser visits would get it. The page itself and its
// script and style are the same for everyone and hold nothing secret. A
// session that is not used for kSessionIdleMs (the page asks every 1.5 s
// while it is open) ends.
//
// Commands are POST; the state and commands also want the browser's word
// (Origin, Sec-Fetch-Site) that they come from this page. The Host header
// must name 127.0.0.1 or localhost with our port, which shuts out a rebound
// DNS name. Everything shown is sent as JSON and put on the page as text by
// the page's script.
#include <QAbstractHttpServer>
#include <QByteArray>
#include <QDate>
#include <QElapsedTimer>
#include <QList>
#include <QString>

class QTimer;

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
// How long a code in the token file opens the page.
inline constexpr int kControlCodeMs = 60 * 1000;
// How long a session lasts without a request that carries its key.
inline constexpr int kControlSessionIdleMs = 30 * 60 * 1000;

struct ControlPageOptions {
    quint16 port = 0;    // 0: a free port of the system's choice
    QString tokenFile;   // where the one-time code is written (and renewed)
    QString journalFile; // its tail is shown; empty: no such section
    const LogRing* log = nullptr;
    // The program keeps these; the tests shorten them.
    int idleMs = kControlIdleMs;
    int headerMs = kControlHeaderMs;
    int codeMs = kControlCodeMs;
    int sessionIdleMs = kControlSessionIdleMs;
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
    static constexpr int kCodeMs = kControlCodeMs;
    static constexpr int kSessionIdleMs = kControlSessionIdleMs;
    // Sessions kept at once; a new one past these ends the oldest.
    static constexpr int kMaxSessions = 16;

    ControlServer(ControlSource& source, ControlPageOptions options, QObject* parent = nullptr);
    ~ControlServer() override;

    // Listens on 127.0.0.1, makes a code and writes the token file, then
    // answers. False with the reason in `error`.
    bool Start(QString& error);
    quint16 Port() const { return port_; }
    // http://127.0.0.1:PORT/
    QString Address() const;

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    QHttpServerResponse Answer(const QHttpServerRequest& request);
    bool HostIsOurs(const QHttpServerRequest& request) const;
    // Whether the request carries the key of a live session and comes from
    // this page; the session's idle time starts again.
    bool FromASession(const QHttpServerRequest& request);
    bool FromThisPage(const QHttpServerRequest& request) const;
    void EndIdleSessions();
    // Voids the code and writes a new one to the token file.
    void RenewCode();
    // True when `given` is the code of now, which it then voids.
    bool TakeCode(QByteArrayView given);
    // A new session; the answer that hands its key to the page.
    QHttpServerResponse Admitted();
    QHttpServerResponse Page() const;
    QHttpServerResponse State() const;
    QHttpServerResponse Command(const QString& name);
    QStringList JournalTail() const;

    ControlSource& source_;
    ControlPageOptions options_;
    QByteArray code_;             // in the token file; opens one session, once
    QElapsedTimer codeAge_;       // since the code was made
    QTimer* codeTimer_ = nullptr; // renews it when its time is up
    struct Session {
        QByteArray key;
        QElapsedTimer used; // since its last request
    };
    QList<Session> sessions_; // oldest first
    quint16 port_ = 0;
};

} // namespace kv
