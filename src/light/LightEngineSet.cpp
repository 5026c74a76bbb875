/*
 * Puts two browsers on one network manager, so both use the same file-backed cookie jar. The
 * constructor readies the folder first, because the jar is built on a path inside it, and the
 * accessors then hand out references into the shared parts. Stopping ends both browsers before the
 * jar is saved, and destruction goes through the same steps.
 */
#include "light/LightEngineSet.h"

#include "core/Log.h"
#include "core/PrivateFiles.h"
#include "light/CookieFile.h"
#include "light/LightBrowser.h"

#include <QDir>
#include <QNetworkAccessManager>

namespace kv {

struct LightEngineSet::Parts {
    Parts(const QString& settingsDir, const QStringList& gameOrigins)
        : cookies(new CookieFile(CookieFilePath(settingsDir), &network)), web(&network, gameOrigins),
          web2(&network, gameOrigins)
    {
        network.setCookieJar(cookies);
        // The jar is made before the browsers and goes after them.
        cookies->setParent(&network);
    }
    // Members are built in this order and destroyed in reverse, so both browsers are gone before
    // the manager they point to; the manager then deletes the jar as its child.
    QNetworkAccessManager network;
    CookieFile* cookies;
    LightBrowser web;
    LightBrowser web2;
};

namespace {

void ensureFolder(const QString& dir)
{
    if (QDir(dir).exists())
        return;
    QString error;
    if (!MakePrivateFolder(dir, error))
        qCWarning(lcBrowser).noquote() << QStringLiteral("Could not make the settings folder %1: %2").arg(dir, error);
}

} // namespace

QString LightEngineSet::CookieFilePath(const QString& settingsDir)
{
    return QDir(settingsDir).absoluteFilePath(QString::fromLatin1(kCookieFileName));
}

LightEngineSet::LightEngineSet(const QString& settingsDir, const QStringList& gameOrigins)
{
    ensureFolder(settingsDir);
    parts_ = std::make_unique<Parts>(settingsDir, gameOrigins);
    qCInfo(lcBrowser).noquote() << QStringLiteral("Light engine: no browser engine, no page scripts; cookies in %1")
                                       .arg(parts_->cookies->Path());
}

LightEngineSet::~LightEngineSet()
{
    ShutDown();
}

Browser& LightEngineSet::Web()
{
    return parts_->web;
}

Browser& LightEngineSet::Web2()
{
    return parts_->web2;
}

QObject* LightEngineSet::View(int) const
{
    return nullptr;
}

void LightEngineSet::ShutDown()
{
    // The parts stay in place after a stop, so a host's call followed by the destructor's runs the
    // whole body twice.
    if (!parts_)
        return;
    parts_->web.ShutDown();
    parts_->web2.ShutDown();
    parts_->cookies->Save();
}

EngineFactory LightEngineSet::Factory()
{
    return [](const QString& settingsDir, const QStringList& gameOrigins) -> std::unique_ptr<BrowserEngine> {
        return std::make_unique<LightEngineSet>(settingsDir, gameOrigins);
    };
}

} // namespace kv
