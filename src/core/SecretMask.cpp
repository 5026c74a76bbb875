/*
 * Finds passwords in a text, written plainly or with characters in percent, HTML or backslash
 * form, and puts kMaskText in their place. SecretSpans runs a new Matcher for each distinct
 * secret, drops the finds that lie inside the caller's own spans and joins the rest; MaskSecrets
 * copies the text around them. The Matcher walks the text once, carrying partial matches forward,
 * so one occurrence may mix forms from character to character. The tables of names and legacy
 * bytes are built at first use and shared by the matchers.
 */
#include "core/SecretMask.h"

#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <map>
#include <vector>

namespace kv {

namespace {

int DigitValue(char16_t c, int radix)
{
    int d = -1;
    if (c >= u'0' && c <= u'9')
        d = c - u'0';
    else if (c >= u'a' && c <= u'f')
        d = c - u'a' + 10;
    else if (c >= u'A' && c <= u'F')
        d = c - u'A' + 10;
    // Refuses hex letters in a decimal number: 'b' is 11, not below 10.
    return d < radix ? d : -1;
}

// Exactly `count` hex digits at text[at…], or -1.
qint64 HexRun(QStringView text, qsizetype at, int count)
{
    // Callers pass `at` unchecked, so a run that would cross the end of the text must be caught
    // here.
    if (at + count > text.size())
        return -1;
    qint64 value = 0;
    for (int i = 0; i < count; ++i) {
        const int d = DigitValue(text[at + i].unicode(), 16);
        if (d < 0)
            return -1;
        value = value * 16 + d;
    }
    return value;
}

// The byte of a "%HH" at text[at], or -1.
int PercentByte(QStringView text, qsizetype at)
{
    // The length test comes first, since `at` may lie past the end when a UTF-8 sequence is cut
    // short.
    if (at + 2 >= text.size() || text[at] != u'%')
        return -1;
    return int(HexRun(text, at + 1, 2));
}

// What &#128;–&#159; stand for in a page: windows-1252's characters (0 where
// it has none and the number stands for itself).
constexpr std::array<char16_t, 32> kHtmlC1 = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

char32_t HtmlNumber(qint64 value)
{
    // &#150; is 0x96, entry 22, which gives U+2013; &#129; has a 0 entry and stays U+0081.
    if (value >= 0x80 && value <= 0x9F && kHtmlC1[size_t(value - 0x80)] != 0)
        return kHtmlC1[size_t(value - 0x80)];
    return char32_t(value);
}

struct NamedRef {
    // Without the '&' and the ';'. Case matters: "Acy" and "acy" are different letters.
    QByteArray name;
    char32_t cp;
    bool legacy; // read without its semicolon too
};

// The named references a page uses for the characters a password can hold:
// the ASCII marks, the Latin-1 letters and signs (legacy names, read without
// the semicolon too), and the Cyrillic letters.
const std::vector<NamedRef>& NamedRefs()
{
    static const std::vector<NamedRef> refs = [] {
        std::vector<NamedRef> r = {
            {"Tab", U'\t', false},
            {"NewLine", U'\n', false},
            {"excl", U'!', false},
            {"quot", U'"', true},
            {"QUOT", U'"', true},
            {"num", U'#', false},
            {"dollar", U'$', false},
            {"percnt", U'%', false},
            {"amp", U'&', true},
            {"AMP", U'&', true},
            {"apos", U'\'', false},
            {"lpar", U'(', false},
            {"rpar", U')', false},
            {"ast", U'*', false},
            {"midast", U'*', false},
            {"plus", U'+', false},
            {"comma", U',', false},
            {"period", U'.', false},
            {"sol", U'/', false},
            {"colon", U':', false},
            {"semi", U';', false},
            {"lt", U'<', true},
            {"LT", U'<', true},
            {"equals", U'=', false},
            {"gt", U'>', true},
            {"GT", U'>', true},
            {"quest", U'?', false},
            {"commat", U'@', false},
            {"lsqb", U'[', false},
            {"lbrack", U'[', false},
            {"bsol", U'\\', false},
            {"rsqb", U']', false},
            {"rbrack", U']', false},
            {"Hat", U'^', false},
            {"lowbar", U'_', false},
            {"UnderBar", U'_', false},
            {"grave", U'`', false},
            {"DiacriticalGrave", U'`', false},
            {"lcub", U'{', false},
            {"lbrace", U'{', false},
            {"verbar", U'|', false},
            {"vert", U'|', false},
            {"VerticalLine", U'|', false},
            {"rcub", U'}', false},
            {"rbrace", U'}', false},
            {"NonBreakingSpace", 0xA0, false},
            {"COPY", 0xA9, true},
            {"REG", 0xAE, true},
            {"IOcy", 0x401, false},
            {"iocy", 0x451, false},
            {"Jukcy", 0x404, false},
            {"jukcy", 0x454, false},
            {"Iukcy", 0x406, false},
            {"iukcy", 0x456, false},
            {"YIcy", 0x407, false},
            {"yicy", 0x457, false},
            {"Ubrcy", 0x40E, false},
            {"ubrcy", 0x45E, false},
        };
        // The place in the list is the value: "copy" is entry 9, so 0xA0 + 9 = 0xA9. The assert
        // below catches a lost name but not two swapped ones.
        static const char* const latin1[] = {
            "nbsp",   "iexcl",  "cent",   "pound",  "curren", "yen",    "brvbar", "sect",   "uml",    "copy",
            "ordf",   "laquo",  "not",    "shy",    "reg",    "macr",   "deg",    "plusmn", "sup2",   "sup3",
            "acute",  "micro",  "para",   "middot", "cedil",  "sup1",   "ordm",   "raquo",  "frac14", "frac12",
            "frac34", "iquest", "Agrave", "Aacute", "Acirc",  "Atilde", "Auml",   "Aring",  "AElig",  "Ccedil",
            "Egrave", "Eacute", "Ecirc",  "Euml",   "Igrave", "Iacute", "Icirc",  "Iuml",   "ETH",    "Ntilde",
            "Ograve", "Oacute", "Ocirc",  "Otilde", "Ouml",   "times",  "Oslash", "Ugrave", "Uacute", "Ucirc",
            "Uuml",   "Yacute", "THORN",  "szlig",  "agrave", "aacute", "acirc",  "atilde", "auml",   "aring",
            "aelig",  "ccedil", "egrave", "eacute", "ecirc",  "euml",   "igrave", "iacute", "icirc",  "iuml",
            "eth",    "ntilde", "ograve", "oacute", "ocirc",  "otilde", "ouml",   "divide", "oslash", "ugrave",
            "uacute", "ucirc",  "uuml",   "yacute", "thorn",  "yuml",
        };
        static_assert(std::size(latin1) == 96);
        for (size_t i = 0; i < std::size(latin1); ++i)
            r.push_back({latin1[i], char32_t(0xA0 + i), true});
        // А–Я and а–я in their order; the lower-case names are these in lower case.
        static const char* const cyrillic[] = {
            "A", "B", "V", "G", "D", "IE", "ZH", "Z",  "I",  "J",    "K",    "L", "M",    "N", "O",  "P",
            "R", "S", "T", "U", "F", "KH", "TS", "CH", "SH", "SHCH", "HARD", "Y", "SOFT", "E", "YU", "YA",
        };
        static_assert(std::size(cyrillic) == 32);
        for (size_t i = 0; i < std::size(cyrillic); ++i) {
            // Entry 0 gives "Acy" for U+0410 and "acy" for U+0430. Ё and ё lie outside this run
            // and are listed by hand above.
            r.push_back({QByteArray(cyrillic[i]) + "cy", char32_t(0x410 + i), false});
            r.push_back({QByteArray(cyrillic[i]).toLower() + "cy", char32_t(0x430 + i), false});
        }
        return r;
    }();
    return refs;
}

// For each byte from 0x80 on, the characters it stands for in the legacy
// charsets a page (and so a form it sends) can be in; the light engine
// decodes them with the same converter.
const std::array<std::vector<char32_t>, 128>& LegacyBytes()
{
    static const std::array<std::vector<char32_t>, 128> table = [] {
        std::array<std::vector<char32_t>, 128> t;
        for (const char* name : {"windows-1251", "KOI8-R", "KOI8-U", "IBM866", "ISO-8859-5", "windows-1252"}) {
            for (int b = 0x80; b <= 0xFF; ++b) {
                QStringDecoder decode(name, QStringConverter::Flag::Stateless);
                // A charset the converter does not know adds nothing, and the loop goes on to the
                // next charset.
                if (!decode.isValid())
                    break;
                const char byte = char(b);
                const QString s = decode(QByteArrayView(&byte, 1));
                // Skips bytes that the charset leaves undefined.
                if (s.size() != 1 || s[0] == QChar::ReplacementCharacter)
                    continue;
                auto& at = t[size_t(b - 0x80)];
                // Charsets that agree on a byte add its character once. Where they differ all
                // readings stay: 0xC0 is А in windows-1251 and ю in KOI8-R.
                if (std::find(at.begin(), at.end(), char32_t(s[0].unicode())) == at.end())
                    at.push_back(s[0].unicode());
            }
        }
        return t;
    }();
    return table;
}

// One password: the partial matches that reach each place of the text, each
// with the earliest place it began. The text is read once; what reaches a
// place later than the next few is kept aside until the reading gets there.
class Matcher {
public:
    // Works in code points, so a character outside the BMP counts as one. m_ is read from cps_ and
    // must stay declared after it. An empty secret would match at every place; SecretSpans leaves
    // those out.
    explicit Matcher(const QString& secret) : cps_(secret.toUcs4()), m_(int(cps_.size()))
    {
        // Keeps just the names, and below the byte readings, of characters the password holds, so
        // that an '&' or a '%' in the text costs few comparisons.
        for (const NamedRef& r : NamedRefs())
            if (Holds(r.cp))
                named_.push_back(r);
        const auto& legacy = LegacyBytes();
        for (size_t b = 0; b < legacy.size(); ++b)
            for (char32_t cp : legacy[b])
                if (Holds(cp))
                    bytes_[b].push_back(cp);
    }

