#pragma once
// The window on a host of its own, on the real engine, made as the program
// makes it; shut down (cookies written) before the window goes.
#include "engine/WebEngineSet.h"
#include "host/Host.h"
#include "window/TForm1.h"

#include <QtGlobal>

namespace kv::test {

struct HostedWindow {
    Host host;
    TForm1 form;
    explicit HostedWindow(HostOptions options) : host(std::move(options), WebEngineSet::Factory()), form(host)
    {
        QString error;
        if (!host.Open(form, error))
            qFatal("The host did not open: %s", qPrintable(error));
    }
    ~HostedWindow() { host.ShutDown(); }
};

} // namespace kv::test
