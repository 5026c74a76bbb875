#pragma once
// The program's log rides on Qt's logging categories, so a user can turn one
// up with QT_LOGGING_RULES (e.g. "kv.browser.debug=true"). Every status line
// is written under kv.status. LogSink, installed once by the program, puts a
// timestamp on every message and masks every password used in the run: in a
// line logged as a Phrase (LogPhrase) only the outside text, in any other
// line all of it.
#include "core/SecretRegistry.h"

#include <QLoggingCategory>
#include <QString>
#include <QStringList>
#include <functional>

Q_DECLARE_LOGGING_CATEGORY(lcStatus)   // kv.status: the status lines
Q_DECLARE_LOGGING_CATEGORY(lcBot)      // kv.bot: the main browser's machine
Q_DECLARE_LOGGING_CATEGORY(lcInvasion) // kv.invasion
Q_DECLARE_LOGGING_CATEGORY(lcRoom)     // kv.room: commands and wiring
Q_DECLARE_LOGGING_CATEGORY(lcBrowser)  // kv.browser: the engine adapter
Q_DECLARE_LOGGING_CATEGORY(lcApp)      // kv.app: the window and start-up

namespace kv {

class Phrase;

// Takes every message of the process while installed: ours (kv.*) are
// written to `out` as "yyyy-MM-dd hh:mm:ss.zzz  text"; the others go on to
// the handler that was there before. Both are masked.
class LogSink {
public:
    explicit LogSink(std::function<void(const QString& line)> out);
    // The same, with the level of the message each line comes from (a count
    // of repeats has the level of the repeated line).
    explicit LogSink(std::function<void(QtMsgType type, const QString& line)> out);
    ~LogSink();
    LogSink(const LogSink&) = delete;
    LogSink& operator=(const LogSink&) = delete;

    // Adds a text that must never appear in the log (a password, in every
    // form a page or an address carries it: see MaskSecrets). Texts once
    // added stay masked for the whole run.
    void AddSecret(const QString& secret) { secrets_.Add(secret); }
    // The list it masks: the program's one list of secrets, which the host
    // and the room tell and read.
    SecretRegistry& Secrets() { return secrets_; }
    QString Mask(const QString& text) const;
    // The line as written, for a message of ours: control characters and
    // terminal escapes (page text can carry them) taken out, secrets masked
    // (only in its outside text, for a phrase).
    QString Format(const QString& text) const;
    QString Format(const Phrase& text) const;
    // Control characters, bidirectional controls and escape sequences out,
    // line breaks kept.
    static QString Clean(const QString& text);
    // One message, one line: its line breaks (page text can carry them) are
    // written as the two characters \n, so nothing in a message can begin a
    // line that reads as one of the log's own.
    static QString OneLine(const QString& text);
    // Messages not ours go to `out` instead of the handler that was there
    // before, as Qt would write them (QT_MESSAGE_PATTERN), cleaned and masked.
    void SetOthersOut(std::function<void(QtMsgType type, const QString& line)> out);

    // The same message more often than this in a row is written once more
    // only when a different one comes, with the count.
    static constexpr int kRepeatsShown = 3;

private:
    void Write(QtMsgType type, const QString& text, const Phrase* phrase);

    static void Handle(QtMsgType type, const QMessageLogContext& context, const QString& message);

    std::function<void(QtMsgType, const QString&)> out_;
    std::function<void(QtMsgType, const QString&)> othersOut_;
    SecretRegistry secrets_;
    QtMessageHandler previous_ = nullptr;
    QString lastText_;
    QtMsgType lastType_ = QtInfoMsg;
    int repeats_ = 0;
};

// Logs a line of the program's words and outside text under `category`: the
// sink masks the outside text alone (a line logged otherwise is masked
// whole). Without a sink it is written as Qt writes any message.
void LogPhrase(const QLoggingCategory& category, QtMsgType type, const Phrase& line);

// Lines of page text (member names, ranks) for a terminal, each cleaned and
// kept on one line as the log does, each ending in a line break.
QByteArray ForTerminal(const QStringList& lines);

// Under systemd the standard streams of a service may be connected to the
// journal, which reads a line that begins with "<N>" as one of priority N
// (sd-daemon(3)); other lines get the unit's default.
//
// True when `fd` is that connection: systemd names its device and inode in
// JOURNAL_STREAM ("dev:ino"), so a terminal, a file or a pipe the stream was
// redirected to (the variable is inherited) does not count.
bool IsJournalStream(int fd);
// "<3>" (error) for critical and fatal, "<4>" warning, "<6>" info, "<7>" debug.
QByteArray JournalPriority(QtMsgType type);
// The text as UTF-8 with the priority at the start of each of its lines,
// ending in a line break.
QByteArray ForJournal(QtMsgType type, const QString& text);

} // namespace kv
