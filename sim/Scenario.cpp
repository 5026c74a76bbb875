/*
 * Turns JSON text into a complete Scenario, or throws a ScenarioError that names the place at
 * fault. ParseScenario starts from DefaultScenario and overwrites what the JSON holds, so a
 * missing top-level key keeps its built-in value. Plain values go through Reader; lists go through
 * the Read functions, which replace a built-in list as a whole. Unknown keys, wrong types and
 * numbers out of range are refused, and because the scenario is returned only at the end, a failed
 * load hands back no half-filled one.
 */
#include "Scenario.h"

#include "Alter.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QString>

#include <cmath>
#include <limits>

namespace sim {

namespace {

std::string Str(const QString& s)
{
    return s.toStdString();
}

// Being [[noreturn]], it lets callers carry on after a failed check without a return of their own.
// Messages read "place: problem", with places such as "scenario.cash" or "players[2].hits".
[[noreturn]] void Fail(const QString& where, const QString& what)
{
    throw ScenarioError(Str(where + QStringLiteral(": ") + what));
}

// Turns a mistyped key into an error. The readers take a missing key to mean "keep the default",
// so without this check a misspelt setting would be ignored silently.
void RejectUnknownKeys(const QJsonObject& o, const QStringList& known, const QString& where)
{
    for (auto it = o.begin(); it != o.end(); ++it) {
        if (!known.contains(it.key()))
            Fail(where, QStringLiteral("unknown key \"%1\"").arg(it.key()));
    }
}

// Reads typed values out of one JSON object. An absent key leaves the output variable untouched,
// so callers put the default there first; Id is the exception and fails when its key is missing. A
// key that is present with the wrong type is an error, and so is null. The object is held by
// reference and must outlive the Reader.
class Reader {
public:
    Reader(const QJsonObject& o, QString where) : o_(o), where_(std::move(where)) { }

    void Text(const char* key, std::string& out) const
    {
        const QJsonValue v = o_.value(QLatin1String(key));
        if (v.isUndefined())
            return;
        if (!v.isString())
            Fail(Where(key), QStringLiteral("must be a string"));
        out = Str(v.toString());
    }

    void Flag(const char* key, bool& out) const
    {
        const QJsonValue v = o_.value(QLatin1String(key));
        if (v.isUndefined())
            return;
        if (!v.isBool())
            Fail(Where(key), QStringLiteral("must be true or false"));
        out = v.toBool();
    }

    // The range is checked on the double before the cast, so the bounds passed in must fit Int.
    // The default maximum suits int fields; a wider one such as cash passes its own. 5.0 is
    // accepted as 5, while 5.5 and the string "5" are refused.
    template <typename Int>
    void Number(const char* key, Int& out, long long min, long long max = std::numeric_limits<int>::max()) const
    {
        const QJsonValue v = o_.value(QLatin1String(key));
        if (v.isUndefined())
            return;
        // A value that is not a number becomes NaN here, which also fails the floor comparison
        // because NaN differs from itself.
        const double d = v.toDouble(std::nan(""));
        if (!v.isDouble() || std::floor(d) != d || d < double(min) || d > double(max))
            Fail(Where(key), QStringLiteral("must be a whole number from %1 to %2").arg(min).arg(max));
        out = static_cast<Int>(d);
    }

    // Ids may be given as numbers or strings; both become text.
    std::string Id(const char* key) const
    {
        const QJsonValue v = o_.value(QLatin1String(key));
        std::string id;
        // The number 7 and the string "7" both give "7". A missing key, -1 and 1.5 all end in the
        // error below.
        if (v.isString())
            id = Str(v.toString());
        else if (v.isDouble() && std::floor(v.toDouble()) == v.toDouble() && v.toDouble() >= 0)
            id = std::to_string(static_cast<long long>(v.toDouble()));
        else
            Fail(Where(key), QStringLiteral("is required (a string or a whole number)"));
        if (!IsSafeId(id))
            Fail(Where(key),
                 QStringLiteral("\"%1\" may hold only letters, digits, '_', '-' and '.'")
                     .arg(QString::fromStdString(id)));
        return id;
    }

    // Maps a word in the JSON to a value of E. toString gives an empty string for anything that is
    // not a string, so a number or a boolean matches no name and reaches the error.
    template <typename E>
    void Choice(const char* key, E& out, const std::vector<std::pair<const char*, E>>& names) const
    {
        const QJsonValue v = o_.value(QLatin1String(key));
        if (v.isUndefined())
            return;
        // Filled as the loop goes, so it lists every name by the time the error message needs it.
        QStringList allowed;
        for (const auto& [name, value] : names) {
            allowed << QLatin1String(name);
            if (v.toString() == QLatin1String(name)) {
                out = value;
                return;
            }
        }
        Fail(Where(key), QStringLiteral("must be one of: %1").arg(allowed.join(QStringLiteral(", "))));
    }

private:
    QString Where(const char* key) const { return where_ + QLatin1Char('.') + QLatin1String(key); }

