// Both engines over pages nobody here wrote, and the probes of what an old
// game server sends: each page is served byte for byte (HttpServer) to the
// full engine and to the light one, and what each completed is compared, as
// the bot reads it (location, title, whether there is a body, its lines).
// Then every form of a page is sent by both, with the game's own plain
// submission, and the requests compared byte for byte.
//
//   kv_corpus [--forms-per-page N] PATH...
//
// A PATH is an HTML file or a folder searched for *.html, *.htm, *.xhtml. A
// file NAME.headers beside a page gives the answer's header lines
// ("Content-Type: text/html; charset=windows-1251"; "Content-Type:" alone
// for an answer without one); without it, the page is served as a plain web
// server serves a file: text/html (application/xhtml+xml for .xhtml), no
// charset. Prints identical/total, each kind of difference with its count
// and an example, and every submission compared; exits 0 (a report, not a
// test).
#include "HttpServer.h"
#include "core/Page.h"
#include "engine/GameProfile.h"
#include "engine/WebEngineBrowser.h"
#include "light/LightBrowser.h"
#include "light/LightEngineSet.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebEngineProfile>

#include <unistd.h>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using kv::Page;
using kv::test::HttpServer;
using kv::test::Reply;
using kv::test::Request;

void Pump(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool WaitUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        Pump(5);
    }
    return true;
}

struct Source {
    QString name; // as shown: the path
    Reply answer;
    bool scripted = false;
    int forms = 0;
};

std::string Clip(const QString& text, int width = 110)
{
    QString t = text;
    t.replace(u'\n', QStringLiteral("\\n"));
    return (t.size() > width ? t.left(width) + QStringLiteral("…") : t).toStdString();
}

