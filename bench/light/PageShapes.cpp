/*
 * Builds test pages by repeating one small piece between a fixed head and tail until the asked
 * size is reached. The table in shapes() is the single source: PageShapeNames lists its names in
 * table order, and PageShape looks a name up there and assembles the bytes, so a new entry reaches
 * both.
 */
#include "PageShapes.h"

#include <functional>
#include <utility>
#include <vector>

namespace kv::bench {
namespace {

using Piece = std::function<QByteArray(int)>;

struct Shape {
    const char* name;
    QByteArray head;
    Piece piece; // the i-th repeated piece
    QByteArray tail;
};

const std::vector<Shape>& shapes()
{
    // Built on the first call and kept, so the references handed out stay valid. The plain page
    // has to stay first: LightBench divides each later shape's time by it.
    static const std::vector<Shape> all = {
        // What the game's list pages are made of.
        {"plain", "<html><head><title>Plain</title></head><body><table>",
         [](int i) {
             return QByteArray("<tr><td><a href=\"/profile/") + QByteArray::number(i)
                 + "\">Player</a></td><td class=\"green_sat\">" + QByteArray::number(i * 7) + "</td></tr>\n";
         },
         "</table></body></html>"},
        {"nested-divs", "<body>", [](int) { return QByteArray("<div>"); }, ""},
        {"distinct-formatting", "<body>", [](int i) { return "<b a" + QByteArray::number(i) + ">x"; }, ""},
        {"attributes-on-one-tag", "<body><p ", [](int i) { return "a" + QByteArray::number(i) + "=1 "; }, ">x"},
        {"legacy-rewrite", "<body><p x'y=\"1\" title=\"", [](int) { return QByteArray("&lt;a"); }, "/\">"},
        {"head-noscripts", "<html><head>", [](int) { return QByteArray("<noscript>n</noscript>"); },
         "<title>T</title></head><body>b"},
        {"form-owner", "<body>", [](int i) { return "<input form=f name=n" + QByteArray::number(i) + " value=v>"; },
         "<form id=f action=/s></form>"},
        // Found while bounding the others.
        {"formatting-reopened", "<body>", [](int i) { return "<div><b a" + QByteArray::number(i) + "></div>x"; }, ""},
        {"divs-in-unclosed-spans", "<body>", [](int) { return QByteArray("<span><div></span>"); }, ""},
        {"text-at-depth", "<body>",
         [](int i) {
             // Pieces 0 to 1099 open divs and piece 1100 opens the b, so text starts only after 6
             // + 5500 + 3 = 5509 bytes; a smaller page is divs alone.
             return i < 1100 ? QByteArray("<div>") : i == 1100 ? QByteArray("<b>") : QByteArray("text text ");
         },
         ""},
        {"unclosed-paragraphs", "<body>",
         [](int i) { return "<p>line " + QByteArray::number(i) + " <font color=red>x"; }, ""},
    };
    return all;
}

} // namespace

QStringList PageShapeNames()
{
    QStringList names;
    for (const Shape& s : shapes())
        names << QString::fromLatin1(s.name);
    return names;
}

QByteArray PageShape(const QString& name, qsizetype bytes)
{
    for (const Shape& s : shapes()) {
        if (name != QLatin1String(s.name))
            continue;
        QByteArray out = s.head;
        out.reserve(bytes);
        for (int i = 0;; ++i) {
            const QByteArray piece = s.piece(i);
            // The tail is counted before a piece is added, so it still fits whole. For nested-divs
            // at 100 bytes, 6 + 18 * 5 = 96 fits and a nineteenth div would make 101.
            if (out.size() + piece.size() + s.tail.size() > bytes)
                break;
            out += piece;
        }
        out += s.tail;
        return out;
    }
    return {};
}

} // namespace kv::bench
