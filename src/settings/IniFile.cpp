#include "settings/IniFile.h"

#include "settings/SettingsError.h"

#include "core/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QStringEncoder>

#include <fcntl.h>
#include <limits>
#include <unistd.h>

namespace kv {
namespace {

const char kCodePage[] = "windows-1251";
const QByteArray kUtf8Bom("\xEF\xBB\xBF");

bool SameName(const QString& a, const QString& b)
{
    return QString::compare(a, b, Qt::CaseInsensitive) == 0;
}

// "[name]" with optional spaces; a header without its closing bracket still
// opens a section, as the profile format has always been read.
std::optional<QString> HeaderName(const QString& line)
{
    const QString t = line.trimmed();
    if (!t.startsWith(u'['))
        return std::nullopt;
    const qsizetype close = t.indexOf(u']');
    return (close < 0 ? t.mid(1) : t.mid(1, close - 1)).trimmed();
}

struct KeyLine {
    QString key;
    QString raw;
};

std::optional<KeyLine> ParseKeyLine(const QString& line)
{
    const qsizetype eq = line.indexOf(u'=');
    if (eq < 0 || line.trimmed().startsWith(u';'))
        return std::nullopt;
    return KeyLine{line.left(eq).trimmed(), line.mid(eq + 1)};
}

// A value is one line of the file: a line break inside it would start a new
// key or section, so it is written as a space.
QString OneLine(QString value)
{
    value.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    value.replace(u'\r', u' ');
    value.replace(u'\n', u' ');
    return value;
}

} // namespace

IniFile::IniFile(QString path) : path_(std::move(path))
{
    QFile file(path_);
    if (!file.exists())
        return;
    // A settings file is small: something else under its name (a folder, a
    // pipe, a huge file) is reported, never read whole nor overwritten.
    const QFileInfo info(path_);
    if (!info.isFile() || info.size() > kMaxBytes) {
        unreadable_ = true;
        return;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        // Reading never fails, but a file we could not read must not be
        // replaced by one holding only our own keys.
        unreadable_ = true;
        return;
    }
    const QByteArray bytes = file.readAll();
    QString text;
    if (bytes.startsWith(kUtf8Bom)) {
        text = QString::fromUtf8(bytes.mid(kUtf8Bom.size()));
    } else {
        QStringDecoder decode(kCodePage);
        text = decode(bytes);
    }
    if (text.contains(QStringLiteral("\r\n")))
        eol_ = QStringLiteral("\r\n");
    lines_ = text.split(u'\n');
    if (!lines_.isEmpty() && lines_.last().isEmpty())
        lines_.removeLast();
    for (QString& line : lines_) {
        if (line.endsWith(u'\r'))
            line.chop(1);
    }
}

std::vector<IniFile::Range> IniFile::Sections(const QString& section) const
{
    std::vector<Range> found;
    const int count = static_cast<int>(lines_.size());
    for (int i = 0; i < count; ++i) {
        const auto name = HeaderName(lines_[i]);
        if (!name || !SameName(*name, section))
            continue;
        int end = i + 1;
        while (end < count && !HeaderName(lines_[end]))
            ++end;
        found.push_back({i, end});
        i = end - 1;
    }
    return found;
}

QString IniFile::DecodeValue(const QString& raw)
{
    QString v = raw.trimmed();
    if (v.size() >= 2 && v.startsWith(u'"') && v.endsWith(u'"'))
        v = v.mid(1, v.size() - 2);
    return v;
}

QString IniFile::EncodeValue(const QString& value)
{
    const QString v = OneLine(value);
    // Reading trims and drops one pair of quotes; a value that would lose
    // something that way is quoted, so it reads back as it was written.
    const bool quoted = v.size() >= 2 && v.startsWith(u'"') && v.endsWith(u'"');
    if (v != v.trimmed() || quoted)
        return u'"' + v + u'"';
    return v;
}

std::optional<QString> IniFile::Value(const QString& section, const QString& key) const
{
    for (const Range& r : Sections(section)) {
        for (int i = r.header + 1; i < r.end; ++i) {
            const auto kl = ParseKeyLine(lines_[i]);
            if (kl && SameName(kl->key, key))
                return DecodeValue(kl->raw);
        }
    }
    return std::nullopt;
}

QString IniFile::ReadString(const QString& section, const QString& key, const QString& fallback) const
{
    return Value(section, key).value_or(fallback);
}

std::optional<int> IniFile::ParseInteger(const QString& text)
{
    QString t = text;
    bool negative = false;
    if (t.startsWith(u'+') || t.startsWith(u'-')) {
        negative = t.startsWith(u'-');
        t = t.mid(1);
    }
    if (t.isEmpty() || t.startsWith(u'+') || t.startsWith(u'-'))
        return std::nullopt;
    bool ok = false;
    if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        const QString digits = t.mid(2);
        // At most 32 bits; larger hexadecimal values wrap the way a 32-bit
        // register would, so 0xFFFFFFFF reads as -1.
        if (digits.isEmpty() || digits.size() > 8)
            return std::nullopt;
        for (QChar c : digits) {
            if (!c.isDigit() && !QStringLiteral("abcdefABCDEF").contains(c))
                return std::nullopt;
        }
        const quint32 bits = digits.toUInt(&ok, 16);
        if (!ok)
            return std::nullopt;
        const qint32 value = static_cast<qint32>(bits);
        return negative ? static_cast<int>(-static_cast<qint64>(value)) : value;
    }
    for (QChar c : t) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
    }
    const qint64 magnitude = t.toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    const qint64 value = negative ? -magnitude : magnitude;
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(value);
}

