#include "E2e.h"

#include <QDeadlineTimer>
#include <QThread>
#include <gtest/gtest.h>

namespace kv::e2e {

Sim::Sim(const QString& scenario, const QStringList& extraArgs)
{
    launch::SimOptions o;
    if (!scenario.isEmpty())
        o.scenarioPath = scenario.startsWith(u'/') ? scenario : QStringLiteral(KV_E2E_SCENARIOS "/") + scenario;
    o.extraArgs = extraArgs;
    // Tests look at Url() and print Output() when it stayed empty.
    proc_.Start(o);
}

App::App(const Sim& sim, const QString& settingsIni, const QStringList& extraArgs, int timeScale)
{
    launch::AppOptions o;
    o.url = sim.Url();
    o.settingsIni = settingsIni;
    o.extraArgs = extraArgs;
    o.timeScale = timeScale;
    proc_.Start(o);
}

App::App(const Sim& sim, const Folder& folder, const QStringList& extraArgs, int timeScale)
{
    launch::AppOptions o;
    o.url = sim.Url();
    o.settingsDir = folder.path;
    o.extraArgs = extraArgs;
    o.timeScale = timeScale;
    proc_.Start(o);
}

App::~App()
{
    Stop();
    if (::testing::Test::HasFailure()) {
        // Keep the evidence next to the test output.
        fprintf(stderr, "---- program log ----\n%s\n---- end ----\n", qPrintable(Log().right(20000)));
    }
}

bool WaitUntil(const std::function<bool()>& done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (done())
            return true;
        QThread::msleep(200);
    }
    return done();
}

QStringList Strings(const QJsonObject& events, const QString& key, const QString& field)
{
    QStringList out;
    for (const QJsonValue& v : events.value(key).toArray())
        out.append(field.isEmpty() ? v.toString() : v.toObject().value(field).toVariant().toString());
    return out;
}

} // namespace kv::e2e
