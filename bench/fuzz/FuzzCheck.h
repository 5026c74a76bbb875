#pragma once
// What every harness of bench/fuzz does when an invariant breaks: say which
// one, with the texts involved shown code unit by code unit where they are
// not plain ASCII, and abort, so libFuzzer keeps the input as a crash.
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <utility>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/common_interface_defs.h>
#define KV_FUZZ_SANITIZED 1
#endif
#endif

namespace kv::fuzz {

// What a harness leaves behind outside the build folder (temporary files):
// removed when the process ends on a fault too, where no destructor runs.
inline std::function<void()>& CleanUpHook()
{
    static std::function<void()> hook;
    return hook;
}

inline void CleanUp()
{
    if (auto hook = std::exchange(CleanUpHook(), nullptr))
        hook();
}

inline void OnFault(std::function<void()> cleanUp)
{
    CleanUpHook() = std::move(cleanUp);
#ifdef KV_FUZZ_SANITIZED
    __sanitizer_set_death_callback(&CleanUp);
#endif
}

[[noreturn]] inline void Fail(const char* what, const QString& detail = {})
{
    std::fprintf(stderr, "\n*** invariant broken: %s\n*** %s\n", what, detail.toUtf8().constData());
    CleanUp();
    std::abort();
}

#define KV_FUZZ_CHECK(cond, detail)                                                                                    \
    do {                                                                                                               \
        if (!(cond))                                                                                                   \
            ::kv::fuzz::Fail(#cond, detail);                                                                           \
    } while (0)

// A text as a quoted, escaped literal: controls, quotes, backslashes and
// everything past ASCII as \uXXXX, so lone surrogates and invisible
// characters show in a report. Long texts are cut, with their length given.
inline QString Show(const QString& text, qsizetype limit = 400)
{
    QString out = QStringLiteral("\"");
    for (qsizetype i = 0; i < text.size() && i < limit; ++i) {
        const char16_t u = text[i].unicode();
        if (u >= 0x20 && u < 0x7F && u != u'"' && u != u'\\')
            out += QChar(u);
        else
            out += QStringLiteral("\\u%1").arg(unsigned(u), 4, 16, QLatin1Char('0'));
    }
    out += u'"';
    if (text.size() > limit)
        out += QStringLiteral("... (%1 code units)").arg(text.size());
    return out;
}

} // namespace kv::fuzz
