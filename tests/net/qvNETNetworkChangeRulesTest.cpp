// The notifiers' rules over plain records: which network counts, phantom change reports, the
// adapter cache, the interface index and the address-row comparison.
#include <gtest/gtest.h>

#include "qvNETNetworkChangeRules.h"
#include "qvTESTLogCapture.h"

namespace {

using namespace qvNET;

// Speed stays 0 except in the Windows XP cases, where a non-zero speed alone can count.
NlaRecord interfaceRecord(const std::string& adapter, unsigned speed = 0) {
    NlaRecord r;
    r.type = static_cast<int>(NlaRecordType::Interface);
    r.adapterName = adapter;
    r.speed = speed;
    return r;
}

// The network type is always Managed, which shows in the log as "Network Type: Managed".
NlaRecord connectivityRecord(int internet) {
    NlaRecord r;
    r.type = static_cast<int>(NlaRecordType::Connectivity);
    r.networkType = kNetworkManaged;
    r.internet = internet;
    return r;
}

// Builds a record with a raw type number, to cover types the parser only logs. Type 9 is logged as
// "Unknown NLA data type".
NlaRecord ofType(int type) {
    NlaRecord r;
    r.type = type;
    return r;
}

// hasBlob is set on every result built here. A default NetworkResult{} stands for a result without
// a blob, as in the NoBlob case.
NetworkResult result(std::vector<NlaRecord> records, unsigned flags = 0) {
    NetworkResult r;
    r.hasBlob = true;
    r.records = std::move(records);
    r.outputFlags = flags;
    return r;
}

// Maps adapter name to description. tun0 is in the cache, but its description names the tunnel
// driver, so the validity check rejects it.
const AdapterCache kCache = {{"eth0", "Linux network interface (e1000)"},
                             {"tun0", "Vortane TAP Driver (Linux tun device)"}};

// name becomes the generated test's suffix. counted is the expected return of
// parseQuerySetForConnectivity for that result on that platform.
struct ConnectivityCase {
    const char* name;
    NetworkResult result;
    bool windowsXP;
    bool counted;
};

class ConnectivityTest : public ::testing::TestWithParam<ConnectivityCase> {};

// A connectivity record saying Yes counts when the interface named before it, if any, is in the
// cache and is not the tunnel. An adapter missing from the cache fails. On Windows XP an interface
// record with a non-zero speed counts by itself.
TEST_P(ConnectivityTest, CountsOnlyInternetThroughAKnownAdapterOtherThanTheTunnel) {
    const ConnectivityCase& c = GetParam();
    EXPECT_EQ(parseQuerySetForConnectivity(c.result, kCache, c.windowsXP), c.counted);
}

// In OtherRecordsOnly, records of types 0, 2, 4 and 9 neither count nor block the connectivity
// record that follows them.
INSTANTIATE_TEST_SUITE_P(
    Networks, ConnectivityTest,
    ::testing::Values(
        ConnectivityCase{"InternetYesOnKnownAdapter",
                         result({interfaceRecord("eth0"), connectivityRecord(kInternetYes)}), false, true},
        ConnectivityCase{"InternetYesWithoutInterfaceRecord", result({connectivityRecord(kInternetYes)}), false, true},
        ConnectivityCase{"InternetNo", result({interfaceRecord("eth0"), connectivityRecord(kInternetNo)}), false,
                         false},
        ConnectivityCase{"InternetUnknown", result({connectivityRecord(kInternetUnknown)}), false, false},
        ConnectivityCase{"TunnelAdapter", result({interfaceRecord("tun0"), connectivityRecord(kInternetYes)}), false,
                         false},
        ConnectivityCase{"AdapterMissingFromCache",
                         result({interfaceRecord("wlan7"), connectivityRecord(kInternetYes)}), false, false},
        ConnectivityCase{"WindowsXPSpeedCounts", result({interfaceRecord("eth0", 100000000)}), true, true},
        ConnectivityCase{"SpeedAloneCountsOnlyOnWindowsXP", result({interfaceRecord("eth0", 100000000)}), false,
                         false},
        ConnectivityCase{"NoBlob", NetworkResult{}, false, false},
        ConnectivityCase{"OtherRecordsOnly",
                         result({ofType(0), ofType(2), ofType(4), ofType(9), connectivityRecord(kInternetYes)}),
                         false, true}),
    [](const ::testing::TestParamInfo<ConnectivityCase>& info) { return info.param.name; });

TEST(NetworkChangeRulesTest, ParsingLogsEveryRecordAndTheIgnoredAdapter) {
    qvTEST::LogCapture log;
    parseQuerySetForConnectivity(
        result({ofType(9), interfaceRecord("tun0"), connectivityRecord(kInternetYes)}), kCache, false);
    // The log opens with "Interface: ". Each record is listed with one tab and its fields with
    // two. The adapter is validated only after all records are listed, and the tunnel is then
    // reported as ignored.
    const std::vector<std::string> expected = {"Interface: ",
                                               "\tUnknown NLA data type",
                                               "\tNLA_INTERFACE",
                                               "\t\tType: 0",
                                               "\t\tSpeed: 0",
                                               "\t\tAdapter Name: tun0",
                                               "\tNLA_CONNECTIVITY",
                                               "\t\tNetwork Type: Managed",
                                               "\t\tInternet connectivity: Yes",
                                               "Validating adapter tun0",
                                               "Ignoring adapter tun0"};
    EXPECT_EQ(log.messages("net", "DEBUG"), expected);
}

// A change report is phantom on versions 10 and 11 when its flags are exactly kResultIsChanged and
// it does not show Internet, including a report with no records at all. acceptedChangeFlags ORs
// the flags of the reports that are not phantom, so {noInternet} gives 0, while adding one real
// report gives kResultIsChanged.
TEST(NetworkChangeRulesTest, PhantomReportsAreIgnoredOnlyOnWindows7And8) {
    const NetworkResult noInternet = result({connectivityRecord(kInternetNo)}, kResultIsChanged);
    const NetworkResult internet = result({connectivityRecord(kInternetYes)}, kResultIsChanged);
    // One extra flag bit (0x1) is enough to make the report real.
    const NetworkResult otherFlags = result({connectivityRecord(kInternetNo)}, kResultIsChanged | 0x1);
    // No blob and no records: a network that went away.
    NetworkResult gone;
    gone.outputFlags = kResultIsChanged;

    for (const int version : {10, 11}) {
        EXPECT_TRUE(isPhantomNetworkEvent(version, noInternet));
        EXPECT_TRUE(isPhantomNetworkEvent(version, gone));
        EXPECT_FALSE(isPhantomNetworkEvent(version, internet));
        EXPECT_FALSE(isPhantomNetworkEvent(version, otherFlags));
        EXPECT_EQ(acceptedChangeFlags(version, {noInternet}), 0u);
        EXPECT_EQ(acceptedChangeFlags(version, {noInternet, internet}), kResultIsChanged);
    }
    // Every other version, 0 included, takes every change report.
    for (const int version : {0, 9, 12, 13}) {
        EXPECT_FALSE(isPhantomNetworkEvent(version, noInternet));
        EXPECT_EQ(acceptedChangeFlags(version, {noInternet}), kResultIsChanged);
    }

    // kResultIsChanged is logged as 32 in the "dwOutputFlags" line, before the phantom check runs.
    qvTEST::LogCapture log;
    acceptedChangeFlags(10, {noInternet});
    EXPECT_EQ(log.messages("net", "DEBUG"),
              (std::vector<std::string>{"Interface changed: dwOutputFlags = 32", "Starting phantom network event check",
                                        "Ignoring phantom network event because it will cause disconnect"}));
}

// The cache is rebuilt from scratch, so old0 disappears. For a name listed twice the first
// description stays ("first", not "second").
TEST(NetworkChangeRulesTest, AdapterCacheIsReplacedAndKeepsTheFirstDescriptionOfAName) {
    AdapterCache cache = {{"old0", "gone"}};
    populateAdapterCache(cache, {{3, "eth0", "first", 3}, {4, "tun0", "Vortane TAP Driver (tun)", 4},
                                 {5, "eth0", "second", 5}});
    EXPECT_EQ(cache, (AdapterCache{{"eth0", "first"}, {"tun0", "Vortane TAP Driver (tun)"}}));
    EXPECT_TRUE(isValidAdapter(cache, "eth0"));
    EXPECT_FALSE(isValidAdapter(cache, "tun0"));
    EXPECT_FALSE(isValidAdapter(cache, "old0"));
}

// Only a plain run of decimal digits whose value fits in 32 bits parses. 4294967295 is the
// largest; one more overflows to 0. Empty input, spaces, signs, letters and overflow all give 0,
// the same value that "0" parses to.
TEST(NetworkChangeRulesTest, InterfaceIndexIsDecimalDigitsOnly) {
    const struct {
        const char* name;
        uint32_t index;
    } cases[] = {{"12", 12},  {"0", 0},          {"4294967295", 4294967295u}, {"4294967296", 0}, {"", 0},
                 {" 12", 0},  {"12 ", 0},        {"-1", 0},                   {"+1", 0},          {"1a", 0},
                 {"eth0", 0}, {"99999999999", 0}};
    // The name is printed in quotes so that empty and space-padded cases can be told apart in a
    // failure.
    for (const auto& c : cases) EXPECT_EQ(extractInterfaceIndex(c.name), c.index) << '"' << c.name << '"';

    // Each rejected name is logged as a warning under "net".
    qvTEST::LogCapture log;
    extractInterfaceIndex("eth0");
    EXPECT_TRUE(log.contains("WARN", "net", "Unable to extract interface index from eth0"));
}

TEST(NetworkChangeRulesTest, AddressRowsCompareEveryFieldButTheReservedOne) {
    // The fields in order are address, index, mask, broadcast, reassembly size, reserved and type;
    // the same order is used by the notifier tests.
    const AddressRow base{0x0100000A, 4, 0x00FFFFFF, 0xFF00000A, 65535, 0, kAddressPrimary};
    AddressRow reserved = base;
    reserved.reserved = 7;
    EXPECT_TRUE(sameAddressRow(base, reserved));
    // Each copy differs from base in exactly one compared field.
    AddressRow changed[6] = {base, base, base, base, base, base};
    changed[0].address = 0x0200000A;
    changed[1].index = 5;
    changed[2].mask = 0x0000FFFF;
    changed[3].broadcast = 0;
    changed[4].reassemblySize = 1500;
    changed[5].type = kAddressPrimary | kAddressDisconnected;
    for (const AddressRow& row : changed) EXPECT_FALSE(sameAddressRow(base, row));

    AddressRow found;
    // The row is found by its index (4) wherever it sits in the table and is copied into found. An
    // index no row has (9) returns false.
    EXPECT_TRUE(findAddressRow({changed[1], base, changed[0]}, 4, found));
    EXPECT_TRUE(sameAddressRow(found, base));
    EXPECT_FALSE(findAddressRow({base}, 9, found));
}

}  // namespace
