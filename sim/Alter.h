#pragma once
// The game changed: entries of the program's game table (src/game) served
// under another text. A form's id, a field's name or a marker's text change
// on their own page kind only; an address (a link, or the part of an address
// the bot matches) moves on the whole site: links, form actions and
// redirects name the new one, the page is served there and the old address
// is gone.
#include "game/GameContract.h"

#include <map>
#include <optional>
#include <string>

namespace sim {

// Entry key -> the text served instead.
using Alterations = std::map<std::string, std::string>;

// Why `text` cannot stand for the entry `key` (unknown key, an empty text, a
// form id that would break out of its attribute, an address that is not a
// path), or nothing when it can.
std::optional<std::string> AlterationError(const std::string& key, const std::string& text);

// A marker as the server writes it: the bot's lines have upper-case element
// names and unquoted plain attribute values; the server's markup has neither.
std::string AsServed(const std::string& marker);

// The forms, fields and markers of page kind `page` changed in its markup.
void AlterPage(std::string& html, kv::game::PageId page, const Alterations& alter);

// Every href and action in the markup, and a redirect's address, under the
// moved addresses.
void MoveAddresses(std::string& html, const Alterations& alter);
std::string MoveAddress(const std::string& address, const Alterations& alter);

// Where a request for `target` (its path and query) is served from: the old
// address for a moved one, nothing when `target` is an old address that has
// moved away (the game no longer has it), `target` itself otherwise.
std::optional<std::string> InboundTarget(const std::string& target, const Alterations& alter);

// The fields renamed on the page kinds whose forms submit to `path`: the
// parameters the game now reads under the new names, by their old names.
// Pairs of (old name, new name).
std::map<std::string, std::string> RenamedFields(const std::string& path, const Alterations& alter);

} // namespace sim
