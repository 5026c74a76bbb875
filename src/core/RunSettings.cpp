/*
 * Turns numbers held in the settings into text, giving an empty string for one out of range
 * instead of reading past the end.
 */
#include "core/RunSettings.h"

namespace kv {

QStringList PauseChoices()
{
    return {QStringLiteral("10 минут"), QStringLiteral("20 минут"), QStringLiteral("30 минут"),
            QStringLiteral("40 минут"), QStringLiteral("50 минут")};
}

QString RunSettings::MessText(int n) const
{
    // Messages count from 1 and the array from 0: message 4 is Messages[3].
    return n >= 1 && n <= 4 ? Messages[std::size_t(n - 1)] : QString();
}

QString RunSettings::PauseText() const
{
    const QStringList choices = PauseChoices();
    return PauseBox >= 0 && PauseBox < choices.size() ? choices.at(PauseBox) : QString();
}

} // namespace kv
