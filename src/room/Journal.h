#pragma once
// The decision journal: one JSON line per decision of either machine (a page
// handled, a timer's tick), appended to a file the user names; optionally
// each page as the bot read it, kept in a folder under a size cap, named by
// the line's number, so a wrong decision can be replayed against its page.
#include "core/Page.h"

#include <QFile>
#include <QJsonObject>
#include <QString>
#include <deque>
#include <functional>

namespace kv {

class Journal {
public:
    // `mask` hides the run's password in what is written.
    Journal(QString file, QString pagesDir, qint64 pagesCapBytes, std::function<QString(const QString&)> mask);
    // False (with the reason) when the file or the folder cannot be used.
    bool Open(QString& error);
    // Appends the line (its number and time are added) and, with a pages
    // folder, the page; returns the line's number.
    qint64 Write(QJsonObject line, const Page* page);
    QString Mask(const QString& text) const { return mask_ ? mask_(text) : text; }

    // The file a page of line `number` is kept in.
    static QString PageFileName(qint64 number);
    // A name PageFileName makes: the only files in the folder it counts and
    // removes.
    static bool IsPageFileName(const QString& name);

private:
    void KeepPage(qint64 number, const Page& page);

    QFile file_;
    QString pagesDir_;
    qint64 cap_;
    std::function<QString(const QString&)> mask_;
    qint64 next_ = 1;
    std::deque<std::pair<QString, qint64>> kept_; // oldest first
    qint64 keptBytes_ = 0;
};

} // namespace kv
