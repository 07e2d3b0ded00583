/*
 * Checks the settings table. settingInfo gives a setting's environment variable, default and
 * meaning. setting() returns the variable's value, or the default when the variable is unset or
 * empty. settingsTable lists every setting, and isDefined reports whether a variable exists at
 * all. The tests change the process environment with setenv and unsetenv and unset what they set
 * before they end.
 */
#include "qvCORSettings.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// The variable is unset first, so the result does not depend on the environment the test was
// started in.
TEST(Settings, EnvironmentOverridesDefaultAndEmptyMeansDefault) {
    const qvCOR::SettingInfo& info = qvCOR::settingInfo(qvCOR::Setting::ServiceGroup);
    EXPECT_STREQ(info.variable, "QV_SERVICE_GROUP");
    ::unsetenv(info.variable);
    EXPECT_EQ(qvCOR::setting(qvCOR::Setting::ServiceGroup), "quenvar");
    ::setenv(info.variable, "vpnusers", 1);
    EXPECT_EQ(qvCOR::setting(qvCOR::Setting::ServiceGroup), "vpnusers");
    ::setenv(info.variable, "", 1);
    // An empty value counts as unset for setting(), unlike isDefined below, which reports an empty
    // variable as defined.
    EXPECT_EQ(qvCOR::setting(qvCOR::Setting::ServiceGroup), "quenvar");
    ::unsetenv(info.variable);
}

TEST(Settings, TableIsWellFormed) {
    std::set<std::string> variables;
    size_t index = 0;
    for (const qvCOR::SettingInfo& info : qvCOR::settingsTable()) {
        // Each row's id must equal its position, so the table runs in enum order with no gap.
        EXPECT_EQ(static_cast<size_t>(info.id), index++) << info.variable;
        EXPECT_EQ(std::string(info.variable).rfind("QV_", 0), 0u) << info.variable;
        // insert returns false in second when the name is already present, which catches a
        // variable declared twice.
        EXPECT_TRUE(variables.insert(info.variable).second) << "declared twice: " << info.variable;
        EXPECT_NE(std::string(info.meaning), "") << info.variable;
    }
}

// Checks only the shape of the built-in values, their length and upper-case hex digits, and never
// their content.
TEST(Settings, BuiltInKeysHaveTheirShape) {
    for (qvCOR::Setting key : {qvCOR::Setting::ProductionClientAPIKey, qvCOR::Setting::StagingClientAPIKey}) {
        const std::string value = qvCOR::settingInfo(key).defaultValue;
        EXPECT_EQ(value.size(), 64u);
        EXPECT_EQ(value.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    }
    // Only the length of this default is checked.
    EXPECT_EQ(std::string(qvCOR::settingInfo(qvCOR::Setting::AccountFilePassphrase).defaultValue).size(), 48u);
}

TEST(Settings, IsDefinedSeesEmptyValues) {
    ::setenv("QV_TEST_SWITCH", "", 1);
    EXPECT_TRUE(qvCOR::isDefined("QV_TEST_SWITCH"));
    ::unsetenv("QV_TEST_SWITCH");
    EXPECT_FALSE(qvCOR::isDefined("QV_TEST_SWITCH"));
}

}  // namespace
