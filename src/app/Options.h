#pragma once
// Command-line options of the program.
#include "Endpoints.h"

#include <QString>
#include <QStringList>

namespace kv {

struct Options {
    QString settingsDir;        // folder of settings.ini and the browser profile
    QString logFile;
    bool headless = false;
    bool start = false;
    bool clean = false;
    bool preview = false;       // with clean: list who would go, ask, then remove
    bool dryRun = false;        // with clean: list who would go, remove nobody, exit
    int timeScale = 1;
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

// Parses argv. On --help / --version prints and sets `exitNow`; on an error
// fills `error`.
Options ParseOptions(const QStringList& args, bool& exitNow, QString& error);

// Defaults, then the [Endpoints] section of settings.ini (read, never
// written), then the command line. Fills `error` naming the first malformed one.
Endpoints ResolveEndpoints(const Options& opt, const QString& iniPath, QString& error);

} // namespace kv
