#pragma once
// The rule CI holds every skip to: under CI=true a skipped test fails, unless its reason is a
// fact of the machine. CI runs as root on Debian 12 with scripts/setup.sh's packages, so root,
// /dev/net/tun, network namespaces, the OpenVPN rig, Xvfb, xdotool, trayer and the system users
// are all there: a test that skips for one of them in CI is a test that did not run, and must
// not look like one that passed. Outside CI a skip stays a skip (a user without root or tun
// still gets the rest of the run).
//
// A fact is what no setup can give a machine it does not have (or take from one that does),
// declared once here and listed in README ("Working on it"). A test that skips for one names it,
// and may add its own detail after it:
//
//     if (enumerator.isValid()) QV_SKIP_FOR(qvTEST::kWiFiConnection) << " (" << name << ")";
//
// Both test mains install the rule (qvTESTRun.h); skipRuleBreach is the rule itself.
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qvTEST {

struct MachineFact {
    const char* reason;  // how every skip for this fact begins
};

// A Wi-Fi connection: the enumerator's test of a machine with no Wi-Fi network joined.
inline constexpr MachineFact kWiFiConnection{"this machine is connected to a Wi-Fi network"};
// systemd running: the service's install command would install the unit for real.
inline constexpr MachineFact kSystemdRunning{"systemd runs on this machine"};
// No fuzzer build: clang and its libFuzzer runtime were missing at configure time, or the
// build is a sanitizer build (the fuzz targets bring clang's own ASan).
inline constexpr MachineFact kNoFuzzerBuild{"this build has no fuzz targets"};
// A sanitizer build: what the sanitizer itself takes over (its own SIGSEGV handler).
inline constexpr MachineFact kSanitizerBuild{"this is a sanitizer build"};

inline constexpr MachineFact kMachineFacts[] = {kWiFiConnection, kSystemdRunning, kNoFuzzerBuild, kSanitizerBuild};

// Whether this run is CI's: the variable CI is "true" (or "1").
bool underCI();

// The failure a skipped test is under the rule, given the reasons of its skips (the messages
// of its skipped parts): empty when the test may skip, which it always may outside CI, and in
// CI when every reason begins with a machine fact's.
std::string skipRuleBreach(const std::vector<std::string>& reasons, bool ci);

// A listener that adds that failure to a skipped test when it ends (CI decided once, now).
// Appended after GoogleTest's own printers, it is told of the end before them, so they report
// the test as failed.
::testing::TestEventListener* makeSkipRuleListener();

}  // namespace qvTEST

#define QV_SKIP_FOR(fact) GTEST_SKIP() << (fact).reason
