/*
 * Drives the main browser page by page: each completed load goes through the phase blocks, whose
 * flags and Step decide what is done and which address is asked for next. Blocks and timers
 * navigate through NavigateMain, which also records what answer the coming page may bring;
 * TakeAnswer uses that record up and raises the outcome. Forms and inputs a page lacked are
 * remembered for the user's message and the fault key. The key and mark functions turn the state
 * into strings that can be compared to see whether the bot moved or failed in the same place.
 */
#include "bot/BotMachine.h"

#include "core/Endpoints.h"
#include "core/Log.h"
#include "core/PageAccess.h"
#include "core/PageInHand.h"

#include <QUrl>
#include <utility>

namespace kv {

// SiteRoot is a reference into the shared state, not into the ports, so it stays valid after the
// ports are moved into p_.
BotMachine::BotMachine(BotPorts ports) : SiteRoot(ports.Shared.SiteRoot), p_(std::move(ports)) { }

void BotMachine::WebDocumentComplete(const Page& page)
{
    const PageInHand inHand(page_, page);
    // Whatever came is the page that followed the login: the wait for it is over.
    AwaitingPlayer = false;
    // Cleared before the blocks run, because a block may set these flags anew for the page after
    // this one.
    LoginAnswerDue = false;
    try {
        RunBlocks();
    } catch (const HandlerError& e) {
        // The state reached so far stays; the user sees why this page was left.
        Status(e.message());
    } catch (const PageReadError& e) {
        // The status line speaks the user's language; the engine's detail goes to the log.
        qCWarning(lcBot) << e.what();
        Status(u"Не удалось прочитать страницу.");
    }
    // Runs after the blocks, also when one of them threw, since it judges by the phase flags they
    // leave behind.
    NoteGameReached(page);
}

void BotMachine::TakeAnswer(const Page& page)
{
    // The expected answer is taken out whatever the page is, so one submission can count at most
    // once; a login page uses it up without an outcome.
    const std::optional<Outcome> answered = std::exchange(answerDue_, std::nullopt);
    if (!answered || IsLoginPage(page, p_.Shared.Urls))
        return;
    // A post answered outside a chat pass is still raised below, but leaves the cycle's marks
    // alone.
    if (*answered == Outcome::PostAnswered && marks_.stage == CycleMarks::Stage::Posting) {
        // The alliance has seen it: a new login's pass does not post it again.
        ++marks_.posts;
        marks_.since = p_.Clock.NowSeconds();
    }
    Raise(*answered);
}

void BotMachine::NoteGameReached(const Page& page)
{
    if (!awaitingGame_ || AuthPhase || EnterPhase || AwaitingPlayer || IsLoginPage(page, p_.Shared.Urls))
        return;
    awaitingGame_ = false;
    Raise(Outcome::LoggedIn);
}

void BotMachine::Raise(Outcome what, double amount)
{
    if (p_.Outcomes)
        p_.Outcomes(what, amount);
}

void BotMachine::RunBlocks()
{
    if (MaintenanceCheck())
        return;
    // A block that returns true ends this completion. One that returns false lets a later phase
    // act on the same page: when the chat block counts its last post it sets RequestsPhase, and
    // the applications block starts at once.
    if (AuthPhase && LoginBlock())
        return;
    if (EnterPhase && EnterBlock())
        return;
    if (!LogoLoaded)
        LogoBlock();
    if (BonusPhase && BonusBlock())
        return;
    if (ClubPhase && ClubBlock())
        return;
    if (ChatPhase && ChatBlock())
        return;
    if (RequestsPhase && RequestsBlock())
        return;
    if (CleanPhase && CleanBlock())
        return;
}

bool BotMachine::Present(std::initializer_list<Needed> needed)
{
    const Page& page = Shown();
    if (!page.readable)
        return true;
    const QString path = QUrl(page.url).path();
    QStringList lacking;
    for (const Needed& n : needed) {
        const bool form = game::Get(n.entry).kind == game::Kind::Form;
        const QString name = n.Name();
        // A form counts only by its id, an input by its id or its name.
        const bool found = HasAttribute(page.lines, QStringLiteral("id"), name)
            || (!form && HasAttribute(page.lines, QStringLiteral("name"), name));
        const auto same = [&](const MissingElement& m) { return m.form == form && m.name == name; };
        // The old entry goes in either case: a found element drops off the list, and one still
        // lacking is added again at the end with the current path.
        Missing.removeIf(same);
        if (found)
            continue;
        const game::Entry& e = game::Get(n.entry);
        lacking << QStringLiteral("%1 %2 (%3, page %4)")
                       .arg(form ? QStringLiteral("the form") : QStringLiteral("the input"), name, game::Str(e.key),
                            game::Str(game::Page(e.page).key));
        Missing.append({path, form, name, n.entry});
    }
    while (Missing.size() > 8)
        Missing.removeFirst();
    if (lacking.isEmpty())
        return true;
    qCInfo(lcBot).noquote() << QStringLiteral("Missing on %1: %2").arg(path, lacking.join(QStringLiteral(", ")));
    return false;
}

void BotMachine::SubmitForm(const Needed& form, std::optional<Outcome> answer)
{
    Present({form});
    NavigateMain(SubmitUrl(form.Name()), answer);
}

Phrase BotMachine::MissingText() const
{
    if (Missing.isEmpty())
        return {};
    Phrase text(u"Не найдено на страницах игры: ");
    for (qsizetype i = 0; i < Missing.size(); ++i) {
        const MissingElement& m = Missing[i];
        if (i > 0)
            text = text + Phrase(u", ");
        const game::Entry& e = game::Get(m.entry);
        text = text
            + (m.form ? Phrase(u"форма %1 (%2, страница «%3», %4)") : Phrase(u"поле %1 (%2, страница «%3», %4)"))
                  .arg(m.name)
                  .arg(game::Str(e.key))
                  .arg(game::Str(game::Page(e.page).title))
                  .arg(m.path);
    }
    return text + Phrase(u".");
}

QString BotMachine::PhaseKey() const
{
    QString key;
    bool inPhase = false;
    // In the chat phase at step 3 the key is "0000100|3".
    for (bool flag : {AuthPhase, EnterPhase, BonusPhase, ClubPhase, ChatPhase, RequestsPhase, CleanPhase}) {
        key += flag ? u'1' : u'0';
        inPhase = inPhase || flag;
    }
    // Step keeps what the last phase left in it while the walker runs.
    return inPhase ? key + u'|' + QString::number(Step) : key;
}

QString BotMachine::FaultKey() const
{
    // Only what is missing on the page shown now: the list also keeps what
    // earlier pages lacked.
    const QString path = QUrl(p_.Web.CurrentPage().url).path();
    QString key = PhaseKey();
    for (const MissingElement& m : Missing)
        if (m.path == path)
            key += (m.form ? QStringLiteral("|form ") : QStringLiteral("|input ")) + m.name;
    return key;
}

qint64 BotMachine::HourSeconds() const
{
    // At a scale of 1 this gives 3630 seconds, at 60 it gives 60. The inner qMax prevents a
    // division by zero, the outer one keeps the result at one second or more.
    return qMax<qint64>(1, kHourPassMs / 1000 / qMax(1, p_.TimeScale));
}

QString BotMachine::ProgressMark() const
{
    QString mark;
    for (bool flag : {AuthPhase, EnterPhase, BonusPhase, ClubPhase, ChatPhase, RequestsPhase, DepositSent, CleanPhase,
                      CleanSecondPass})
        mark += flag ? u'1' : u'0';
    // The separators keep neighbouring numbers apart: step 1 with count 12 must not read like step
    // 11 with count 2.
    mark += QStringLiteral("|%1|%2|%3|%4|%5|%6|")
                .arg(Step)
                .arg(TickCount)
                .arg(ListPos)
                .arg(MessageNo)
                .arg(NextPage)
                .arg(IdList.size());
    return mark + LastUrl;
}

void BotMachine::ResetForNewLogin()
{
    AuthPhase = EnterPhase = BonusPhase = ClubPhase = ChatPhase = RequestsPhase = false;
    DepositSent = false;
    CleanPhase = false;
    PostPending = false;
    AwaitingPlayer = false;
    LoginAnswerDue = false;
    Step = 0;
    ListPos = 0;
    TickCount = 0;
    IdList.clear();
    PageLines.clear();
    // A start time left from before the login could make PageOnItsWay take the first new wait for
    // one already past its limit.
    loadWaitSince_ = -1;
    for (TimerPort* t : {&p_.Timers.ChatTimer, &p_.Timers.HourTimer, &p_.Timers.ActiveTimer, &p_.Timers.ErrorTimer})
        t->SetEnabled(false);
}

void BotMachine::NavigateMain(const QString& url, std::optional<Outcome> answer)
{
    // Every navigation overwrites the expected answer, a plain one with nothing, so a page asked
    // for later is not taken for the reply to an earlier submission.
    answerDue_ = answer;
    // Navigation errors are dropped: the next completion or timer moves on.
    try {
        p_.Web.Navigate(url);
    } catch (...) {
        qCWarning(lcBot).noquote() << "Navigation failed:" << url;
    }
}

void BotMachine::GoTo(const QString& path, qint32 nextStep)
{
    LastUrl = SiteRoot + path;
    // The step is set before navigating, so the completion of the new page finds it in place.
    Step = nextStep;
    NavigateMain(LastUrl);
}

void BotMachine::GoTo(const Phrase& status, const QString& path, qint32 nextStep)
{
    Status(status);
    GoTo(path, nextStep);
}

void BotMachine::ReadBodyLines(QStringList& lines)
{
    // page_ is not checked here, so this may be called only while a completion is being handled;
    // code run by a timer has to go through Shown.
    lines = page_->Lines();
}

void BotMachine::ReadPageTitle()
{
    TextBuf = page_->title;
}

bool BotMachine::UrlContains(const QString& marker) const
{
    return page_->url.contains(marker);
}

void BotMachine::Status(const Phrase& text)
{
    p_.Ui.SetStatus(text);
}

void BotMachine::PauseNow()
{
    p_.Pause.Pause();
}

} // namespace kv
