#pragma once
// Every password the program's runs used, kept in one list: the log, the
// status line, the boxes, the decision journal and the control page (which
// shows the status line and the log's last lines) all mask what it holds.
// A password is told to it where it comes in: read from settings.ini, or
// taken for a run's login.
#include "core/Phrase.h"

#include <QString>
#include <QStringList>

namespace kv {

class SecretRegistry {
public:
    // Masked from now on, for the rest of the program; an empty text is no
    // secret.
    void Add(const QString& secret);
    const QStringList& All() const { return secrets_; }
    // Outside text with every form of every secret in it hidden (see
    // MaskSecrets).
    QString Masked(const QString& text) const;
    // A line of the program's words and outside text: only the outside text
    // is masked (see Phrase).
    Phrase Masked(const Phrase& text) const { return text.Masked(secrets_); }

private:
    QStringList secrets_;
};

} // namespace kv
