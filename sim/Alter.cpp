/*
 * Applies a set of renamed game-table entries in both directions. On the way out, AlterPage edits
 * ids, field names and markers of one page kind, while MoveAddresses and MoveAddress rewrite
 * addresses wherever they occur. On the way in, InboundTarget turns a requested address back into
 * the old one and RenamedFields maps old field names to new. Nothing is stored between calls, and
 * keys missing from the table are skipped, so AlterationError is what reports a bad pair.
 */
#include "Alter.h"

#include "Scenario.h"

#include <algorithm>
#include <cctype>

namespace sim {

namespace {

using kv::game::Entry;
using kv::game::Kind;
using kv::game::Match;
using kv::game::PageId;
using kv::game::Where;

// Splits the entries in two: AlterPage skips those that pass, and MoveAddress and InboundTarget
// use only those.
bool MovesAddress(const Entry& e)
{
    return e.kind == Kind::Link || (e.kind == Kind::Marker && e.where == Where::Url);
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to)
{
    // An empty search text matches at each position, so the loop would never end.
    if (from.empty() || from == to)
        return;
    // The search resumes behind the inserted text. Otherwise turning & into &amp; would find its
    // own & again and never stop.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

bool Digits(std::string_view text)
{
    // Also true for empty text, so a prefix address with no page number behind it still matches.
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// `address` under `to` when it is at `from` as the entry matches it.
std::optional<std::string> Move(const std::string& address, const Entry& e, const std::string& from,
                                const std::string& to)
{
    if (e.kind == Kind::Marker) {
        // A marker is a part of an address: it may stand anywhere, the query included, and each
        // occurrence is replaced.
        if (address.find(from) == std::string::npos)
            return std::nullopt;
        std::string moved = address;
        ReplaceAll(moved, from, to);
        return moved;
    }
    // An entry with its own query must equal the whole address; without one, the query is set
    // aside and put back unchanged.
    if (from.find('?') != std::string::npos)
        return address == from ? std::optional<std::string>(to) : std::nullopt;
    const size_t query = address.find('?');
    const std::string path = address.substr(0, query);
    const std::string rest = query == std::string::npos ? std::string() : address.substr(query);
    if (e.match == Match::Prefix) {
        // A page number follows: "/alliance/index/" + 2.
        if (path.compare(0, from.size(), from) != 0 || !Digits(std::string_view(path).substr(from.size())))
            return std::nullopt;
        // With /alliance/index/ moved to /clan/list/, the address /alliance/index/2?x=1 becomes
        // /clan/list/2?x=1, while /alliance/index/requests fails the digit test and stays.
        return to + path.substr(from.size()) + rest;
    }
    return path == from ? std::optional<std::string>(to + rest) : std::nullopt;
}

std::string Unescaped(std::string text)
{
    ReplaceAll(text, "&amp;", "&");
    return text;
}

std::string Escaped(std::string text)
{
    ReplaceAll(text, "&", "&amp;");
    return text;
}

} // namespace

std::optional<std::string> AlterationError(const std::string& key, const std::string& text)
{
    const Entry* e = kv::game::Find(key);
    if (!e)
        return "unknown entry " + key;
    if (text.empty() || text.size() > 1000)
        return "the new text of " + key + " must hold 1 to 1000 bytes";
    // The cast keeps bytes above 0x7F, such as UTF-8 letters, from counting as negative and so as
    // control characters.
    const bool plain = std::none_of(text.begin(), text.end(), [](char c) {
        return static_cast<unsigned char>(c) <= 0x20 || c == '"' || c == '<' || c == '>' || c == '\'' || c == '&';
    });
    switch (e->kind) {
    case Kind::Form:
    case Kind::Field:
        if (!IsSafeId(text))
            return "the new " + std::string(kv::game::KindName(e->kind)) + " of " + key
                + " must be letters, digits, _, - or .";
        break;
    case Kind::Link:
        if (text[0] != '/' || !plain)
            return "the new address of " + key + " must be a path such as /game/home";
        break;
    case Kind::Marker:
        if (e->where == Where::Url && !plain)
            return "the new address part of " + key + " must hold no spaces, quotes or brackets";
        break;
    }
    return std::nullopt;
}

// For example, <DIV class=rank> becomes <div class="rank">. A marker that begins inside a tag
// keeps its attributes as written, because inTag is set only by a <.
std::string AsServed(const std::string& marker)
{
    std::string out;
    out.reserve(marker.size() + 8);
    bool inTag = false;
    for (size_t i = 0; i < marker.size(); ++i) {
        const char c = marker[i];
        if (c == '<') {
            inTag = true;
            out += c;
            size_t j = i + 1;
            if (j < marker.size() && marker[j] == '/')
                out += marker[j++];
            while (j < marker.size() && std::isalpha(static_cast<unsigned char>(marker[j])))
                out += static_cast<char>(std::tolower(static_cast<unsigned char>(marker[j++])));
            // The loop adds one to i, so it is left on the last character already copied.
            i = j - 1;
            continue;
        }
        if (c == '>')
            inTag = false;
        if (inTag && c == '=' && i + 1 < marker.size() && marker[i + 1] != '"' && marker[i + 1] != '\'') {
            size_t end = i + 1;
            while (end < marker.size() && marker[end] != ' ' && marker[end] != '>')
                ++end;
            out += "=\"" + marker.substr(i + 1, end - i - 1) + "\"";
            i = end - 1;
            continue;
        }
        out += c;
    }
    return out;
}

void AlterPage(std::string& html, PageId page, const Alterations& alter)
{
    for (const auto& [key, text] : alter) {
        const Entry* e = kv::game::Find(key);
        if (!e || e->page != page || MovesAddress(*e))
            continue;
        const std::string old(e->text);
        switch (e->kind) {
        case Kind::Form: {
            // A prefix entry leaves the closing quote out, so that id="add_ also matches
            // id="add_17".
            const std::string close = e->match == Match::Prefix ? "" : "\"";
            ReplaceAll(html, "id=\"" + old + close, "id=\"" + text + close);
            break;
        }
        case Kind::Field: ReplaceAll(html, "name=\"" + old + "\"", "name=\"" + text + "\""); break;
        case Kind::Marker: ReplaceAll(html, AsServed(old), AsServed(text)); break;
        case Kind::Link: break;
        }
    }
}

std::string MoveAddress(const std::string& address, const Alterations& alter)
{
    for (const auto& [key, text] : alter) {
        const Entry* e = kv::game::Find(key);
        if (!e || !MovesAddress(*e))
            continue;
        // The first matching entry in key order wins and its result is not matched again, so an
        // address moves at most once.
        if (const auto moved = Move(address, *e, std::string(e->text), text))
            return *moved;
    }
    return address;
}

void MoveAddresses(std::string& html, const Alterations& alter)
{
    for (const std::string attribute : {"href=\"", "action=\""}) {
        for (size_t at = html.find(attribute); at != std::string::npos; at = html.find(attribute, at + 1)) {
            const size_t from = at + attribute.size();
            const size_t end = html.find('"', from);
            if (end == std::string::npos)
                break;
            // Addresses are compared with a plain &, as the table and requests hold them, and
            // escaped again only when written back.
            const std::string value = Unescaped(html.substr(from, end - from));
            const std::string moved = MoveAddress(value, alter);
            if (moved != value)
                html.replace(from, end - from, Escaped(moved));
        }
    }
}

std::optional<std::string> InboundTarget(const std::string& target, const Alterations& alter)
{
    // New addresses are tried before old ones. If two entries swap addresses, each request then
    // finds its page instead of being refused as moved away.
    for (const auto& [key, text] : alter) {
        const Entry* e = kv::game::Find(key);
        if (e && MovesAddress(*e))
            if (const auto old = Move(target, *e, text, std::string(e->text)))
                return old;
    }
    for (const auto& [key, text] : alter) {
        const Entry* e = kv::game::Find(key);
        if (e && MovesAddress(*e) && Move(target, *e, std::string(e->text), text))
            return std::nullopt;
    }
    return target;
}

std::map<std::string, std::string> RenamedFields(const std::string& path, const Alterations& alter)
{
    // The forms of the page kinds with fields, and where they submit to.
    const auto pageOf = [&path]() -> std::optional<PageId> {
        if (path == "/mysite/")
            return PageId::PortalLogin;
        if (path == "/authorization/login.html")
            return PageId::GameLogin;
        if (path == "/chat/send")
            return PageId::ChatRoom;
        return std::nullopt;
    }();
    std::map<std::string, std::string> renamed;
    if (!pageOf)
        return renamed;
    // Only the page kind that submits to this path counts, since another kind may use the same
    // field name. If two entries share an old name, the first in key order is kept.
    for (const auto& [key, text] : alter) {
        const Entry* e = kv::game::Find(key);
        if (e && e->kind == Kind::Field && e->page == *pageOf)
            renamed.emplace(std::string(e->text), text);
    }
    return renamed;
}

} // namespace sim