    // Calls found(from, to) for each place an occurrence ends, in order, with
    // the earliest place one that ends there begins.
    template <class Found> void Run(QStringView text, Found found, MaskWork& work)
    {
        text_ = text;
        work_ = &work;
        // Clears what an earlier run may have left and sizes each slot for 0 to m_ matched
        // characters.
        for (Slot& s : ring_) {
            s.start.assign(size_t(m_ + 1), -1);
            s.ks.clear();
        }
        far_.clear();
        live_ = 0;
        const qsizetype n = text.size();
        // Goes one past the last character, since an occurrence that closes the text ends at n.
        for (qsizetype p = 0; p <= n; ++p) {
            at_ = p;
            Slot& cur = ring_[size_t(p % kRing)];
            // Forms never reach past n and each place is visited, so the first key is never behind
            // p.
            if (!far_.empty() && far_.begin()->first == p) {
                for (const auto& [k, s] : far_.begin()->second)
                    Put(cur, k, s);
                // Put has counted these again in the slot where they were new, so their count in
                // far_ goes.
                live_ -= qint64(far_.begin()->second.size());
                far_.erase(far_.begin());
            }
            // An occurrence may begin at any place, so an empty match is set going at each one.
            if (p < n)
                Put(cur, 0, p);
            if (cur.start[size_t(m_)] >= 0)
                found(cur.start[size_t(m_)], p);
            // Needs the slot complete: each form that ends at p began earlier and has already been
            // put here.
            if (p < n)
                Forms(cur);
            // The slot will serve place p + 64 next. Clearing just the entries that were set
            // spares a pass over the whole vector.
            for (int k : cur.ks)
                cur.start[size_t(k)] = -1;
            live_ -= qint64(cur.ks.size());
            cur.ks.clear();
        }
    }

private:
    // The longest form read at a place other than one with leading zeros
    // ("&NonBreakingSpace;", "%F0%9F%98%80") fits; those go to far_.
    static constexpr int kRing = 64;

