#pragma once
// The values of the window's settings controls and the keys of settings.ini
// that hold them. Each key's name and default stand once, in kSettingsKeys;
// loading, saving and a new SettingsValues all go by that table.
#include <QString>
#include <QStringList>
#include <QStringView>

namespace kv {

// Item counts of the choices, for the index rules applied on loading.
inline constexpr int kDBoxItems = 3;
inline constexpr int kAttackBoxItems = 3;
inline constexpr int kPauseBoxItems = 5;
inline constexpr int kFatBoxItems = 2;
inline constexpr int kFatalityItems = 2;
inline constexpr int kAuthGroupItems = 2;

// A combo box index as the box shows it: outside its items is no selection.
int ComboIndex(int stored, int items);
// The entrance choice: below -1 is none, past the last item is the last item.
int AuthGroupIndex(int stored);

// The values of the settings controls; indexes are -1 for no selection. A
// new object holds the defaults, what the controls show when the file holds
// nothing. The members start zeroed only so that none is ever indeterminate:
// the constructor sets every one from kSettingsKeys.
struct SettingsValues {
    SettingsValues();

    int DBox{};               // DBox
    int AttackBox{};          // AttackBox
    int Pause{};              // PauseBox
    QString UserRating;       // ReitEdit
    QString UserAlliance;     // AlEdit
    QString UserMoney;        // MoneyEdit
    int SpecialAttack{};      // FatBox
    int Fatality{};           // Fatality
    bool Money{};             // MoneyCheck
    QString Message1;         // MessEdit1
    QString Message2;         // MessEdit2
    QString Message3;         // MessEdit3
    QString Message4;         // MessEdit4
    QString KolMessages;      // KolEdit
    bool SwitchMessages{};    // MessCheck
    bool AllowZavs{};         // ZavsCheck
    QString Diplomats;        // DipEdit
    bool Ambassador{};        // AmbaCheck
    int Type{};               // AuthGroup
    QString Login;            // LoginEdit
    QString Pass;             // PassEdit, in clear in memory only
    QStringList ExcludeUsers; // UserList: a section of its own, filled by LoadSettings only
    QString QuietHours;       // QuietEdit: "01:00-07:30, ..."
    QString QuietShift;       // ShiftEdit: minutes

    bool operator==(const SettingsValues&) const = default;
};

// One key of settings.ini and the member of SettingsValues it holds.
struct SettingsKey {
    enum class Kind {
        Choice,   // a combo box index, shown by ComboIndex(stored, items)
        Entrance, // the entrance choice, shown by AuthGroupIndex(stored)
        Flag,     // a check box, stored as an integer, anything but 0 is on
        Text,     // an edit's text
        Password, // an edit's text, stored protected; the default is empty
    };

    QStringView section;
    QStringView name;
    Kind kind = Kind::Text;
    int SettingsValues::*number = nullptr;   // Choice, Entrance
    bool SettingsValues::*flag = nullptr;    // Flag
    QString SettingsValues::*text = nullptr; // Text, Password
    // Choice, Entrance, Flag: the default as the file would hold it; the
    // control shows it through the reading rule, so a stored default past
    // the items is a default of no selection.
    int stored = 0;
    QStringView defaultText; // Text
    int items = 0;           // Choice

    // What the control shows for a number read from the file.
    int Shown(int storedNumber) const
    {
        return kind == Kind::Entrance ? AuthGroupIndex(storedNumber) : ComboIndex(storedNumber, items);
    }

    static constexpr SettingsKey Choice(QStringView section, QStringView name, int SettingsValues::*member, int stored,
                                        int items)
    {
        return {section, name, Kind::Choice, member, nullptr, nullptr, stored, {}, items};
    }
    static constexpr SettingsKey Entrance(QStringView section, QStringView name, int SettingsValues::*member,
                                          int stored)
    {
        return {section, name, Kind::Entrance, member, nullptr, nullptr, stored, {}, 0};
    }
    static constexpr SettingsKey Flag(QStringView section, QStringView name, bool SettingsValues::*member, bool stored)
    {
        return {section, name, Kind::Flag, nullptr, member, nullptr, stored ? 1 : 0, {}, 0};
    }
    static constexpr SettingsKey Text(QStringView section, QStringView name, QString SettingsValues::*member,
                                      QStringView defaultText = {})
    {
        return {section, name, Kind::Text, nullptr, nullptr, member, 0, defaultText, 0};
    }
    static constexpr SettingsKey Password(QStringView section, QStringView name, QString SettingsValues::*member)
    {
        return {section, name, Kind::Password, nullptr, nullptr, member, 0, {}, 0};
    }
};

inline constexpr QStringView kOptionsSection = u"Options";
inline constexpr QStringView kAuthSection = u"Auth";
inline constexpr QStringView kScheduleSection = u"Schedule";

// Every key the settings controls keep, in the order a save writes them.
inline constexpr SettingsKey kSettingsKeys[] = {
    SettingsKey::Choice(kOptionsSection, u"DBox", &SettingsValues::DBox, 0, kDBoxItems),
    // 3 is past the items: nothing chosen until the user picks.
    SettingsKey::Choice(kOptionsSection, u"AttackBox", &SettingsValues::AttackBox, 3, kAttackBoxItems),
    SettingsKey::Choice(kOptionsSection, u"Pause", &SettingsValues::Pause, 2, kPauseBoxItems), // "30 минут"
    SettingsKey::Text(kOptionsSection, u"UserRating", &SettingsValues::UserRating, u"0"),
    SettingsKey::Text(kOptionsSection, u"UserAlliance", &SettingsValues::UserAlliance, u"0"),
    SettingsKey::Text(kOptionsSection, u"UserMoney", &SettingsValues::UserMoney, u"100"),
    SettingsKey::Choice(kOptionsSection, u"SpecialAttack", &SettingsValues::SpecialAttack, 0, kFatBoxItems),
    SettingsKey::Choice(kOptionsSection, u"Fatality", &SettingsValues::Fatality, 0, kFatalityItems),
    SettingsKey::Flag(kOptionsSection, u"Money", &SettingsValues::Money, false),
    SettingsKey::Text(kOptionsSection, u"Message1", &SettingsValues::Message1, u"Приму только ЗАВСЕГДАТОВ, сам ЗАВС."),
    SettingsKey::Text(kOptionsSection, u"Message2", &SettingsValues::Message2),
    SettingsKey::Text(kOptionsSection, u"Message3", &SettingsValues::Message3),
    SettingsKey::Text(kOptionsSection, u"Message4", &SettingsValues::Message4),
    SettingsKey::Text(kOptionsSection, u"KolMessages", &SettingsValues::KolMessages, u"10"),
    SettingsKey::Flag(kOptionsSection, u"SwitchMessages", &SettingsValues::SwitchMessages, false),
    SettingsKey::Flag(kOptionsSection, u"AllowZavs", &SettingsValues::AllowZavs, true),
    SettingsKey::Text(kOptionsSection, u"Diplomats", &SettingsValues::Diplomats, u"1"),
    SettingsKey::Flag(kOptionsSection, u"Ambassador", &SettingsValues::Ambassador, false),
    SettingsKey::Entrance(kAuthSection, u"Type", &SettingsValues::Type, 0),
    SettingsKey::Text(kAuthSection, u"Login", &SettingsValues::Login),
    SettingsKey::Password(kAuthSection, u"Pass", &SettingsValues::Pass),
    SettingsKey::Text(kScheduleSection, u"Quiet", &SettingsValues::QuietHours),
    SettingsKey::Text(kScheduleSection, u"Shift", &SettingsValues::QuietShift, u"15"),
};

} // namespace kv
