#pragma once
// Settings of the installation: every tunable value the programs read (hosts, keys, group
// name, folders, OpenVPN's program) is declared once, with its environment variable, its
// default and its meaning, in qvCORSettings.def. Code asks for a value by enumerator:
//
//     std::string group = qvCOR::setting(qvCOR::Setting::ServiceGroup);
//
// Values are read anew on every call (tests change them with setenv), from any thread.
#include <string>
#include <vector>

namespace qvCOR {

enum class Setting {
#define QV_SETTING(id, variable, defaultValue, meaning) id,
#include "qvCORSettings.def"
#undef QV_SETTING
};

struct SettingInfo {
    Setting id;
    const char* variable;      // environment variable that overrides the default
    const char* defaultValue;
    const char* meaning;
};

// The whole table, in declaration order (README's settings list is written from it).
const std::vector<SettingInfo>& settingsTable();
const SettingInfo& settingInfo(Setting setting);

// The value of a setting: its environment variable when set and not empty, else the default.
std::string setting(Setting setting);

// True when the environment variable is defined, whatever its value (even empty): the
// switches of the table (Staging "QV_STAGING", Testing "QV_TESTING") work this way.
bool isDefined(const char* variable);
bool isDefined(Setting setting);

}  // namespace qvCOR