    struct Slot {
        // start[k] is 0 or more exactly when k is in `ks`; Put and the clearing in Run keep the
        // two in step.
        std::vector<qsizetype> start; // per characters matched (0…m): earliest start, or -1
        std::vector<int> ks;          // those that are set
    };

    bool Holds(char32_t cp) const { return cps_.contains(uint(cp)); }

    void Put(Slot& slot, int k, qsizetype start)
    {
        // One entry per count of matched characters is enough, which bounds the work at a place.
        // With password "q" and text "\q", place 2 is reached from 0 as an escape and from 1 as a
        // plain letter; 0 stays, so the backslash is masked too.
        qsizetype& s = slot.start[size_t(k)];
        if (s < 0) {
            s = start;
            slot.ks.push_back(k);
            ++live_;
            work_->pendingPeak = std::max(work_->pendingPeak, live_);
        } else if (start < s) {
            s = start;
        }
    }

    void Reach(qsizetype to, int k, qsizetype start)
    {
        // The limit is strict: a form 64 long would land in the current slot, whose `ks` Edge and
        // Skip are walking. For the same reason a form must be at least one character long.
        if (to - at_ < kRing) {
            Put(ring_[size_t(to % kRing)], k, start);
            return;
        }
        // Leading zeros can make a form this long. Equal entries are not merged until Run moves
        // them into a slot.
        far_[to].emplace_back(k, start);
        ++live_;
        work_->pendingPeak = std::max(work_->pendingPeak, live_);
    }

