#include "room/MaskedUi.h"

#include "core/Log.h"

#include <QUrl>
#include <algorithm>

namespace kv {

void MaskedUi::KeepMasked(const QString& pass)
{
    if (pass.isEmpty() || passwords_.contains(pass))
        return;
    // The longest first: a password inside another is masked after it.
    const auto at = std::find_if(passwords_.begin(), passwords_.end(),
                                 [&](const QString& known) { return known.size() < pass.size(); });
    passwords_.insert(at, pass);
}

QString MaskedUi::Masked(const QString& text) const
{
    QString out = text;
    for (const QString& pass : passwords_) {
        out.replace(pass, QStringLiteral("******"));
        out.replace(QString::fromLatin1(QUrl::toPercentEncoding(pass)), QStringLiteral("******"));
    }
    return out;
}

void MaskedUi::SetStatus(const QString& text)
{
    const QString shown = Masked(text);
    qCInfo(lcStatus).noquote() << shown;
    ui_.SetStatus(shown);
}

} // namespace kv
