// The check of the game on a made-up site served by a scripted browser: its
// way in, what it asks for (addresses only), how it reads each entry, its
// exit codes, and what it says of scripts and of two engines' readings.
#include "check/GameCheck.h"
#include "check/CheckPlan.h"
#include "game/GameContract.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMap>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <gtest/gtest.h>

namespace kv::check {
namespace {

// Runs GameCheck from its login to its report against FakeSite, whose pages are built from the
// same table of entries the check reads. RunCheck sets up the check, waits in an event loop for
// Finished and returns the report. ServingBrowser stands between the two: it answers each Navigate
// later, on the loop, and passes the page to the check's handler. A test removes an entry by
// putting its key in the site's taken set, and a second ServingBrowser can play the light engine
// as the twin. The browsers hold their site by reference, so the site must outlive them.
const QString kRoot = QStringLiteral("http://game.test");

// The length is passed along because a string_view need not end in a zero byte.
QString Utf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// A site laid out from the game's table: every page kind reached by its
// address shows each of its entries on a line of its own; `taken` names
// entries left out. It logs every request with the browser that made it.
struct FakeSite {
    // Holds entry keys such as "storage.form.deposit", not the texts shown on the page.
    QSet<QString> taken;
    // When set, sending the login leads back to the login page instead of the account's own page.
    bool refuseLogin = false;
    // One session per account: a login ends the other browser's session.
    bool oneSession = false;
    // Past this many pages of the game (the way in counted), a login page.
    int pagesBeforeLogout = -1;
    // The browser that sent a login last. This and the next two are mutable because Serve is const
    // and the browsers hold a const site.
    mutable QString holder;
    // Counted only when pagesBeforeLogout is set, and the request that is turned away counts too.
    mutable int served = 0;
    mutable QStringList log;

    // Writes the entries as lines of HTML in the shape their kind calls for, leaving out those
    // that are taken or that belong elsewhere than in the body.
    QString BodyOf(const game::PageKind& kind) const
    {
        QStringList lines;
        for (const game::Entry& e : kind.entries) {
            if (taken.contains(Utf8(e.key)) || e.where != game::Where::Body)
                continue;
            // An entry matched by its prefix gets a 7 after its text, so a check that compared the
            // whole name would not find it.
            const QString text = Utf8(e.text) + (e.match == game::Match::Prefix ? QStringLiteral("7") : QString());
            switch (e.kind) {
            case game::Kind::Form: lines << QStringLiteral("<FORM id=%1></FORM>").arg(text); break;
            case game::Kind::Field: lines << QStringLiteral("<INPUT name=%1>").arg(text); break;
            case game::Kind::Link:
            // The added p completes a text that ends in an open address: one ending in "/profile/"
            // becomes "/profile/p", which Serve answers with the profile page.
            case game::Kind::Marker: lines << text + QStringLiteral("p\">x</A>"); break;
            }
        }
        return lines.join(u'\n');
    }

