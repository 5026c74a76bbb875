// Coverage-guided fuzzing of settings.ini: read, change as the program
// changes it, save, read again.
//
// Input: the file's bytes, then (taken from the end of the input) a few
// changes: the program's own keys and exclusion entries written with any
// text a user can type, numbers written as numbers, the exclusion section
// erased. The file is written to a temporary folder (in memory when
// /dev/shm is there) and read by IniFile as the program reads it.
//
// The values of the first reading are also read as the program reads them
// (text, numbers, flags), numbers checked against the format's own rule.
//
// After the save, every section of the first reading must read back with the
// same keys and values in the same order, changed only where the program
// wrote; keys the program does not know stay; what is neither a header nor a
// key line (comments, blank lines, lines before the first section) stays, in
// its order; no section appears or goes but the ones the changes made or
// erased.
#include "FuzzCheck.h"
#include "settings/IniFile.h"
#include "settings/SettingsError.h"
#include "settings/SettingsValues.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace {

using kv::fuzz::Show;
using Entries = std::vector<std::pair<QString, QString>>;

const QString kExclude = QStringLiteral("ExcludeUsers");

bool SameName(const QString& a, const QString& b)
{
    return QString::compare(a, b, Qt::CaseInsensitive) == 0;
}

// --- the file as its format has it -----------------------------------------

// The lines of a settings file: UTF-8 after a byte order mark, else
// Windows-1251; split at LF, a CR before it dropped, no empty last line.
QStringList ReadLines(const QByteArray& bytes)
{
    static const QByteArray bom("\xEF\xBB\xBF");
    QString text;
    if (bytes.startsWith(bom)) {
        text = QString::fromUtf8(bytes.mid(bom.size()));
    } else {
        QStringDecoder decode("windows-1251");
        text = decode(bytes);
    }
    QStringList lines = text.split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (QString& line : lines) {
        if (line.endsWith(u'\r'))
            line.chop(1);
    }
    return lines;
}

// "[name]" or an unclosed "[name", spaces around it and the name ignored.
std::optional<QString> Header(const QString& line)
{
    const QString t = line.trimmed();
    if (!t.startsWith(u'['))
        return std::nullopt;
    const qsizetype close = t.indexOf(u']');
    return (close < 0 ? t.mid(1) : t.mid(1, close - 1)).trimmed();
}

bool IsKeyLine(const QString& line)
{
    return line.contains(u'=') && !line.trimmed().startsWith(u';');
}

struct Layout {
    QStringList headers; // section names in file order, repeats kept
    // Lines that are neither headers nor key lines of a section, in order;
    // a CR the line ends with is dropped (a last line without LF may keep
    // one, which is its line end rather than its text).
    QStringList others;
    QStringList othersOutsideExclusions;
};

Layout Lay(const QStringList& lines)
{
    Layout l;
    std::optional<QString> section;
    for (const QString& line : lines) {
        if (const auto h = Header(line)) {
            section = h;
            l.headers.append(*h);
            continue;
        }
        if (section && IsKeyLine(line))
            continue;
        QString other = line;
        while (other.endsWith(u'\r'))
            other.chop(1);
        l.others.append(other);
        if (!section || !SameName(*section, kExclude))
            l.othersOutsideExclusions.append(other);
    }
    return l;
}

// --- the changes ---------------------------------------------------------

// Whole characters a user can type or paste, and the ones the file format
// and the two encodings care about; never a lone surrogate (no text box,
// file or clipboard gives one).
const std::array<char32_t, 30> kValueChars = {U'a',   U'Z',   U'0',   U'7',   U' ',   U'\t',  U'"',   U'=',
                                              U'[',   U']',   U';',   U'\r',  U'\n',  U'\\',  U'\0',  0x00A0,
                                              0xFEFF, 0x0416, 0x0451, 0x20AC, 0x00C0, 0x0098, 0x2028, 0x1F600,
                                              0xFFFD, 0x00BB, 0x043F, 0x0457, 0x3000, 0x0085};

QString NextValue(FuzzedDataProvider& in)
{
    const int length = in.ConsumeIntegralInRange<int>(0, 24);
    QString s;
    for (int i = 0; i < length; ++i) {
        const std::uint8_t b = in.ConsumeIntegral<std::uint8_t>();
        const char32_t c = b < kValueChars.size() ? kValueChars[b] : char32_t(0x20 + b % 95);
        s += QString::fromUcs4(&c, 1);
    }
    return s;
}

// What reading gives for a written value: one line, line breaks as spaces.
QString AsRead(QString value)
{
    value.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    value.replace(u'\r', u' ');
    value.replace(u'\n', u' ');
    return value;
}

// Now and then a name in another case: names match without regard to it.
QString Recase(FuzzedDataProvider& in, QString name)
{
    if (in.ConsumeIntegralInRange<int>(0, 7) == 0)
        name = in.ConsumeBool() ? name.toLower() : name.toUpper();
    return name;
}

// One section name's expected entries: the first reading's (with the values
// written over them) and the keys the changes added, which go in somewhere.
struct Expected {
    bool present = false;
    Entries kept;
    Entries added;
    std::vector<std::pair<QString, int>> numbers; // keys written as numbers
};

