#pragma once
// A line for the person or the log (a status, a box, a log line), made of
// the program's own words and of text from outside: page text, an address,
// an error message, a value the player typed. Only what came from outside is
// masked; the program's own words are shown whole, even where a password
// happens to be spelled in them ("Переходим" with the password "ход"):
// masking them would show the password to whoever reads the line.
//
// The program's own words are string literals (u"…") and nothing else: a
// QString, wherever it came from, is outside text. A place that makes a line
// from its words and outside values writes
//
//     Phrase(u"Сессия потеряна: %1").arg(pageText)
//
// and the sink (the status line, a box, the log) masks `pageText` alone.
#include "core/SecretMask.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <concepts>

namespace kv {

class Phrase {
public:
    Phrase() = default;
    // The program's own words.
    template <qsizetype N> Phrase(const char16_t (&own)[N]) // NOLINT: a literal is what the program says
    {
        Append(QString::fromUtf16(own, N - 1), true);
    }
    // Text from outside, all of it.
    Phrase(const QString& outside) { Append(outside, false); } // NOLINT: any QString is outside text
    Phrase(const char*) = delete; // write u"…" for the program's words, a QString for outside text

    // The lowest-numbered %1…%99 in the program's words replaced by outside
    // text (a number is outside text too: it may come from a page), or by
    // another phrase (its own words stay the program's).
    Phrase arg(const QString& outside) const { return Arg(Phrase(outside)); }
    Phrase arg(const Phrase& part) const { return Arg(part); }
    template <std::integral N> Phrase arg(N number) const { return Arg(Phrase(QString::number(number))); }

    Phrase operator+(const Phrase& more) const;

    // As it reads, nothing masked.
    QString Text() const;
    bool IsEmpty() const { return parts_.isEmpty(); }
    // Where the program's own words are in Text(), in order.
    QList<TextSpan> Own() const;
    // The same with every occurrence of `secrets` that is not wholly the
    // program's words replaced by "******" (see MaskSecrets); the masks are
    // outside text, so masking again changes nothing.
    Phrase Masked(const QStringList& secrets) const;
    // The same with `f` applied to each part (e.g. the log's cleaning).
    template <class F> Phrase Each(F f) const
    {
        Phrase out;
        for (const Part& p : parts_)
            out.Append(f(p.text), p.own);
        return out;
    }

    bool operator==(const Phrase& other) const;

private:
    struct Part {
        QString text;
        bool own = false;
    };
    void Append(const QString& text, bool own);
    Phrase Arg(const Phrase& part) const;

    QList<Part> parts_;
};

} // namespace kv
