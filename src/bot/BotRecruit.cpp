// Recruiting: the chat posts, the alliance applications and the storage
// deposit that closes the hourly cycle.
#include "bot/BotMachine.h"

#include "core/Log.h"
#include "core/PageAccess.h"
#include "game/GameContract.h"

namespace kv {

namespace {

using game::EntryId;
using game::Text;

// The room form is missing when the chat page did not load as expected; the
// guard keeps the script from failing in the page.
QString AllianceRoomScript()
{
    const QString& room = Text(EntryId::ChatFormRoom);
    return QStringLiteral("javascript: var element=document.getElementById('%1'); "
                          "if(element) {document.getElementById('%1').submit();}")
        .arg(room);
}

// The applicant's rank stands four lines above the line with the accept
// form. An application near the top of the page has no rank line to read:
// such an applicant is neither accepted nor rejected on a guess.
bool RankReadable(qsizetype i)
{
    return i >= 4;
}

bool IsRegularApplicant(const QStringList& lines, qsizetype i)
{
    return lines.at(i - 4).contains(Text(EntryId::ApplicationsMarkerRegular));
}

QString ApplicantId(const QString& line)
{
    return CutBetween(line, Text(EntryId::ApplicationsMarkerAccept), 10, QStringLiteral(")"), 2, QStringLiteral(")"),
                      2);
}

// Appends the valid ids of the application lines whose rank test gives
// `regular`; with `anyRank` the rank is not looked at.
void CollectApplicants(const QStringList& lines, bool anyRank, bool regular, QStringList& ids)
{
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString& line = lines.at(i);
        if (!line.contains(Text(EntryId::ApplicationsMarkerAccept)))
            continue;
        const QString id = ApplicantId(line);
        if (!anyRank && !RankReadable(i)) {
            if (!regular) // said once, on the second look at the list
                qCInfo(lcBot).noquote() << "An applicant's rank cannot be read; kept for the player to decide:" << id;
            continue;
        }
        if (!anyRank && IsRegularApplicant(lines, i) != regular)
            continue;
        if (IsValidId(id))
            ids.append(id);
    }
}

} // namespace

bool BotMachine::ChatBlock()
{
    if (Step == 1) {
        Status(u"Переходим в чат...");
        PauseNow();
        GoTo(Text(EntryId::ChatPage), 2);
        return true;
    }
    if (Step == 2) {
        Status(u"Переходим в комнату \"Альянсы\"...");
        PauseNow();
        p_.Timers.ChatTimer.SetEnabled(true);
        Step = 3;
        // A pass that a new login interrupted goes on with the posts it still
        // owes; any other begins anew.
        if (marks_.stage != CycleMarks::Stage::Posting)
            marks_ = {CycleMarks::Stage::Posting, p_.Clock.NowSeconds(), 0};
        TickCount = qBound(0, marks_.posts, qMax(0, Settings().KolMessages));
        PostPending = false;
        loadWaitSince_ = -1;
        Present({EntryId::ChatFormRoom});
        NavigateMain(AllianceRoomScript());
        return true;
    }
    if (Step == 3) {
        // The post's page is back: the rotation moves on only now, so a post
        // a lost session swallowed is sent again, not skipped.
        if (PostPending && Settings().SwitchMessages)
            MessageNo = MessageNo % 4 + 1;
        PostPending = false;
        TickCount += 1;
        const int wanted = Settings().KolMessages;
        // Equality, not "at least": the room page is the first completion
        // counted, so N posts end the phase at completion N + 1.
        if (qint64(wanted) + 1 == qint64(TickCount)) {
            p_.Timers.ChatTimer.SetEnabled(false);
            ChatPhase = false;
            Step = 1;
            RequestsPhase = true;
            marks_ = {CycleMarks::Stage::Posted, p_.Clock.NowSeconds(), marks_.posts};
        }
    }
    return false;
}

bool BotMachine::PageOnItsWay()
{
    if (!p_.Web.LoadInProgress()) {
        loadWaitSince_ = -1;
        return false;
    }
    const qint64 now = p_.Clock.NowSeconds();
    if (loadWaitSince_ < 0)
        loadWaitSince_ = now;
    if (now - loadWaitSince_ < Browser::kPageLoadLimitMs / 1000)
        return true;
    // The browser would have given up on this page by now: the tick acts.
    qCInfo(lcBot) << "A page has been on its way for" << now - loadWaitSince_ << "s; the chat tick goes on regardless";
    loadWaitSince_ = -1;
    return false;
}

