/*
 * Under CI, fails a skipped test unless every skip message begins with a listed machine fact. The
 * listener gathers the messages of a skipped test's skipped parts when the test ends, asks
 * skipRuleBreach for a verdict, and adds any failure while the test is still current.
 */
#include "qvTESTSkipRule.h"

#include <cstdlib>

namespace qvTEST {
namespace {

bool isFact(const std::string& reason) {
    for (const MachineFact& fact : kMachineFacts) {
        // rfind at position 0 is a prefix test, so "systemd runs on this machine (detail)" counts
        // as that fact.
        if (reason.rfind(fact.reason, 0) == 0) return true;
    }
    return false;
}

class SkipRule : public ::testing::EmptyTestEventListener {
public:
    explicit SkipRule(bool ci) : ci_(ci) {}

    void OnTestEnd(const ::testing::TestInfo& test) override {
        const ::testing::TestResult& result = *test.result();
        if (!result.Skipped()) return;
        std::vector<std::string> reasons;
        for (int i = 0; i < result.total_part_count(); ++i) {
            if (result.GetTestPartResult(i).skipped()) reasons.push_back(result.GetTestPartResult(i).message());
        }
        const std::string breach = skipRuleBreach(reasons, ci_);
        // The test is still the current one: the failure joins its result.
        if (!breach.empty()) ADD_FAILURE() << breach;
    }

private:
    const bool ci_;
};

}  // namespace

bool underCI() {
    const char* ci = std::getenv("CI");
    // Only "true" and "1" count; "false", "yes" or an unset CI leave skips as skips.
    return ci != nullptr && (std::string(ci) == "true" || std::string(ci) == "1");
}

std::string skipRuleBreach(const std::vector<std::string>& reasons, bool ci) {
    if (!ci) return {};
    std::string unlisted;
    for (const std::string& reason : reasons) {
        // Each reason that is not a fact is listed on its own indented line; an empty one is shown
        // as giving no reason.
        if (isFact(reason)) continue;
        unlisted += "\n  " + (reason.empty() ? std::string("(no reason given)") : reason);
    }
    // A skipped test with no skipped part to give a message still breaks the rule.
    if (reasons.empty()) unlisted = "\n  (no reason given)";
    if (unlisted.empty()) return {};
    return "skipped in CI (CI=true), where a test may skip only for a fact of the machine (qvTEST::MachineFact, "
           "listed in README); its reason:" +
           unlisted;
}

::testing::TestEventListener* makeSkipRuleListener() { return new SkipRule(underCI()); }

}  // namespace qvTEST
