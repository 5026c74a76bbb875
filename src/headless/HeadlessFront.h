#pragma once
// The front end of a bot without a window: the status lines go to the log
// (the room writes them there), boxes are written to the log too and
// questions are declined, since nobody is there to answer; the settings are
// those of settings.ini as the program started. It loads no widgets.
#include "host/Host.h"
#include "settings/SettingsValues.h"

#include <QObject>
#include <QTimer>

namespace kv {

class HeadlessFront : public QObject, public FrontEnd {
public:
    // `summaryEveryMs`: how often the statistics' summary goes to the log.
    HeadlessFront(Host& host, int summaryEveryMs);

    // Reads settings.ini and tells the room the program is up.
    void Begin();
    // The commands, on the settings read at Begin.
    void Start();
    void Clean(BotRoom::CleanMode mode);
    // The last summary, at the end of the program.
    void End();

    // --- FrontEnd ---
    void Opened() override { }
    void Alert(const QString&, const QString&) override { }
    bool ShowLogo(const QByteArray& png) override;
    void StatisticsChanged() override { }

    // --- UiPort ---
    void SetStatus(const Phrase&) override { }
    Answer MessageBox(const Phrase& text, MsgIcon icon) override;
    // Nothing to show: its commands come once, from the command line.
    void RunStateChanged(const RunState&) override { }
    QString ExcludedText() const override { return values_.ExcludeUsers.join(u'\n'); }
    std::optional<LoginControls> CurrentLogin() const override;
    Answer ConfirmCleanup(const QString& summary, const QStringList& lines) override;

private:
    Host& host_;
    SettingsValues values_;
    QTimer summary_;
};

} // namespace kv
