#pragma once
// What a check of the game found: for each kind of page the bot reads,
// whether it was reached, each entry the bot relies on there (found,
// missing, or not offered now), the kinds of script the page holds and,
// where both engines were at hand, whether they read it alike. The player's
// table, the JSON for scripts and the exit code all come from this one value.
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace kv::check {

enum class EntryKind { Form, Field, Link, Marker };
// NotChecked: on a page the check does not open (one only a form leads to).
enum class EntryState { Found, Missing, NotOffered, NotChecked };

// One thing the bot looks for on a page, as the game writes it.
struct EntryCheck {
    QString id; // the table's name for it ("storage.form.deposit")
    EntryKind kind = EntryKind::Marker;
    QString text;       // the form's id, the field's name, the link, the marker text
    bool always = true; // false: only while the game offers it (a bonus, an applicant)
    enum class Where { Body, Title, Url } where = Where::Body;
    bool prefix = false; // the text begins the id or address ("add_" + an applicant's id)
    EntryState state = EntryState::NotChecked;
};

// Script on a page as the light engine would leave it unrun.
struct ScriptKinds {
    bool inlineScript = false;
    bool externalScript = false;
    bool eventHandlers = false; // on...= attributes
    bool javascriptLinks = false;
    bool Any() const { return inlineScript || externalScript || eventHandlers || javascriptLinks; }
    QStringList Names() const; // "inline", "external", "handlers", "javascript-links"
};

struct PageCheck {
    // How the check comes to the page: asked for by address on the game's
    // site, read on the way in (the login pages, the game's first page), by
    // a link found on another page, or not at all (only a form leads there).
    enum class Reach { Site, Login, LinkOn, Never };
    Reach reach = Reach::Never;
    QString linkMarker; // LinkOn: the text on the other page the link follows
    QString linkFrom;   // LinkOn: that page's id
    QString id;         // the table's page kind ("storage")
    QString name;       // what a player calls it ("Хранилище")
    QString address;    // the path asked for, or the pattern the bot matches
    // The check asks for pages by their address only: a page reached only by
    // a form (the chat room, a fight) is not visited, and says why.
    bool visited = false;
    bool reached = false;
    QString why;       // why not reached / not visited; empty when reached
    QString finalPath; // where the request ended (after redirects)
    ScriptKinds scripts;
    // Both engines compared: nullopt when only one was at hand; else the
    // first line in which they differ (empty when they read it alike).
    std::optional<QString> enginesDiffer;
    bool compared = false;
    QList<EntryCheck> entries;
};

struct CheckReport {
    QString game;     // the site's root the check went to
    QString entrance; // "portal" or "game"
    QStringList modes;
    bool loggedIn = false;
    QString loginProblem; // why the login or the game could not be had
    QString enginesNote;  // why the engines were not compared, when they were meant to be
    QList<PageCheck> pages;

    // 2 when the login failed or no page of the game could be reached; 1
    // when an entry that must be there is missing; else 0.
    int ExitCode() const;
    // One line per missing entry: its page and the id or text as the game
    // would write it.
    QStringList MissingLines() const;
    // The table for the player, plain text, one page after another.
    QString Table() const;
    QJsonObject ToJson() const;
};

QString KindName(EntryKind kind);
QString StateName(EntryState state);

} // namespace kv::check
