// Korvalen: start-up, the log, the command line and clean shutdown.
#include "Log.h"
#include "Options.h"
#include "TForm1.h"
#include "Version.h"

#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QMessageBox>
#include <QPalette>
#include <QScreen>
#include <QSocketNotifier>
#include <QStyleFactory>
#include <QTextStream>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {

// SIGTERM and SIGINT are blocked in every thread (before any is started) and
// read from a signalfd on the event loop, so the engine's own handlers cannot
// take them over and shutdown always runs through the same clean path.
int BlockStopSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    if (::pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0)
        return -1;
    return ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
}

// A dark slate look: Fusion with a charcoal palette.
void ApplyDarkStyle(QApplication& app)
{
    QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"));
    if (!fusion) {
        qCInfo(lcApp).noquote() << (QStringLiteral("The dark style could not be applied; the default look is used."));
        return;
    }
    app.setStyle(fusion);
    QPalette p;
    const QColor window(0x2e, 0x34, 0x3a), base(0x22, 0x27, 0x2c), text(0xdd, 0xe3, 0xe8);
    const QColor button(0x3a, 0x42, 0x4a), highlight(0x4f, 0x7a, 0x99), disabled(0x80, 0x88, 0x90);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::ToolTipBase, QColor(0x40, 0x48, 0x50));
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, disabled);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, button);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Highlight, highlight);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, QColor(0x8c, 0xb8, 0xd8));
    for (QPalette::ColorRole r : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, r, disabled);
    app.setPalette(p);
}

} // namespace

int main(int argc, char* argv[])
{
    bool headless = false;
    for (int i = 1; i < argc; ++i)
        if (qstrcmp(argv[i], "--headless") == 0)
            headless = true;
    if (headless && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const bool asRoot = ::geteuid() == 0;
    if (asRoot && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");

    // Both browsers show the same site: one renderer process serves them,
    // which saves a process and about a fifth of the tree's resident memory.
    const bool ownEngineFlags = qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS");
    if (ownEngineFlags)
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--renderer-process-limit=1");
    const int stopFd = BlockStopSignals();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Korvalen"));
    QApplication::setApplicationVersion(kv::Version());
    QApplication::setApplicationDisplayName(kv::AppTitle());
    QApplication::setQuitOnLastWindowClosed(false);

    bool exitNow = false;
    QString error;
    const kv::Options opt = kv::ParseOptions(QApplication::arguments(), exitNow, error);
    if (exitNow)
        return 0;
    auto fail = [&](const QString& text) {
        fprintf(stderr, "korvalen: %s\n", qPrintable(text));
        if (!opt.headless && !headless)
            QMessageBox::critical(nullptr, kv::AppTitle(), text);
        return 2;
    };
    if (!error.isEmpty())
        return fail(error);

    QFile logFile(opt.logFile);
    if (!opt.logFile.isEmpty() && !logFile.open(QIODevice::Append | QIODevice::Text))
        return fail(QStringLiteral("Cannot open the log file %1: %2").arg(opt.logFile, logFile.errorString()));
    kv::LogSink log([&](const QString& line) {
        const QByteArray bytes = line.toUtf8() + '\n';
        if (opt.headless) {
            fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
            fflush(stdout);
        }
        if (logFile.isOpen()) {
            logFile.write(bytes);
            logFile.flush();
        }
    });

    if (asRoot)
        qCInfo(lcApp).noquote() << (QStringLiteral("Running as root: the browser sandbox is switched off."));
    if (ownEngineFlags)
        qCInfo(lcApp).noquote() << (QStringLiteral("Engine switches: --renderer-process-limit=1"));
    if (opt.timeScale != 1)
        qCInfo(lcApp).noquote() << (QStringLiteral("Time scale %1: every timer and pause runs %1 times faster.").arg(opt.timeScale));

    const kv::Endpoints endpoints = kv::ResolveEndpoints(opt, opt.settingsDir + QStringLiteral("/settings.ini"), error);
    if (!error.isEmpty())
        return fail(error);

    ApplyDarkStyle(app);
    // Tahoma 8 pt where installed; otherwise the desktop's face at the same size.
    QFont font = QApplication::font();
    if (QFontDatabase::families().contains(QStringLiteral("Tahoma")))
        font.setFamily(QStringLiteral("Tahoma"));
    font.setPointSize(8);
    app.setFont(font);

    int rc = 0;
    {
        kv::TForm1 form(opt, endpoints, &log);
        // Centred on the desktop.
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            form.move(screen->availableGeometry().center() - form.rect().center());
        form.show();
        // SIGTERM and SIGINT end the program the same way the tray menu does, so
        // the browser profile is shut down cleanly.
        if (stopFd >= 0) {
            auto* notifier = new QSocketNotifier(stopFd, QSocketNotifier::Read, &form);
            QObject::connect(notifier, &QSocketNotifier::activated, &form, [stopFd, &form] {
                signalfd_siginfo info;
                while (::read(stopFd, &info, sizeof info) == ssize_t(sizeof info)) {
                }
                qCInfo(lcApp).noquote() << (QStringLiteral("Stopped by a signal."));
                form.N1Click();
            });
        }

        if (opt.start || opt.clean) {
            QTimer::singleShot(0, &form, [&form, &opt] {
                if (opt.start)
                    form.StartButtonClick(false);
                else
                    form.ClearButtonClick(false);
            });
        }
        rc = QApplication::exec();
        form.ShutDown();
    }
    qCInfo(lcApp).noquote() << (QStringLiteral("Korvalen ended."));
    return rc == 0 ? 0 : rc;
}