    const QJsonObject& o_;
    QString where_;
};

// An absent key and an empty array both return an empty array, and `present` tells them apart: the
// first keeps the built-in list, the second empties it.
QJsonArray ArrayAt(const QJsonObject& root, const char* key, bool& present)
{
    const QJsonValue v = root.value(QLatin1String(key));
    present = !v.isUndefined();
    if (present && !v.isArray())
        Fail(QLatin1String(key), QStringLiteral("must be an array"));
    return v.toArray();
}

QJsonObject ObjectAt(const QJsonArray& a, int i, const char* key)
{
    if (!a.at(i).isObject())
        Fail(QStringLiteral("%1[%2]").arg(QLatin1String(key)).arg(i), QStringLiteral("must be an object"));
    return a.at(i).toObject();
}

// Compares ids in their text form, so 7 and "7" in one list count as a duplicate. Each list is
// checked on its own; an applicant and a member may share an id.
template <typename T> void RequireUniqueIds(const std::vector<T>& items, const char* key)
{
    QSet<QString> seen;
    for (const T& item : items) {
        const QString id = QString::fromStdString(item.id);
        if (seen.contains(id))
            Fail(QLatin1String(key), QStringLiteral("id \"%1\" appears twice").arg(id));
        seen.insert(id);
    }
}

// A list that is given replaces the old one entirely, with no merging by id: "members" with a
// single entry leaves a single member.
void ReadPeople(const QJsonObject& root, const char* key, std::vector<Person>& out)
{
    bool present = false;
    const QJsonArray a = ArrayAt(root, key, present);
    if (!present)
        return;
    out.clear();
    for (int i = 0; i < a.size(); ++i) {
        const QJsonObject o = ObjectAt(a, i, key);
        const QString where = QStringLiteral("%1[%2]").arg(QLatin1String(key)).arg(i);
        RejectUnknownKeys(o, {QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("rank")}, where);
        Reader r(o, where);
        Person p;
        p.id = r.Id("id");
        // Set before Text runs, so that it survives when "name" is absent: id 7 becomes "Игрок 7".
        // An empty string in the JSON counts as given and replaces it.
        p.name = "Игрок " + p.id;
        r.Text("name", p.name);
        r.Text("rank", p.rank);
        out.push_back(p);
    }
    RequireUniqueIds(out, key);
}

// Works like ReadPeople and serves both the ordinary and the special list. A missing "hp" keeps
// the 100 set in TerroristSpec, and a given one must be at least 1.
void ReadTerrorists(const QJsonObject& root, const char* key, std::vector<TerroristSpec>& out)
{
    bool present = false;
    const QJsonArray a = ArrayAt(root, key, present);
    if (!present)
        return;
    out.clear();
    for (int i = 0; i < a.size(); ++i) {
        const QJsonObject o = ObjectAt(a, i, key);
        const QString where = QStringLiteral("%1[%2]").arg(QLatin1String(key)).arg(i);
        RejectUnknownKeys(o, {QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("hp")}, where);
        Reader r(o, where);
        TerroristSpec t;
        t.id = r.Id("id");
        t.name = "Террорист " + t.id;
        r.Text("name", t.name);
        r.Number("hp", t.hp, 1);
        out.push_back(t);
    }
    RequireUniqueIds(out, key);
}

// Omitted fields take the defaults of PlayerSpec, not those of a built-in player with the same id:
// {"id": "501"} alone gives rating 0, not the 900 in DefaultScenario.
void ReadPlayers(const QJsonObject& root, std::vector<PlayerSpec>& out)
{
    bool present = false;
    const QJsonArray a = ArrayAt(root, "players", present);
    if (!present)
        return;
    out.clear();
    for (int i = 0; i < a.size(); ++i) {
        const QJsonObject o = ObjectAt(a, i, "players");
        const QString where = QStringLiteral("players[%1]").arg(i);
        RejectUnknownKeys(o,
                          {QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("alliance"),
                           QStringLiteral("rating"), QStringLiteral("in_alliance"), QStringLiteral("outcome"),
                           QStringLiteral("hits"), QStringLiteral("loot"), QStringLiteral("tripwire"),
                           QStringLiteral("finish")},
                          where);
        Reader r(o, where);
        PlayerSpec p;
        p.id = r.Id("id");
        p.name = "Игрок " + p.id;
        r.Text("name", p.name);
        // The lowest int as minimum overrides the usual floor of 0 or 1, so alliance and rating
        // may be negative.
        r.Number("alliance", p.alliance, std::numeric_limits<int>::min());
        r.Number("rating", p.rating, std::numeric_limits<int>::min());
        r.Flag("in_alliance", p.inAlliance);
        // The JSON uses words where the struct holds a bool: "defeat" becomes true and "win"
        // false.
        r.Choice("outcome", p.defeat, {{"win", false}, {"defeat", true}});
        r.Number("hits", p.hits, 1);
        // Kept as text and not checked for being a figure; LootValue returns 0 for text it cannot
        // read.
        r.Text("loot", p.loot);
        r.Choice("tripwire", p.tripwire,
                 {{"none", Tripwire::None}, {"disarm", Tripwire::Disarm}, {"fail", Tripwire::Fail}});
        r.Choice(
            "finish", p.finish,
            {{"none", Finish::None}, {"fatality", Finish::Fatality}, {"fail", Finish::Fail}, {"gold", Finish::Gold}});
        out.push_back(p);
    }
    RequireUniqueIds(out, "players");
}

void ReadAlterations(const QJsonObject& root, std::map<std::string, std::string>& out)
{
    const QJsonValue v = root.value(QStringLiteral("alter"));
    if (v.isUndefined())
        return;
    if (!v.isObject())
        Fail(QStringLiteral("scenario.alter"), QStringLiteral("must be an object of entry ids and texts"));
    const QJsonObject o = v.toObject();
    for (auto it = o.begin(); it != o.end(); ++it) {
        const QString where = QStringLiteral("alter.") + it.key();
        if (!it.value().isString())
            Fail(where, QStringLiteral("must be a string"));
        const std::string key = Str(it.key());
        const std::string text = Str(it.value().toString());
        // AlterationError judges the key and text together and returns a message when it objects.
        // An entry is stored only when there is none, and the first objection ends the load.
        if (const auto error = AlterationError(key, text))
            Fail(where, QString::fromStdString(*error));
        out[key] = text;
    }
}

} // namespace

// Accepts 1 to 64 characters. The ranges are spelled out, so the result does not depend on the
// locale, and Cyrillic letters are refused because their UTF-8 bytes fall outside every range.
bool IsSafeId(const std::string& id)
{
    if (id.empty() || id.size() > 64)
        return false;
    for (char c : id) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'
            || c == '-' || c == '.';
        if (!ok)
            return false;
    }
    return true;
}

