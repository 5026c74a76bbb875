/*
 * Keeps three sets of counters side by side and stores two of them, today and all time, as JSON.
 * One Add feeds all three sets and then reports the change. Reading back parses the whole document
 * into local copies before it touches the object, so a refused document leaves the counts as they
 * were. The file class turns such a refusal into a renamed file and a text for the user.
 */
#include "stats/Statistics.h"

#include "core/PrivateFiles.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

namespace kv {

namespace {

// A row's place must equal its Stat value: Deposits is 3 and finds "deposits". Swapped rows still
// compile, and counts would then be stored under the wrong keys.
constexpr std::array<StatInfo, kStatCount> kInfo{{
    {"chat_posts", "Сообщений в чате"},
    {"accepted", "Принято заявок"},
    {"rejected", "Отклонено заявок"},
    {"deposits", "Вкладов в хранилище"},
    {"daily_bonuses", "Ежедневных бонусов"},
    {"club_bonuses", "Бонусов клуба офицеров"},
    {"fights_won", "Боёв выиграно"},
    {"fights_lost", "Боёв проиграно"},
    {"fights_low_loot", "Боёв брошено: мало награблено"},
    {"armies_beaten", "Армий разбито"},
    {"loot_m", "Награблено, M"},
    {"hits", "Ударов"},
    {"heals", "Лечений"},
    {"ammo_pauses", "Пауз без боеприпасов"},
    {"members_removed", "Удалено из альянса"},
    {"logins", "Входов в игру"},
    {"relogins", "Повторных входов"},
    {"recoveries", "Восстановлений"},
}};

// 1048576 bytes; a file of exactly that size is still read.
constexpr qint64 kMaxFileBytes = 1 << 20;

} // namespace

const StatInfo& InfoOf(Stat s)
{
    return kInfo[std::size_t(s)];
}

QJsonObject StatCounts::ToJson() const
{
    QJsonObject o;
    for (std::size_t i = 0; i < kStatCount; ++i)
        o.insert(QLatin1String(kInfo[i].key), values[i]);
    return o;
}

bool StatCounts::FromJson(const QJsonObject& o, StatCounts& out)
{
    // Starts from zeros, so a key absent from the file, such as one added later, simply counts 0.
    StatCounts c;
    for (std::size_t i = 0; i < kStatCount; ++i) {
        const QJsonValue v = o.value(QLatin1String(kInfo[i].key));
        if (v.isUndefined())
            continue;
        // The negated comparison would refuse a NaN too, which a plain "< 0" lets through.
        if (!v.isDouble() || !(v.toDouble() >= 0))
            return false;
        c.values[i] = v.toDouble();
    }
    out = c;
    return true;
}

void Statistics::Add(Stat s, QDate today, double amount)
{
    // Must come before the additions, so that the amount lands in the new day. A date earlier than
    // the kept one resets the counts as well.
    if (today != todayDate_) {
        today_ = {};
        todayDate_ = today;
    }
    run_[s] += amount;
    today_[s] += amount;
    allTime_[s] += amount;
    if (OnChange)
        OnChange();
}

const StatCounts& Statistics::Today(QDate today) const
{
    // Static, because the caller gets a reference. After midnight today_ still holds the old day
    // until the next Add, hence the date test.
    static const StatCounts none;
    return today == todayDate_ ? today_ : none;
}

QString Statistics::Summary(const StatCounts& c)
{
    QStringList parts;
    // Twelve digits keep 1234567 as it is; the default six would give 1.23457e+06.
    for (std::size_t i = 0; i < kStatCount; ++i)
        if (c.values[i] != 0)
            parts << QStringLiteral("%1 %2").arg(QLatin1String(kInfo[i].key)).arg(c.values[i], 0, 'g', 12);
    return parts.isEmpty() ? QStringLiteral("nothing yet") : parts.join(QStringLiteral(", "));
}

QJsonObject Statistics::ToJson() const
{
    QJsonObject today = today_.ToJson();
    // Shares the object with the counts; StatCounts::FromJson skips it as an unknown key.
    today.insert(QStringLiteral("date"), todayDate_.isValid() ? todayDate_.toString(Qt::ISODate) : QString());
    return {{QStringLiteral("version"), 1},
            {QStringLiteral("today"), today},
            {QStringLiteral("all_time"), allTime_.ToJson()}};
}

bool Statistics::FromJson(const QJsonObject& o)
{
    // A missing or non-numeric version reads as 0 and is refused too.
    if (o.value(QStringLiteral("version")).toInt() != 1)
        return false;
    const QJsonValue todayValue = o.value(QStringLiteral("today"));
    const QJsonValue allValue = o.value(QStringLiteral("all_time"));
    if (!todayValue.isObject() || !allValue.isObject())
        return false;
    StatCounts today, all;
    if (!StatCounts::FromJson(todayValue.toObject(), today) || !StatCounts::FromJson(allValue.toObject(), all))
        return false;
    const QString dateText = todayValue.toObject().value(QStringLiteral("date")).toString();
    const QDate date = QDate::fromString(dateText, Qt::ISODate);
    // An empty date is valid: ToJson writes it when nothing has been counted yet.
    if (!dateText.isEmpty() && !date.isValid())
        return false;
    // The run's counts stay, and OnChange is not called.
    today_ = today;
    todayDate_ = date;
    allTime_ = all;
    return true;
}

void StatisticsFile::Load(Statistics& stats, QString& problem) const
{
    problem.clear();
    const QFileInfo info(path_);
    if (!info.exists())
        return;
    // Each step below runs only while this is empty, so it ends up holding the first reason.
    QString why;
    if (!info.isFile())
        why = QStringLiteral("not a regular file");
    else if (info.size() > kMaxFileBytes)
        why = QStringLiteral("larger than 1 MiB");
    QByteArray bytes;
    if (why.isEmpty()) {
        QFile f(path_);
        if (!f.open(QIODevice::ReadOnly))
            why = f.errorString();
        else
            bytes = f.readAll();
    }
    if (why.isEmpty()) {
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
        if (error.error != QJsonParseError::NoError || !doc.isObject())
            why = QStringLiteral("not JSON");
        else if (!stats.FromJson(doc.object()))
            why = QStringLiteral("not statistics of this version");
    }
    if (why.isEmpty())
        return;
    // Set aside, never thrown away: the user may want the figures back.
    const QString aside =
        path_ + QStringLiteral(".damaged-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    // A directory is not renamed. QFile::rename does not overwrite, so an existing target leaves
    // the file in place.
    const bool moved = info.isFile() && QFile::rename(path_, aside);
    problem = moved
        ? QStringLiteral("%1 could not be read (%2); moved to %3, the counts start at 0.").arg(path_, why, aside)
        : QStringLiteral("%1 could not be read (%2); the counts start at 0 and it is left as it is.").arg(path_, why);
}

bool StatisticsFile::Save(const Statistics& stats, QString& error) const
{
    if (QFileInfo(path_).exists() && !QFileInfo(path_).isFile()) {
        error = QStringLiteral("%1 is not a regular file").arg(path_);
        return false;
    }
    return ReplacePrivateFile(path_, QJsonDocument(stats.ToJson()).toJson(QJsonDocument::Indented), error);
}

} // namespace kv
