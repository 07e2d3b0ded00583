/*
 * Table tests for two free functions: versionCode maps a VersionRecord to a small integer and sets
 * an rs5 flag, and describeWindows turns a DescriptionRecord into a one-line text. Each row
 * carries a name, which the lambda passed to INSTANTIATE_TEST_SUITE_P uses as the test's name.
 */
#include <gtest/gtest.h>

#include "qvAISystemFacts.h"

namespace {

using qvAI::VersionRecord;

// One row: the record given, the code expected, and the rs5 flag expected.
struct VersionCase {
    const char* name;
    VersionRecord record;
    int code;
    bool rs5;
};

class VersionCode : public ::testing::TestWithParam<VersionCase> {};

TEST_P(VersionCode, MapsTheRecord) {
    const VersionCase& c = GetParam();
    // rs5 starts false, so rows expecting false pass whether versionCode writes false or leaves it
    // alone; only the true rows show that it is set.
    bool rs5 = false;
    EXPECT_EQ(qvAI::versionCode(c.record, &rs5), c.code);
    EXPECT_EQ(rs5, c.rs5);
}

// Records are brace lists: a success flag and three numbers, plus, for rows with 6, 2, a second
// flag and three more numbers. With 6, 2 the second part decides: unreadable gives 0, 6.2 gives
// 11, 6.3 gives 12, and 10.0 gives 13, with rs5 true only at build 17763. An unlisted 11.0 falls
// back to 11. The third number splits rows such as Win98 (4, 10, 1 gives 3), and 6, 3, 2 with no
// second part gives 0.
INSTANTIATE_TEST_SUITE_P(
    Table, VersionCode,
    ::testing::Values(
        VersionCase{"QueryFails", {false}, 0, false},
        VersionCase{"NT4", {true, 4, 0, 2}, 5, false},
        VersionCase{"Win2000", {true, 5, 0, 2}, 6, false},
        VersionCase{"XP", {true, 5, 1, 2}, 7, false},
        VersionCase{"Server2003", {true, 5, 2, 2}, 8, false},
        VersionCase{"Vista", {true, 6, 0, 2}, 9, false},
        VersionCase{"Win7", {true, 6, 1, 2}, 10, false},
        VersionCase{"KernelUnreadable", {true, 6, 2, 2, false}, 0, false},
        VersionCase{"Kernel62", {true, 6, 2, 2, true, 6, 2, 9200}, 11, false},
        VersionCase{"Kernel63", {true, 6, 2, 2, true, 6, 3, 9600}, 12, false},
        VersionCase{"KernelRS5", {true, 6, 2, 2, true, 10, 0, 17763}, 13, true},
        VersionCase{"Kernel1803", {true, 6, 2, 2, true, 10, 0, 17134}, 13, false},
        VersionCase{"KernelOther", {true, 6, 2, 2, true, 11, 0, 1}, 11, false},
        VersionCase{"Win32s", {true, 3, 10, 0}, 1, false},
        VersionCase{"Win95", {true, 4, 0, 1}, 5, false},
        VersionCase{"Win98", {true, 4, 10, 1}, 3, false},
        VersionCase{"WinMe", {true, 4, 90, 1}, 4, false},
        VersionCase{"Reported63OnNT", {true, 6, 3, 2}, 0, false},
        VersionCase{"NineXOtherMinor", {true, 4, 3, 1}, 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

struct DescriptionCase {
    const char* name;
    qvAI::DescriptionRecord record;
    const char* text;
};

class Description : public ::testing::TestWithParam<DescriptionCase> {};

TEST_P(Description, NamesTheSystem) { EXPECT_EQ(qvAI::describeWindows(GetParam().record), GetParam().text); }

// Fills every field but keeps platformId at 2 for all rows; productInfo and the R2 flag default to
// 0 and false.
qvAI::DescriptionRecord record(unsigned major, unsigned minor, unsigned build, unsigned productType, unsigned suite,
                               const char* sp, unsigned arch, unsigned productInfo = 0, bool r2 = false) {
    qvAI::DescriptionRecord r;
    r.available = true;
    r.major = major;
    r.minor = minor;
    r.build = build;
    r.platformId = 2;
    r.productType = productType;
    r.suiteMask = suite;
    r.servicePack = sp;
    r.processorArchitecture = arch;
    r.productInfo = productInfo;
    r.serverR2 = r2;
    return r;
}

// The Unknown row is a default record that is not available. Texts keep double blanks where an
// empty service pack or edition leaves a gap before the build.
INSTANTIATE_TEST_SUITE_P(
    Table, Description,
    ::testing::Values(
        DescriptionCase{"Unknown", {}, "Unknown Windows Version"},
        DescriptionCase{"NT4", record(4, 0, 1381, 1, 0, "", 0), "Unsupported Windows Version"},
        DescriptionCase{"Win7Pro", record(6, 1, 7601, 1, 0, "Service Pack 1", 9, 48),
                        "Microsoft Windows 7 Professional Service Pack 1 (build 7601), 64-bit"},
        DescriptionCase{"Win8NoServicePack", record(6, 2, 9200, 1, 0, "", 0, 0),
                        "Microsoft Windows 8   (build 9200), 32-bit"},
        DescriptionCase{"Server2008Core", record(6, 0, 6001, 3, 0, "", 9, 13),
                        "Microsoft Windows Server 2008 Standard Edition (core installation)  (build 6001), 64-bit"},
        DescriptionCase{"XPHome", record(5, 1, 2600, 1, 0x200, "Service Pack 3", 0),
                        "Microsoft Windows XP Home Edition Service Pack 3 (build 2600)"},
        DescriptionCase{"XPx64", record(5, 2, 3790, 1, 0, "", 9),
                        "Microsoft Windows XP Professional x64 Edition  (build 3790)"},
        DescriptionCase{"Server2003R2Enterprise64", record(5, 2, 3790, 3, 0x2, "", 9, 0, true),
                        "Microsoft Windows Server 2003 R2, Enterprise x64 Edition  (build 3790)"},
        DescriptionCase{"Server2003Web", record(5, 2, 3790, 3, 0x400, "", 0),
                        "Microsoft Windows Server 2003, Web Edition  (build 3790)"},
        DescriptionCase{"Win2000Advanced", record(5, 0, 2195, 3, 0x2, "", 0),
                        "Microsoft Windows 2000 Advanced Server  (build 2195)"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
