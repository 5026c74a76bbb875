/*
 * Builds both kinds of page value: one with lines to read, one whose Lines() throws.
 */
#include "core/Page.h"

#include "core/PageAccess.h"

namespace kv {

Page Page::FromBody(const QString& url, const QString& title, const QString& body)
{
    return Page{url, title, SplitLines(body), true};
}

Page Page::Unreadable(const QString& url, const QString& title)
{
    return Page{url, title, {}, false};
}

} // namespace kv
