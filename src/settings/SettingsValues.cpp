/*
 * Fits stored numbers to what the controls can show, and builds the default values by sending the
 * table's own defaults through the same rules.
 */
#include "settings/SettingsValues.h"

namespace kv {

int ComboIndex(int stored, int items)
{
    return stored >= 0 && stored < items ? stored : -1;
}

int AuthGroupIndex(int stored)
{
    if (stored < -1)
        return -1;
    // With two items a stored 5 becomes 1, while -1 passes through unchanged.
    return stored >= kAuthGroupItems ? kAuthGroupItems - 1 : stored;
}

SettingsValues::SettingsValues()
{
    // What loading a file without the key gives.
    for (const SettingsKey& key : kSettingsKeys) {
        switch (key.kind) {
        case SettingsKey::Kind::Choice:
        case SettingsKey::Kind::Entrance: this->*key.number = key.Shown(key.stored); break;
        case SettingsKey::Kind::Flag: this->*key.flag = key.stored != 0; break;
        case SettingsKey::Kind::Text:
        case SettingsKey::Kind::Password: this->*key.text = key.defaultText.toString(); break;
        }
    }
}

} // namespace kv
