#pragma once
// The host's side of two of the room's ports: the logo download and the registry.
#include "core/Ports.h"

#include <QByteArray>
#include <QObject>
#include <QTimer>
#include <functional>

class QNetworkAccessManager;
class QNetworkReply;

namespace kv {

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
