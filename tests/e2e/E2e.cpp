#include "E2e.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QThread>
#include <gtest/gtest.h>
#include <httplib.h>
#include <csignal>
#include <unistd.h>

namespace kv::e2e {

Sim::Sim(const QString& scenario, const QStringList& extraArgs)
{
    QStringList args{QStringLiteral("--parent-pid"), QString::number(::getpid()),
                     QStringLiteral("--max-seconds"), QStringLiteral("900")};
    if (!scenario.isEmpty())
        args += {QStringLiteral("--scenario"),
                 scenario.startsWith(u'/') ? scenario : QStringLiteral(KV_E2E_SCENARIOS "/") + scenario};
    args += extraArgs;
    proc_.setProcessChannelMode(QProcess::MergedChannels);
    proc_.start(QStringLiteral(KV_SIM_BIN), args);
    proc_.waitForStarted(5000);
    const QRegularExpression re(QStringLiteral("listening on (http://127\\.0\\.0\\.1:(\\d+))"));
    QString seen;
    QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired() && url_.isEmpty()) {
        proc_.waitForReadyRead(200);
        seen += QString::fromUtf8(proc_.readAll());
        const auto m = re.match(seen);
        if (m.hasMatch()) {
            url_ = m.captured(1);
            port_ = m.captured(2).toInt();
        }
    }
}

Sim::~Sim()
{
    if (proc_.state() == QProcess::Running) {
        Control(QStringLiteral("/__sim/quit"));
        if (!proc_.waitForFinished(3000)) {
            proc_.kill();
            proc_.waitForFinished(3000);
        }
    }
}

QString Sim::Output() const
{
    return QString::fromUtf8(const_cast<QProcess&>(proc_).readAll());
}

QJsonObject Sim::Events() const
{
    httplib::Client cli("127.0.0.1", port_);
    cli.set_read_timeout(5, 0);
    auto res = cli.Get("/__sim/events");
    if (!res || res->status != 200)
        return {};
    return QJsonDocument::fromJson(QByteArray::fromStdString(res->body)).object();
}

bool Sim::Control(const QString& pathAndQuery) const
{
    httplib::Client cli("127.0.0.1", port_);
    cli.set_read_timeout(5, 0);
    auto res = cli.Get(pathAndQuery.toStdString());
    return res && res->status == 200;
}

App::App(const Sim& sim, const QString& settingsIni, const QStringList& extraArgs, int timeScale)
{
    QDir().mkpath(dir_.path() + QStringLiteral("/data"));
    QFile ini(dir_.path() + QStringLiteral("/settings.ini"));
    if (ini.open(QIODevice::WriteOnly)) {
        ini.write("\xEF\xBB\xBF");
        ini.write(settingsIni.toUtf8());
        ini.close();
    }
    logPath_ = dir_.path() + QStringLiteral("/korvalen.log");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), dir_.path() + QStringLiteral("/data"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    proc_.setProcessEnvironment(env);
    proc_.setProcessChannelMode(QProcess::MergedChannels);
    proc_.setStandardOutputFile(dir_.path() + QStringLiteral("/stdout.txt"));
    QStringList args{QStringLiteral("--headless"), QStringLiteral("--settings"), dir_.path(),
                     QStringLiteral("--log"), logPath_,
                     QStringLiteral("--game-site-url"), sim.Url(),
                     QStringLiteral("--portal-game-url"), sim.Url(),
                     QStringLiteral("--portal-url"), sim.Url(),
                     QStringLiteral("--time-scale"), QString::number(timeScale)};
    args += extraArgs;
    proc_.start(QStringLiteral(KV_APP_BIN), args);
    proc_.waitForStarted(10000);
}

App::~App()
{
    Stop();
    if (::testing::Test::HasFailure()) {
        // Keep the evidence next to the test output.
        fprintf(stderr, "---- program log ----\n%s\n---- end ----\n", qPrintable(Log().right(20000)));
    }
}

QString App::Log() const
{
    QFile f(logPath_);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

int App::Stop()
{
    if (proc_.state() != QProcess::Running)
        return proc_.exitCode();
    ::kill(pid_t(proc_.processId()), SIGTERM);
    if (!proc_.waitForFinished(15000)) {
        proc_.kill();
        proc_.waitForFinished(5000);
        return -1;
    }
    return proc_.exitCode();
}

bool WaitUntil(const std::function<bool()>& done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (done())
            return true;
        QThread::msleep(200);
    }
    return done();
}

QStringList Strings(const QJsonObject& events, const QString& key, const QString& field)
{
    QStringList out;
    for (const QJsonValue& v : events.value(key).toArray())
        out.append(field.isEmpty() ? v.toString() : v.toObject().value(field).toVariant().toString());
    return out;
}

} // namespace kv::e2e
