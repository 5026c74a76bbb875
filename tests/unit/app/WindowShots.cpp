// Pictures of every tab for the documentation, in the program's own look:
//   xvfb-run -a window_shots OUTDIR [GAME_URL]
// GAME_URL (the practice server, say) is opened in both browsers so their
// tabs show a page. Not a test: it only writes PNG files.
#include "Options.h"
#include "TForm1.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFontDatabase>
#include <QPalette>
#include <QStyleFactory>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebEngineView>

#include <cstdio>

using namespace kv;

namespace {

// The look main.cpp gives the program (its function for it is private to it):
// Fusion, the charcoal palette and the 8 pt face.
void ProgramLook(QApplication& app)
{
    // The application takes ownership of the style object, so it is not deleted here.
    app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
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
    // setColor without a group writes the colour for every group, the disabled one included. These
    // greys must therefore come after the general text colours, which would otherwise overwrite
    // them.
    for (QPalette::ColorRole r : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, r, disabled);
    app.setPalette(p);
    // The default font is the starting point: its family changes only where Tahoma is installed,
    // while the size becomes 8 pt either way.
    QFont font = QApplication::font();
    if (QFontDatabase::families().contains(QStringLiteral("Tahoma")))
        font.setFamily(QStringLiteral("Tahoma"));
    font.setPointSize(8);
    app.setFont(font);
}

// Lets time pass inside a nested event loop, so that painting and page loading go on meanwhile; a
// plain sleep would hold them up.
void Wait(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    const QStringList args = QApplication::arguments();
    // Exit code 2 means wrong usage, 1 that at least one picture could not be written, 0 that all
    // were.
    if (args.size() < 2) {
        fprintf(stderr, "usage: window_shots OUTDIR [GAME_URL]\n");
        return 2;
    }
    const QDir out(args[1]);
    // value(2) gives an empty string when there is no second argument, which is how the address
    // stays optional.
    const QString game = args.value(2);
    ProgramLook(app);

    // A new empty folder makes the pictures show the defaults and keeps the user's own settings
    // out of them.
    QTemporaryDir settings;
    Options opt;
    opt.settingsDir = settings.path();
    Endpoints endpoints;
    if (!game.isEmpty())
        endpoints.GameSiteUrl = endpoints.PortalGameUrl = endpoints.PortalUrl = game;
    int rc = 0;
    {
        // The inner scope destroys the window while the application and the settings folder still
        // exist.
        TForm1 form(opt, endpoints);
        form.show();
        if (!game.isEmpty())
            for (const char* name : {"Web", "Web2"})
                form.findChild<QWebEngineView*>(QString::fromLatin1(name))->load(QUrl(game + QStringLiteral("/")));
        // This is a fixed wait, not one for the end of loading: a page slower than three seconds
        // appears as far as it has got.
        Wait(3000);

        // An inner of -1 means the tab has no pages of its own to choose. Tab 1 comes twice, once
        // for each of its inner pages.
        struct Shot { int tab; int inner; const char* file; };
        const Shot shots[] = {{0, -1, "main-tab.png"},       {1, 0, "tab-settings.png"},
                              {1, 1, "tab-settings-alliance.png"}, {2, -1, "tab-browser.png"},
                              {3, -1, "tab-browser-attacks.png"},  {4, -1, "tab-about.png"}};
        for (const Shot& s : shots) {
            form.PageControl->setCurrentIndex(s.tab);
            if (s.inner >= 0)
                form.SettingsControl->setCurrentIndex(s.inner);
            Wait(1200);
            const QString path = out.filePath(QString::fromLatin1(s.file));
            // save does not create OUTDIR, so a folder that is not there fails here. The loop goes
            // on to the other pictures and the exit code remembers the failure.
            if (!form.grab().save(path)) {
                fprintf(stderr, "window_shots: cannot write %s\n", qPrintable(path));
                rc = 1;
            }
        }
        form.ShutDown();
    }
    return rc;
}
