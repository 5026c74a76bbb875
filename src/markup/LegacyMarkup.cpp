#include "markup/LegacyMarkup.h"

#include <QStringView>

#include <algorithm>

namespace kv {
namespace {

bool isAsciiLetter(QChar c)
{
    const char16_t u = c.unicode() | 0x20;
    return u >= u'a' && u <= u'z';
}

bool isAsciiSpace(QChar c)
{
    const char16_t u = c.unicode();
    return u == u' ' || u == u'\t' || u == u'\n' || u == u'\f' || u == u'\r';
}

bool isPlainWord(QStringView value)
{
    if (value.isEmpty())
        return false;
    for (QChar c : value) {
        const char16_t u = c.unicode();
        if (!(isAsciiLetter(c) || (u >= u'0' && u <= u'9') || u == u'_' || u == u'-' || u == u'.'))
            return false;
    }
    return true;
}

// Elements whose text the engine writes unescaped.
bool isRawText(QStringView name)
{
    static const QStringView names[] = {u"script",  u"style",    u"xmp",      u"iframe",
                                        u"noembed", u"noframes", u"noscript", u"plaintext"};
    for (QStringView raw : names)
        if (name == raw)
            return true;
    return false;
}

void appendUpper(QString& out, QStringView name)
{
    for (QChar c : name)
        out += c.toUpper();
}

void appendAttribute(QString& out, QStringView name, QStringView value)
{
    out += u' ';
    out += name;
    if (isPlainWord(value)) {
        out += u'=';
        out += value;
        return;
    }
    out += u"=\"";
    // The engine writes U+00A0 in a value as &nbsp;; here only " and & are
    // escaped. (A literal "&nbsp;" in a value reads "&amp;nbsp;" and stays.)
    for (qsizetype from = 0;;) {
        const qsizetype at = value.indexOf(u"&nbsp;", from);
        if (at < 0) {
            out += value.mid(from);
            break;
        }
        out += value.mid(from, at - from);
        out += QChar(0x00A0);
        from = at + 6;
    }
    out += u'"';
}

struct Tag {
    bool closing = false;
    QStringView name;
    qsizetype end = 0; // just after the closing '>'
};

// Writes the tag that starts at html[at] == '<', read in the engine's form:
// "<name", then " attr=\"value\"" any number of times, then ">"; "</name>"
// for an end tag. When the text there is no such tag, writes nothing,
// returns false and sets `resume` to where the next tag may start: past the
// name read, since a tag starting inside it would read the same rest and
// fail the same way. Starting again at every '<' inside a long name costs the
// square of its length. `read` counts the characters looked at.
bool appendTag(QString& out, QStringView html, qsizetype at, Tag& tag, qsizetype& resume, qsizetype& read)
{
    const qsizetype n = html.size();
    const qsizetype mark = out.size();
    resume = at + 1;
    qsizetype p = at + 1;
    qsizetype reached = p; // the farthest character looked at
    const auto notATag = [&] {
        out.truncate(mark);
        read += std::max(reached, p) - at;
        return false;
    };
    tag.closing = p < n && html[p] == u'/';
    if (tag.closing)
        ++p;
    if (p >= n || !isAsciiLetter(html[p]))
        return notATag();
    const qsizetype nameStart = p;
    while (p < n && !isAsciiSpace(html[p]) && html[p] != u'/' && html[p] != u'>')
        ++p;
    tag.name = html.mid(nameStart, p - nameStart);
    resume = std::max(resume, p);
    out += u'<';
    if (tag.closing)
        out += u'/';
    appendUpper(out, tag.name);
    while (p < n && isAsciiSpace(html[p])) {
        qsizetype q = ++p;
        while (q < n && !isAsciiSpace(html[q]) && html[q] != u'"' && html[q] != u'\'' && html[q] != u'>'
               && html[q] != u'/' && html[q] != u'=')
            ++q;
        reached = q;
        if (q == p || q + 1 >= n || html[q] != u'=' || html[q + 1] != u'"')
            return notATag();
        const qsizetype valueStart = q + 2;
        const qsizetype valueEnd = html.indexOf(u'"', valueStart);
        reached = valueEnd < 0 ? n : valueEnd;
        if (valueEnd < 0)
            return notATag();
        appendAttribute(out, html.mid(p, q - p), html.mid(valueStart, valueEnd - valueStart));
        p = valueEnd + 1;
    }
    if (p >= n || html[p] != u'>')
        return notATag();
    out += u'>';
    tag.end = p + 1;
    read += tag.end - at;
    return true;
}

} // namespace

QString LegacyMarkup(const QString& engineHtml, qsizetype* tagCharactersRead)
{
    qsizetype read = 0;
    qsizetype resume = 0;
    const QStringView html(engineHtml);
    const qsizetype n = html.size();
    QString out;
    out.reserve(n + n / 8);
    Tag tag;
    qsizetype done = 0; // html before this index is written
    qsizetype from = 0; // where to look for the next '<'
    while (from < n) {
        const qsizetype at = html.indexOf(u'<', from);
        if (at < 0)
            break;
        if (html.mid(at, 4) == u"<!--") {
            // Copied with the text around it.
            const qsizetype close = html.indexOf(u"-->", at + 4);
            from = close < 0 ? n : close + 3;
            continue;
        }
        out += html.mid(done, at - done);
        done = at;
        if (!appendTag(out, html, at, tag, resume, read)) {
            from = resume;
            continue;
        }
        done = from = tag.end;
        if (!tag.closing && isRawText(tag.name)) {
            // Copied as it is, up to the end tag the engine wrote for it.
            const QString endTag = QStringLiteral("</%1>").arg(tag.name);
            const qsizetype close = html.indexOf(endTag, done);
            if (close < 0)
                break;
            out += html.mid(done, close - done);
            out += u"</";
            appendUpper(out, tag.name);
            out += u'>';
            done = from = close + endTag.size();
        }
    }
    out += html.mid(done);
    if (tagCharactersRead)
        *tagCharactersRead = read;
    return out;
}

} // namespace kv
