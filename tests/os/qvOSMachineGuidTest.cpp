/*
 * Tests that machineGuidFrom takes the identifier from the first listed file that holds one.
 * Missing or blank files are skipped, and the result is "" when no file qualifies or none is
 * listed. machineGuid gives the same as machineGuidFrom over the systemd path and then the D-Bus
 * path.
 */
#include <gtest/gtest.h>

#include "qvOSMachineGuid.h"
#include "qvTESTTempFolder.h"

namespace {

using MachineGuid = qvTEST::TempFolderTest;

TEST_F(MachineGuid, TakesTheFirstFileThatHoldsAnIdentifier) {
    // The spaces around the identifier and the second line show that only the first line counts,
    // trimmed, with its letter case kept.
    const std::string systemd = temp.write("etc/machine-id", "  0123456789abcdef0123456789ABCDEF \nsecond line\n").string();
    const std::string dbus = temp.write("dbus/machine-id", "fedcba9876543210fedcba9876543210\n").string();
    const std::string empty = temp.write("empty/machine-id", "\n").string();
    const std::string missing = (temp.path() / "missing").string();

    EXPECT_EQ("0123456789abcdef0123456789ABCDEF", qvOS::machineGuidFrom({systemd, dbus}));
    EXPECT_EQ("fedcba9876543210fedcba9876543210", qvOS::machineGuidFrom({missing, dbus}));
    EXPECT_EQ("fedcba9876543210fedcba9876543210", qvOS::machineGuidFrom({empty, dbus}));
    EXPECT_EQ("", qvOS::machineGuidFrom({missing, empty}));
    EXPECT_EQ("", qvOS::machineGuidFrom({}));
}

TEST(MachineGuidOfThisMachine, MatchesEtcMachineId) {
    const std::string expected = qvOS::machineGuidFrom({"/etc/machine-id", "/var/lib/dbus/machine-id"});
    EXPECT_EQ(expected, qvOS::machineGuid());
}

}  // namespace