void BotMachine::ChatTimerTimer()
{
    // A page on its way (the room's own, or the last post's) comes before
    // the next post: a post sent meanwhile would be taken for answered by
    // that page, and the rotation would skip it. A post or room script that
    // sent nothing leaves nothing to wait for: the tick tries again.
    if (ChatPhase && Step == 3 && PageOnItsWay())
        return;
    Status(u"Пишем сообщения в чат...");
    QString text;
    PostPending = ChatPhase && Step == 3;
    if (Settings().SwitchMessages) {
        // MessageNo only ever holds 1..4; anything else starts the rotation over.
        if (MessageNo < 1 || MessageNo > 4)
            MessageNo = 1;
        text = Settings().MessText(MessageNo);
        // A post in the phase moves the rotation on when its page comes back.
        if (!PostPending)
            MessageNo = MessageNo % 4 + 1;
    } else {
        text = Settings().MessText(1);
    }
    Present({EntryId::ChatRoomFieldMessage, EntryId::ChatRoomFormSend});
    p_.Web.SetFieldValue(Text(EntryId::ChatRoomFieldMessage), text);
    LastUrl = SubmitUrl(Text(EntryId::ChatRoomFormSend));
    NavigateMain(LastUrl, Outcome::PostAnswered);
}

bool BotMachine::RequestsBlock()
{
    if (Step == 1) {
        GoTo(u"Проверяем наличие заявок...", Text(EntryId::ApplicationsPage), 2);
        return true;
    }
    if (Step == 2) {
        Status(u"Получаем ID игроков...");
        ReadBodyLines(PageLines);
        CollectApplicants(PageLines, !Settings().AllowZavs, true, IdList);
        PageLines.clear();
        Step = 3;
        ListPos = 0;
    }
    if (Step == 3) {
        bool accept = ListPos < IdList.size();
        if (accept && !Settings().Ambassador)
            accept = ListPos < Settings().Diplomats;
        if (accept) {
            Status(u"Принимаем заявки в альянс...");
            SubmitForm({EntryId::ApplicationsFormAccept, IdList.at(ListPos)}, Outcome::ApplicationAccepted);
            ListPos += 1;
            return true;
        }
        IdList.clear();
        // The rejects come from the page shown now, which after an acceptance
        // is the list as the site left it.
        ReadBodyLines(PageLines);
        if (Settings().AllowZavs) {
            CollectApplicants(PageLines, false, false, IdList);
            PageLines.clear();
            Step = 4;
            ListPos = 0;
        } else {
            ListPos = 1000;
            Step = 4;
        }
    }
    if (Step == 4) {
        if (ListPos < IdList.size()) {
            Status(u"Отклоняем заявки игроков с низкой активностью...");
            SubmitForm({EntryId::ApplicationsFormReject, IdList.at(ListPos)}, Outcome::ApplicationRejected);
            ListPos += 1;
            return true;
        }
        IdList.clear();
        if (marks_.stage != CycleMarks::Stage::Answered)
            marks_ = {CycleMarks::Stage::Answered, p_.Clock.NowSeconds(), 0};
        if (Settings().Ambassador) {
            RequestsPhase = false;
            ChatPhase = true;
            GoTo(Text(EntryId::ChatPage), 2);
            return true;
        }
        return DepositStep();
    }
    return false;
}

bool BotMachine::DepositStep()
{
    if (!Settings().Money) {
        EndOfCycle();
        return false;
    }
    LastUrl = SiteRoot + Text(EntryId::StoragePage);
    if (!SamePage(page_->url, LastUrl)) {
        Status(u"Переходим в хранилище...");
        NavigateMain(LastUrl);
        return true;
    }
    if (!DepositSent) {
        Status(u"Складываем деньги в хранилище...");
        PauseNow();
        SubmitForm(EntryId::StorageFormDeposit, Outcome::DepositAnswered);
        DepositSent = true;
        return true;
    }
    PauseNow();
    EndOfCycle();
    return false;
}

void BotMachine::SubmissionUnanswered()
{
    // No page came for the post or the deposit: the page the watchdog loads
    // now is not their answer, and the step sends them again. The chat room
    // loaded again is counted like a post's page, so the post it stands for
    // is still owed.
    if (PostPending && ChatPhase && Step == 3 && TickCount > 0)
        TickCount -= 1;
    PostPending = false;
    DepositSent = false;
    answerDue_.reset();
}

void BotMachine::EndOfCycle()
{
    // The walker starts again from the first page of its table.
    TickCount = 0;
    RequestsPhase = false;
    DepositSent = false;
    marks_ = {CycleMarks::Stage::Ended, p_.Clock.NowSeconds(), 0};
    // A new login may have shortened the wait for the hourly pass: a whole one again.
    p_.Timers.HourTimer.SetInterval(kHourPassMs);
    p_.Timers.HourTimer.SetEnabled(true);
    p_.Timers.ActiveTimer.SetEnabled(true);
}

} // namespace kv
