#include "GameProfile.h"

#include "Log.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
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

} // namespace

QString GameProfileName(const QString& settingsDir)
{
    const QByteArray digest = QCryptographicHash::hash(absoluteFolder(settingsDir).toUtf8(),
                                                       QCryptographicHash::Sha256);
    return QStringLiteral("korvalen-") + QString::fromLatin1(digest.toHex().left(16));
}

QString GameProfileStoragePath(const QString& settingsDir)
{
    return absoluteFolder(settingsDir) + QStringLiteral("/browser-profile");
}

QWebEngineProfile* CreateGameProfile(const QString& settingsDir, QObject* parent)
{
    const QString storage = GameProfileStoragePath(settingsDir);
    QDir().mkpath(storage);
    keepVisitedLinksInMemory(storage);

    auto* profile = new QWebEngineProfile(GameProfileName(settingsDir), parent);
    profile->setPersistentStoragePath(storage);
    profile->setCachePath(storage + QStringLiteral("/cache"));
    profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    profile->setPersistentCookiesPolicy(QWebEngineProfile::ForcePersistentCookies);
    // The icon database maps every page URL to its icon and is kept on disk.
    profile->settings()->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);

    qCInfo(lcBrowser).noquote() << (QStringLiteral("Browser profile %1 in %2").arg(profile->storageName(), storage));
    return profile;
}

} // namespace kv
