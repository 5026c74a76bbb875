#pragma once
// The one port between the room and a front end: every status line goes to
// the log and is kept (the control page shows the last), and every password
// the program has been told (SecretRegistry) is masked in the outside text of
// what is shown: an address, a page's text can carry it, in any of its forms
// (see MaskSecrets); the program's own words are shown whole (see Phrase).
// The passwords the front end's login controls hold are told to the registry
// as the room reads them.
#include "core/Ports.h"
#include "core/SecretRegistry.h"

#include <QString>
#include <QStringList>

namespace kv {

class MaskedUi : public UiPort {
public:
    MaskedUi(UiPort& ui, SecretRegistry& secrets) : ui_(ui), secrets_(secrets) { }

    // Masked from now on, in this run and every later one.
    void KeepMasked(const QString& pass) { secrets_.Add(pass); }
    // Outside text, masked.
    QString Masked(const QString& text) const { return secrets_.Masked(text); }
    // A line of the program's words and outside text, its outside text masked.
    QString MaskedText(const Phrase& text) const { return secrets_.Masked(text).Text(); }
    // The status line as last shown.
    const QString& Status() const { return status_; }
    // A status line the log has already: shown and kept, not logged again.
    void ShowStatus(const QString& text);

    void SetStatus(const Phrase& text) override;
    Answer MessageBox(const Phrase& text, MsgIcon icon) override { return ui_.MessageBox(secrets_.Masked(text), icon); }
    Answer ConfirmCleanup(const QString& summary, const QStringList& lines) override
    {
        return ui_.ConfirmCleanup(summary, lines);
    }
    QString ExcludedText() const override { return ui_.ExcludedText(); }
    std::optional<LoginControls> CurrentLogin() const override;
    void RunStateChanged(const RunState& state) override { ui_.RunStateChanged(state); }

private:
    UiPort& ui_;
    SecretRegistry& secrets_;
    QString status_;
};

} // namespace kv
