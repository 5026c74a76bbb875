// Coverage-guided fuzzing of the password mask (src/core/SecretMask.cpp) and
// of a line of the program's words with outside text (src/core/Phrase.cpp).
//
// Input (UTF-8): a password, then after a line break the text it is hidden in.
//
// For any password without the mask's own "*" and any text: the masked text
// holds the password in no form the search knows (hiding one occurrence
// uncovers no other); masking again changes nothing; the work stays within a
// bound linear in the text for the password's length, and the partial
// matches held at once within one that does not grow with the text. In a
// line of the program's words with the text in its place, the masked line
// holds no occurrence that touches the outside text, and its own words are
// all still there.
#include "FuzzCheck.h"
#include "core/Phrase.h"
#include "core/SecretMask.h"

#include <cstdint>

using kv::fuzz::Show;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString input = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype br = input.indexOf(u'\n');
    if (br <= 0)
        return 0;
    const QString secret = input.left(br);
    const QString text = input.mid(br + 1);
    if (secret.contains(u'*'))
        return 0; // the mask itself would spell it

    kv::MaskWork work;
    const QString masked = kv::MaskSecrets(text, {secret}, {}, &work);
    const qint64 n = text.size() + 1, m = secret.toUcs4().size() + 1;
    KV_FUZZ_CHECK(work.steps <= n * (40 * m + 300), Show(secret) + QStringLiteral(" in ") + Show(text));
    KV_FUZZ_CHECK(work.pendingPeak <= 80 * m + 64, Show(secret) + QStringLiteral(" in ") + Show(text));
    KV_FUZZ_CHECK(kv::SecretSpans(masked, {secret}).isEmpty(),
                  Show(secret) + QStringLiteral(" in ") + Show(text) + QStringLiteral(" -> ") + Show(masked));
    KV_FUZZ_CHECK(kv::MaskSecrets(masked, {secret}) == masked, Show(masked));

    const kv::Phrase line = kv::Phrase(u"Переходим в клуб офицеров: %1 (ход %2)").arg(text).arg(7);
    const kv::Phrase shown = line.Masked({secret});
    KV_FUZZ_CHECK(kv::SecretSpans(shown.Text(), {secret}, shown.Own()).isEmpty(),
                  Show(secret) + QStringLiteral(" -> ") + Show(shown.Text()));
    for (const QString& own : {QStringLiteral("Переходим в клуб офицеров: "), QStringLiteral(" (ход ")})
        KV_FUZZ_CHECK(shown.Text().contains(own) || kv::SecretSpans(line.Text(), {secret}, line.Own()).size() > 0,
                      Show(shown.Text()));
    return 0;
}