    // A form `len` long at the current place that reads as `cp`.
    void Edge(const Slot& cur, qsizetype len, char32_t cp)
    {
        // Moves on each partial match whose next character is `cp`. For "a+b" in "a%2Bb": 'a'
        // leads to place 1 with one matched, "%2B" to place 4 with two, 'b' to place 5 with three,
        // and Run reports 0 to 5. A full match has no next character and stops.
        for (int k : cur.ks) {
            ++work_->steps;
            if (k < m_ && cps_[k] == cp)
                Reach(at_ + len, k + 1, cur.start[size_t(k)]);
        }
    }

    // A line continued at the current place: `len` characters that read as
    // nothing, between two characters of the password.
    void Skip(const Slot& cur, qsizetype len)
    {
        for (int k : cur.ks) {
            ++work_->steps;
            // The count stays as it is. Without these bounds a line break before or after the
            // password would be drawn into the masked stretch.
            if (k > 0 && k < m_)
                Reach(at_ + len, k, cur.start[size_t(k)]);
        }
    }

    void Forms(const Slot& cur)
    {
        const QStringView t = text_;
        const qsizetype p = at_;
        const char16_t c = t[p].unicode();
        // The literal reading is tried first for every character, so a password that itself holds
        // '%', '&' or a backslash is found as typed.
        if (QChar::isHighSurrogate(c) && p + 1 < t.size() && QChar::isLowSurrogate(t[p + 1].unicode()))
            Edge(cur, 2, QChar::surrogateToUcs4(c, t[p + 1].unicode()));
        else
            Edge(cur, 1, c);
        switch (c) {
        // Form encoding writes a space as '+'.
        case u'+': Edge(cur, 1, U' '); break;
        case u'%': Percent(cur); break;
        case u'&': Html(cur); break;
        case u'\\': Escape(cur); break;
        default: break;
        }
    }

