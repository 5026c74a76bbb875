#include "room/MaskedUi.h"

#include "core/Log.h"
#include "core/SecretMask.h"

namespace kv {

void MaskedUi::KeepMasked(const QString& pass)
{
    if (!pass.isEmpty() && !passwords_.contains(pass))
        passwords_.append(pass);
}

QString MaskedUi::Masked(const QString& text) const
{
    return MaskSecrets(text, passwords_);
}

void MaskedUi::SetStatus(const Phrase& text)
{
    const Phrase shown = text.Masked(passwords_);
    LogPhrase(lcStatus(), QtInfoMsg, shown);
    ui_.SetStatus(shown);
}

} // namespace kv
