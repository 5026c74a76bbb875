// Alliance cleanup: walks the member list page by page, twice, and removes
// every member below the rank "Недремлющий" who is not on the exclusion list.
#include "bot/BotMachine.h"

#include "core/PageAccess.h"
#include "game/GameContract.h"

#include <QRegularExpression>

namespace kv {

namespace {

using game::EntryId;
using game::Text;

constexpr char16_t kDoneText[] = u"Все игроки, ниже Недремлющих удалены.";

// The rank stands two lines below the member's line. A member line among the
// last two lines of the page has no rank line to read, and a member whose
// rank cannot be seen is kept rather than removed.
bool IsBelowKeptRanks(const QStringList& lines, qsizetype i)
{
    if (i + 2 >= lines.size())
        return false;
    const QString& rank = lines.at(i + 2);
    return !rank.contains(Text(EntryId::MembersMarkerRegular)) && !rank.contains(Text(EntryId::MembersMarkerVigilant));
}

QString MemberId(const QString& line)
{
    return CutBetween(line, Text(EntryId::MembersMarkerMember), 36, QStringLiteral("\">"), 3, QStringLiteral("\">"), 1);
}

// A line of markup as the page shows it: tags dropped, the common entities
// read, spaces run together.
QString PlainText(const QString& markup)
{
    static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
    QString text = markup;
    text.remove(tag);
    text.replace(QStringLiteral("&nbsp;"), QStringLiteral(" "));
    text.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    text.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    text.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
    text.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    return text.simplified();
}

// The member's name: the link's text after the id.
QString MemberName(const QString& line)
{
    const qsizetype at = line.indexOf(Text(EntryId::MembersMarkerMember));
    const qsizetype from = at < 0 ? -1 : line.indexOf(QStringLiteral("\">"), at);
    const qsizetype to = from < 0 ? -1 : line.indexOf(QStringLiteral("</A>"), from);
    return to < 0 ? QString() : PlainText(line.mid(from + 2, to - from - 2));
}

QString NextPageCut(const QString& line)
{
    return CutBetween(line, Text(EntryId::MembersMarkerNextNumber), 6, QStringLiteral("&gt;"), 3,
                      QStringLiteral("&gt;"), 3);
}

} // namespace

void BotMachine::BeginCleanupWalk()
{
    CleanPhase = true;
    CleanPageNo = 1;
    CleanStop.clear();
    GoTo(u"Переходим в альянс...", Text(EntryId::MembersPage), 1);
}

bool BotMachine::CleanBlock()
{
    if (Step == 1) {
        Status(u"Получаем ID игроков, ниже Недремлющих...");
        ReadBodyLines(PageLines);
        // The list in the window is what counts, edits made during the walk included.
        const QString excluded = p_.Ui.ExcludedText();
        if (CleanPreview) {
            // Every member, and what a cleanup would do with them; nobody is
            // put on the list to remove.
            for (qsizetype i = 0; i < PageLines.size(); ++i) {
                if (!PageLines.at(i).contains(Text(EntryId::MembersMarkerMember)))
                    continue;
                CleanupEntry e;
                e.id = MemberId(PageLines.at(i));
                if (!IsValidId(e.id))
                    continue;
                e.name = MemberName(PageLines.at(i));
                e.page = CleanPageNo;
                e.rank = i + 2 < PageLines.size() ? PlainText(PageLines.at(i + 2)) : QString();
                if (!IsBelowKeptRanks(PageLines, i))
                    e.why = e.rank.isEmpty() ? QStringLiteral("ранг не виден") : QStringLiteral("ранг");
                else if (excluded.contains(e.id))
                    e.why = QStringLiteral("в списке исключений");
                else
                    e.remove = true;
                Preview.append(e);
            }
        }
        for (qsizetype i = 0; !CleanPreview && i < PageLines.size(); ++i) {
            if (!PageLines.at(i).contains(Text(EntryId::MembersMarkerMember)) || !IsBelowKeptRanks(PageLines, i))
                continue;
            const QString id = MemberId(PageLines.at(i));
            if (IsValidId(id) && !excluded.contains(id))
                IdList.append(id);
        }
        Step = 2;
    }
    if (Step == 2) {
        Status(u"Получаем номер следующей страницы...");
        ReadBodyLines(PageLines);
        // A page with no lines at all keeps the number found before.
        if (!PageLines.isEmpty()) {
            qsizetype last = -1; // the last link to a next page wins
            for (qsizetype i = 0; i < PageLines.size(); ++i)
                if (PageLines.at(i).contains(Text(EntryId::MembersMarkerNext)))
                    last = i;
            NextPage = 0;
            if (last >= 0) {
                const QString cut = NextPageCut(PageLines.at(last));
                int number = 0;
                // A link laid out otherwise than expected must not send the walk
                // to a page nobody asked for, nor back to one it has seen: the
                // walk ends after this page's removals, and says so.
                if (!ToInt(cut, number))
                    CleanStop = QStringLiteral("номер следующей страницы не распознан («%1»)").arg(cut);
                else if (number <= CleanPageNo)
                    CleanStop = QStringLiteral("следующая страница (%1) не дальше текущей").arg(number);
                else
                    NextPage = number;
            }
        }
        Step = 3;
        ListPos = IdList.isEmpty() ? 1000 : 0;
    }
    if (Step == 3) {
        if (ListPos < IdList.size()) {
            Status(u"Удаляем игроков, ниже Недремлющих...");
            SubmitForm({EntryId::MembersFormRemove, IdList.at(ListPos)});
            ListPos += 1;
            Step = 4;
            return true;
        }
        IdList.clear();
        if (CleanPreview && (!CleanStop.isEmpty() || NextPage == 0)) {
            // One walk is all a preview needs; the second pass is the cleanup's.
            PreviewStop = CleanStop;
            CleanStop.clear();
            CleanPhase = false;
            PreviewDone = true;
            return true;
        }
        if (!CleanStop.isEmpty()) {
            // Never the success text for a walk that did not see every page.
            const Phrase text = Phrase(u"Очистка альянса остановлена на странице %1: %2. Не все страницы просмотрены.")
                                    .arg(CleanPageNo)
                                    .arg(CleanStop);
            CleanStop.clear();
            CleanPhase = false;
            Status(text);
            p_.Ui.MessageBox(text, MsgIcon::Error);
            return true;
        }
        if (NextPage != 0) {
            CleanPageNo = NextPage;
            GoTo(u"Переходим а следующую страницу...", Text(EntryId::MembersPageNumbered) + QString::number(NextPage),
                 1);
            return true;
        }
        if (!CleanSecondPass) {
            CleanSecondPass = true;
            CleanPageNo = 1;
            GoTo(Text(EntryId::MembersPageNumbered), 1);
            return true;
        }
        CleanPhase = false;
        Status(kDoneText);
        p_.Ui.MessageBox(kDoneText, MsgIcon::Information);
        return true;
    }
    if (Step == 4) {
        SubmitForm(EntryId::RemovalFormConfirm, Outcome::MemberRemoved);
        Step = 3;
        return true;
    }
    return false;
}

} // namespace kv
