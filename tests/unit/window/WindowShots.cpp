// Pictures of every tab for the documentation, in the program's own look:
//   xvfb-run -a window_shots OUTDIR [GAME_URL [PREVIEW]]
// GAME_URL (the practice server, say) is opened in both browsers so their
// tabs show a page. PREVIEW is what `korvalen --clean --dry-run` printed:
// the cleanup's question is shown with that list. Not a test: it only
// writes PNG files.
#include "HostedWindow.h"
#include "app/Options.h"
#include "window/ProgramLook.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFontDatabase>
#include <QLineEdit>
#include <QMessageBox>
#include <QPalette>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleFactory>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebEngineView>

#include <cstdio>

using namespace kv;

namespace {

// Holds the caller for ms milliseconds in a local event loop, so painting, page loads and other
// timers carry on meanwhile. A plain sleep would freeze the very window about to be grabbed. Calls
// may come from inside another loop, as the cleanup timer's does.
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
    // There is no app.exec() here: events run only in nested loops, and a quit request when a
    // window closes could end those loops early.
    QApplication::setQuitOnLastWindowClosed(false);
    const QStringList args = QApplication::arguments();
    if (args.size() < 2) {
        fprintf(stderr, "usage: window_shots OUTDIR [GAME_URL [PREVIEW]]\n");
        // Exit code 2 means bad usage, 1 that at least one picture failed, 0 that none did.
        return 2;
    }
    const QDir out(args[1]);
    // value() gives an empty string for an absent argument, and empty means skipping the steps
    // that need a server.
    const QString game = args.value(2);
    ApplyProgramLook(app);

