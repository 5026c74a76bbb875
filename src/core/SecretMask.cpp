#include "core/SecretMask.h"

#include <QSet>

#include <algorithm>
#include <array>

namespace kv {

namespace {

const QString kMask = QStringLiteral("******");

int HexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// The number in `radix` made by the digits at text[at…], at most `most` of
// them; `digits` says how many there were. -1 past U+10FFFF.
qint64 Number(const QString& text, qsizetype at, int radix, int most, qsizetype& digits)
{
    qint64 value = 0;
    digits = 0;
    while (at + digits < text.size() && digits < most) {
        const int d = HexValue(text.at(at + digits));
        if (d < 0 || d >= radix)
            break;
        value = value * radix + d;
        if (value > 0x10FFFF)
            return -1;
        ++digits;
    }
    return value;
}

// Whether `name` is spelled at text[at…] (ASCII letters in either case
// when `anyCase`).
bool Spelled(const QString& text, qsizetype at, QLatin1StringView name, bool anyCase)
{
    if (at + name.size() > text.size())
        return false;
    return QStringView(text).mid(at, name.size()).compare(name, anyCase ? Qt::CaseInsensitive : Qt::CaseSensitive) == 0;
}

// The UTF-8 bytes of a code point.
int Utf8(char32_t cp, std::array<unsigned char, 4>& out)
{
    if (cp < 0x80) {
        out[0] = static_cast<unsigned char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<unsigned char>(0xC0 | (cp >> 6));
        out[1] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = static_cast<unsigned char>(0xE0 | (cp >> 12));
        out[1] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = static_cast<unsigned char>(0xF0 | (cp >> 18));
    out[1] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    return 4;
}

// The length of cp's form as it is (one or two UTF-16 units) at text[at], or 0.
qsizetype AsItIs(const QString& text, qsizetype at, char32_t cp)
{
    if (QChar::requiresSurrogates(cp)) {
        return at + 1 < text.size() && text.at(at).unicode() == QChar::highSurrogate(cp)
                && text.at(at + 1).unicode() == QChar::lowSurrogate(cp)
            ? 2
            : 0;
    }
    return text.at(at).unicode() == cp ? 1 : 0;
}

qsizetype PercentForm(const QString& text, qsizetype at, char32_t cp)
{
    if (cp == U' ' && text.at(at) == u'+')
        return 1;
    std::array<unsigned char, 4> bytes{};
    const int n = Utf8(cp, bytes);
    qsizetype pos = at;
    for (int i = 0; i < n; ++i) {
        if (pos + 2 >= text.size() || text.at(pos) != u'%')
            return 0;
        const int hi = HexValue(text.at(pos + 1));
        const int lo = HexValue(text.at(pos + 2));
        if (hi < 0 || lo < 0 || hi * 16 + lo != bytes[size_t(i)])
            return 0;
        pos += 3;
    }
    return pos - at;
}

qsizetype HtmlForm(const QString& text, qsizetype at, char32_t cp)
{
    if (text.at(at) != u'&')
        return 0;
    if (at + 1 < text.size() && text.at(at + 1) == u'#') {
        const bool hex = at + 2 < text.size() && (text.at(at + 2) == u'x' || text.at(at + 2) == u'X');
        const qsizetype from = at + (hex ? 3 : 2);
        qsizetype digits = 0;
        const qint64 value = Number(text, from, hex ? 16 : 10, 8, digits);
        if (digits == 0 || value != qint64(cp))
            return 0;
        const qsizetype end = from + digits;
        // The semicolon may be left out, as browsers read it.
        return end - at + (end < text.size() && text.at(end) == u';' ? 1 : 0);
    }
    // The named forms a page uses for the characters markup needs escaped;
    // the first four also in the legacy capitals browsers still read.
    static const struct {
        char32_t cp;
        QLatin1StringView name;
        bool anyCase;
    } names[] = {
        {U'&', QLatin1StringView("&amp;"), true},    {U'<', QLatin1StringView("&lt;"), true},
        {U'>', QLatin1StringView("&gt;"), true},     {U'"', QLatin1StringView("&quot;"), true},
        {U'\'', QLatin1StringView("&apos;"), false}, {U'\u00A0', QLatin1StringView("&nbsp;"), false},
    };
    for (const auto& n : names)
        if (n.cp == cp && Spelled(text, at, n.name, n.anyCase))
            return n.name.size();
    return 0;
}

// One \u escape at text[at]: its UTF-16 unit, or -1.
qint64 ScriptUnit(const QString& text, qsizetype at)
{
    if (at + 6 > text.size() || text.at(at) != u'\\' || text.at(at + 1) != u'u')
        return -1;
    qsizetype digits = 0;
    const qint64 value = Number(text, at + 2, 16, 4, digits);
    return digits == 4 ? value : -1;
}

qsizetype ScriptForm(const QString& text, qsizetype at, char32_t cp)
{
    if (text.at(at) != u'\\' || at + 1 >= text.size())
        return 0;
    const QChar next = text.at(at + 1);
    if (next == u'u' && at + 2 < text.size() && text.at(at + 2) == u'{') {
        qsizetype digits = 0;
        const qint64 value = Number(text, at + 3, 16, 8, digits);
        const qsizetype end = at + 3 + digits;
        return digits > 0 && value == qint64(cp) && end < text.size() && text.at(end) == u'}' ? end + 1 - at : 0;
    }
    if (next == u'u') {
        if (QChar::requiresSurrogates(cp))
            return ScriptUnit(text, at) == QChar::highSurrogate(cp)
                    && ScriptUnit(text, at + 6) == QChar::lowSurrogate(cp)
                ? 12
                : 0;
        return ScriptUnit(text, at) == qint64(cp) ? 6 : 0;
    }
    if (next == u'x') {
        qsizetype digits = 0;
        const qint64 value = Number(text, at + 2, 16, 2, digits);
        return digits == 2 && value == qint64(cp) ? 4 : 0;
    }
    // A backslash before any other character that is not a letter or a
    // digit stands for that character (\' \" \\ \/).
    const bool plain = cp < 0x80 && !QChar::isLetterOrNumber(cp);
    return plain && next.unicode() == cp ? 2 : 0;
}

// Looks for the secret's characters from secret[k] on at text[at…], each
// in any of its forms; the end of the text they take, or -1. An escaped
// form is tried before the character as it is, so a match takes the whole
// of a form ("\\" for a backslash, not its first half); when the rest does
// not follow, the other forms are tried. `failed` remembers the places
// (position, character) from which the rest was not found, so a text full
// of forms that match two ways costs no more than one look per place.
qsizetype MatchFrom(const QString& text, qsizetype at, const QList<uint>& secret, qsizetype k, QSet<qint64>& failed)
{
    if (k == secret.size())
        return at;
    if (at >= text.size())
        return -1;
    const qint64 place = qint64(at) * (secret.size() + 1) + k;
    if (failed.contains(place))
        return -1;
    const char32_t cp = char32_t(secret[k]);
    for (auto form : {HtmlForm, PercentForm, ScriptForm, AsItIs}) {
        const qsizetype n = form(text, at, cp);
        if (n == 0)
            continue;
        const qsizetype end = MatchFrom(text, at + n, secret, k + 1, failed);
        if (end >= 0)
            return end;
    }
    // A first character is looked for once at each place anyway.
    if (k > 0)
        failed.insert(place);
    return -1;
}

QString MaskOne(const QString& text, const QList<uint>& secret)
{
    QString out;
    QSet<qint64> failed;
    qsizetype copied = 0;
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype end = MatchFrom(text, i, secret, 0, failed);
        if (end < 0) {
            ++i;
            continue;
        }
        if (out.isNull())
            out.reserve(text.size());
        out.append(QStringView(text).mid(copied, i - copied));
        out.append(kMask);
        i = end;
        copied = i;
    }
    if (copied == 0)
        return text;
    out.append(QStringView(text).mid(copied));
    return out;
}

} // namespace

QString MaskSecrets(const QString& text, const QStringList& secrets)
{
    QStringList longestFirst;
    for (const QString& s : secrets)
        if (!s.isEmpty() && !longestFirst.contains(s))
            longestFirst.append(s);
    std::stable_sort(longestFirst.begin(), longestFirst.end(),
                     [](const QString& a, const QString& b) { return a.size() > b.size(); });
    QString out = text;
    for (const QString& s : longestFirst)
        out = MaskOne(out, s.toUcs4());
    return out;
}

} // namespace kv
