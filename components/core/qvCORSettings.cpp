/*
 * Builds one table from qvCORSettings.def, which also generates the Setting enumerators in the
 * same order, so an enumerator's value is its row's index; setting() and isDefined() look up a row
 * and read the environment on every call.
 */
#include "qvCORSettings.h"

#include <cstdlib>

namespace qvCOR {

const std::vector<SettingInfo>& settingsTable() {
    static const std::vector<SettingInfo> table = {
#define QV_SETTING(id, variable, defaultValue, meaning) {Setting::id, variable, defaultValue, meaning},
#include "qvCORSettings.def"
#undef QV_SETTING
    };
    return table;
}

const SettingInfo& settingInfo(Setting setting) {
    return settingsTable()[static_cast<size_t>(setting)];
}

std::string setting(Setting id) {
    const SettingInfo& info = settingInfo(id);
    const char* value = std::getenv(info.variable);
    // An empty value counts as unset here, unlike in isDefined, so an exported but empty variable
    // gives the default.
    if (value != nullptr && *value != '\0') return value;
    return info.defaultValue;
}

bool isDefined(const char* variable) { return std::getenv(variable) != nullptr; }

bool isDefined(Setting setting) { return isDefined(settingInfo(setting).variable); }

}  // namespace qvCOR
