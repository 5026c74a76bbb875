#pragma once
// Quiet hours: daily windows of local time in which the bot rests, each edge
// moved by up to a few minutes at random so it does not start at the same
// second every day.
#include <QList>
#include <QString>

namespace kv {

struct QuietWindow {
    int startMinute = 0; // minutes after midnight
    int endMinute = 0;   // at or before the start: the window ends the next day
    bool operator==(const QuietWindow&) const = default;
};

struct QuietHours {
    QList<QuietWindow> windows;
    int shiftMinutes = 0; // each edge moves by up to this many minutes, either way

    bool Empty() const { return windows.isEmpty(); }
    bool operator==(const QuietHours&) const = default;

    // "01:00-07:30, 23:00-00:30" (commas or semicolons between windows; an
    // empty text is no quiet hours) and the shift in whole minutes, 0..120.
    // False with a message for the user naming what is wrong.
    static bool Parse(const QString& windows, const QString& shift, QuietHours& out, QString& error);
    // The windows as Parse reads them.
    QString WindowsText() const;
};

} // namespace kv
