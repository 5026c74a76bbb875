/*
 * Turns the command line into Options, and settles where the settings live and which addresses the
 * game is reached at. ParseOptions checks each value and the combinations, and calls
 * DefaultSettingsDir when no folder is given; ResolveEndpoints runs later on the finished Options,
 * once the path of settings.ini is known. Errors come back as text in `error`, with the result
 * only partly filled, so a caller must look at `error` and `exitNow` before using it. The
 * functions do not clear `error` themselves and expect it empty.
 */
#include "app/Options.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "settings/SettingsStore.h"

namespace kv {

namespace {

// Programs installed by a package or `make install` live under /usr, which is
// shared and read-only by convention even for root.
bool IsSystemFolder(const QString& dir)
{
    // The slash in the prefix keeps a sibling such as /usr2/kv from matching, while /usr itself
    // needs its own comparison. /bin and /sbin match only as whole paths.
    return dir == QLatin1String("/usr") || dir.startsWith(QLatin1String("/usr/")) || dir == QLatin1String("/bin")
        || dir == QLatin1String("/sbin");
}

// Creates `dir` with mode 0700 when it is missing (the umask cannot widen it).
bool MakePrivateFolder(const QString& dir, QString& error)
{
    // mkdir makes one level only, so the parent must exist already. A folder that was there before
    // keeps the mode it has.
    const QByteArray path = QFile::encodeName(dir);
    // Creating first and looking at errno afterwards leaves no gap between a test and the
    // creation. EEXIST is also what a plain file of that name gives, hence the stat; stat follows
    // links, so a link to a folder is accepted.
    if (::mkdir(path.constData(), 0700) == 0 || errno == EEXIST) {
        struct stat st { };
        if (::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode))
            return true;
        error = QStringLiteral("Cannot use the settings folder %1: it is not a folder.").arg(dir);
        return false;
    }
    error = QStringLiteral("Cannot create the settings folder %1: %2")
                .arg(dir, QString::fromLocal8Bit(std::strerror(errno)));
    return false;
}

} // namespace

// An empty result means failure, with the reason in `error`. The program's own folder is returned
// as it is, while the one under the configuration folder is created on the way, so this call can
// change the disk.
QString DefaultSettingsDir(const QString& programDir, const QString& configHome, QString& error)
{
    const QString own = QFileInfo(programDir).absoluteFilePath();
    // The system folder test is needed besides access(), because root passes the write test under
    // /usr and would get its settings there.
    if (!IsSystemFolder(own) && ::access(QFile::encodeName(own).constData(), W_OK) == 0)
        return own;
    // Tested before the path is made absolute, since an empty name would no longer look empty
    // afterwards.
    if (configHome.isEmpty()) {
        error = QStringLiteral("No folder for the settings: the program's folder %1 cannot be written and there is no "
                               "home folder. Give one with --settings DIR.")
                    .arg(own);
        return {};
    }
    // For a missing /home/u/.config, mkpath makes /home/u and whatever lies above it with the
    // ordinary mode, and only .config itself is made 0700. If this fails, the loop below tries the
    // same folder again and reports it.
    const QString base = QFileInfo(configHome).absoluteFilePath();
    // A home without a configuration folder yet: made as a login would make it.
    if (!QFileInfo::exists(base) && QDir().mkpath(QFileInfo(base).absolutePath()))
        MakePrivateFolder(base, error);
    // From the outermost folder inwards, as each mkdir relies on the one before it. The first
    // failure ends the loop with its message in `error`.
    for (const QString& dir : {base, base + QStringLiteral("/korvalen"), base + QStringLiteral("/korvalen/default")})
        if (!MakePrivateFolder(dir, error))
            return {};
    return base + QStringLiteral("/korvalen/default");
}

