/*
 * Passes status lines on to the front end: SetStatus masks a line once, then logs, keeps and shows
 * that one copy, while ShowStatus neither masks nor logs.
 */
#include "room/MaskedUi.h"

#include "core/Log.h"

namespace kv {

void MaskedUi::ShowStatus(const QString& text)
{
    status_ = text;
    ui_.SetStatus(Phrase(text));
}

void MaskedUi::SetStatus(const Phrase& text)
{
    const Phrase shown = secrets_.Masked(text);
    LogPhrase(lcStatus(), QtInfoMsg, shown);
    status_ = shown.Text();
    ui_.SetStatus(shown);
}

std::optional<LoginControls> MaskedUi::CurrentLogin() const
{
    std::optional<LoginControls> now = ui_.CurrentLogin();
    if (now)
        secrets_.Add(now->Pass); // masked in every line from now on
    return now;
}

} // namespace kv