struct Model {
    std::vector<std::pair<QString, Expected>> sections; // by name, case aside
    QStringList appendedHeaders;
    bool erased = false;

    Expected& At(const QString& name)
    {
        for (auto& [n, e] : sections)
            if (SameName(n, name))
                return e;
        sections.emplace_back(name, Expected{});
        return sections.back().second;
    }

    void Write(const QString& section, const QString& key, const QString& value)
    {
        Expected& e = At(section);
        if (!e.present) {
            e.present = true;
            appendedHeaders.append(section);
        }
        for (Entries* list : {&e.kept, &e.added}) {
            for (auto& [k, v] : *list) {
                if (SameName(k, key)) {
                    v = AsRead(value);
                    return;
                }
            }
        }
        e.added.emplace_back(key, AsRead(value));
    }
};

struct Folder {
    QTemporaryDir dir;
    Folder()
        : dir(QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm/kv-fuzz-ini-XXXXXX")
                                                        : QDir::tempPath() + QStringLiteral("/kv-fuzz-ini-XXXXXX"))
    {
        if (!dir.isValid())
            kv::fuzz::Fail("no temporary folder", dir.errorString());
        kv::fuzz::OnFault([path = dir.path()] { QDir(path).removeRecursively(); });
    }
};

// --- reading numbers ----------------------------------------------------

// A number as the settings file holds one: decimal digits with an optional
// sign, within int; or "0x"/"0X" and one to eight hexadecimal digits, taken
// as the 32 bits of an int (0xFFFFFFFF is -1), an optional sign before it
// negating that.
std::optional<int> NumberOf(const QString& text)
{
    QStringView t(text);
    bool negative = false;
    if (t.startsWith(u'+') || t.startsWith(u'-')) {
        negative = t.front() == u'-';
        t = t.mid(1);
    }
    const auto digit = [](QChar c, int base) {
        const char16_t u = c.unicode();
        if (u >= u'0' && u <= u'9')
            return int(u - u'0');
        if (base == 16 && u >= u'a' && u <= u'f')
            return int(u - u'a' + 10);
        if (base == 16 && u >= u'A' && u <= u'F')
            return int(u - u'A' + 10);
        return -1;
    };
    int base = 10;
    if (t.size() > 2 && t[0] == u'0' && (t[1] == u'x' || t[1] == u'X')) {
        base = 16;
        t = t.mid(2);
        if (t.size() > 8)
            return std::nullopt;
    }
    if (t.isEmpty())
        return std::nullopt;
    std::uint64_t magnitude = 0;
    for (QChar c : t) {
        const int d = digit(c, base);
        if (d < 0)
            return std::nullopt;
        magnitude = magnitude * std::uint64_t(base) + std::uint64_t(d);
        if (magnitude > 0xFFFFFFFFull)
            return std::nullopt;
    }
    if (base == 16) {
        const std::uint32_t bits = negative ? 0u - std::uint32_t(magnitude) : std::uint32_t(magnitude);
        return int(std::int32_t(bits));
    }
    const std::int64_t value = negative ? -std::int64_t(magnitude) : std::int64_t(magnitude);
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(value);
}

// Every value read through the program's readers: numbers as NumberOf has
// them, the fallback when there is none, anything but 0 true.
void CheckReaders(const kv::IniFile& ini, const QString& section, const Entries& entries)
{
    for (const auto& [key, value] : entries) {
        const auto expected = NumberOf(value);
        KV_FUZZ_CHECK(kv::IniFile::ParseInteger(value) == expected,
                      Show(value) + QStringLiteral(" reads as ")
                          + (kv::IniFile::ParseInteger(value) ? QString::number(*kv::IniFile::ParseInteger(value))
                                                              : QStringLiteral("no number")));
        const auto first = ini.Value(section, key);
        KV_FUZZ_CHECK(first.has_value(), Show(key));
        KV_FUZZ_CHECK(ini.ReadString(section, key, QStringLiteral("\u0001")) == *first, Show(key));
        for (const int fallback : {0, 1, -7}) {
            const int number = ini.ReadInteger(section, key, fallback);
            KV_FUZZ_CHECK(number == NumberOf(*first).value_or(fallback), Show(*first));
            KV_FUZZ_CHECK(ini.ReadBool(section, key, fallback != 0) == (NumberOf(*first).value_or(fallback != 0) != 0),
                          Show(*first));
        }
    }
}

