// The embedded engine with nothing of the bot's, for bench_runtime --hour to
// set beside the program: two views on one off-the-record profile, held in
// the tabs of a shown window as the program holds its two browsers (one of
// them shown at a time: the one that got the latest page). No script, no
// snapshot, no machine; it only loads what it is told.
//
// Each line "A <url>" or "B <url>" on standard input loads that address in
// view A or B once the view's load before it has finished (or was stopped
// after 60 s). At the end of input it prints how many loads finished and how many
// of them failed, then ends.
#include <QApplication>
#include <QHash>
#include <QQueue>
#include <QSocketNotifier>
#include <QTabWidget>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <cstdio>
#include <unistd.h>

namespace {

class View {
public:
    View(QWebEngineProfile* profile, QTabWidget* tabs, const QString& name)
        : tabs_(tabs), view_(new QWebEngineView(tabs)), page_(new QWebEnginePage(profile, view_))
    {
        view_->setPage(page_);
        tabs_->addTab(view_, name);
        stuck_.setSingleShot(true);
        stuck_.setInterval(60000);
        // A stopped load finishes (failed), and the next one starts then.
        QObject::connect(&stuck_, &QTimer::timeout, [this] {
            ++stuck;
            page_->triggerAction(QWebEnginePage::Stop);
        });
        QObject::connect(page_, &QWebEnginePage::loadFinished, [this](bool ok) {
            // A redirect or a stop may finish a load nobody is waiting for.
            if (!busy_)
                return;
            ++finished;
            if (!ok)
                ++failed;
            stuck_.stop();
            Next();
        });
    }

    void Load(const QUrl& url)
    {
        queue_.enqueue(url);
        if (!busy_)
            Next();
    }

    int finished = 0;
    int failed = 0;
    int stuck = 0;

private:
    void Next()
    {
        busy_ = !queue_.isEmpty();
        if (!busy_)
            return;
        tabs_->setCurrentWidget(view_);
        stuck_.start();
        page_->load(queue_.dequeue());
    }

    QTabWidget* tabs_;
    QWebEngineView* view_;
    QWebEnginePage* page_;
    QQueue<QUrl> queue_;
    QTimer stuck_;
    bool busy_ = false;
};

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);

    QWebEngineProfile profile; // off the record: cookies and cache in memory
    // The size of the program's window and of its tab control.
    QTabWidget window;
    window.setFixedSize(446, 521);
    QWidget blank;
    window.addTab(&blank, QStringLiteral("-"));
    QHash<QChar, View*> views;
    View a(&profile, &window, QStringLiteral("A"));
    View b(&profile, &window, QStringLiteral("B"));
    views.insert(u'A', &a);
    views.insert(u'B', &b);
    window.show();

    QByteArray pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buf[4096];
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n <= 0) {
            input.setEnabled(false);
            QCoreApplication::quit();
            return;
        }
        pending.append(buf, qsizetype(n));
        qsizetype nl;
        while ((nl = pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(pending.left(nl)).trimmed();
            pending.remove(0, nl + 1);
            if (line.size() > 2 && views.contains(line[0]) && line[1] == u' ')
                views[line[0]]->Load(QUrl(line.mid(2)));
            else if (!line.isEmpty())
                std::fprintf(stderr, "bench_bare_engine: not understood: %s\n", qPrintable(line));
        }
    });

    const int rc = QApplication::exec();
    std::printf("loads finished: A %d (%d failed, %d stopped), B %d (%d failed, %d stopped)\n", a.finished, a.failed,
                a.stuck, b.finished, b.failed, b.stuck);
    std::fflush(stdout);
    return rc;
}
