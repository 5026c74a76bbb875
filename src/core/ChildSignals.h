#pragma once
// The program blocks its stop signals in every thread and reads them from a
// signalfd. A child process inherits that mask across exec and could then not
// be stopped the ordinary way: every child we start runs this between fork
// and exec (QProcess::setChildProcessModifier). Async-signal-safe.
#include <csignal>

namespace kv {

inline void RestoreChildSignalMask()
{
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

} // namespace kv
