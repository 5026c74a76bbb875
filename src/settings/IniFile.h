#pragma once
// A profile (INI) file held in memory: sections in square brackets and
// key=value lines. Names match without regard to case, values are read
// trimmed with one pair of surrounding double quotes dropped, and every line
// the program does not touch is written back exactly as it was, in its place.
//
// The file is read once, when the object is made; changes stay in memory until
// Save(), which replaces the file atomically (a crash leaves the old file or
// the new one, never half of one).
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
#include <vector>

namespace kv {

class IniFile {
public:
    // Larger than this, a file is no settings file of ours.
    static constexpr qint64 kMaxBytes = 1024 * 1024;

    // Reads the file. A missing file is an empty profile; reading never fails.
    explicit IniFile(QString path);
    // The file exists but could not be read (a folder in its place, no
    // permission): every value reads as its default.
    bool Unreadable() const { return unreadable_; }

    const QString& Path() const { return path_; }

    // The value of the first key of that name in the section, trimmed and
    // unquoted; nothing when the section or key is missing.
    std::optional<QString> Value(const QString& section, const QString& key) const;
    QString ReadString(const QString& section, const QString& key, const QString& fallback) const;
    // Decimal with an optional sign, or hexadecimal after "0x"/"0X"; a
    // missing key or a value that is not a number gives the fallback.
    int ReadInteger(const QString& section, const QString& key, int fallback) const;
    // An integer where anything but 0 is true.
    bool ReadBool(const QString& section, const QString& key, bool fallback) const;
    // Every key=value line of the section in file order (duplicates kept),
    // values read as Value() reads them.
    std::vector<std::pair<QString, QString>> Entries(const QString& section) const;

    // In-memory changes; Save() writes them.
    void WriteString(const QString& section, const QString& key, const QString& value);
    void WriteInteger(const QString& section, const QString& key, int value);
    void WriteBool(const QString& section, const QString& key, bool value);
    void EraseSection(const QString& section);

    // Writes the file when something changed: Windows-1251, or UTF-8 with a
    // byte order mark when a value has a character Windows-1251 cannot hold.
    // Throws SettingsError("Unable to write to <path>").
    void Save();

    // Parses an integer as ReadInteger does; nothing when it is not a number.
    static std::optional<int> ParseInteger(const QString& text);
    // The raw text stored for a value so that reading it back gives the value.
    static QString EncodeValue(const QString& value);
    static QString DecodeValue(const QString& raw);

private:
    struct Range {
        int header; // index of the [section] line
        int end;    // one past the section's last line
    };
    std::vector<Range> Sections(const QString& section) const;

    QString path_;
    QStringList lines_;
    QString eol_ = QStringLiteral("\n");
    bool unreadable_ = false;
    bool dirty_ = false;
};

} // namespace kv