QString Describe(const QByteArray& file, const QByteArray& saved)
{
    return QStringLiteral("file ") + Show(QString::fromLatin1(file)) + QStringLiteral("\n*** saved ")
        + Show(QString::fromLatin1(saved));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Folder folder;
    const QString path = folder.dir.filePath(QStringLiteral("settings.ini"));
    FuzzedDataProvider in(data, size);

    struct Change {
        enum class Kind { Text, Number, Exclusion, Erase } kind;
        QString section, key, value;
        int number = 0;
    };
    std::vector<Change> changes;
    const int count = in.ConsumeIntegralInRange<int>(0, 6);
    for (int i = 0; i < count; ++i) {
        const kv::SettingsKey& key = in.PickValueInArray(kv::kSettingsKeys);
        Change c{};
        switch (in.ConsumeIntegralInRange<int>(0, 5)) {
        case 0:
        case 1:
        case 2:
            c = {Change::Kind::Text, Recase(in, key.section.toString()), Recase(in, key.name.toString()), {}, 0};
            c.value = NextValue(in);
            break;
        case 3:
            c = {Change::Kind::Number, key.section.toString(), key.name.toString(), {}, in.ConsumeIntegral<int>()};
            break;
        case 4:
            c = {Change::Kind::Exclusion, kExclude, QString::number(in.ConsumeIntegralInRange<int>(0, 9)), {}, 0};
            c.value = NextValue(in);
            break;
        case 5: c.kind = Change::Kind::Erase; break;
        }
        changes.push_back(c);
    }
    const std::vector<std::uint8_t> rest = in.ConsumeRemainingBytes<std::uint8_t>();
    const QByteArray file(reinterpret_cast<const char*>(rest.data()), qsizetype(rest.size()));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(file) != file.size())
            kv::fuzz::Fail("cannot write the input file", f.errorString());
    }

    kv::IniFile ini(path);
    KV_FUZZ_CHECK(!ini.Unreadable(), path);
    const QStringList lines = ReadLines(file);
    const Layout before = Lay(lines);

    Model model;
    for (const QString& name : before.headers) {
        Expected& e = model.At(name);
        if (!e.present) {
            e.present = true;
            e.kept = ini.Entries(name);
            CheckReaders(ini, name, e.kept);
        }
    }
    for (const Change& c : changes) {
        switch (c.kind) {
        case Change::Kind::Text:
            ini.WriteString(c.section, c.key, c.value);
            model.Write(c.section, c.key, c.value);
            break;
        case Change::Kind::Number: {
            ini.WriteInteger(c.section, c.key, c.number);
            model.Write(c.section, c.key, QString::number(c.number));
            Expected& e = model.At(c.section);
            e.numbers.emplace_back(c.key, c.number);
            break;
        }
        case Change::Kind::Exclusion:
            ini.WriteString(c.section, c.key, c.value);
            model.Write(c.section, c.key, c.value);
            break;
        case Change::Kind::Erase: {
            ini.EraseSection(kExclude);
            model.At(kExclude) = Expected{};
            model.erased = true;
            model.appendedHeaders.removeIf([](const QString& h) { return SameName(h, kExclude); });
            break;
        }
        }
    }
    try {
        ini.Save();
    } catch (const kv::SettingsError& e) {
        kv::fuzz::Fail("the save failed", e.message());
    }

    QByteArray saved;
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            kv::fuzz::Fail("the saved file cannot be read", f.errorString());
        saved = f.readAll();
    }
    const auto why = [&] { return Describe(file, saved); };
    const Layout after = Lay(ReadLines(saved));
    const kv::IniFile again(path);
    KV_FUZZ_CHECK(!again.Unreadable(), why());

    // The same sections in the same order, less the erased ones, and the
    // new ones at the end.
    QStringList headers = before.headers;
    if (model.erased)
        headers.removeIf([](const QString& h) { return SameName(h, kExclude); });
    headers += model.appendedHeaders;
    KV_FUZZ_CHECK(after.headers == headers, why());
    KV_FUZZ_CHECK(after.others == (model.erased ? before.othersOutsideExclusions : before.others), why());

    for (const auto& [name, e] : model.sections) {
        Entries read = again.Entries(name);
        // Each added key once, somewhere, with its value; the rest as the
        // first reading had it, changed where written, in its order.
        for (const auto& [key, value] : e.added) {
            auto it = std::find_if(read.begin(), read.end(),
                                   [&added = key](const auto& entry) { return SameName(entry.first, added); });
            KV_FUZZ_CHECK(it != read.end(), why() + QStringLiteral("\n*** added key missing: [%1] %2").arg(name, key));
            KV_FUZZ_CHECK(it->second == value,
                          why()
                              + QStringLiteral("\n*** [%1] %2 reads %3, written %4")
                                    .arg(name, key, Show(it->second), Show(value)));
            read.erase(it);
        }
        if (read != e.kept) {
            QString detail = why() + QStringLiteral("\n*** section [%1] reads:").arg(name);
            for (const auto& [k, v] : read)
                detail += QStringLiteral("\n***   %1 = %2").arg(Show(k), Show(v));
            detail += QStringLiteral("\n*** expected:");
            for (const auto& [k, v] : e.kept)
                detail += QStringLiteral("\n***   %1 = %2").arg(Show(k), Show(v));
            kv::fuzz::Fail("a section did not read back as it was written", detail);
        }
        for (const auto& [key, number] : e.numbers) {
            // Only the last number written to a key counts; a later text
            // over it is checked with the entries above.
            const auto value = again.Value(name, key);
            if (value && *value == QString::number(number))
                KV_FUZZ_CHECK(again.ReadInteger(name, key, number == 0 ? 1 : 0) == number, why());
        }
    }
    return 0;
}
