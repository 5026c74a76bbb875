#pragma once
// Page access operations shared by both state machines: the body as lines,
// marker tests, the two-step cut between markers and the form-submit URL.
// Positions are 1-based; 0 means "not found". Every search is an exact,
// case-sensitive substring search.
#include <QString>
#include <QStringList>
#include <functional>

namespace kv {

// Splits at CR LF, lone CR and lone LF. A break at the very end adds no
// empty line; an empty text gives no lines.
QStringList SplitLines(const QString& body);

// Pos(M, T): 1-based position of the first occurrence, 0 when absent.
int Pos(const QString& marker, const QString& text);

// Copy(T, from, count): from below 1 counts as 1; empty when count <= 0 or
// from lies beyond the end.
QString Copy(const QString& text, int from, int count);

// piece   = Copy(line, Pos(start, line) + startOffset, Pos(end, line) - endTrim)
// result  = Copy(piece, 1, Pos(end2, piece) - end2Trim)
QString CutBetween(const QString& line, const QString& start, int startOffset, const QString& end, int endTrim,
                   const QString& end2, int end2Trim);

// "javascript: document.getElementById('" + id + "').submit();"
QString SubmitUrl(const QString& id);

// True when the lines joined with CR LF contain the marker.
bool TextContains(const QStringList& lines, const QString& marker);

// Index of the first line containing marker at or after `from`, -1 when none.
int FindLine(const QStringList& lines, const QString& marker, int from = 0);

// Page text is data: a statement cut from a page runs only when it is the
// game's plain form submission, "document.getElementById('ID').submit();" with
// an ID of Latin letters, digits, "_" and "-".
bool IsPlainSubmit(const QString& statement);
// The form's ID of such a statement; empty for anything else.
QString PlainSubmitId(const QString& statement);

// The statement cut by `cut` from the first (or, with `last`, the last) line
// holding `marker` whose cut is a plain form submission; empty when there is
// none. `rejected` counts the marker lines whose cut was something else.
QString PlainSubmitOnPage(const QStringList& lines, const QString& marker,
                          const std::function<QString(const QString& line)>& cut, bool last, int& rejected);

// Whether an element of the page has the attribute with exactly this value,
// as the legacy markup writes it: ` id=send_message` (a plain word goes bare)
// or ` id="send message"` (anything else is quoted).
bool HasAttribute(const QStringList& lines, const QString& attribute, const QString& value);

// A player id fit to be put into a script URL: non-empty, Latin letters,
// digits and underscores only.
bool IsValidId(const QString& id);

// Strict whole-number conversion of a setting or figure (optional sign,
// decimal digits, surrounding spaces allowed). Returns false on anything else.
bool ToInt(const QString& text, int& out);

} // namespace kv
