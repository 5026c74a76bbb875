#pragma once
// The person at the window as the machines see them: every status line also
// goes to the log, and every password the program's runs used is masked in
// the outside text of what is shown (an address, a page's text can carry it,
// in any of its forms: see MaskSecrets); the program's own words are shown
// whole (see Phrase).
#include "core/Ports.h"

#include <QString>
#include <QStringList>

namespace kv {

class MaskedUi : public UiPort {
public:
    explicit MaskedUi(UiPort& ui) : ui_(ui) { }

    // Masked from now on, in this run and every later one.
    void KeepMasked(const QString& pass);
    // Outside text, masked.
    QString Masked(const QString& text) const;
    // A line of the program's words and outside text, its outside text masked.
    QString MaskedText(const Phrase& text) const { return text.Masked(passwords_).Text(); }

    void SetStatus(const Phrase& text) override;
    Answer MessageBox(const Phrase& text, MsgIcon icon) override
    {
        return ui_.MessageBox(text.Masked(passwords_), icon);
    }
    Tab ActiveTab() const override { return ui_.ActiveTab(); }
    void SetActiveTab(Tab tab) override { ui_.SetActiveTab(tab); }
    void SetStartEnabled(bool on) override { ui_.SetStartEnabled(on); }
    void SetClearEnabled(bool on) override { ui_.SetClearEnabled(on); }
    void SetSettingsPageEnabled(bool on) override { ui_.SetSettingsPageEnabled(on); }
    QString ExcludedText() const override { return ui_.ExcludedText(); }
    std::optional<LoginControls> CurrentLogin() const override { return ui_.CurrentLogin(); }
    Answer ConfirmCleanup(const QString& summary, const QStringList& lines) override
    {
        return ui_.ConfirmCleanup(summary, lines);
    }

private:
    UiPort& ui_;
    QStringList passwords_;
};

} // namespace kv
