#include "settings/SettingsStore.h"

#include "settings/IniFile.h"

#include <QLoggingCategory>

namespace kv {
namespace {

Q_LOGGING_CATEGORY(lcSettings, "kv.settings")

const QString kExclude = QStringLiteral("ExcludeUsers");
const QString kEndpoints = QStringLiteral("Endpoints");

void Tell(const SettingsStore::StatusFn& status, const QString& text)
{
    if (status)
        status(text);
}

void ReplaceExcluded(IniFile& ini, const QStringList& entries)
{
    ini.EraseSection(kExclude);
    for (int i = 0; i < entries.size(); ++i)
        ini.WriteString(kExclude, QString::number(i), entries[i]);
}

} // namespace

bool IsProfileLink(const QString& text)
{
    return text.contains(QLatin1String("http://")) && text.contains(QLatin1String("/profile/enemy/info/"));
}

SettingsStore::SettingsStore(QString iniPath, QString keyFolder)
    : iniPath_(std::move(iniPath)), vault_(std::move(keyFolder))
{
}

void SettingsStore::LoadSettings(SettingsValues& v, const StatusFn& status)
{
    Tell(status, QStringLiteral("Загружаем настройки..."));
    IniFile ini(iniPath_);
    for (const SettingsKey& key : kSettingsKeys) {
        const QString section = key.section.toString();
        const QString name = key.name.toString();
        switch (key.kind) {
        case SettingsKey::Kind::Choice:
        case SettingsKey::Kind::Entrance: v.*key.number = key.Shown(ini.ReadInteger(section, name, key.stored)); break;
        case SettingsKey::Kind::Flag: v.*key.flag = ini.ReadBool(section, name, key.stored != 0); break;
        case SettingsKey::Kind::Text: v.*key.text = ini.ReadString(section, name, key.defaultText.toString()); break;
        case SettingsKey::Kind::Password: {
            qCInfo(lcSettings).noquote() << QStringLiteral("Password key file: ") + vault_.KeyFilePath();
            const PasswordVault::Revealed pass = vault_.Reveal(ini.ReadString(section, name, QString()));
            v.*key.text = pass.password;
            passwordWasPlain_ = pass.wasPlain;
            passwordProblem_ = pass.problem;
            if (pass.wasPlain)
                qCInfo(lcSettings).noquote()
                    << QStringLiteral("The stored password is not protected; it will be protected at the next save.");
            if (!pass.problem.isEmpty())
                qCInfo(lcSettings).noquote() << QStringLiteral("The stored password cannot be opened: ") + pass.problem;
            break;
        }
        }
    }

    // Defaults stand in for a file that is there but cannot be read; the
    // user must hear of it before anything is saved over it.
    if (ini.Unreadable())
        throw SettingsError(QStringLiteral("Unable to read %1").arg(iniPath_));

    v.ExcludeUsers.clear();
    for (const auto& [key, value] : ini.Entries(kExclude))
        v.ExcludeUsers.append(value);
    // The keys may have gaps or another order after hand edits; from here on
    // they are 0..n-1 in list order.
    ReplaceExcluded(ini, v.ExcludeUsers);
    ini.Save();

    Tell(status, QStringLiteral("Настройки успешно загружены."));
}

void SettingsStore::SaveSettings(const SettingsValues& v, const StatusFn& status)
{
    Tell(status, QStringLiteral("Сохраняем настройки..."));
    IniFile ini(iniPath_);
    for (const SettingsKey& key : kSettingsKeys) {
        const QString section = key.section.toString();
        const QString name = key.name.toString();
        switch (key.kind) {
        case SettingsKey::Kind::Choice:
        case SettingsKey::Kind::Entrance: ini.WriteInteger(section, name, v.*key.number); break;
        case SettingsKey::Kind::Flag: ini.WriteBool(section, name, v.*key.flag); break;
        case SettingsKey::Kind::Text: ini.WriteString(section, name, v.*key.text); break;
        case SettingsKey::Kind::Password:
            qCInfo(lcSettings).noquote() << QStringLiteral("Password key file: ") + vault_.KeyFilePath();
            ini.WriteString(section, name, vault_.Protect(v.*key.text));
            break;
        }
        // Each key reaches the file as soon as it is set, so a failure part
        // way keeps what was written before it.
        ini.Save();
    }
    passwordWasPlain_ = false;

    Tell(status, QStringLiteral("Настройки успешно сохранены."));
}

void SettingsStore::AppendExcluded(const QString& text, int position)
{
    IniFile ini(iniPath_);
    ini.WriteString(kExclude, QString::number(position), text);
    ini.Save();
}

void SettingsStore::RewriteExcluded(const QStringList& entries)
{
    // One atomic write: the file holds the old list or the new one, never an
    // erased section whose entries did not get written.
    IniFile ini(iniPath_);
    ReplaceExcluded(ini, entries);
    ini.Save();
}

QMap<QString, QString> ReadEndpointsSection(const QString& iniPath)
{
    const IniFile ini(iniPath);
    QMap<QString, QString> found;
    for (const char* name : {"GameSiteUrl", "PortalGameUrl", "PortalUrl", "ForumUrl"}) {
        const QString key = QString::fromLatin1(name);
        if (const auto value = ini.Value(kEndpoints, key))
            found.insert(key, *value);
    }
    return found;
}

} // namespace kv
