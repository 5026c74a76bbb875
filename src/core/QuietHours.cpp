/*
 * Turns the quiet hours typed by the user into minutes after midnight, and back into text. Parse
 * fills a local value and copies it to `out` once windows and shift have both passed, so a failure
 * leaves `out` as it was. WindowsText writes a form that Parse reads back to the same windows.
 */
#include "core/QuietHours.h"

#include <QRegularExpression>
#include <QStringList>

namespace kv {

namespace {

constexpr int kMaxShift = 120;

bool ReadTime(const QString& text, int& minute)
{
    static const QRegularExpression time(QStringLiteral(R"(^(\d{1,2}):(\d{2})$)"));
    const QRegularExpressionMatch m = time.match(text.trimmed());
    if (!m.hasMatch())
        return false;
    const int h = m.captured(1).toInt();
    const int min = m.captured(2).toInt();
    if (h > 23 || min > 59)
        return false;
    // "7:30" gives 7 * 60 + 30 = 450; "24:00" was refused above. On failure `minute` is untouched.
    minute = h * 60 + min;
    return true;
}

QString TimeText(int minute)
{
    // Pads both numbers to two digits: 450 becomes "07:30".
    return QStringLiteral("%1:%2").arg(minute / 60, 2, 10, QLatin1Char('0')).arg(minute % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

bool QuietHours::Parse(const QString& windows, const QString& shift, QuietHours& out, QString& error)
{
    QuietHours q;
    static const QRegularExpression separators(QStringLiteral("[,;]"));
    for (const QString& part : windows.split(separators, Qt::SkipEmptyParts)) {
        // Lets a trailing separator with spaces after it pass, as in "01:00-07:30, ".
        if (part.trimmed().isEmpty())
            continue;
        const QStringList edges = part.split(u'-');
        QuietWindow w;
        // A missing or an extra dash gives a count other than two. An end before the start is
        // accepted: 23:00-00:30 is 1380 to 30.
        if (edges.size() != 2 || !ReadTime(edges[0], w.startMinute) || !ReadTime(edges[1], w.endMinute)) {
            error = QStringLiteral("Тихие часы: «%1» — нужно время от и до, например 01:00-07:30.").arg(part.trimmed());
            return false;
        }
        // Equal edges could be read as no time at all or as a whole day.
        if (w.startMinute == w.endMinute) {
            error = QStringLiteral("Тихие часы: «%1» — начало и конец совпадают.").arg(part.trimmed());
            return false;
        }
        q.windows.append(w);
    }
    const QString s = shift.trimmed();
    // `whole` becomes toInt's success flag: "1.5" fails there, while "-5" is read and then refused
    // by the range. Empty text means no shift.
    bool whole = s.isEmpty();
    q.shiftMinutes = whole ? 0 : s.toInt(&whole);
    if (!whole || q.shiftMinutes < 0 || q.shiftMinutes > kMaxShift) {
        error =
            QStringLiteral("Тихие часы: сдвиг «%1» — нужно целое число минут от 0 до %2.").arg(shift).arg(kMaxShift);
        return false;
    }
    out = q;
    error.clear();
    return true;
}

QString QuietHours::WindowsText() const
{
    QStringList parts;
    for (const QuietWindow& w : windows)
        parts << TimeText(w.startMinute) + u'-' + TimeText(w.endMinute);
    return parts.join(QStringLiteral(", "));
}

} // namespace kv
