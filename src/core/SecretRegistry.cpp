/*
 * Keeps a list of distinct secrets and masks texts against it.
 */
#include "core/SecretRegistry.h"

#include "core/SecretMask.h"

namespace kv {

void SecretRegistry::Add(const QString& secret)
{
    // A duplicate would only lengthen every later search.
    if (!secret.isEmpty() && !secrets_.contains(secret))
        secrets_.append(secret);
}

QString SecretRegistry::Masked(const QString& text) const
{
    return MaskSecrets(text, secrets_);
}

} // namespace kv
