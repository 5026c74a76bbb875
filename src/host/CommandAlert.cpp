/*
 * Starts one child process for each alert and returns without waiting for it. running_ goes up
 * before the start and comes down through done, called either when the program could not start or
 * when it finished, so alerts beyond kMaxRunning are dropped, not queued. The signals and the
 * deadline need a running event loop.
 */
#include "host/CommandAlert.h"

#include "core/ChildSignals.h"
#include "core/Log.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>

namespace kv {

void CommandAlert::Alert(const QString& event, const QString& reason)
{
    if (argv_.isEmpty())
        return;
    if (running_ >= kMaxRunning) {
        qCWarning(lcRoom).noquote() << "Alert command not run:" << running_ << "still running";
        return;
    }
    auto* proc = new QProcess(&owner_);
    QProcessEnvironment env = environment_;
    env.insert(QStringLiteral("KORVALEN_EVENT"), event);
    proc->setProcessEnvironment(env);
    proc->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    proc->setStandardOutputFile(QProcess::nullDevice());
    proc->setStandardInputFile(QProcess::nullDevice());
    proc->setChildProcessModifier(&RestoreChildSignalMask);
    // Counted before start(), which may itself report a failure and call done.
    ++running_;
    auto* deadline = new QTimer(proc);
    deadline->setSingleShot(true);
    QObject::connect(deadline, &QTimer::timeout, proc, [proc] {
        qCWarning(lcRoom) << "Alert command still running after" << kTimeoutMs / 1000 << "s; ended";
        // The kill leads to finished with a crash status, which logs the failure and calls done.
        proc->kill();
    });
    const QString program = argv_.first();
    auto done = [this, proc] {
        --running_;
        proc->deleteLater();
    };
    QObject::connect(proc, &QProcess::errorOccurred, proc, [proc, program, done](QProcess::ProcessError error) {
        // Other errors, such as a crash, are followed by finished; calling done here too would
        // lower the count twice.
        if (error == QProcess::FailedToStart) {
            qCWarning(lcRoom).noquote() << "Alert command" << program << "could not start:" << proc->errorString();
            done();
        }
    });
    QObject::connect(proc, &QProcess::finished, proc, [program, done](int code, QProcess::ExitStatus status) {
        if (status != QProcess::NormalExit || code != 0)
            qCWarning(lcRoom).noquote() << "Alert command" << program << "failed (exit code" << code << ")";
        done();
    });
    proc->start(program, argv_.mid(1) << reason);
    // The timer still exists even if the start failed at once, since deleteLater waits for the
    // event loop.
    deadline->start(kTimeoutMs);
    qCInfo(lcRoom).noquote() << "Alert command started for" << event;
}

} // namespace kv
