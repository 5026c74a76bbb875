#pragma once
// The browser as the state machines see it. The real one is WebEngineBrowser
// (src/browser/webengine); tests use a scripted fake.
#include <QString>
#include <stdexcept>

namespace kv {

// Raised when a page cannot be read (no document, no body). It ends the
// handling of that page completion; the state reached so far stays.
class PageReadError : public std::runtime_error {
public:
    explicit PageReadError(const QString& what) : std::runtime_error(what.toStdString()) {}
};

class Browser {
public:
    virtual ~Browser() = default;

    // An http(s) URL loads; a "javascript: ..." URL runs its script in the
    // current page. Returns at once; the load ends in a later page-complete.
    virtual void Navigate(const QString& url) = 0;
    virtual void Refresh() = 0;

    // These read the snapshot taken when the last load finished.
    virtual QString LocationURL() const = 0;
    virtual QString Title() const = 0;
    // The body in legacy markup; throws PageReadError when there is no body.
    virtual QString BodyMarkup() const = 0;

    // Writes the value into the first element whose name or id equals name,
    // when that element is an input element. Submits nothing.
    virtual void SetFieldValue(const QString& name, const QString& value) = 0;
};

} // namespace kv
