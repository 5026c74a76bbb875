#pragma once
// What the bot did, counted as it happens: a submission counts once the game
// answered it with a page of its own (never on the way out), a fight outcome
// once the bot has read it. Kept for this run, for today and for all time;
// today and all time survive restarts in statistics.json.
#include <QDate>
#include <QJsonObject>
#include <QString>
#include <array>
#include <functional>

namespace kv {

enum class Stat {
    ChatPosts,
    Accepted,
    Rejected,
    Deposits,
    DailyBonuses,
    ClubBonuses,
    FightsWon,
    FightsLost,
    FightsLowLoot,
    ArmiesBeaten,
    LootM,
    Hits,
    Heals,
    AmmoPauses,
    MembersRemoved,
    Logins,
    Relogins,
    Recoveries,
    Count_
};

constexpr std::size_t kStatCount = std::size_t(Stat::Count_);

struct StatInfo {
    const char* key;   // in statistics.json and in the one-line summary
    const char* title; // on the statistics tab
};

// In the order of Stat.
const StatInfo& InfoOf(Stat s);

struct StatCounts {
    std::array<double, kStatCount> values{};
    double& operator[](Stat s) { return values[std::size_t(s)]; }
    double operator[](Stat s) const { return values[std::size_t(s)]; }
    QJsonObject ToJson() const;
    // Unknown keys are ignored; a known key that is not a number >= 0 makes
    // the whole object unreadable (false).
    static bool FromJson(const QJsonObject& o, StatCounts& out);
};

class Statistics {
public:
    // Today is the clock's local date; a new day starts today's counts at 0.
    void Add(Stat s, QDate today, double amount = 1);
    void StartRun() { run_ = {}; }

    const StatCounts& Run() const { return run_; }
    const StatCounts& Today(QDate today) const;
    const StatCounts& AllTime() const { return allTime_; }
    QDate TodayDate() const { return todayDate_; }

    // "posts 3, accepted 1, ..." for the log: the counts that are not 0.
    static QString Summary(const StatCounts& c);

    // statistics.json: {"version":1,"today":{"date":"YYYY-MM-DD",...},"all_time":{...}}.
    QJsonObject ToJson() const;
    bool FromJson(const QJsonObject& o);

    // Told after every change (the window redraws, the file is written).
    std::function<void()> OnChange;

private:
    StatCounts run_;
    StatCounts today_;
    QDate todayDate_;
    StatCounts allTime_;
};

// statistics.json in the settings folder, written whole through a temporary
// file, so a crash leaves the old or the new one, never half of each.
class StatisticsFile {
public:
    explicit StatisticsFile(QString path) : path_(std::move(path)) { }
    // Reads the file into `stats`. A missing file is a fresh start; a damaged
    // one is moved aside (its new name in `problem`) and the counts start
    // at 0. Never fails.
    void Load(Statistics& stats, QString& problem) const;
    // False (with the reason) when it could not be written.
    bool Save(const Statistics& stats, QString& error) const;
    const QString& Path() const { return path_; }

private:
    QString path_;
};

} // namespace kv