// Checks run in a fixed order and the first one that fails ends the parse, so at most one problem
// is reported at a time. Fields set before that point keep their values and later ones keep their
// defaults.
Options ParseOptions(const QStringList& args, bool& exitNow, QString& error, Program program)
{
    exitNow = false;
    Options opt;
    // Chooses the help texts and the default engine, and further down forces `headless` and
    // refuses the full engine.
    const bool onlyHeadless = program == Program::Headless;
    QCommandLineParser p;
    p.setApplicationDescription(
        onlyHeadless ? QStringLiteral("Korvalen plays the game for you through its own web pages, without a window and "
                                      "without a browser engine: the pages are fetched and read, no page script runs.")
                     : QStringLiteral("Korvalen plays the game for you through its own web pages."));
    p.addHelpOption();
    p.addVersionOption();
    const QCommandLineOption settings(
        QStringLiteral("settings"),
        QStringLiteral("Folder of settings.ini and of the browser profile (default: the program's folder when it can "
                       "be written, otherwise ~/.config/korvalen/default)."),
        QStringLiteral("DIR"));
    const QCommandLineOption gameSite(QStringLiteral("game-site-url"), QStringLiteral("Root of the game's own site."),
                                      QStringLiteral("URL"));
    const QCommandLineOption portalGame(QStringLiteral("portal-game-url"),
                                        QStringLiteral("Root of the game as the partner portal serves it."),
                                        QStringLiteral("URL"));
    const QCommandLineOption portal(QStringLiteral("portal-url"), QStringLiteral("Root of the partner portal."),
                                    QStringLiteral("URL"));
    const QCommandLineOption forum(QStringLiteral("forum-url"), QStringLiteral("Address of the discussion page."),
                                   QStringLiteral("URL"));
    const QCommandLineOption headless(
        QStringLiteral("headless"),
        onlyHeadless
            ? QStringLiteral("Accepted for the same command line as korvalen's: this program never shows a window.")
            : QStringLiteral("No window on screen; status lines go to standard output, message boxes to the log."));
    // The default value differs by program, so a missing --engine passes the same checks as a
    // given one: "light" for the headless program, "full" for the other.
    const QCommandLineOption engine(
        QStringLiteral("engine"),
        onlyHeadless ? QStringLiteral("light (the only one here): fetch and read the pages, run no page script.")
                     : QStringLiteral("full (default): the web engine; light: fetch and read the pages without a "
                                      "browser engine, run no page script (with --headless only)."),
        QStringLiteral("KIND"), onlyHeadless ? QStringLiteral("light") : QStringLiteral("full"));
    const QCommandLineOption log(QStringLiteral("log"), QStringLiteral("Append the log to FILE."),
                                 QStringLiteral("FILE"));
    const QCommandLineOption start(QStringLiteral("start"),
                                   QStringLiteral("Give the Start command once the window is shown (no questions)."));
    const QCommandLineOption clean(
        QStringLiteral("clean"),
        QStringLiteral("Give the alliance cleanup command once the window is shown (no questions)."));
    const QCommandLineOption preview(
        QStringLiteral("preview"),
        QStringLiteral("With --clean: walk the member pages first and log who would be removed and who is kept, "
                       "then remove."));
    const QCommandLineOption dryRun(
        QStringLiteral("dry-run"),
        QStringLiteral("With --clean: print who would be removed and who is kept, remove nobody and exit."));
    const QCommandLineOption checkGame(
        QStringLiteral("check-game"),
        QStringLiteral("Check the game before the bot plays: log in by the entrance in the settings (the game's own "
                       "site needs a window: its button is pressed by you), open with GET alone each kind of page the "
                       "chosen modes read, at the walker's pace, and report what the bot relies on there: found, "
                       "missing, or not offered now. Nothing is submitted but the login. Exit code 0: everything is "
                       "there; 1: something is missing; 2: no login or no game."));
    const QCommandLineOption json(QStringLiteral("json"),
                                  QStringLiteral("With --check-game: write the report as JSON to FILE."),
                                  QStringLiteral("FILE"));
    const QCommandLineOption journal(QStringLiteral("journal"),
                                     QStringLiteral("Append one JSON line per decision of the bot to FILE."),
                                     QStringLiteral("FILE"));
    const QCommandLineOption journalPages(
        QStringLiteral("journal-pages"),
        QStringLiteral("With --journal: keep each page as the bot read it in DIR, named by the line's number."),
        QStringLiteral("DIR"));
    const QCommandLineOption journalPagesMb(
        QStringLiteral("journal-pages-mb"),
        QStringLiteral("The newest pages kept in --journal-pages take at most N MB (default 100)."),
        QStringLiteral("N"), QStringLiteral("100"));
    const QCommandLineOption timeScale(
        QStringLiteral("time-scale"),
        QStringLiteral("Divide every timer interval and pause by N (a whole number >= 1; for demos and tests)."),
        QStringLiteral("N"), QStringLiteral("1"));
    const QCommandLineOption notify(
        QStringLiteral("notify-command"),
        QStringLiteral("Run CMD (no shell) with the reason as its last argument and KORVALEN_EVENT set when the bot "
                       "stops, cannot recover, needs you or its password is refused."),
        QStringLiteral("CMD"));
    const QCommandLineOption controlPort(
        QStringLiteral("control-port"),
        QStringLiteral("Serve the control page on 127.0.0.1:N (0: none); the one-time code that opens it is written "
                       "to control.token in the settings folder."),
        QStringLiteral("N"), QStringLiteral("0"));
    p.addOptions({settings, gameSite,     portalGame,     portal,      forum,     headless,  engine,
                  log,      start,        clean,          preview,     dryRun,    timeScale, notify,
                  journal,  journalPages, journalPagesMb, controlPort, checkGame, json});

    // parse() only reports a failure, where process() would print and end the program itself. That
    // leaves it to the caller how to show the error.
    if (!p.parse(args)) {
        error = p.errorText();
        return opt;
    }
    // parse() does not act on --help or --version, so both are answered here. They come before the
    // other checks: --help together with --start --clean still prints the help and gives no error.
    if (p.isSet(QStringLiteral("help"))) {
        exitNow = true;
        fputs(qPrintable(p.helpText()), stdout);
        return opt;
    }
    if (p.isSet(QStringLiteral("version"))) {
        exitNow = true;
        fputs(qPrintable(QCoreApplication::applicationName() + QStringLiteral(" ")
                         + QCoreApplication::applicationVersion() + QStringLiteral("\n")),
              stdout);
        return opt;
    }
    // The program takes no bare words, so `start` without its dashes is refused rather than
    // silently ignored.
    if (!p.positionalArguments().isEmpty()) {
        error = QStringLiteral("Unexpected argument: ") + p.positionalArguments().first();
        return opt;
    }
    // Made absolute against the current folder, so a later change of that folder cannot move the
    // settings. A folder given this way is not created here; PrepareRun does that.
    if (p.isSet(settings)) {
        opt.settingsDir = QFileInfo(p.value(settings)).absoluteFilePath();
    } else {
        opt.settingsDir =
            DefaultSettingsDir(QCoreApplication::applicationDirPath(),
                               QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation), error);
        // DefaultSettingsDir has already put the reason into `error`.
        if (opt.settingsDir.isEmpty())
            return opt;
    }
    opt.logFile = p.value(log);
    // Must be set before the engine is checked, because the light engine is refused unless this is
    // true.
    opt.headless = onlyHeadless || p.isSet(headless);
    const QString engineName = p.value(engine);
    // For the headless program "full" falls through to the last branch like an unknown name, and
    // gets the message that points to korvalen --headless.
    if (engineName == QLatin1String("light")) {
        opt.engine = Engine::Light;
    } else if (engineName == QLatin1String("full") && !onlyHeadless) {
        opt.engine = Engine::Full;
    } else {
        error = onlyHeadless ? QStringLiteral("korvalen-headless has the light engine only, not \"%1\"; korvalen "
                                              "--headless runs the full one.")
                                   .arg(engineName)
                             : QStringLiteral("--engine is full or light, not \"%1\".").arg(engineName);
        return opt;
    }
    if (opt.engine == Engine::Light && !opt.headless) {
        error = QStringLiteral("--engine light runs without a window only: add --headless (at the window you see the "
                               "pages, which needs the full engine).");
        return opt;
    }
    opt.start = p.isSet(start);
    opt.clean = p.isSet(clean);
    // RunHost relies on this: it looks at `start` first and would pass over `clean` if both were
    // set.
    if (opt.start && opt.clean) {
        error = QStringLiteral("--start and --clean cannot be given together.");
        return opt;
    }
    opt.preview = p.isSet(preview);
    opt.dryRun = p.isSet(dryRun);
    // Both options only change how a cleanup goes. When both are given without --clean, the
    // message names dry-run.
    if ((opt.preview || opt.dryRun) && !opt.clean) {
        error = QStringLiteral("--%1 goes with --clean.")
                    .arg(opt.dryRun ? QStringLiteral("dry-run") : QStringLiteral("preview"));
        return opt;
    }
    opt.checkGame = p.isSet(checkGame);
    opt.checkJson = p.value(json);
    // The value is tested, not whether the option was given, so --json with an empty name counts
    // as no report file.
    if (!opt.checkJson.isEmpty() && !opt.checkGame) {
        error = QStringLiteral("--json goes with --check-game.");
        return opt;
    }
    // The check takes the place of a run, so it is kept apart from both commands. The two were
    // already refused together, so naming one of them is enough.
    if (opt.checkGame && (opt.start || opt.clean)) {
        error = QStringLiteral("--check-game cannot be given with --%1.")
                    .arg(opt.start ? QStringLiteral("start") : QStringLiteral("clean"));
        return opt;
    }
    opt.journalFile = p.value(journal);
    opt.journalPagesDir = p.value(journalPages);
    // The pages are named by line numbers of the journal, so without a journal there would be
    // nothing to number them by.
    if (!opt.journalPagesDir.isEmpty() && opt.journalFile.isEmpty()) {
        error = QStringLiteral("--journal-pages goes with --journal.");
        return opt;
    }
    // toInt gives 0 and a false flag for text such as "abc" or "10.5", while "0" converts and is
    // stopped by the range. Without the option the default "100" goes through the same check.
    bool mbOk = false;
    opt.journalPagesMb = p.value(journalPagesMb).toInt(&mbOk);
    if (!mbOk || opt.journalPagesMb < 1) {
        error =
            QStringLiteral("--journal-pages-mb needs a whole number >= 1, not \"%1\".").arg(p.value(journalPagesMb));
        return opt;
    }
    bool ok = false;
    // At least 1, because intervals are divided by it: with 10, a pause of 5000 ms becomes 500 ms.
    // A fraction is refused, so time cannot be slowed down.
    opt.timeScale = p.value(timeScale).toInt(&ok);
    if (!ok || opt.timeScale < 1) {
        error = QStringLiteral("--time-scale needs a whole number >= 1, not \"%1\".").arg(p.value(timeScale));
        return opt;
    }
    // `ok` can be used again, since toInt sets it on each call. Zero is allowed and means no
    // control page; 65535 is the highest TCP port.
    opt.controlPort = p.value(controlPort).toInt(&ok);
    if (!ok || opt.controlPort < 0 || opt.controlPort > 65535) {
        error = QStringLiteral("--control-port needs a port number 0-65535, not \"%1\".").arg(p.value(controlPort));
        return opt;
    }
    // Here the option itself is tested, so that an empty command is an error and not taken for
    // none. splitCommand splits at spaces and keeps double-quoted parts whole: `"my tool" -v`
    // gives two parts, `my tool` and `-v`. A value of spaces alone gives an empty list and is
    // refused.
    if (p.isSet(notify)) {
        opt.notifyCommand = QProcess::splitCommand(p.value(notify));
        if (opt.notifyCommand.isEmpty()) {
            error = QStringLiteral("--notify-command needs a command.");
            return opt;
        }
    }
    // Taken over unchecked; ResolveEndpoints validates them together with the values from
    // settings.ini. Empty means the option was not given.
    opt.gameSiteUrl = p.value(gameSite);
    opt.portalGameUrl = p.value(portalGame);
    opt.portalUrl = p.value(portal);
    opt.forumUrl = p.value(forum);
    return opt;
}

