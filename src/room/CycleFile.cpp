/*
 * Saves the cycle's marks as one small JSON object and reads them back, taking nothing in the file
 * on faith. Keep writes the stage, time and posts; Left hands them back only after checking size,
 * syntax, version, stage, posts and time, in that order. Both directions share one table of stage
 * names, so what is written can be read again. With an empty path each of the three calls does
 * nothing.
 */
#include "room/CycleFile.h"

#include "core/Log.h"
#include "core/PrivateFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <array>
#include <cmath>
#include <utility>

namespace kv {

namespace {

using Stage = CycleMarks::Stage;

// Far more than the few keys it holds: anything bigger is not ours.
constexpr qint64 kMostBytes = 4096;
// Two digits for the posts of a pass, as the settings allow.
constexpr qint32 kMostPosts = 99;
constexpr int kVersion = 1;

// These names are what lies on disk: change one and a file written with the old name is ignored. A
// stage without a row here would be saved as an empty name, which Left then refuses.
constexpr std::array<std::pair<Stage, const char*>, 5> kStages{{{Stage::None, "none"},
                                                                {Stage::Posting, "posting"},
                                                                {Stage::Posted, "posted"},
                                                                {Stage::Answered, "answered"},
                                                                {Stage::Ended, "ended"}}};

QString StageName(Stage stage)
{
    for (const auto& [s, name] : kStages)
        if (s == stage)
            return QLatin1String(name);
    return {};
}

// The match is exact, case included. A missing or non-text value arrives here as an empty string
// and matches no row.
std::optional<Stage> StageNamed(const QString& text)
{
    for (const auto& [s, name] : kStages)
        if (text == QLatin1String(name))
            return s;
    return std::nullopt;
}

// A whole number in [low, high], or nothing.
std::optional<qint64> Whole(const QJsonValue& v, qint64 low, qint64 high)
{
    if (!v.isDouble())
        return std::nullopt;
    const double d = v.toDouble();
    // The range is checked before the cast, because converting a double that does not fit qint64
    // is undefined. With limits 0 and 99, 7 passes, while 7.5, -1 and 100 give nothing.
    if (!std::isfinite(d) || d != std::floor(d) || d < double(low) || d > double(high))
        return std::nullopt;
    return qint64(d);
}

} // namespace

void CycleFile::Keep(const CycleMarks& marks, qint64 now)
{
    if (path_.isEmpty())
        return;
    const QJsonObject o{{QStringLiteral("version"), kVersion},
                        {QStringLiteral("stage"), StageName(marks.stage)},
                        {QStringLiteral("since"), marks.since},
                        {QStringLiteral("posts"), marks.posts},
                        {QStringLiteral("written"), now}};
    QString error;
    if (!ReplacePrivateFile(path_, QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n', error))
        qCWarning(lcRoom).noquote() << "The cycle's times cannot be kept:" << error;
}

void CycleFile::Clear()
{
    if (!path_.isEmpty() && QFileInfo::exists(path_) && !QFile::remove(path_))
        qCWarning(lcRoom).noquote() << "The cycle's times cannot be removed:" << path_;
}

std::optional<CycleMarks> CycleFile::Left(qint64 now) const
{
    // No file is the ordinary case and stays silent; each later refusal is logged through
    // `ignored`.
    if (path_.isEmpty() || !QFileInfo::exists(path_))
        return std::nullopt;
    const auto ignored = [&](const char* why) -> std::optional<CycleMarks> {
        qCWarning(lcRoom).noquote() << "The cycle's times in" << path_ << "are ignored:" << why;
        return std::nullopt;
    };
    // Not a pipe or a device, whose reading could wait for ever.
    if (!QFileInfo(path_).isFile())
        return ignored("not a file");
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly))
        return ignored("it cannot be read");
    // Asking for one byte past the limit is enough to tell: 4097 bytes back means too big, without
    // reading the rest.
    const QByteArray bytes = file.read(kMostBytes + 1);
    if (bytes.size() > kMostBytes)
        return ignored("too big");
    QJsonParseError parsed{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parsed);
    if (parsed.error != QJsonParseError::NoError || !doc.isObject())
        return ignored("not a JSON object");
    const QJsonObject o = doc.object();
    // An empty optional never equals a number, so a missing version fails here just like a wrong
    // one.
    if (Whole(o.value(QStringLiteral("version")), kVersion, kVersion) != kVersion)
        return ignored("not a version this program knows");
    const std::optional<Stage> stage = StageNamed(o.value(QStringLiteral("stage")).toString());
    if (!stage)
        return ignored("no stage this program knows");
    const std::optional<qint64> posts = Whole(o.value(QStringLiteral("posts")), 0, kMostPosts);
    if (!posts)
        return ignored("the posts are not a count");
    CycleMarks marks;
    marks.stage = *stage;
    marks.posts = qint32(*posts);
    // With no stage under way the time means nothing, so it is neither checked nor copied.
    if (marks.stage == Stage::None)
        return marks;
    // Up to 2^53, where every whole number is still a double.
    const std::optional<qint64> since = Whole(o.value(QStringLiteral("since")), 0, qint64(1) << 53);
    if (!since)
        return ignored("its time is not a time");
    marks.since = *since;
    // A clock set back would otherwise make the time since the mark negative: with a mark of 1000
    // and `now` at 940, 60 is logged and the mark becomes 940.
    if (marks.since > now) {
        qCWarning(lcRoom).noquote() << "The cycle's time in" << path_ << "is" << marks.since - now
                                    << "s ahead of the clock; taken as now";
        marks.since = now;
    }
    return marks;
}

} // namespace kv
