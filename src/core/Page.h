#pragma once
// A page as the machines read it: taken once when a load completes, split
// into lines once, and handed to the handler as a value. A handler never goes
// back to the engine for the page it was given.
#include <QString>
#include <QStringList>
#include <stdexcept>

namespace kv {

// Raised when a page cannot be read (no document, no body). It ends the
// handling of that page completion; the state reached so far stays.
class PageReadError : public std::runtime_error {
public:
    explicit PageReadError(const QString& what) : std::runtime_error(what.toStdString()) { }
};

struct Page {
    QString url; // the location as the engine has it
    QString title;
    QStringList lines; // the body in legacy markup, one entry per line
    bool readable = false;
    // The browser loaded it again on its own (its renderer had ended): it
    // answers nothing the bot or a person asked for.
    bool reloadedByBrowser = false;

    // A page whose body could be read; `body` is split at CR LF, CR and LF.
    static Page FromBody(const QString& url, const QString& title, const QString& body);
    // A page that completed without a body to read.
    static Page Unreadable(const QString& url, const QString& title);

    // The body's lines; throws PageReadError when there is no body.
    const QStringList& Lines() const
    {
        if (!readable)
            throw PageReadError(QStringLiteral("The page has no readable body: %1").arg(url));
        return lines;
    }
};

} // namespace kv
