#include "engine/GameProfile.h"

#include "core/Log.h"
#include "engine/EngineSwitches.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

namespace kv {
namespace {

QString absoluteFolder(const QString& dir)
{
    const QFileInfo info(dir);
    const QString canonical = info.canonicalFilePath();
    return QDir::cleanPath(canonical.isEmpty() ? info.absoluteFilePath() : canonical);
}

// The engine keeps its visited-link table in a file of this name and offers no
// switch to keep it in memory. A folder in its place makes the file impossible
// to open, and the engine then keeps the table in memory. The note inside
// keeps the folder from being removed as an empty one.
void keepVisitedLinksInMemory(const QString& storage)
{
    const QString path = storage + QStringLiteral("/Visited Links");
    const QFileInfo info(path);
    if (info.exists() && !info.isDir())
        QFile::remove(path);
    QDir().mkpath(path);
    QFile note(path + QStringLiteral("/README.txt"));
    if (!note.exists() && note.open(QIODevice::WriteOnly))
        note.write("Kept as a folder on purpose: visited links stay in memory.\n");
}

// The profile holds the session cookies, as good as the player's password
// for as long as they last: for the owner's eyes only. Created so from the
// start, not tightened after, so that it is never open to others even for a
// moment; one left by an older version is tightened.
void makePrivateFolder(const QString& path)
{
    const QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    const QFileInfo info(path);
    if (!info.isDir()) {
        QDir().mkpath(info.absolutePath());
        QDir().mkdir(path, ownerOnly);
    }
    if (!QFile::setPermissions(path, ownerOnly))
        qCInfo(lcBrowser).noquote()
            << QStringLiteral("Could not make the browser profile folder private: %1").arg(path);
}

} // namespace

QString GameProfileName(const QString& settingsDir)
{
    const QByteArray digest =
        QCryptographicHash::hash(absoluteFolder(settingsDir).toUtf8(), QCryptographicHash::Sha256);
    return QStringLiteral("korvalen-") + QString::fromLatin1(digest.toHex().left(16));
}

QString GameProfileStoragePath(const QString& settingsDir)
{
    return absoluteFolder(settingsDir) + QStringLiteral("/browser-profile");
}

QWebEngineProfile* CreateGameProfile(const QString& settingsDir, const QStringList& gameHosts, QObject* parent)
{
    // The engine starts with the first profile and reads its switches then.
    ShutPeerConnections(gameHosts);
    const QString storage = GameProfileStoragePath(settingsDir);
    makePrivateFolder(storage);
    keepVisitedLinksInMemory(storage);

    auto* profile = new QWebEngineProfile(GameProfileName(settingsDir), parent);
    profile->setPersistentStoragePath(storage);
    profile->setCachePath(storage + QStringLiteral("/cache"));
    profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    profile->setPersistentCookiesPolicy(QWebEngineProfile::ForcePersistentCookies);
    // The icon database maps every page URL to its icon and is kept on disk.
    profile->settings()->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
    // Nobody is there to say where a file goes, and the game has no file to
    // give: every download is refused, whichever page asks.
    QObject::connect(profile, &QWebEngineProfile::downloadRequested, profile, [](QWebEngineDownloadRequest* download) {
        const QUrl url = download->url().adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo);
        qCInfo(lcBrowser).noquote() << QStringLiteral("Download refused: %1").arg(url.toString(QUrl::FullyEncoded));
        download->cancel();
    });

    qCInfo(lcBrowser).noquote() << (QStringLiteral("Browser profile %1 in %2").arg(profile->storageName(), storage));
    return profile;
}

} // namespace kv
