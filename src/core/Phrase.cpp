/*
 * Keeps a line as a list of parts, each marked as the program's own words or outside text.
 * Operations that change a line build a new phrase through Append, so the marks survive joining,
 * filling and masking. Text() and Own() count the same positions, which lets Masked lay the spans
 * it gets for the flat text back over the parts.
 */
#include "core/Phrase.h"

namespace kv {

// Keeps two rules: no part is empty, and neighbouring parts differ in `own`. Comparing part by
// part relies on them, since the same line built in other steps ends up with the same parts.
void Phrase::Append(const QString& text, bool own)
{
    if (text.isEmpty())
        return;
    if (!parts_.isEmpty() && parts_.back().own == own)
        parts_.back().text += text;
    else
        parts_.append({text, own});
}

Phrase Phrase::operator+(const Phrase& more) const
{
    Phrase out = *this;
    for (const Part& p : more.parts_)
        out.Append(p.text, p.own);
    return out;
}

QString Phrase::Text() const
{
    QString out;
    for (const Part& p : parts_)
        out += p.text;
    return out;
}

QList<TextSpan> Phrase::Own() const
{
    QList<TextSpan> own;
    qsizetype at = 0;
    for (const Part& p : parts_) {
        // The end is exclusive: own "ab", outside "cde", own "f" give {0, 2} and {5, 6}.
        if (p.own)
            own.append({at, at + p.text.size()});
        at += p.text.size();
    }
    return own;
}

bool Phrase::operator==(const Phrase& other) const
{
    if (parts_.size() != other.parts_.size())
        return false;
    for (qsizetype i = 0; i < parts_.size(); ++i)
        if (parts_[i].text != other.parts_[i].text || parts_[i].own != other.parts_[i].own)
            return false;
    return true;
}

Phrase Phrase::Arg(const Phrase& part) const
{
    // The lowest number a place holder of the program's words has.
    int lowest = 100;
    for (const Part& p : parts_) {
        // A "%1" inside outside text is never a place holder, so page text cannot draw in a later
        // argument.
        if (!p.own)
            continue;
        for (qsizetype i = 0; i + 1 < p.text.size(); ++i) {
            if (p.text[i] != u'%' || !p.text[i + 1].isDigit())
                continue;
            int n = p.text[i + 1].digitValue();
            // Two digits are read together, so "%10" is number 10, not "%1" and a zero.
            if (i + 2 < p.text.size() && p.text[i + 2].isDigit())
                n = n * 10 + p.text[i + 2].digitValue();
            if (n > 0)
                lowest = std::min(lowest, n);
        }
    }
    if (lowest == 100)
        return *this + part; // nothing to fill: Qt warns; the text is kept
    Phrase out;
    for (const Part& p : parts_) {
        if (!p.own) {
            out.Append(p.text, false);
            continue;
        }
        qsizetype from = 0;
        for (qsizetype i = 0; i + 1 < p.text.size(); ++i) {
            if (p.text[i] != u'%' || !p.text[i + 1].isDigit())
                continue;
            int n = p.text[i + 1].digitValue();
            qsizetype len = 2;
            if (i + 2 < p.text.size() && p.text[i + 2].isDigit()) {
                n = n * 10 + p.text[i + 2].digitValue();
                len = 3;
            }
            // Each place holder with the lowest number is filled at once: "%2: %1, %1" with "a"
            // becomes "%2: a, a", and the next call fills %2.
            if (n != lowest)
                continue;
            out.Append(p.text.sliced(from, i - from), true);
            out = out + part;
            from = i + len;
            i += len - 1;
        }
        out.Append(p.text.sliced(from), true);
    }
    return out;
}

Phrase Phrase::Masked(const QStringList& secrets) const
{
    const QString text = Text();
    const QList<TextSpan> masks = SecretSpans(text, secrets, Own());
    if (masks.isEmpty())
        return *this;
    Phrase out;
    qsizetype at = 0;     // where the current part begins in text
    qsizetype mask = 0;   // the next mask
    bool written = false; // its "******" is out
    for (const Part& p : parts_) {
        const qsizetype end = at + p.text.size();
        qsizetype from = at;
        // A mask may cross parts, so `written` carries over to the next one: own "ab" and outside
        // "cdef" with the mask {1, 4} give "a", one "******", then "ef". The single pass needs the
        // masks in ascending order.
        while (from < end) {
            if (mask < masks.size() && masks[mask].from <= from) {
                if (!written)
                    out.Append(kMaskText.toString(), false);
                written = true;
                from = std::min(end, masks[mask].to);
                if (from == masks[mask].to) {
                    ++mask;
                    written = false;
                }
                continue;
            }
            const qsizetype to = mask < masks.size() ? std::min(end, masks[mask].from) : end;
            out.Append(text.sliced(from, to - from), p.own);
            from = to;
        }
        at = end;
    }
    return out;
}

} // namespace kv