    // The order of the branches matters. The login page and the sending of the login come before
    // the session test, so a browser without a session can still get in; an unknown address falls
    // through to the not-found page.
    Page Serve(const QString& url, const QString& who) const
    {
        // Each line is the browser's name, a space and the address. The twin tests look for lines
        // by that beginning.
        log << who + u' ' + url;
        const QString path = url.mid(kRoot.size());
        using game::EntryId;
        const auto text = [](EntryId id) { return game::Text(id); };
        if (path == text(EntryId::PortalLoginPage))
            return Page::FromBody(url, QStringLiteral("Вход на портал"), BodyOf(game::Page(game::PageId::PortalLogin)));
        // Only the beginning has to match, so the address may carry more after it. The session
        // passes to the sender even if the login is then refused.
        if (path.startsWith(text(EntryId::PortalLoginSend))) {
            holder = who;
            return refuseLogin ? Page::FromBody(kRoot + text(EntryId::PortalLoginPage), QStringLiteral("Вход"), {})
                               : Page::FromBody(url, QStringLiteral("Моя страница"), {});
        }
        // With the defaults neither half applies and nobody is logged out. With pagesBeforeLogout
        // at 3, the count reaches 1, 2 and 3 for served pages, and the fourth request gets the
        // login page.
        if ((oneSession && holder != who) || (pagesBeforeLogout >= 0 && ++served > pagesBeforeLogout))
            return Page::FromBody(kRoot + u'/' + text(EntryId::GameLoginAddress), QStringLiteral("Вход"), {});
        // The page comes back under another address than the one asked for, as after a redirect.
        if (path == text(EntryId::PortalHomeEnter))
            return Page::FromBody(kRoot + QStringLiteral("/game/index"), QStringLiteral("Игра"),
                                  BodyOf(game::Page(game::PageId::Main)));
        if (path == QLatin1String("/profile/p"))
            return Page::FromBody(url, QStringLiteral("Профиль"), BodyOf(game::Page(game::PageId::Profile)));
        // Any link entry in the table whose text is exactly this path leads to the page kind that
        // holds it; the first match wins.
        for (const game::PageKind& kind : game::Pages())
            for (const game::Entry& e : kind.entries)
                if (e.kind == game::Kind::Link && path == Utf8(e.text))
                    return Page::FromBody(url, Utf8(kind.title), BodyOf(kind));
        // An address outside the table still gets a page, but one without any entries on it.
        return Page::FromBody(url, QStringLiteral("Не найдена"), QStringLiteral("<H1>Страница не найдена</H1>"));
    }
};

// Answers every address from the fake site on the event loop, as a browser
// does; records what it was asked.
class ServingBrowser : public Browser {
public:
    explicit ServingBrowser(const FakeSite& site, QString who = QStringLiteral("full"))
        : site_(site), who_(std::move(who))
    {
    }
    // The address is recorded at once, the answer comes on a later turn of the loop. The handler
    // therefore never runs inside Navigate, and the check can finish its own step first.
    void Navigate(const QString& url) override
    {
        navigations << url;
        QTimer::singleShot(0, [this, url] {
            // The page is stored before the handler runs, so CurrentPage already agrees with what
            // the handler receives.
            page_ = site_.Serve(url, who_);
            if (handler_)
                handler_(page_);
        });
    }
    // Serves nothing. The recorded mark does not begin with the site's root, so a refresh would
    // fail the tests that look at every navigation.
    void Refresh() override { navigations << QStringLiteral("<refresh>"); }
    // Keeps the field's name and drops its value; the tests compare which fields were filled and
    // in what order.
    void SetFieldValue(const QString& name, const QString&) override { fields << name; }
    const Page& CurrentPage() const override { return page_; }
    bool LoadInProgress() const override { return false; }
    void SetPageHandler(PageHandler handler) override { handler_ = std::move(handler); }

