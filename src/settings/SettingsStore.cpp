#include "SettingsStore.h"

#include "Ports.h"

#include "IniFile.h"
#include "Log.h"

#include <QCoreApplication>

namespace kv {
namespace {

const QString kOptions = QStringLiteral("Options");
const QString kAuth = QStringLiteral("Auth");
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

int ComboIndex(int stored, int items)
{
    return stored >= 0 && stored < items ? stored : -1;
}

int AuthGroupIndex(int stored)
{
    if (stored < -1)
        return -1;
    return stored >= kAuthGroupItems ? kAuthGroupItems - 1 : stored;
}

bool IsProfileLink(const QString& text)
{
    return text.contains(QLatin1String("http://")) && text.contains(QLatin1String("/profile/enemy/info/"));
}

SettingsStore::SettingsStore(QString iniPath, QString keyFolder)
    : iniPath_(std::move(iniPath)), vault_(std::move(keyFolder))
{
}

QString SettingsStore::DefaultIniPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/settings.ini");
}

void SettingsStore::LoadSettings(SettingsValues& v, const StatusFn& status)
{
    Tell(status, QStringLiteral("Загружаем настройки..."));
    IniFile ini(iniPath_);
    const SettingsValues d;

    v.DBox = ComboIndex(ini.ReadInteger(kOptions, QStringLiteral("DBox"), 0), kDBoxItems);
    v.AttackBox = ComboIndex(ini.ReadInteger(kOptions, QStringLiteral("AttackBox"), 3), kAttackBoxItems);
    v.Pause = ComboIndex(ini.ReadInteger(kOptions, QStringLiteral("Pause"), 2), kPauseBoxItems);
    v.UserRating = ini.ReadString(kOptions, QStringLiteral("UserRating"), d.UserRating);
    v.UserAlliance = ini.ReadString(kOptions, QStringLiteral("UserAlliance"), d.UserAlliance);
    v.UserMoney = ini.ReadString(kOptions, QStringLiteral("UserMoney"), d.UserMoney);
    v.SpecialAttack = ComboIndex(ini.ReadInteger(kOptions, QStringLiteral("SpecialAttack"), 0), kFatBoxItems);
    v.Fatality = ComboIndex(ini.ReadInteger(kOptions, QStringLiteral("Fatality"), 0), kFatalityItems);
    v.Money = ini.ReadBool(kOptions, QStringLiteral("Money"), d.Money);
    v.Message1 = ini.ReadString(kOptions, QStringLiteral("Message1"), d.Message1);
    v.Message2 = ini.ReadString(kOptions, QStringLiteral("Message2"), d.Message2);
    v.Message3 = ini.ReadString(kOptions, QStringLiteral("Message3"), d.Message3);
    v.Message4 = ini.ReadString(kOptions, QStringLiteral("Message4"), d.Message4);
    v.KolMessages = ini.ReadString(kOptions, QStringLiteral("KolMessages"), d.KolMessages);
    v.SwitchMessages = ini.ReadBool(kOptions, QStringLiteral("SwitchMessages"), d.SwitchMessages);
    v.AllowZavs = ini.ReadBool(kOptions, QStringLiteral("AllowZavs"), d.AllowZavs);
    v.Diplomats = ini.ReadString(kOptions, QStringLiteral("Diplomats"), d.Diplomats);
    v.Ambassador = ini.ReadBool(kOptions, QStringLiteral("Ambassador"), d.Ambassador);
    v.Type = AuthGroupIndex(ini.ReadInteger(kAuth, QStringLiteral("Type"), 0));
    v.Login = ini.ReadString(kAuth, QStringLiteral("Login"), d.Login);

    qCInfo(lcApp).noquote() << (QStringLiteral("Password key file: ") + vault_.KeyFilePath());
    const PasswordVault::Revealed pass = vault_.Reveal(ini.ReadString(kAuth, QStringLiteral("Pass"), QString()));
    v.Pass = pass.password;
    passwordWasPlain_ = pass.wasPlain;
    passwordProblem_ = pass.problem;
    if (pass.wasPlain)
        qCInfo(lcApp).noquote() << (QStringLiteral("The stored password is not protected; it will be protected at the next save."));
    if (!pass.problem.isEmpty())
        qCInfo(lcApp).noquote() << (QStringLiteral("The stored password cannot be opened: ") + pass.problem);

    // Defaults stand in for a file that is there but cannot be read; the
    // user must hear of it before anything is saved over it.
    if (ini.Unreadable())
        throw kv::HandlerError(QStringLiteral("Unable to read %1").arg(iniPath_));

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
    // Each key reaches the file as soon as it is set, so a failure part way
    // keeps what was written before it.
    const auto integer = [&ini](const QString& section, const QString& key, int value) {
        ini.WriteInteger(section, key, value);
        ini.Save();
    };
    const auto text = [&ini](const QString& section, const QString& key, const QString& value) {
        ini.WriteString(section, key, value);
        ini.Save();
    };
    const auto flag = [&ini](const QString& key, bool value) {
        ini.WriteBool(kOptions, key, value);
        ini.Save();
    };

    integer(kOptions, QStringLiteral("DBox"), v.DBox);
    integer(kOptions, QStringLiteral("AttackBox"), v.AttackBox);
    integer(kOptions, QStringLiteral("Pause"), v.Pause);
    text(kOptions, QStringLiteral("UserRating"), v.UserRating);
    text(kOptions, QStringLiteral("UserAlliance"), v.UserAlliance);
    text(kOptions, QStringLiteral("UserMoney"), v.UserMoney);
    integer(kOptions, QStringLiteral("SpecialAttack"), v.SpecialAttack);
    integer(kOptions, QStringLiteral("Fatality"), v.Fatality);
    flag(QStringLiteral("Money"), v.Money);
    text(kOptions, QStringLiteral("Message1"), v.Message1);
    text(kOptions, QStringLiteral("Message2"), v.Message2);
    text(kOptions, QStringLiteral("Message3"), v.Message3);
    text(kOptions, QStringLiteral("Message4"), v.Message4);
    text(kOptions, QStringLiteral("KolMessages"), v.KolMessages);
    flag(QStringLiteral("SwitchMessages"), v.SwitchMessages);
    flag(QStringLiteral("AllowZavs"), v.AllowZavs);
    text(kOptions, QStringLiteral("Diplomats"), v.Diplomats);
    flag(QStringLiteral("Ambassador"), v.Ambassador);
    integer(kAuth, QStringLiteral("Type"), v.Type);
    text(kAuth, QStringLiteral("Login"), v.Login);
    qCInfo(lcApp).noquote() << (QStringLiteral("Password key file: ") + vault_.KeyFilePath());
    text(kAuth, QStringLiteral("Pass"), vault_.Protect(v.Pass));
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
