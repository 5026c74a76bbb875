/*
 * Runs a Host with nobody watching. Begin reads the settings once and keeps them, and Start, Clean
 * and CurrentLogin then use that same copy, so Begin has to come first and later edits to the
 * settings are not seen. The Host calls back here for logos, boxes and confirmations, which get a
 * fixed answer at once, so nothing waits for a person.
 */
#include "headless/HeadlessFront.h"

#include "core/Log.h"
#include "headless/PngCheck.h"

namespace kv {

HeadlessFront::HeadlessFront(Host& host, int summaryEveryMs) : host_(host)
{
    summary_.setInterval(summaryEveryMs);
    connect(&summary_, &QTimer::timeout, this, [this] { qCInfo(lcApp).noquote() << host_.StatsSummary(); });
}

void HeadlessFront::Begin()
{
    // The Host must have been opened by now: loading reports problems through its room, and Shown
    // uses the room directly.
    values_ = host_.LoadSettings();
    host_.Shown();
    summary_.start();
}

void HeadlessFront::Start()
{
    // The false stands for askFirst: a confirmation would only be declined here.
    host_.Start(values_, false);
}

void HeadlessFront::Clean(BotRoom::CleanMode mode)
{
    host_.Clean(values_, false, mode);
}

void HeadlessFront::End()
{
    summary_.stop();
    qCInfo(lcApp).noquote() << host_.StatsSummary();
}

bool HeadlessFront::ShowLogo(const QByteArray& png)
{
    // Nothing shows it; the bot still learns whether the image is one.
    return IsWholePng(png);
}

Answer HeadlessFront::MessageBox(const Phrase& text, MsgIcon icon)
{
    Phrase kind;
    switch (icon) {
    case MsgIcon::Error: kind = u"[Error] "; break;
    case MsgIcon::Information: kind = u"[Information] "; break;
    case MsgIcon::Question: kind = u"[Question] "; break;
    case MsgIcon::Warning: kind = u"[Warning] "; break;
    }
    LogPhrase(lcApp(), QtInfoMsg, kind + text);
    // Nobody is there to answer: a question is declined.
    const bool question = icon == MsgIcon::Question || icon == MsgIcon::Warning;
    return question ? Answer::No : Answer::Ok;
}

std::optional<LoginControls> HeadlessFront::CurrentLogin() const
{
    return LoginControls{values_.Login, values_.Pass, values_.Type};
}

Answer HeadlessFront::ConfirmCleanup(const QString& summary, const QStringList&)
{
    qCInfo(lcApp).noquote() << QStringLiteral("[Question] ") + summary;
    return Answer::No; // nobody is there to answer
}

} // namespace kv
