#include "Log.h"

#include <QDateTime>
#include <QUrl>

Q_LOGGING_CATEGORY(lcStatus, "kv.status", QtInfoMsg)
Q_LOGGING_CATEGORY(lcBot, "kv.bot", QtInfoMsg)
Q_LOGGING_CATEGORY(lcInvasion, "kv.invasion", QtInfoMsg)
Q_LOGGING_CATEGORY(lcRoom, "kv.room", QtInfoMsg)
Q_LOGGING_CATEGORY(lcBrowser, "kv.browser", QtInfoMsg)
Q_LOGGING_CATEGORY(lcApp, "kv.app", QtInfoMsg)

namespace kv {

namespace {
// Qt's message handler is a plain function: it finds the one installed sink here.
LogSink* gInstalled = nullptr;
} // namespace

LogSink::LogSink(std::function<void(const QString& line)> out) : out_(std::move(out))
{
    gInstalled = this;
    previous_ = qInstallMessageHandler(&LogSink::Handle);
}

LogSink::~LogSink()
{
    qInstallMessageHandler(previous_);
    gInstalled = nullptr;
}

void LogSink::AddSecret(const QString& secret)
{
    if (secret.isEmpty())
        return;
    const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(secret));
    for (const QString& s : {secret, encoded})
        if (!secrets_.contains(s))
            secrets_.append(s);
    // Longer first, so a password that holds another is masked whole.
    std::sort(secrets_.begin(), secrets_.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
}

QString LogSink::Mask(const QString& text) const
{
    QString out = text;
    for (const QString& s : secrets_)
        out.replace(s, QStringLiteral("******"));
    return out;
}

QString LogSink::Format(const QString& text) const
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
    return stamp + QStringLiteral("  ") + Mask(text);
}

void LogSink::Handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    LogSink* sink = gInstalled;
    if (!sink)
        return;
    const bool ours = context.category && qstrncmp(context.category, "kv.", 3) == 0;
    if (ours) {
        if (sink->out_)
            sink->out_(sink->Format(message));
        return;
    }
    if (sink->previous_)
        sink->previous_(type, context, sink->Mask(message));
}

} // namespace kv
