#pragma once
// Command-line options of the program.
#include "core/Endpoints.h"

#include <QString>
#include <QStringList>

namespace kv {

// The browsers a run drives the game with: the full web engine, or the
// light one (the documents fetched and parsed, no page script run; only
// without a window).
enum class Engine { Full, Light };

// Which program reads the options: korvalen (a window, or none with
// --headless) or korvalen-headless (never a window, the light engine only).
enum class Program { Korvalen, Headless };

struct Options {
    QString settingsDir; // folder of settings.ini and the browser profile
    QString logFile;
    bool headless = false;
    Engine engine = Engine::Full;
    bool start = false;
    bool clean = false;
    bool preview = false; // with clean: list who would go, ask, then remove
    bool dryRun = false;  // with clean: list who would go, remove nobody, exit
    int timeScale = 1;
    // The check of the game instead of a run, and where its report goes as
    // JSON (empty: nowhere).
    bool checkGame = false;
    QString checkJson;
    // The decision journal (empty: none), its page folder and that folder's cap.
    QString journalFile;
    QString journalPagesDir;
    int journalPagesMb = 100;
    // Port of the control page on 127.0.0.1 (0: no control page).
    int controlPort = 0;
    // The alert command split into its program and arguments (empty: none).
    QStringList notifyCommand;
    // Overrides given on the command line (empty: not given).
    QString gameSiteUrl, portalGameUrl, portalUrl, forumUrl;
};

// The settings folder when none is given: the program's own folder when the
// user can write it and it is not a system folder (a portable copy, a build
// tree), otherwise $XDG_CONFIG_HOME/korvalen/default, created private (0700)
// with its parents as needed. `programDir` is the program's folder,
// `configHome` the user's configuration folder. Fills `error` when the
// folder cannot be made.
QString DefaultSettingsDir(const QString& programDir, const QString& configHome, QString& error);

// Parses argv. On --help / --version prints and sets `exitNow`; on an error
// fills `error`.
Options ParseOptions(const QStringList& args, bool& exitNow, QString& error, Program program = Program::Korvalen);

// Defaults, then the [Endpoints] section of settings.ini (read, never
// written), then the command line. Fills `error` naming the first malformed one.
Endpoints ResolveEndpoints(const Options& opt, const QString& iniPath, QString& error);

} // namespace kv