// Strips one upper-case suffix and scales the rest: "1.5M" leaves "1.5" with scale 1e6 and gives
// 1500000. "800k" keeps its small letter and gives 0.
long long LootValue(const std::string& loot)
{
    if (loot.empty())
        return 0;
    double scale = 1;
    std::string figure = loot;
    if (figure.back() == 'M') {
        scale = 1e6;
        figure.pop_back();
    } else if (figure.back() == 'K') {
        scale = 1e3;
        figure.pop_back();
    }
    try {
        size_t used = 0;
        const double v = std::stod(figure, &used);
        // stod stops at the first character it cannot use, so text left over, as in "12abc", has
        // to be caught by comparing lengths.
        if (used != figure.size() || v < 0)
            return 0;
        // Rounds instead of cutting off, since the product can land just under a whole number:
        // 1.005 * 1000 comes out slightly below 1005.
        return static_cast<long long>(std::llround(v * scale));
    } catch (const std::exception&) {
        // Reached when stod finds no number at all, as for a bare "M" once its suffix is gone, or
        // one too large for a double.
        return 0;
    }
}

// The entries are filled by position, so they depend on the order of fields in Person,
// TerroristSpec and PlayerSpec. They do not pass through the readers, so unique ids within
// IsSafeId's limits have to be kept by hand.
Scenario DefaultScenario()
{
    Scenario s;
    s.applicants = {
        {"2001", "Лис", "Завсегдатай"},
        {"2002", "Бродяга", "Новобранец"},
        {"2003", "Сокол", "Завсегдатай"},
        {"2004", "Тень", "Рядовой"},
    };
    s.members = {
        {"1001", "Командор", "Генерал"},  {"1002", "Волк", "Недремлющий"},  {"1003", "Ёж", "Новобранец"},
        {"1004", "Кедр", "Завсегдатай"},  {"1005", "Гром", "Рядовой"},      {"1006", "Искра", "Недремлющий"},
        {"1007", "Пчела", "Новобранец"},  {"1008", "Берег", "Завсегдатай"}, {"1009", "Туман", "Рядовой"},
        {"1010", "Вьюга", "Недремлющий"}, {"1011", "Сыч", "Новобранец"},    {"1012", "Кремень", "Ветеран"},
    };
    s.terrorists = {{"1", "Шакал", 100}, {"2", "Кобра", 150}, {"3", "Барракуда", 200}};
    s.specialTerrorists = {{"1", "Генерал Хаос", 1000}};
    // The players differ on purpose in data: 501 has a fatality finish, 502 the alliance icon, 503
    // a tripwire to disarm, and attacks on 504 are lost.
    s.players = {
        {"501", "Вася", 2, 900, false, false, 3, "1.5M", Tripwire::None, Finish::Fatality},
        {"502", "Петя", 5, 1500, true, false, 3, "2M", Tripwire::None, Finish::None},
        {"503", "Маша", 1, 700, false, false, 4, "800K", Tripwire::Disarm, Finish::None},
        {"504", "Гоша", 3, 1100, false, true, 3, "1M", Tripwire::None, Finish::None},
    };
    return s;
}