    // Declared outside the window's block, so the directory is deleted only after the window is
    // gone.
    QTemporaryDir settings;
    HostOptions options;
    options.settingsDir = settings.path();
    options.timeScale = 100; // the check's pace between its pages
    if (!game.isEmpty())
        options.endpoints.GameSiteUrl = options.endpoints.PortalGameUrl = options.endpoints.PortalUrl = game;
    // Only ever goes from 0 to 1: a failed picture is reported and the rest are still taken.
    int rc = 0;
    {
        kv::test::HostedWindow window(options);
        TForm1& form = window.form;
        form.show();
        if (!game.isEmpty())
            for (const char* name : {"Web", "Web2"})
                form.findChild<QWebEngineView*>(QString::fromLatin1(name))->load(QUrl(game + QStringLiteral("/")));
        // load() returns at once, so the pages arrive during this wait.
        Wait(3000);

        struct Shot {
            int tab;
            // Page of SettingsControl, or -1 to leave that control alone. {1, 1, ...} picks page 1
            // of PageControl, then page 1 inside it.
            int inner;
            const char* file;
        };
        const Shot shots[] = {
            {0, -1, "main-tab.png"},    {1, 0, "tab-settings.png"},         {1, 1, "tab-settings-alliance.png"},
            {2, -1, "tab-browser.png"}, {3, -1, "tab-browser-attacks.png"}, {4, -1, "tab-about.png"}};
        for (const Shot& s : shots) {
            form.PageControl->setCurrentIndex(s.tab);
            if (s.inner >= 0)
                form.SettingsControl->setCurrentIndex(s.inner);
            Wait(1200);
            const QString path = out.filePath(QString::fromLatin1(s.file));
            // save() returns false if the file can't be written. Nothing here creates OUTDIR, so
            // it has to exist beforehand.
            if (!form.grab().save(path)) {
                fprintf(stderr, "window_shots: cannot write %s\n", qPrintable(path));
                rc = 1;
            }
        }
        // The statistics window beside the main tab.
        form.PageControl->setCurrentIndex(0);
        form.StatsButton->click();
        Wait(1200);
        const QString stats = out.filePath(QStringLiteral("statistics.png"));
        if (!form.StatsPage->grab().save(stats)) {
            fprintf(stderr, "window_shots: cannot write %s\n", qPrintable(stats));
            rc = 1;
        }
        // The boxes a player meets first: the question at Start and the
        // notice on the game's own login page.
        const struct {
            const char* file;
            QString text;
            MsgIcon icon;
        } boxes[] = {
            {"box-visit-settings.png",
             QStringLiteral("Рекомендуется более тщательно настроить бота.\nВы уже посетили раздел настроек?"),
             MsgIcon::Warning},
            {"box-login-notice.png", QStringLiteral("Для входа в игру, нажмите кнопку \"Войти\" на странице игры."),
             MsgIcon::Information},
        };
        for (const auto& b : boxes) {
            const QString shot = out.filePath(QString::fromLatin1(b.file));
            // Queued before MessageBox because that call is expected to block: the timer then
            // fires inside the box's own loop. The captures by reference rely on this too, as they
            // must still be alive when it fires.
            QTimer::singleShot(500, [&] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                if (!box || !box->grab().save(shot)) {
                    fprintf(stderr, "window_shots: cannot take %s\n", qPrintable(shot));
                    rc = 1;
                }
                // Closed even when saving failed, otherwise the box would go on waiting for an
                // answer.
                if (box)
                    box->done(0);
            });
            form.MessageBox(b.text, b.icon);
        }
        // The question before the cleanup removes anyone, its list open.
        QFile preview(args.value(3));
        // Without PREVIEW, or if it can't be opened, this picture is skipped and rc stays as it
        // was.
        if (!args.value(3).isEmpty() && preview.open(QIODevice::ReadOnly | QIODevice::Text)) {
            QString summary;
            QStringList lines;
            // Trimming lets indented lines match too. List lines keep their order, only the first
            // summary line is kept, and other lines are dropped.
            for (const QString& raw : QString::fromUtf8(preview.readAll()).split(u'\n')) {
                const QString line = raw.trimmed();
                if (line.startsWith(QStringLiteral("Удалить: ")) || line.startsWith(QStringLiteral("Оставить: ")))
                    lines << line;
                else if (summary.isEmpty() && line.startsWith(QStringLiteral("Очистка удалит")))
                    summary = line;
            }
            const QString shot = out.filePath(QStringLiteral("cleanup-preview.png"));
            QTimer::singleShot(300, [&] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                if (!box) {
                    fprintf(stderr, "window_shots: the cleanup question did not open\n");
                    rc = 1;
                    return;
                }
                for (QAbstractButton* b : box->buttons())
                    if (box->buttonRole(b) == QMessageBox::ActionRole)
                        b->click(); // "Show Details..."
                // Waits inside the timer's callback while the box stays open, giving it time to
                // grow around its details before the grab.
                Wait(800);
                if (!box->grab().save(shot)) {
                    fprintf(stderr, "window_shots: cannot write %s\n", qPrintable(shot));
                    rc = 1;
                }
                // Dismisses the question so that ConfirmCleanup can return; its answer is not used
                // here.
                box->reject();
            });
            form.ConfirmCleanup(summary + QStringLiteral("\nУдалить их?"), lines);
        }
        // The check of the game against the practice server, through its
        // portal, and its report's window.
        if (!game.isEmpty()) {
            form.PageControl->setCurrentIndex(0);
            form.AuthItem1->setChecked(true);
            form.LoginEdit->setText(QStringLiteral("commander"));
            form.PassEdit->setText(QStringLiteral("secret"));
            form.DBox->setCurrentIndex(0);
            form.AttackBox->setCurrentIndex(2);
            form.MoneyCheck->setChecked(true);
            form.CheckButtonClick();
            QDialog* report = nullptr;
            // Polls for the report by object name, up to 600 times 200 ms, about two minutes, and
            // stops at the first find. On timeout report stays null, which counts as a failed
            // picture below.
            for (int i = 0; i < 600 && !report; ++i) {
                Wait(200);
                report = form.findChild<QDialog*>(QStringLiteral("CheckReport"));
            }
            const QString shot = out.filePath(QStringLiteral("check-report.png"));
            if (!report || !report->grab().save(shot)) {
                fprintf(stderr, "window_shots: cannot take %s\n", qPrintable(shot));
                rc = 1;
            }
            if (report)
                report->reject();
        }
        // Called while the window and its form still exist, before the block's end destroys them.
        window.host.ShutDown();
    }
    return rc;
}
