#pragma once
// What a test may need of the machine, and the skip that says so when it is missing. In CI such
// a skip fails the test, unless what is missing is a fact of the machine (qvTESTSkipRule.h).
//
// Test programs declared PRIVATE_NETWORK in CMake (qv_test) run whole in a network
// namespace of their own with only loopback up: they may bind fixed ports such as 50505
// while other test programs run side by side, and no packet leaves the namespace. Making
// the namespace needs root; without it the program runs in the machine's namespace and
// QV_REQUIRE_PRIVATE_NETWORK() skips the tests that depend on it.
#include <gtest/gtest.h>

#include <string>

#include "qvTESTSkipRule.h"

namespace qvTEST {

// Empty when the requirement is met, else the reason to skip.
std::string rootMissing();
std::string tunMissing();             // /dev/net/tun cannot be opened
std::string privateNetworkMissing();  // this program is not in a namespace of its own
// Empty in a normal build; in a sanitizer build (QV_SANITIZE) the reason to skip a test that
// cannot run under the sanitizer, which `why` tells (a machine fact, kSanitizerBuild).
std::string sanitizerPresent(const std::string& why);
// Called once by the test main before anything else runs (no threads yet).
void enterPrivateNetworkIfRequested();

// A path in the build or source tree, from the variables CTest sets (QV_TEST_BINARY_DIR,
// QV_TEST_SOURCE_DIR); falls back to the paths compiled in.
std::string binaryDir();
std::string sourceDir();

}  // namespace qvTEST

#define QV_SKIP_IF_MISSING(reasonExpression)                      \
    do {                                                          \
        const std::string qvSkipReason = (reasonExpression);      \
        if (!qvSkipReason.empty()) GTEST_SKIP() << qvSkipReason;  \
    } while (0)

#define QV_REQUIRE_ROOT() QV_SKIP_IF_MISSING(::qvTEST::rootMissing())
#define QV_REQUIRE_TUN() QV_SKIP_IF_MISSING(::qvTEST::tunMissing())
#define QV_REQUIRE_PRIVATE_NETWORK() QV_SKIP_IF_MISSING(::qvTEST::privateNetworkMissing())
#define QV_SKIP_UNDER_SANITIZER(why) QV_SKIP_IF_MISSING(::qvTEST::sanitizerPresent(why))