// Every address passes through the same steps: the default, the file's value over it, the command
// line's over that, then the check. The returned set may hold a malformed address when `error` is
// filled, so PrepareRun stops there.
Endpoints ResolveEndpoints(const Options& opt, const QString& iniPath, QString& error)
{
    Endpoints e;
    // Ties a key of the file to the field it fills and to its override. The pointers lead into `e`
    // and `opt`, so the table must not outlive this call. Its order decides which malformed
    // address counts as the first.
    struct Slot {
        const char* name;
        QString* value;
        const QString* override_;
    };
    const Slot slots_[] = {
        {"GameSiteUrl", &e.GameSiteUrl, &opt.gameSiteUrl},
        {"PortalGameUrl", &e.PortalGameUrl, &opt.portalGameUrl},
        {"PortalUrl", &e.PortalUrl, &opt.portalUrl},
        {"ForumUrl", &e.ForumUrl, &opt.forumUrl},
    };
    const QMap<QString, QString> fromFile = ReadEndpointsSection(iniPath);
    for (const Slot& s : slots_) {
        const QString name = QString::fromLatin1(s.name);
        // A key that is present replaces the default even when its value is empty, unlike an empty
        // override, which is passed over.
        if (fromFile.contains(name))
            *s.value = fromFile.value(name);
        if (!s.override_->isEmpty())
            *s.value = *s.override_;
        // Only the value that won is checked. A malformed PortalUrl in the file therefore does no
        // harm while --portal-url gives a good one.
        const QString why = ValidateEndpoint(name, *s.value);
        // The loop goes on after a bad address, but later messages do not replace the first.
        if (!why.isEmpty() && error.isEmpty())
            error = why;
        // Only an address that passed the check is normalized; a malformed one stays as it was
        // written.
        if (why.isEmpty())
            *s.value = NormalizeEndpoint(*s.value);
    }
    return e;
}

} // namespace kv
