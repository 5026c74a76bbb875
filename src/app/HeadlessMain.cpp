// korvalen-headless: the bot without a window and without a browser engine.
// The light engine fetches and reads the pages; the program links QtCore,
// QtNetwork, the HTML parser and libsodium, and nothing that draws.
#include "app/Launch.h"
#include "app/StopSignals.h"
#include "core/Log.h"
#include "core/Version.h"
#include "light/LightEngineSet.h"

#include <QCoreApplication>
#include <QProcessEnvironment>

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

    // The same start and the same front end as korvalen --headless; only the
    // engine is always the light one.
    return kv::RunProgram(
        opt, stopFd, userEnvironment, nullptr, fail, [&](const kv::Prepared& prepared, kv::ProgramLog& log) {
            return kv::RunWithoutWindow(opt, prepared, log, stopFd, kv::LightEngineSet::Factory(), fail);
        });
}
