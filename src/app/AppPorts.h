#pragma once
// The real implementations of the machines' ports on Qt: timers, the blocking
// pause, the clock, the random source and the logo download.
#include "Ports.h"

#include <QByteArray>
#include <QObject>
#include <QTimer>
#include <functional>

class QNetworkAccessManager;
class QNetworkReply;

namespace kv {

// A timer whose intervals are divided by the time scale (demo and tests run
// the bot faster; the machines keep their own figures).
class QtTimerPort : public QObject, public TimerPort {
public:
    QtTimerPort(int intervalMs, int timeScale, std::function<void()> onTick, QObject* parent = nullptr);
    void SetEnabled(bool on) override;
    bool Enabled() const override { return enabled_; }
    void SetInterval(int ms) override;
    int Interval() const override { return interval_; }
    int RealInterval() const { return timer_.interval(); }

private:
    void Apply();
    QTimer timer_;
    int interval_;
    int scale_;
    bool enabled_ = false;
};

// Holds the thread for 2000 ms (divided by the time scale): nothing else runs
// meanwhile, as the handlers expect.
class BlockingPause : public PausePort {
public:
    explicit BlockingPause(int timeScale) : scale_(timeScale) {}
    void Pause() override;
private:
    int scale_;
};

class SystemClock : public ClockPort {
public:
    qint64 NowSeconds() const override;
};

// A small linear congruential generator; any generator seeded from the clock
// in whole seconds serves the walker.
class LcgRandom : public RandomPort {
public:
    void Seed(quint32 seed) override { state_ = seed; }
    int Next() override;
private:
    quint32 state_ = 0;
};

// Downloads the game's logo without cookies, at most 1 MiB within 30 s, and
// hands the decoded image to `show`.
class NetworkLogo : public QObject, public LogoPort {
public:
    NetworkLogo(std::function<bool(const QByteArray& png)> show, QObject* parent = nullptr);
    bool Busy() const override { return reply_ != nullptr; }
    void Fetch(const QString& url, std::function<void(bool ok)> done) override;

    static constexpr qint64 MaxBytes = 1024 * 1024;
    static constexpr int TimeoutMs = 30000;

private:
    void Finish(bool ok);
    QNetworkAccessManager* net_;
    QNetworkReply* reply_ = nullptr;
    QByteArray data_;
    bool tooBig_ = false;
    std::function<bool(const QByteArray&)> show_;
    std::function<void(bool)> done_;
};

// No registry on this system: no user hives, nothing is written.
class NoRegistry : public RegistryPort {
public:
    QStringList UserHives() const override { return {}; }
    bool SetDefaultValue(const QString&, const QString&) override { return false; }
};

} // namespace kv
