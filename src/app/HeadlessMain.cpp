// korvalen-headless: the bot without a window and without a browser engine.
// The light engine fetches and reads the pages; the program links QtCore,
// QtNetwork, the HTML parser and libsodium, and nothing that draws.
#include "app/Launch.h"
#include "core/Log.h"
#include "core/Version.h"
#include "host/StopSignals.h"
#include "light/LightEngineSet.h"

#include <QCoreApplication>
#include <QLockFile>
#include <QProcessEnvironment>

#include <unistd.h>

int main(int argc, char* argv[])
{
    // Nothing is added to it here, but the alert command gets it as it came.
    const QProcessEnvironment userEnvironment = QProcessEnvironment::systemEnvironment();
    const int stopFd = kv::BlockStopSignals();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("korvalen-headless"));
    QCoreApplication::setApplicationVersion(kv::Version());

    bool exitNow = false;
    QString error;
    const kv::Options opt = kv::ParseOptions(QCoreApplication::arguments(), exitNow, error, kv::Program::Headless);
    if (exitNow)
        return 0;
    auto fail = [](const QString& text) {
        kv::ToStderr(QtCriticalMsg, QStringLiteral("korvalen-headless: ") + text);
        return 2;
    };
    if (!error.isEmpty())
        return fail(error);

    kv::ProgramLog log(opt);
    if (!log.Open(error))
        return fail(error);
    if (kv::IsJournalStream(STDERR_FILENO))
        log.Sink().SetOthersOut(kv::ToStderr);
    if (stopFd < 0)
        qCWarning(lcApp) << "The stop signals cannot be read on the event loop; they end the program at once.";
    qCInfo(lcApp).noquote() << "Engine: light (the pages are fetched and read; no page script runs).";

    QLockFile lock(opt.settingsDir + QStringLiteral("/korvalen.lock"));
    kv::Prepared prepared;
    prepared.userEnvironment = userEnvironment;
    if (!kv::PrepareRun(opt, lock, prepared, error))
        return fail(error);
    const int rc = kv::RunWithoutWindow(opt, prepared, log, stopFd, kv::LightEngineSet::Factory(), fail);
    qCInfo(lcApp).noquote() << (QStringLiteral("Korvalen ended."));
    return rc;
}