    QStringList navigations;
    QStringList fields;

private:
    const FakeSite& site_;
    const QString who_;
    Page page_;
    PageHandler handler_;
};

// The modes from which PlanFor makes the plan. RunCheck replaces the entrance with its own
// argument.
game::Modes AllModes()
{
    game::Modes modes;
    modes.entrance = 1;
    modes.chain = 0;
    modes.attack = 2;
    modes.money = true;
    modes.rejects = true;
    return modes;
}

// Runs one check to its end and returns a copy of its report. The twin may be null, and then no
// second engine takes part.
CheckReport RunCheck(ServingBrowser& web, int entrance = 1, bool attended = false, Browser* twin = nullptr)
{
    CheckSetup setup;
    // All three addresses lead to the one fake site, so a request built from any of them can be
    // answered.
    setup.urls.GameSiteUrl = setup.urls.PortalGameUrl = setup.urls.PortalUrl = kRoot;
    setup.entrance = entrance;
    setup.login = QStringLiteral("chief");
    setup.pass = QStringLiteral("s3cret");
    setup.attended = attended;
    // No pause between pages, which keeps a whole run short.
    setup.paceMs = 0;
    game::Modes modes = AllModes();
    // The plan and the setup must name the same entrance, so both take it from the argument.
    modes.entrance = entrance;
    GameCheck check(CheckPorts{web, twin, nullptr, nullptr}, setup, PlanFor(modes));
    CheckReport report;
    QEventLoop loop;
    // The report is copied out before the loop is told to stop, because the check is a local
    // object and ends with this function.
    check.Finished = [&](const CheckReport& r) {
        report = r;
        loop.quit();
    };
    // Begin is posted to the loop, not called directly. A check that finished at once, before
    // exec(), would have its quit lost and the loop would run on until the time limit.
    QTimer::singleShot(0, &check, [&] { check.Begin(); });
    // After 20 seconds the loop ends anyway and the report comes back as it was constructed, so a
    // check that hangs fails its test instead of blocking the run.
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    loop.exec();
    return report;
}

// Flattens the pages into one map by entry id; if an id stands on two pages, the later page's
// state is the one kept.
QMap<QString, EntryState> States(const CheckReport& report)
{
    QMap<QString, EntryState> states;
    for (const PageCheck& page : report.pages)
        for (const EntryCheck& e : page.entries)
            states.insert(e.id, e.state);
    return states;
}

TEST(GameCheck, EverythingThereAsksByAddressOnlyAndEndsWithZero)
{
    FakeSite site;
    ServingBrowser web(site);
    const CheckReport report = RunCheck(web);
    EXPECT_EQ(report.ExitCode(), 0) << report.Table().toStdString();
    for (const QString& url : web.navigations)
        EXPECT_TRUE(url.startsWith(kRoot)) << url.toStdString(); // never a script in a page
    // Comparing the whole list also fixes the order, name before password, and that no other field
    // is touched.
    EXPECT_EQ(web.fields, (QStringList{QStringLiteral("name"), QStringLiteral("password")}));
    const QMap<QString, EntryState> states = States(report);
    EXPECT_EQ(states.value(QStringLiteral("storage.form.deposit")), EntryState::Found);
    EXPECT_EQ(states.value(QStringLiteral("applications.form.accept")), EntryState::Found); // by its prefix
    EXPECT_EQ(states.value(QStringLiteral("profile.marker.attack")), EntryState::Found);    // by the player's link
    EXPECT_EQ(states.value(QStringLiteral("walker.link.news")), EntryState::Found);
    // Only a form leads to the chat room: not asked for, not judged.
    EXPECT_EQ(states.value(QStringLiteral("chat_room.form.send")), EntryState::NotChecked);
    // The room's address must not appear in any request, beyond the entry's state saying it was
    // not checked.
    EXPECT_FALSE(web.navigations.join(u' ').contains(QStringLiteral("/chat/room")));
}

TEST(GameCheck, AnEntryTakenAwayIsNamedAloneWithItsPage)
{
    // An entry the game may leave out ends as NotOffered with exit code 0; one that has to be
    // there ends as Missing with 1.
    struct Case {
        const char* key;
        EntryState state;
        int exitCode;
    };
    for (const Case& c :
         {Case{"storage.form.deposit", EntryState::Missing, 1}, Case{"chat.form.room", EntryState::Missing, 1},
          Case{"main.marker.logo", EntryState::Missing, 1}, Case{"portal_login.field.name", EntryState::Missing, 1},
          Case{"profile.marker.rating", EntryState::Missing, 1}, Case{"club.marker.take", EntryState::NotOffered, 0},
          Case{"applications.form.reject", EntryState::NotOffered, 0}}) {
        SCOPED_TRACE(c.key);
        FakeSite site;
        site.taken.insert(QLatin1String(c.key));
        ServingBrowser web(site);
        const CheckReport report = RunCheck(web);
        EXPECT_EQ(report.ExitCode(), c.exitCode);
        const QMap<QString, EntryState> states = States(report);
        for (auto it = states.begin(); it != states.end(); ++it) {
            if (it.key() == QLatin1String(c.key)) {
                EXPECT_EQ(it.value(), c.state);
            } else {
                // The others need not be Found, since some are not checked at all; they just must
                // not be blamed for the one removed.
                EXPECT_NE(it.value(), EntryState::Missing) << it.key().toStdString();
            }
        }
        const QStringList missing = report.MissingLines();
        // The exit code doubles as the expected count: 1 with exactly one missing line, 0 with
        // none.
        EXPECT_EQ(missing.size(), c.exitCode);
        if (!missing.isEmpty()) {
            EXPECT_TRUE(missing.first().contains(QLatin1String(c.key))) << missing.first().toStdString();
        }
    }
}

TEST(GameCheck, NoLoginEndsWithTwo)
{
    FakeSite site;
    site.refuseLogin = true;
    ServingBrowser refused(site);
    const CheckReport report = RunCheck(refused);
    // Code 2 sets a check that could not get in apart from one that got in and missed an entry.
    EXPECT_EQ(report.ExitCode(), 2);
    EXPECT_FALSE(report.loggedIn);
    EXPECT_TRUE(report.Table().contains(QStringLiteral("не принял")));

    // The game's own site needs a person to press its button: without a
    // window nothing is even asked for.
    FakeSite open;
    ServingBrowser unattended(open);
    // Entrance 0 is the game's own site, and false says that nobody is at the window.
    const CheckReport site0 = RunCheck(unattended, 0, false);
    EXPECT_EQ(site0.ExitCode(), 2);
    EXPECT_TRUE(site0.loginProblem.contains(QStringLiteral("портал")));
    EXPECT_TRUE(unattended.navigations.isEmpty());
}

TEST(GameCheck, ScriptKindsOnAPage)
{
    struct Case {
        const char* line;
        bool inl, ext, handlers, links;
    };
    // The rows take one kind of script at a time. The last has the same words in the text of the
    // page, outside any tag, where they must not count.
    for (const Case& c : {Case{"<DIV>plain</DIV>", false, false, false, false},
                          Case{"<SCRIPT>var a=1;</SCRIPT>", true, false, false, false},
                          Case{"<SCRIPT src=\"/a.js\"></SCRIPT>", false, true, false, false},
                          Case{"<INPUT type=button onclick=\"go();\">", false, false, true, false},
                          Case{"<A href=\"javascript:go()\">x</A>", false, false, false, true},
                          Case{"<DIV>onclick= in text, javascript: too</DIV>", false, false, false, false}}) {
        SCOPED_TRACE(c.line);
        const ScriptKinds kinds = GameCheck::ScriptsOn({QString::fromUtf8(c.line)});
        EXPECT_EQ(kinds.inlineScript, c.inl);
        EXPECT_EQ(kinds.externalScript, c.ext);
        EXPECT_EQ(kinds.eventHandlers, c.handlers);
        EXPECT_EQ(kinds.javascriptLinks, c.links);
    }
}

TEST(GameCheck, BothEnginesReadEachPageAndTheFirstDifferenceIsShown)
{
    EXPECT_TRUE(GameCheck::FirstDifference({QStringLiteral("a"), QStringLiteral("b")},
                                           {QStringLiteral("a"), QStringLiteral("b")})
                    .isEmpty());
    EXPECT_TRUE(GameCheck::FirstDifference({QStringLiteral("a"), QStringLiteral("b")},
                                           {QStringLiteral("a"), QStringLiteral("c")})
                    .startsWith(QStringLiteral("строка 2")));
    // When only one reading has a further line, that line is quoted as the difference.
    EXPECT_TRUE(GameCheck::FirstDifference({QStringLiteral("a")}, {QStringLiteral("a"), QStringLiteral("x")})
                    .contains(QStringLiteral("«x»")));
    // The game's figures move between the two requests: not a difference.
    EXPECT_TRUE(
        GameCheck::FirstDifference({QStringLiteral("Наличные: 5002")}, {QStringLiteral("Наличные: 5004")}).isEmpty());

    FakeSite site;
    ServingBrowser web(site);
    // The twin gets a site of its own without the deposit form, so the two readings can differ on
    // the storage page alone.
    FakeSite other;
    other.taken.insert(QStringLiteral("storage.form.deposit"));
    ServingBrowser twin(other);
    const CheckReport report = RunCheck(web, 1, false, &twin);
    // A difference between the engines does not change the exit code, which speaks only of what
    // the main browser found.
    EXPECT_EQ(report.ExitCode(), 0);
    for (const PageCheck& page : report.pages) {
        // Pages not reached, or reached in another way than through the site, have nothing to
        // compare.
        if (!page.reached || page.reach != PageCheck::Reach::Site)
            continue;
        SCOPED_TRACE(page.id.toStdString());
        ASSERT_TRUE(page.compared);
        // The optional is read below, so the test must stop here if it is empty.
        ASSERT_TRUE(page.enginesDiffer.has_value());
        // Both sides are true for every page but storage, where both must be false: the difference
        // is seen there and nowhere else.
        EXPECT_EQ(page.enginesDiffer->isEmpty(), page.id != QLatin1String("storage"))
            << page.enginesDiffer->toStdString();
    }
    for (const QString& url : twin.navigations)
        EXPECT_TRUE(url.startsWith(kRoot)) << url.toStdString();
}

// The game may keep one session per account: the light engine logs in only
// once the full one has read every page, so its login cannot turn the full
// engine's later pages into login pages.
TEST(GameCheck, TheTwinLogsInOnlyAfterTheMainBrowsersLastPage)
{
    FakeSite site;
    // Both browsers share this site and its single session, so a twin that logged in too early
    // would turn the full engine's next page into a login page.
    site.oneSession = true;
    ServingBrowser web(site, QStringLiteral("full"));
    ServingBrowser twin(site, QStringLiteral("light"));
    const CheckReport report = RunCheck(web, 1, false, &twin);
    EXPECT_EQ(report.ExitCode(), 0) << report.Table().toStdString();
    EXPECT_TRUE(report.enginesNote.isEmpty()) << report.enginesNote.toStdString();

    // The index of this browser's last request in the shared log, or -1 if it made none.
    const auto lastOf = [&](const QString& who) {
        qsizetype last = -1;
        for (qsizetype i = 0; i < site.log.size(); ++i)
            if (site.log.at(i).startsWith(who + u' '))
                last = i;
        return last;
    };
    const QString send = QStringLiteral("light ") + kRoot + game::Text(game::EntryId::PortalLoginSend);
    const auto twinLogin =
        std::find_if(site.log.cbegin(), site.log.cend(), [&](const QString& line) { return line.startsWith(send); });
    // Without this stop, a twin that never logged in would give the end of the log as its position
    // and pass the next comparison.
    ASSERT_NE(twinLogin, site.log.cend());
    EXPECT_GT(twinLogin - site.log.cbegin(), lastOf(QStringLiteral("full"))) << site.log.join(u'\n').toStdString();

    int compared = 0;
    for (const PageCheck& page : report.pages) {
        if (!page.compared)
            continue;
        ++compared;
        // enginesDiffer is an optional, so equality with an empty string demands both that a
        // comparison was made and that it found nothing.
        EXPECT_EQ(page.enginesDiffer, QString()) << page.id.toStdString();
    }
    // Guards against a loop that passes because no page was compared.
    EXPECT_GT(compared, 3);
}

// A login page in the twin's pass stops the comparison there; what the full
// engine found stands.
TEST(GameCheck, TheTwinLosingItsSessionStopsOnlyTheComparison)
{
    FakeSite site;
    ServingBrowser web(site);
    FakeSite other;
    // The count includes the way in, so of three pages two remain for the comparison, which is the
    // number expected below.
    other.pagesBeforeLogout = 3; // the way in, then two pages
    ServingBrowser twin(other, QStringLiteral("light"));
    const CheckReport report = RunCheck(web, 1, false, &twin);
    EXPECT_EQ(report.ExitCode(), 0) << report.Table().toStdString();
    EXPECT_TRUE(report.enginesNote.contains(QStringLiteral("потерял сессию"))) << report.enginesNote.toStdString();
    int compared = 0;
    for (const PageCheck& page : report.pages) {
        compared += page.compared ? 1 : 0;
        if (page.compared) {
            EXPECT_EQ(page.enginesDiffer, QString()) << page.id.toStdString();
        }
    }
    EXPECT_EQ(compared, 2);
    // Nothing asked for after the login page.
    EXPECT_EQ(other.served, 4) << other.log.join(u'\n').toStdString();
}

// The full engine keeps a bounded part of a page for the comparison; a
// difference past it is still told, a moved figure still is not.
TEST(GameCheck, AReadingKeptForTheTwinIsBounded)
{
    // Each line has 42 to 46 characters, about 909,000 in all, which is meant to be far more than
    // a reading keeps.
    QStringList page;
    for (int i = 0; i < 20000; ++i)
        page << QStringLiteral("<TR><TD>строка %1 таблицы игроков</TD></TR>").arg(i);
    const GameCheck::Reading kept = GameCheck::Reading::Of(0, kRoot, page);
    // The allowance above kKeptChars leaves room for the address and a small fixed part kept
    // beside the lines.
    EXPECT_LE(kept.Size(), GameCheck::kKeptChars + 64 + kRoot.size());
    EXPECT_LT(kept.lines.size(), page.size());

    struct Case {
        const char* name;
        int line; // changed, -1 none; -2 one line more
        QString replacement;
        QString expected; // start of the answer
    };
    for (const Case& c : {Case{"alike", -1, {}, {}},
                          Case{"early line", 2, QStringLiteral("<TR>другое</TR>"), QStringLiteral("строка 3:")},
                          Case{"late line", 19000, QStringLiteral("<TR>другое</TR>"), QStringLiteral("строки с ")},
                          Case{"late figure", 19000, QStringLiteral("<TR><TD>строка 7 таблицы игроков</TD></TR>"), {}},
                          Case{"one more", -2, QStringLiteral("<TR>ещё</TR>"), QStringLiteral("строки с ")}}) {
        SCOPED_TRACE(c.name);
        QStringList light = page;
        if (c.line >= 0)
            light[c.line] = c.replacement;
        else if (c.line == -2)
            light << c.replacement;
        const QString answer = GameCheck::FirstDifference(kept, light);
        // An empty expectation needs its own branch, because every string starts with the empty
        // one and startsWith would accept any answer.
        EXPECT_TRUE(c.expected.isEmpty() ? answer.isEmpty() : answer.startsWith(c.expected)) << answer.toStdString();
    }
}

} // namespace
} // namespace kv::check

// The browsers are scripted, so an application without a window is enough; it must exist before
// the tests because their timers and event loops need it.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