// Whether the page's own scripts could change what the full engine shows.
bool Scripted(const QByteArray& bytes)
{
    static const QRegularExpression handler(QStringLiteral(R"(<[^>]*\son[a-z]+\s*=)"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QString text = QString::fromLatin1(bytes);
    return text.contains(QStringLiteral("<script"), Qt::CaseInsensitive) || handler.match(text).hasMatch();
}

int CountForms(const QByteArray& bytes)
{
    static const QRegularExpression form(QStringLiteral(R"(<form[\s>/])"), QRegularExpression::CaseInsensitiveOption);
    int n = 0;
    auto it = form.globalMatch(QString::fromLatin1(bytes));
    while (it.hasNext()) {
        it.next();
        ++n;
    }
    return n;
}

// The page with an id of ours first on each form, so that the plain
// submission can name any of them (the first of two ids is the one kept).
QByteArray WithFormIds(const QByteArray& bytes)
{
    static const QRegularExpression form(QStringLiteral(R"(<form(?=[\s>/]))"),
                                         QRegularExpression::CaseInsensitiveOption);
    QString text = QString::fromLatin1(bytes);
    QString out;
    qsizetype at = 0;
    int n = 0;
    auto it = form.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        out += QStringView(text).mid(at, m.capturedEnd() - at);
        out += QStringLiteral(" id=\"kvcorpus%1\"").arg(n++);
        at = m.capturedEnd();
    }
    out += QStringView(text).mid(at);
    return out.toLatin1();
}

std::optional<Source> Read(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    Source s;
    s.name = path;
    const QByteArray bytes = file.readAll();
    s.answer.body = bytes.toStdString();
    s.answer.contentType.clear(); // only the one among the headers, if any
    s.scripted = Scripted(bytes);
    s.forms = CountForms(bytes);
    const QFileInfo info(path);
    QFile headers(info.path() + u'/' + info.completeBaseName() + QStringLiteral(".headers"));
    bool typed = false;
    if (headers.open(QIODevice::ReadOnly)) {
        for (const QByteArray& raw : headers.readAll().split('\n')) {
            const qsizetype colon = raw.indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray name = raw.left(colon).trimmed();
            const QByteArray value = raw.mid(colon + 1).trimmed();
            if (name.compare("Content-Type", Qt::CaseInsensitive) == 0) {
                typed = true;
                if (value.isEmpty())
                    continue; // no Content-Type at all
            }
            s.answer.headers.push_back({name.toStdString(), value.toStdString()});
        }
    }
    if (!typed)
        s.answer.headers.push_back(
            {"Content-Type",
             info.suffix().toLower() == QLatin1String("xhtml") ? "application/xhtml+xml" : "text/html"});
    return s;
}

std::vector<QString> Collect(const QStringList& paths)
{
    std::vector<QString> files;
    for (const QString& path : paths) {
        if (QFileInfo(path).isFile()) {
            files.push_back(path);
            continue;
        }
        QDirIterator it(path, {QStringLiteral("*.html"), QStringLiteral("*.htm"), QStringLiteral("*.xhtml")},
                        QDir::Files, QDirIterator::Subdirectories);
        std::vector<QString> found;
        while (it.hasNext())
            found.push_back(it.next());
        std::sort(found.begin(), found.end());
        files.insert(files.end(), found.begin(), found.end());
    }
    return files;
}

// One engine's browser, the pages it completed, and how to wait for them.
struct Side {
    kv::Browser* browser = nullptr;
    std::vector<Page> pages;

    // Loads, and waits until a page completed and nothing is on its way (or
    // until nothing is on its way, for a load that completes nothing).
    std::optional<Page> Load(const QString& url)
    {
        pages.clear();
        browser->Navigate(url);
        if (!WaitUntil([&] { return !pages.empty() && !browser->LoadInProgress(); }, 20000))
            return std::nullopt;
        return pages.back();
    }
    void Run(const QString& statement)
    {
        pages.clear();
        browser->Navigate(statement);
        WaitUntil([&] { return !pages.empty() && !browser->LoadInProgress(); }, 3000);
        WaitUntil([&] { return !browser->LoadInProgress(); }, 20000);
    }
};

// A multipart body's boundary is random in both engines: compared as one.
std::string Describe(const Request& s)
{
    std::string type = s.Header("Content-Type");
    std::string body = s.body;
    const auto at = type.find("boundary=");
    if (at != std::string::npos) {
        const std::string boundary = type.substr(at + 9);
        type = type.substr(0, at + 9) + "B";
        for (size_t p = 0; !boundary.empty() && (p = body.find(boundary, p)) != std::string::npos; p += 1)
            body.replace(p, boundary.size(), "B");
    }
    return s.method + ' ' + s.target + " [" + type + "] " + body;
}

// The requests for documents: the full engine also asks for a page's
// pictures, styles and scripts, which the light engine never fetches.
std::vector<std::string> Documents(const std::vector<Request>& sent)
{
    static const QRegularExpression resource(QStringLiteral(R"(\.(png|gif|jpe?g|css|js|ico|svg|woff2?|ttf)(\?|$))"),
                                             QRegularExpression::CaseInsensitiveOption);
    std::vector<std::string> kept;
    for (const Request& s : sent)
        if (s.method != "GET" || !resource.match(QString::fromStdString(s.target)).hasMatch())
            kept.push_back(Describe(s));
    return kept;
}

// What kind of difference two completions show, and one line of it.
std::pair<std::string, std::string> Kind(const Source& source, const Page& full, const Page& light)
{
    if (full.url != light.url)
        return {"location", Clip(full.url) + " / " + Clip(light.url)};
    if (full.readable != light.readable)
        return {"body read in one engine only", full.readable ? "full reads a body" : "light reads a body"};
    std::string where = "body";
    QString a, b;
    if (full.title != light.title) {
        where = "title";
        a = full.title;
        b = light.title;
    } else {
        const qsizetype n = std::max(full.lines.size(), light.lines.size());
        for (qsizetype i = 0; i < n; ++i) {
            a = i < full.lines.size() ? full.lines[i] : QStringLiteral("(no line)");
            b = i < light.lines.size() ? light.lines[i] : QStringLiteral("(no line)");
            if (a != b) {
                // From the first difference on, a little of each.
                qsizetype at = 0;
                while (at < a.size() && at < b.size() && a[at] == b[at])
                    ++at;
                at = std::max<qsizetype>(0, at - 30);
                a = a.mid(at);
                b = b.mid(at);
                break;
            }
        }
    }
    std::string kind = where;
    const std::string type = source.answer.Header("Content-Type");
    bool typed = false;
    for (const auto& h : source.answer.headers)
        typed =
            typed || QString::fromStdString(h.first).compare(QStringLiteral("Content-Type"), Qt::CaseInsensitive) == 0;
    if (!typed)
        kind += ", answer without Content-Type";
    else if (type.find("xhtml") != std::string::npos)
        kind += ", application/xhtml+xml";
    else if (a.contains(QChar(0xFFFD)) != b.contains(QChar(0xFFFD)))
        kind += ", a byte without a character";
    else if (source.scripted)
        kind += ", the page's scripts";
    return {kind, "full " + Clip('"' + a + '"') + "\n      light " + Clip('"' + b + '"')};
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);

    QStringList args = app.arguments().mid(1);
    int formsPerPage = 4;
    if (args.size() >= 2 && args[0] == QLatin1String("--forms-per-page")) {
        formsPerPage = args[1].toInt();
        args = args.mid(2);
    }
    const std::vector<QString> files = Collect(args);
    if (files.empty()) {
        std::fprintf(stderr, "usage: kv_corpus [--forms-per-page N] PATH...\n");
        return 2;
    }

    HttpServer server;
    const QStringList origins{server.Url("")};
    QTemporaryDir fullDir, lightDir;
    QWebEngineProfile* profile = kv::CreateGameProfile(fullDir.path(), {QStringLiteral("127.0.0.1")}, nullptr);
    auto full = std::make_unique<kv::WebEngineBrowser>(profile, origins);
    auto light = std::make_unique<kv::LightEngineSet>(lightDir.path(), origins);
    Side sides[2];
    sides[0].browser = full.get();
    sides[1].browser = &light->Web();
    full->SetPageHandler([&](const Page& page) { sides[0].pages.push_back(page); });
    light->Web().SetPageHandler([&](const Page& page) { sides[1].pages.push_back(page); });

    struct Kinded {
        int count = 0;
        std::string page;
        std::string example;
    };
    std::map<std::string, Kinded> kinds;
    int total = 0, identical = 0, scriptedDifferent = 0, unread = 0;
    int submissions = 0, submissionsSame = 0;
    std::vector<std::string> submissionLines;

    int index = 0;
    for (const QString& path : files) {
        const std::optional<Source> source = Read(path);
        if (!source)
            continue;
        const std::string target = "/p/" + std::to_string(index++) + '/' + QFileInfo(path).fileName().toStdString();
        server.Add(target, source->answer);
        std::optional<Page> got[2];
        for (int i = 0; i < 2; ++i)
            got[i] = sides[i].Load(server.Url(target));
        ++total;
        if (!got[0] || !got[1]) {
            ++unread;
            auto& k = kinds["no completion in one engine"];
            if (k.count++ == 0)
                k.page = path.toStdString();
            continue;
        }
        const Page& f = *got[0];
        const Page& l = *got[1];
        const bool same =
            f.url == l.url && f.title == l.title && f.readable == l.readable && (!f.readable || f.lines == l.lines);
        if (same) {
            ++identical;
        } else {
            const auto [kind, example] = Kind(*source, f, l);
            if (source->scripted)
                ++scriptedDifferent;
            auto& k = kinds[kind];
            if (k.count++ == 0) {
                k.page = path.toStdString();
                k.example = example;
            }
        }

        // Every form, sent by both with what the page gave it.
        const int forms = std::min(source->forms, formsPerPage);
        if (forms == 0)
            continue;
        Reply withIds = source->answer;
        withIds.body = WithFormIds(QByteArray::fromStdString(source->answer.body)).toStdString();
        const std::string formTarget = target + ".forms";
        server.Add(formTarget, withIds);
        for (int form = 0; form < forms; ++form) {
            std::vector<std::string> sent[2];
            for (int i = 0; i < 2; ++i) {
                sides[i].Load(server.Url(formTarget));
                Pump(100);
                server.TakeSeen();
                sides[i].Run(QStringLiteral("javascript: document.getElementById('kvcorpus%1').submit();").arg(form));
                Pump(100);
                sent[i] = Documents(server.TakeSeen());
            }
            ++submissions;
            const bool sameSent = sent[0] == sent[1];
            submissionsSame += sameSent ? 1 : 0;
            std::ostringstream line;
            line << (sameSent ? "same   " : "DIFFER ") << path.toStdString() << " form " << form + 1 << ": ";
            const auto show = [](const std::vector<std::string>& s) {
                return s.empty() ? std::string("(nothing sent)") : Clip(QString::fromStdString(s.front()), 160);
            };
            line << show(sent[0]);
            if (!sameSent)
                line << "\n      light: " << show(sent[1]);
            submissionLines.push_back(line.str());
        }
    }

    const int considered = total - scriptedDifferent;
    std::printf("identical/total: %d/%d (%.1f %%)\n", identical, total, total ? 100.0 * identical / total : 0.0);
    std::printf("identical among pages whose scripts do not change them: %d/%d (%.1f %%)\n", identical, considered,
                considered ? 100.0 * identical / considered : 0.0);
    std::printf("differences by kind:\n");
    for (const auto& [kind, k] : kinds) {
        std::printf("  %4d  %s\n        e.g. %s\n", k.count, kind.c_str(), k.page.c_str());
        if (!k.example.empty())
            std::printf("      %s\n", k.example.c_str());
    }
    std::printf("form submissions identical: %d/%d\n", submissionsSame, submissions);
    for (const std::string& line : submissionLines)
        std::printf("  %s\n", line.c_str());
    (void)unread;

    full.reset();
    delete profile;
    light.reset();
    Pump(300);
    return 0;
}