    void Percent(const Slot& cur)
    {
        const QStringView t = text_;
        const qsizetype p = at_;
        ++work_->steps;
        // The "%u0041" form that JavaScript's escape() writes: four hex digits, six characters in
        // all.
        if (p + 1 < t.size() && (t[p + 1] == u'u' || t[p + 1] == u'U')) {
            const qint64 unit = HexRun(t, p + 2, 4);
            if (unit < 0)
                return;
            // A character outside the BMP takes two such units, as in "%uD83D%uDE00", and counts
            // as one code point over twelve characters.
            if (QChar::isHighSurrogate(char16_t(unit)) && p + 7 < t.size() && t[p + 6] == u'%'
                && (t[p + 7] == u'u' || t[p + 7] == u'U')) {
                const qint64 low = HexRun(t, p + 8, 4);
                if (low >= 0 && QChar::isLowSurrogate(char16_t(low)))
                    Edge(cur, 12, QChar::surrogateToUcs4(char16_t(unit), char16_t(low)));
            }
            Edge(cur, 6, char32_t(unit));
            return;
        }
        const int b = PercentByte(t, p);
        if (b < 0)
            return;
        if (b < 0x80) {
            Edge(cur, 3, char32_t(b));
            return;
        }
        // The charset of the text is not known, so a high byte is tried in each legacy reading and
        // then as the start of UTF-8.
        for (char32_t cp : bytes_[size_t(b - 0x80)])
            Edge(cur, 3, cp);
        // Length of the UTF-8 sequence by its first byte. 0xC0, 0xC1 and those above 0xF4 start
        // none.
        const int len = b >= 0xF0 && b <= 0xF4 ? 4 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xC2 && b <= 0xDF ? 2 : 0;
        if (len == 0)
            return;
        // Keeps the payload bits of the first byte. For "%D0%90", len is 2: 0xD0 & 0x1F = 0x10,
        // then 0x10 << 6 | 0x10 = 0x410, the letter А.
        char32_t cp = char32_t(b & (0xFF >> (len + 1)));
        for (int i = 1; i < len; ++i) {
            ++work_->steps;
            // A broken sequence ends just the UTF-8 reading; the legacy edges above stand.
            const int next = PercentByte(t, p + 3 * i);
            if (next < 0 || (next & 0xC0) != 0x80)
                return;
            cp = (cp << 6) | char32_t(next & 0x3F);
        }
        // Refuses values written in more bytes than they need. Two-byte sequences need no test, as
        // they start at 0xC2.
        const bool overlong = (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
        if (!overlong && cp <= 0x10FFFF && !QChar::isSurrogate(cp))
            Edge(cur, 3 * len, cp);
    }

    void Html(const Slot& cur)
    {
        const QStringView t = text_;
        const qsizetype p = at_;
        const qsizetype n = t.size();
        if (p + 1 < n && t[p + 1] == u'#') {
            const bool hex = p + 2 < n && (t[p + 2] == u'x' || t[p + 2] == u'X');
            const int radix = hex ? 16 : 10;
            qsizetype i = p + (hex ? 3 : 2);
            // Browsers read any number of leading zeros.
            while (i < n && t[i] == u'0') {
                ++work_->steps;
                ++i;
            }
            // Every run of digits from there reads as a number: the one a
            // browser reads is the longest, but the text around a masked
            // stretch may change which that is.
            qint64 value = 0;
            // "&#65;" gives U+0006 after "&#6", then 'A' after "&#65" and once more with the
            // semicolon.
            for (qsizetype j = i; j < n; ++j) {
                ++work_->steps;
                const int d = DigitValue(t[j].unicode(), radix);
                if (d < 0)
                    break;
                value = value * radix + d;
                // Stopping at the last code point also keeps a long run of digits from overflowing
                // `value`.
                if (value > 0x10FFFF)
                    break;
                const char32_t cp = HtmlNumber(value);
                Edge(cur, j + 1 - p, cp);
                if (j + 1 < n && t[j + 1] == u';')
                    Edge(cur, j + 2 - p, cp);
            }
            return;
        }
        for (const NamedRef& r : named_) {
            ++work_->steps;
            const QLatin1StringView name(r.name.constData(), r.name.size());
            if (t.sliced(p + 1).startsWith(name)) {
                const qsizetype end = p + 1 + name.size();
                // A legacy name with its semicolon gives both edges, since that ';' may be the
                // password's own next character.
                if (end < n && t[end] == u';')
                    Edge(cur, end + 1 - p, r.cp);
                if (r.legacy)
                    Edge(cur, end - p, r.cp);
            }
        }
    }

    void Escape(const Slot& cur)
    {
        const QStringView t = text_;
        const qsizetype p = at_;
        const qsizetype n = t.size();
        // A backslash that ends the text has just its plain reading, already given by Forms.
        if (p + 1 >= n)
            return;
        const char16_t d = t[p + 1].unicode();
        ++work_->steps;
        if (d == u'\n' || d == 0x2028 || d == 0x2029) {
            Skip(cur, 2);
            return;
        }
        if (d == u'\r') {
            // CR and LF together are one line break, so both are passed over.
            Skip(cur, p + 2 < n && t[p + 2] == u'\n' ? 3 : 2);
            return;
        }
        if (d == u'u' && p + 2 < n && t[p + 2] == u'{') {
            qsizetype j = p + 3;
            while (j < n && t[j] == u'0') {
                ++work_->steps;
                ++j;
            }
            qint64 value = 0;
            // Stops once the value is past the last code point, so any number of digits is read
            // without overflow.
            for (; j < n && value <= 0x10FFFF; ++j) {
                ++work_->steps;
                const int digit = DigitValue(t[j].unicode(), 16);
                if (digit < 0)
                    break;
                value = value * 16 + digit;
            }
            if (j < n && t[j] == u'}' && value <= 0x10FFFF && j > p + 3)
                Edge(cur, j + 1 - p, char32_t(value));
        } else if (d == u'u') {
            const qint64 unit = HexRun(t, p + 2, 4);
            if (unit >= 0) {
                // Two escaped surrogates make one code point. The first is also tried alone below,
                // as in Percent.
                if (QChar::isHighSurrogate(char16_t(unit)) && p + 7 < n && t[p + 6] == u'\\' && t[p + 7] == u'u') {
                    const qint64 low = HexRun(t, p + 8, 4);
                    if (low >= 0 && QChar::isLowSurrogate(char16_t(low)))
                        Edge(cur, 12, QChar::surrogateToUcs4(char16_t(unit), char16_t(low)));
                }
                Edge(cur, 6, char32_t(unit));
            }
        } else if (d == u'x') {
            const qint64 value = HexRun(t, p + 2, 2);
            if (value >= 0)
                Edge(cur, 4, char32_t(value));
        } else if (d >= u'0' && d <= u'7') {
            // Octal: up to three digits from 0–3, two from 4–7.
            int value = d - u'0';
            // Each length gets its edge, because a following digit may belong to the password:
            // "\101" reads as U+0001, U+0008 and 'A' after one, two and three digits.
            Edge(cur, 2, char32_t(value));
            const int most = d <= u'3' ? 3 : 2;
            for (int i = 1; i < most && p + 1 + i < n; ++i) {
                const char16_t o = t[p + 1 + i].unicode();
                if (o < u'0' || o > u'7')
                    break;
                value = value * 8 + (o - u'0');
                Edge(cur, 2 + i, char32_t(value));
            }
        } else {
            static const std::array<std::pair<char16_t, char32_t>, 6> single = {
                {{u'b', U'\b'}, {u'f', U'\f'}, {u'n', U'\n'}, {u'r', U'\r'}, {u't', U'\t'}, {u'v', U'\v'}}};
            // Any other character after a backslash stands for itself, as an escaped quote does.
            char32_t cp = d;
            for (const auto& [letter, control] : single)
                if (d == letter)
                    cp = control;
            if (QChar::isHighSurrogate(d) && p + 2 < n && QChar::isLowSurrogate(t[p + 2].unicode()))
                Edge(cur, 3, QChar::surrogateToUcs4(d, t[p + 2].unicode()));
            else
                Edge(cur, 2, cp);
        }
        // A style sheet's escape: one to six hex digits and the one space,
        // tab or line break that may end them.
        qint64 value = 0;
        // Tried after the readings above as well, since "\b" is a backspace in a script and U+000B
        // in a style sheet. In "\41 B" the space belongs to the escape, giving 'A' then 'B';
        // "\41B" can also be the one letter U+041B.
        for (qsizetype j = p + 1; j < n && j < p + 7; ++j) {
            ++work_->steps;
            const int digit = DigitValue(t[j].unicode(), 16);
            if (digit < 0)
                break;
            value = value * 16 + digit;
            const char32_t cp = char32_t(value);
            if (value > 0x10FFFF)
                break;
            Edge(cur, j + 1 - p, cp);
            if (j + 1 < n) {
                const char16_t w = t[j + 1].unicode();
                if (w == u' ' || w == u'\t' || w == u'\n' || w == u'\f' || w == u'\r')
                    Edge(cur, j + 2 - p, cp);
                // CR LF after the digits may be taken as one break; the edge with CR alone is kept
                // too.
                if (w == u'\r' && j + 2 < n && t[j + 2] == u'\n')
                    Edge(cur, j + 3 - p, cp);
            }
        }
    }

    QList<uint> cps_;
    int m_;
    std::vector<NamedRef> named_;
    // Indexed by the byte less 0x80.
    std::array<std::vector<char32_t>, 128> bytes_;
    // Place p uses slot p % 64, so the slots cover the current place and the 63 after it.
    std::array<Slot, kRing> ring_;
    // Ordered by place, so Run need look at the first key alone.
    std::map<qsizetype, std::vector<std::pair<int, qsizetype>>> far_;
    // A view, not a copy: the caller's text must stay alive and unchanged while Run works.
    QStringView text_;
    qsizetype at_ = 0;
    // Partial matches held now in ring_ and far_ together; its highest value goes to pendingPeak.
    qint64 live_ = 0;
    MaskWork* work_ = nullptr;
};

// Whether [from, to) lies wholly inside one of `own` (in order, apart).
bool InsideOwn(const QList<TextSpan>& own, qsizetype from, qsizetype to)
{
    // Finds the first span that starts after `from`. With the spans sorted and apart, the one
    // before it is the sole candidate. An empty list gives false.
    auto it =
        std::upper_bound(own.begin(), own.end(), from, [](qsizetype at, const TextSpan& s) { return at < s.from; });
    if (it == own.begin())
        return false;
    --it;
    return it->from <= from && to <= it->to;
}

// Adds [from, to) to spans in order of their ends, joining what overlaps.
void Join(QList<TextSpan>& spans, qsizetype from, qsizetype to)
{
    // Ends arrive in rising order, so `to` is already the largest, while `from` may reach back
    // over several spans: {0,3} and {5,8} with [2,10) become {0,10}. Spans that merely touch stay
    // apart, and each gets its own mask.
    while (!spans.isEmpty() && spans.back().to > from) {
        from = std::min(from, spans.back().from);
        spans.removeLast();
    }
    spans.append({from, to});
}

} // namespace

QList<TextSpan> SecretSpans(QStringView text, const QStringList& secrets, const QList<TextSpan>& own, MaskWork* work)
{
    MaskWork scratch;
    // Counts go to a throwaway when the caller wants none. They run on over all the secrets and
    // are not reset here.
    MaskWork& w = work ? *work : scratch;
    QList<TextSpan> all;
    QStringList seen;
    for (const QString& secret : secrets) {
        // A repeated secret would give the same spans again, at the cost of another pass.
        if (secret.isEmpty() || seen.contains(secret))
            continue;
        seen.append(secret);
        QList<TextSpan> spans;
        Matcher(secret).Run(
            text,
            [&](qsizetype from, qsizetype to) {
                // An occurrence that crosses the edge of an own span is still masked, in full.
                if (!InsideOwn(own, from, to))
                    Join(spans, from, to);
            },
            w);
        all.append(spans);
    }
    // One secret's spans are already in order; those of several interleave and can overlap.
    if (seen.size() > 1) {
        std::sort(all.begin(), all.end(), [](const TextSpan& a, const TextSpan& b) { return a.from < b.from; });
        QList<TextSpan> joined;
        for (const TextSpan& s : all) {
            if (!joined.isEmpty() && s.from < joined.back().to)
                joined.back().to = std::max(joined.back().to, s.to);
            else
                joined.append(s);
        }
        all = joined;
    }
    return all;
}

QString MaskSecrets(const QString& text, const QStringList& secrets, const QList<TextSpan>& own, MaskWork* work)
{
    const QList<TextSpan> spans = SecretSpans(text, secrets, own, work);
    if (spans.isEmpty())
        return text;
    QString out;
    out.reserve(text.size());
    qsizetype copied = 0;
    for (const TextSpan& s : spans) {
        // Relies on the spans being sorted and apart; an overlap would make this length negative.
        out.append(QStringView(text).sliced(copied, s.from - copied));
        out.append(kMaskText);
        copied = s.to;
    }
    // Copies what follows the last span, which is empty when the text ends in a secret.
    out.append(QStringView(text).sliced(copied));
    return out;
}

} // namespace kv
