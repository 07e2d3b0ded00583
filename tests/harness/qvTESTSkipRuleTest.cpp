// CI's skip rule: a skip outside CI stays a skip; in CI only a machine fact's reason keeps one,
// and anything else (a reason of its own, none at all) fails the test. The rule as a table, then
// as the test main applies it: this program runs its own planted skips (disabled here, so they
// run only when asked for) with and without CI=true.
#include "qvTESTSkipRule.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qvTESTChildProcess.h"
#include "qvTESTEnvironment.h"
#include "qvTESTScopedEnvironment.h"

namespace {

const char kUnlisted[] = "needs a thing this machine has not got";

TEST(SkipRule, OnlyAMachineFactKeepsASkipInCI) {
    const std::string fuzz = std::string(qvTEST::kNoFuzzerBuild.reason) + ": no clang++ was found at configure time";
    const struct {
        const char* name;
        bool ci;
        std::vector<std::string> reasons;
        bool fails;
    } cases[] = {
        {"any reason outside CI", false, {kUnlisted}, false},
        {"no reason outside CI", false, {}, false},
        {"a fact alone", true, {qvTEST::kWiFiConnection.reason}, false},
        {"a fact with its detail", true, {fuzz}, false},
        {"the sanitizer's fact", true, {std::string(qvTEST::kSanitizerBuild.reason) + " (thread): its own handler"}, false},
        {"two facts", true, {qvTEST::kSystemdRunning.reason, fuzz}, false},
        {"a reason of its own", true, {kUnlisted}, true},
        {"root missing", true, {"needs root (run the tests as root, as CI does)"}, true},
        {"a fact's words not at the start", true, {std::string("as if ") + qvTEST::kSystemdRunning.reason}, true},
        {"a fact and a reason of its own", true, {qvTEST::kWiFiConnection.reason, kUnlisted}, true},
        {"an empty reason", true, {""}, true},
        {"no reason (a whole suite skipped)", true, {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string breach = qvTEST::skipRuleBreach(c.reasons, c.ci);
        EXPECT_EQ(!breach.empty(), c.fails) << breach;
        if (c.fails && !c.reasons.empty() && !c.reasons.back().empty()) {
            EXPECT_NE(breach.find(c.reasons.back()), std::string::npos) << "the breach names the reason: " << breach;
        }
    }
}

TEST(SkipRule, CIIsTheVariableCITrue) {
    qvTEST::ScopedEnvironment ci("CI");
    for (const char* value : {"true", "1"}) {
        ci.set(value);
        EXPECT_TRUE(qvTEST::underCI()) << value;
    }
    for (const char* value : {"", "false", "0", "yes"}) {
        ci.set(value);
        EXPECT_FALSE(qvTEST::underCI()) << value;
    }
    ci.unset();
    EXPECT_FALSE(qvTEST::underCI());
}

// Run only by the test below, as a child of its own.
TEST(DISABLED_PlantedSkip, Unlisted) { GTEST_SKIP() << kUnlisted; }
TEST(DISABLED_PlantedSkip, Listed) { QV_SKIP_FOR(qvTEST::kSystemdRunning) << ": planted"; }

TEST(SkipRule, TheMainFailsAnUnlistedSkipInCIAndKeepsAListedOne) {
    const struct {
        const char* test;
        const char* ci;  // nullptr: unset
        int exitCode;
        const char* shown;
    } cases[] = {
        {"Unlisted", "true", 1, "[  FAILED  ] DISABLED_PlantedSkip.Unlisted"},
        {"Unlisted", nullptr, 0, "[  SKIPPED ] DISABLED_PlantedSkip.Unlisted"},
        {"Listed", "true", 0, "[  SKIPPED ] DISABLED_PlantedSkip.Listed"},
    };
    qvTEST::ScopedEnvironment ci("CI");  // the child's
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.test) + (c.ci ? " in CI" : " outside CI"));
        if (c.ci) ci.set(c.ci);
        else ci.unset();
        std::string output;
        EXPECT_EQ(qvTEST::ChildProcess::run({"/proc/self/exe", "--gtest_also_run_disabled_tests",
                                             std::string("--gtest_filter=DISABLED_PlantedSkip.") + c.test},
                                            &output),
                  c.exitCode)
            << output;
        EXPECT_NE(output.find(c.shown), std::string::npos) << output;
        EXPECT_EQ(output.find("skipped in CI") != std::string::npos, c.exitCode != 0) << output;
    }
}

}  // namespace