int IniFile::ReadInteger(const QString& section, const QString& key, int fallback) const
{
    const auto v = Value(section, key);
    if (!v)
        return fallback;
    return ParseInteger(*v).value_or(fallback);
}

bool IniFile::ReadBool(const QString& section, const QString& key, bool fallback) const
{
    return ReadInteger(section, key, fallback ? 1 : 0) != 0;
}

std::vector<std::pair<QString, QString>> IniFile::Entries(const QString& section) const
{
    std::vector<std::pair<QString, QString>> out;
    for (const Range& r : Sections(section)) {
        for (int i = r.header + 1; i < r.end; ++i) {
            if (const auto kl = ParseKeyLine(lines_[i]))
                out.emplace_back(kl->key, DecodeValue(kl->raw));
        }
    }
    return out;
}

void IniFile::WriteString(const QString& section, const QString& key, const QString& value)
{
    const QString encoded = EncodeValue(value);
    const std::vector<Range> ranges = Sections(section);
    for (const Range& r : ranges) {
        for (int i = r.header + 1; i < r.end; ++i) {
            const auto kl = ParseKeyLine(lines_[i]);
            if (!kl || !SameName(kl->key, key))
                continue;
            const QString line = kl->key + u'=' + encoded;
            if (lines_[i] != line) {
                lines_[i] = line;
                dirty_ = true;
            }
            return;
        }
    }
    const QString line = key + u'=' + encoded;
    if (ranges.empty()) {
        lines_.append(u'[' + section + u']');
        lines_.append(line);
    } else {
        // After the section's last non-blank line, so the blank line that
        // separates it from the next section stays where it is.
        const Range& r = ranges.front();
        int at = r.header + 1;
        for (int i = r.header + 1; i < r.end; ++i) {
            if (!lines_[i].trimmed().isEmpty())
                at = i + 1;
        }
        lines_.insert(at, line);
    }
    dirty_ = true;
}

void IniFile::WriteInteger(const QString& section, const QString& key, int value)
{
    WriteString(section, key, QString::number(value));
}

void IniFile::WriteBool(const QString& section, const QString& key, bool value)
{
    WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void IniFile::EraseSection(const QString& section)
{
    const std::vector<Range> ranges = Sections(section);
    for (auto it = ranges.rbegin(); it != ranges.rend(); ++it) {
        lines_.remove(it->header, it->end - it->header);
        dirty_ = true;
    }
}

void IniFile::Save()
{
    if (!dirty_)
        return;
    const QString failure = QStringLiteral("Unable to write to ") + QDir::toNativeSeparators(path_);
    if (unreadable_)
        throw SettingsError(failure);

    QString text;
    for (const QString& line : lines_)
        text += line + eol_;
    QStringEncoder encode(kCodePage);
    QByteArray bytes = encode(text);
    // What the code page cannot hold, or a text whose code-page bytes would
    // begin like the UTF-8 mark (read back, it would be taken for the mark
    // and lost), is written as UTF-8 with the mark.
    if (encode.hasError() || bytes.startsWith(kUtf8Bom))
        bytes = kUtf8Bom + text.toUtf8();

    // The login is in it: the user's alone from the start.
    QString why;
    if (!ReplacePrivateFile(path_, bytes, why))
        throw SettingsError(failure);
    dirty_ = false;
}

} // namespace kv
