#pragma once
// The decision journal's writer: each decision of the room (a page handled,
// a timer's tick) becomes one line with what it was taken for, the state
// before and after, and every action taken in between.
#include "core/Page.h"
#include "room/Journal.h"

#include <QJsonArray>
#include <QJsonObject>
#include <functional>

namespace kv {

class DecisionRecorder {
public:
    // `state` is the state a line shows before and after; `mask` hides the
    // run's passwords in what is written; `mayKeep` says, before the page
    // is handled, whether the journal may keep it whole (a page that may
    // show the password in a form no mask knows may not).
    DecisionRecorder(std::function<QJsonObject()> state, std::function<QString(const QString&)> mask,
                     std::function<bool(const Page&)> mayKeep)
        : state_(std::move(state)), mask_(std::move(mask)), mayKeep_(std::move(mayKeep))
    {
    }

    // None when null.
    void SetJournal(Journal* journal) { journal_ = journal; }
    // Runs one decision, journalled when there is a journal; a decision
    // taken within another is part of it.
    void Decide(const char* browser, const QString& takenFor, const Page* page, const std::function<void()>& run);
    // An action a machine asks of a browser (held: it waits for the pause).
    void MachineAction(const char* browser, const char* kind, const QString& what, bool held);
    // A page the room itself loads in the main browser.
    void RoomLoad(const QString& url);

private:
    std::function<QJsonObject()> state_;
    std::function<QString(const QString&)> mask_;
    std::function<bool(const Page&)> mayKeep_;
    Journal* journal_ = nullptr;
    QJsonArray actions_;
    bool recording_ = false;
};

} // namespace kv
