/*
 * Gathers what happens during one decision and writes it as a single journal line. Decide opens
 * the recording, runs the decision and closes it; MachineAction and RoomLoad add to the list only
 * in between. Addresses, titles and action texts pass through the mask first.
 */
#include "room/DecisionRecorder.h"

namespace kv {

void DecisionRecorder::Decide(const char* browser, const QString& takenFor, const Page* page,
                              const std::function<void()>& run)
{
    // A nested decision just runs: its actions join the outer line, and its own `takenFor` is not
    // written.
    if (!journal_ || recording_) {
        run();
        return;
    }
    const QJsonObject before = state_();
    const bool keep = page && (!mayKeep_ || mayKeep_(*page));
    actions_ = {};
    recording_ = true;
    try {
        run();
    } catch (...) {
        // Left set, the flag would make every later decision look nested and the journal would
        // fall silent. The failed decision gets no line.
        recording_ = false;
        throw;
    }
    recording_ = false;
    QJsonObject line{
        {QStringLiteral("browser"), QLatin1String(browser)},
        {QStringLiteral("taken_for"), takenFor},
        {QStringLiteral("before"), before},
        {QStringLiteral("actions"), actions_},
        {QStringLiteral("after"), state_()},
    };
    // The page is read after the run, so it must outlive it.
    if (page) {
        line.insert(QStringLiteral("location"), mask_(page->url));
        line.insert(QStringLiteral("title"), mask_(page->title));
    }
    journal_->Write(line, keep ? page : nullptr);
}

void DecisionRecorder::MachineAction(const char* browser, const char* kind, const QString& what, bool held)
{
    if (!recording_)
        return;
    actions_.append(QJsonObject{{QStringLiteral("browser"), QLatin1String(browser)},
                                {QStringLiteral("kind"), QLatin1String(kind)},
                                {QStringLiteral("what"), mask_(what)},
                                {QStringLiteral("held"), held}});
}

void DecisionRecorder::RoomLoad(const QString& url)
{
    if (!recording_)
        return;
    actions_.append(QJsonObject{{QStringLiteral("browser"), QStringLiteral("main")},
                                {QStringLiteral("kind"), QStringLiteral("navigate")},
                                {QStringLiteral("what"), mask_(url)},
                                {QStringLiteral("by"), QStringLiteral("room")}});
}

} // namespace kv
