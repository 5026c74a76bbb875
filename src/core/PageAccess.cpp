/*
 * Splits a page body into lines and answers questions about them by plain substring search,
 * without parsing the markup. Nothing here keeps state between calls. CutBetween builds on Pos and
 * Copy, and PlainSubmitOnPage passes each cut through IsPlainSubmit, so a statement taken from a
 * page comes back only when it has the exact submit form.
 */
#include "core/PageAccess.h"

namespace kv {

QStringList SplitLines(const QString& body)
{
    QStringList lines;
    const int n = body.size();
    int start = 0;
    int i = 0;
    while (i < n) {
        const QChar c = body.at(i);
        if (c == u'\r' || c == u'\n') {
            lines.append(body.mid(start, i - start));
            // Steps over the LF of a CR LF pair, which would otherwise count as a second break:
            // "a\r\n\r\nb" gives "a", "", "b".
            if (c == u'\r' && i + 1 < n && body.at(i + 1) == u'\n')
                ++i;
            start = i + 1;
        }
        ++i;
    }
    if (start < n)
        lines.append(body.mid(start));
    return lines;
}

int Pos(const QString& marker, const QString& text)
{
    if (marker.isEmpty())
        return 0;
    return int(text.indexOf(marker)) + 1;
}

QString Copy(const QString& text, int from, int count)
{
    // Only the start moves, the count stays: Copy("abc", -1, 2) is "ab".
    if (from < 1)
        from = 1;
    if (count <= 0 || from > text.size())
        return {};
    return text.mid(from - 1, count);
}

QString CutBetween(const QString& line, const QString& start, int startOffset, const QString& end, int endTrim,
                   const QString& end2, int end2Trim)
{
    // The end marker yields a count, not a stop position, so the piece may run past it and end2
    // makes the real cut. With "a=[id];z", "[" + 1 and ";" - 1, Copy from 4 takes up to 6
    // characters, "id];z"; "]" - 1 then leaves "id".
    const QString piece = Copy(line, Pos(start, line) + startOffset, Pos(end, line) - endTrim);
    return Copy(piece, 1, Pos(end2, piece) - end2Trim);
}

QString SubmitUrl(const QString& id)
{
    return QStringLiteral("javascript: document.getElementById('") + id + QStringLiteral("').submit();");
}

bool TextContains(const QStringList& lines, const QString& marker)
{
    if (marker.isEmpty())
        return false;
    // A marker without line breaks can only match inside one line.
    if (!marker.contains(u'\r') && !marker.contains(u'\n')) {
        for (const QString& l : lines)
            if (l.contains(marker))
                return true;
        return false;
    }
    // The join puts CR before each LF, so a marker "a\nb" finds nothing where "a\r\nb" does.
    return lines.join(QStringLiteral("\r\n")).contains(marker);
}

int FindLine(const QStringList& lines, const QString& marker, int from)
{
    for (int i = qMax(0, from); i < lines.size(); ++i)
        if (lines.at(i).contains(marker))
            return i;
    return -1;
}

bool IsPlainSubmit(const QString& statement)
{
    return !PlainSubmitId(statement).isEmpty();
}

QString PlainSubmitId(const QString& statement)
{
    static const QString head = QStringLiteral("document.getElementById('");
    static const QString tail = QStringLiteral("').submit();");
    if (!statement.startsWith(head) || !statement.endsWith(tail))
        return {};
    // If head and tail share their one quote, the length is -1 and mid() returns the whole rest,
    // whose brackets the check below refuses.
    const QString id = statement.mid(head.size(), statement.size() - head.size() - tail.size());
    for (const QChar c : id) {
        const char16_t u = c.unicode();
        const bool ok =
            (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_' || u == u'-';
        if (!ok)
            return {};
    }
    return id;
}

bool HasAttribute(const QStringList& lines, const QString& attribute, const QString& value)
{
    if (value.isEmpty())
        return false;
    // The leading space keeps "id" from matching the end of a longer name such as "data-id".
    const QString quoted = u' ' + attribute + QStringLiteral("=\"") + value + u'"';
    const QString bare = u' ' + attribute + u'=' + value;
    for (const QString& line : lines) {
        if (line.contains(quoted))
            return true;
        // A bare value ends where the tag or the next attribute begins.
        for (qsizetype at = line.indexOf(bare); at >= 0; at = line.indexOf(bare, at + 1)) {
            const qsizetype end = at + bare.size();
            if (end == line.size() || line.at(end) == u' ' || line.at(end) == u'>' || line.at(end) == u'/')
                return true;
        }
    }
    return false;
}

QString PlainSubmitOnPage(const QStringList& lines, const QString& marker,
                          const std::function<QString(const QString& line)>& cut, bool last, int& rejected)
{
    QString found;
    rejected = 0;
    // Runs through all lines even after a find, so `rejected` is complete: cuts A (plain), junk, B
    // (plain) give A, or B with `last`, and a count of 1.
    for (const QString& line : lines) {
        if (!line.contains(marker))
            continue;
        const QString statement = cut(line);
        if (IsPlainSubmit(statement)) {
            if (found.isEmpty() || last)
                found = statement;
        } else
            ++rejected;
    }
    return found;
}

bool IsValidId(const QString& id)
{
    if (id.isEmpty())
        return false;
    for (const QChar c : id) {
        const char16_t u = c.unicode();
        // Spelled-out ranges keep out letters of other alphabets, which QChar::isLetter() would
        // accept; unlike a form's ID, "-" is refused too.
        const bool ok = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_';
        if (!ok)
            return false;
    }
    return true;
}

bool ToInt(const QString& text, int& out)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return false;
    for (int i = 0; i < t.size(); ++i) {
        const QChar c = t.at(i);
        if (c.unicode() >= u'0' && c.unicode() <= u'9')
            continue;
        if (i == 0 && (c == u'+' || c == u'-') && t.size() > 1)
            continue;
        return false;
    }
    bool ok = false;
    // Digits alone may still overflow: "3000000000" fails here, and `out` keeps its old value.
    const int v = t.toInt(&ok);
    if (!ok)
        return false;
    out = v;
    return true;
}

} // namespace kv