Scenario ParseScenario(const QByteArray& json)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        Fail(QStringLiteral("scenario"),
             QStringLiteral("not valid JSON at offset %1: %2").arg(error.offset).arg(error.errorString()));
    if (!doc.isObject())
        Fail(QStringLiteral("scenario"), QStringLiteral("must be a JSON object"));
    const QJsonObject root = doc.object();
    // A new setting must be added here as well as read below, or files that use it are refused.
    // "comment" is accepted but not read, which leaves room for a note in the file.
    RejectUnknownKeys(root,
                      {QStringLiteral("login"),
                       QStringLiteral("password"),
                       QStringLiteral("daily_bonus_due"),
                       QStringLiteral("daily_bonus_refresh_seconds"),
                       QStringLiteral("club_bonus_available"),
                       QStringLiteral("club_bonus_refresh_seconds"),
                       QStringLiteral("cash"),
                       QStringLiteral("cash_per_minute"),
                       QStringLiteral("cash_per_hit"),
                       QStringLiteral("health"),
                       QStringLiteral("health_per_hit"),
                       QStringLiteral("ammo"),
                       QStringLiteral("ammo_per_hit"),
                       QStringLiteral("ammo_refill_seconds"),
                       QStringLiteral("damage"),
                       QStringLiteral("respawn_seconds"),
                       QStringLiteral("maintenance"),
                       QStringLiteral("applicants"),
                       QStringLiteral("members"),
                       QStringLiteral("members_page_size"),
                       QStringLiteral("terrorists"),
                       QStringLiteral("special_terrorists"),
                       QStringLiteral("players"),
                       QStringLiteral("alter"),
                       QStringLiteral("comment")},
                      QStringLiteral("scenario"));

    // The built-in world goes in first because the readers below leave a field alone when its key
    // is absent.
    Scenario s = DefaultScenario();
    const Reader r(root, QStringLiteral("scenario"));
    r.Text("login", s.login);
    r.Text("password", s.password);
    r.Flag("daily_bonus_due", s.dailyBonusDue);
    r.Number("daily_bonus_refresh_seconds", s.dailyBonusRefreshSeconds, 0);
    r.Flag("club_bonus_available", s.clubBonusAvailable);
    r.Number("club_bonus_refresh_seconds", s.clubBonusRefreshSeconds, 0);
    r.Number("cash", s.cash, 0, 1'000'000'000'000LL);
    r.Number("cash_per_minute", s.cashPerMinute, 0);
    r.Number("cash_per_hit", s.cashPerHit, 0);
    r.Number("health", s.health, 1);
    r.Number("health_per_hit", s.healthPerHit, 0);
    r.Number("ammo", s.ammo, 0);
    r.Number("ammo_per_hit", s.ammoPerHit, 0);
    r.Number("ammo_refill_seconds", s.ammoRefillSeconds, 0);
    r.Number("damage", s.damage, 1);
    r.Number("respawn_seconds", s.respawnSeconds, 0);
    r.Flag("maintenance", s.maintenance);
    r.Number("members_page_size", s.membersPageSize, 1);
    // Checked after reading, so that an explicit "" is caught. The password has no such check and
    // may be empty.
    if (s.login.empty())
        Fail(QStringLiteral("scenario.login"), QStringLiteral("must not be empty"));

    ReadPeople(root, "applicants", s.applicants);
    ReadPeople(root, "members", s.members);
    ReadTerrorists(root, "terrorists", s.terrorists);
    ReadTerrorists(root, "special_terrorists", s.specialTerrorists);
    ReadPlayers(root, s.players);
    ReadAlterations(root, s.alter);
    return s;
}

// Only a failure to open the file names its path; errors found later name the JSON key instead.
Scenario LoadScenario(const std::string& path)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        Fail(QString::fromStdString(path), QStringLiteral("cannot be read: ") + file.errorString());
    return ParseScenario(file.readAll());
}

} // namespace sim
