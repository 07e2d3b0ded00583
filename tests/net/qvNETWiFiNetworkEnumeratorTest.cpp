/*
 * Tests Wi-Fi detection against a fake wireless layer whose interface list and per-index
 * connections each test fills in. WiFiNetworkEnumerator walks the interfaces in list order and
 * takes the first connected one whose connection can be read and is not ad hoc. It reports that
 * network's SSID and a security kind mapped from its authentication algorithm. Helper functions
 * build raw information elements, from which the SSID and authentication algorithm are parsed.
 */
#include <gtest/gtest.h>

#include "qvNETWiFiNetworkEnumerator.h"
#include "qvNETWirelessElements.h"
#include "qvTESTFakeWireless.h"
#include "qvTESTSkipRule.h"

namespace {

using qvNET::WiFiNetwork;
using qvNET::WiFiNetworkEnumerator;
using qvNET::WirelessConnection;
using qvNET::WirelessInterface;
namespace Auth = qvNET::AuthAlgorithm;

using qvTEST::FakeWireless;

// Only open, shared key and the WPA/WPA2 personal and enterprise algorithms have a kind of their
// own. WPA3, SAE, OWE, WPA-None, "other", 0 and a high-bit value all give Unknown.
TEST(WiFiNetwork, SecurityKindOfEachAuthenticationAlgorithm) {
    const struct {
        int algorithm;
        int kind;
    } cases[] = {
        {Auth::kOpen, WiFiNetwork::Open},           {Auth::kSharedKey, WiFiNetwork::SharedKey},
        {Auth::kWPA, WiFiNetwork::WPAEnterprise},   {Auth::kWPAPSK, WiFiNetwork::WPAPersonal},
        {Auth::kWPANone, WiFiNetwork::Unknown},     {Auth::kRSNA, WiFiNetwork::WPA2Enterprise},
        {Auth::kRSNAPSK, WiFiNetwork::WPA2Personal}, {Auth::kWPA3, WiFiNetwork::Unknown},
        {Auth::kWPA3SAE, WiFiNetwork::Unknown},     {Auth::kOWE, WiFiNetwork::Unknown},
        {Auth::kOther, WiFiNetwork::Unknown},       {0, WiFiNetwork::Unknown},
        {static_cast<int>(0x80000001u), WiFiNetwork::Unknown},
    };
    for (const auto& c : cases) EXPECT_EQ(c.kind, qvNET::securityKindFor(c.algorithm)) << "algorithm " << c.algorithm;
}

// Interface 3 is disconnected and 4 is ad hoc. Interface 5 is connected but has no connection
// entry, so 6 is the first usable one. The entry for 7 matches no listed interface.
TEST(WiFiNetworkEnumerator, SettlesOnTheFirstInterfaceConnectedToAnAccessPoint) {
    auto layer = std::make_shared<FakeWireless>();
    layer->list = {{3, "wlan0", false}, {4, "wlan1", true}, {5, "wlan2", true}, {6, "wlan3", true}};
    layer->connections[4] = {false, Auth::kOpen, "adhoc"};  // ad hoc: skipped
    layer->connections[6] = {true, Auth::kRSNAPSK, "home"};
    layer->connections[7] = {true, Auth::kOpen, "never reached"};
    // wlan2 says connected but its connection cannot be read: skipped
    WiFiNetworkEnumerator enumerator(layer);
    ASSERT_TRUE(enumerator.isValid());
    auto network = enumerator.current();
    ASSERT_TRUE(network);
    EXPECT_EQ("home", network->ssid());
    EXPECT_EQ(WiFiNetwork::WPA2Personal, network->security());

    // The connection is asked anew: once it is gone, there is no current network.
    layer->connections.erase(6);
    EXPECT_TRUE(enumerator.isValid());
    EXPECT_FALSE(enumerator.current());
}

// Each case lacks a usable connection: the layer cannot be reached, no interface is listed, or the
// only connected interface is ad hoc. Entry 2 belongs to an interface the list marks disconnected.
TEST(WiFiNetworkEnumerator, InvalidWithoutAUsableConnection) {
    const struct {
        const char* name;
        bool reachable;
        std::vector<WirelessInterface> list;
    } cases[] = {
        {"no wireless stack", false, {{1, "wlan0", true}}},
        {"no wireless interface", true, {}},
        {"only ad hoc and disconnected", true, {{1, "wlan0", true}, {2, "wlan1", false}}},
    };
    for (const auto& c : cases) {
        auto layer = std::make_shared<FakeWireless>();
        layer->reachable = c.reachable;
        layer->list = c.list;
        layer->connections[1] = {false, Auth::kOpen, "adhoc"};
        layer->connections[2] = {true, Auth::kOpen, "disconnected interface"};
        WiFiNetworkEnumerator enumerator(layer);
        EXPECT_FALSE(enumerator.isValid()) << c.name;
        EXPECT_FALSE(enumerator.current()) << c.name;
    }
}

// The SSID holds a NUL and bytes that are not valid UTF-8, and its length of 6 must survive
// unchanged.
TEST(WiFiNetworkEnumerator, SsidKeepsEveryByte) {
    auto layer = std::make_shared<FakeWireless>();
    layer->list = {{1, "wlan0", true}};
    const std::string ssid("caf\xc3\0\xff", 6);
    layer->connections[1] = {true, Auth::kOpen, ssid};
    auto network = WiFiNetworkEnumerator(layer).current();
    ASSERT_TRUE(network);
    EXPECT_EQ(ssid, network->ssid());
    EXPECT_EQ(6u, network->ssid().size());
    EXPECT_EQ(WiFiNetwork::Open, network->security());
}

// Uses the real wireless layer; a machine that does have a Wi-Fi connection skips rather than
// fails.
TEST(WiFiNetworkEnumerator, ThisMachineWithoutWiFiHardwareIsNotValid) {
    WiFiNetworkEnumerator enumerator;  // must neither crash nor hang without nl80211
    if (enumerator.isValid()) QV_SKIP_FOR(qvTEST::kWiFiConnection);
    EXPECT_FALSE(enumerator.current());
}

// Information elements as access points send them.
std::string element(uint8_t id, const std::string& data) {
    return std::string(1, static_cast<char>(id)) + std::string(1, static_cast<char>(data.size())) + data;
}
// Two bytes, low byte first.
std::string le16(int v) { return std::string{static_cast<char>(v & 0xff), static_cast<char>(v >> 8)}; }
std::string suite(const char* oui, int type) { return std::string(oui, 3) + std::string(1, static_cast<char>(type)); }
const char kRsn[] = "\x00\x0f\xac";
const char kWpa[] = "\x00\x50\xf2";
// An RSN element: version 1, group cipher suite, a pairwise count of 1 with one suite, the AKM
// count and suites, then zero capabilities.
std::string rsn(const std::vector<int>& akms) {
    std::string data = le16(1) + suite(kRsn, 4) + le16(1) + suite(kRsn, 4) + le16(static_cast<int>(akms.size()));
    for (int a : akms) data += suite(kRsn, a);
    return element(48, data + le16(0));
}
// The vendor-specific WPA element: OUI and type, version 1, group suite, then one pairwise suite
// and one AKM suite, each preceded by a count of 1.
std::string wpa(int akm) {
    return element(221, suite(kWpa, 1) + le16(1) + suite(kWpa, 2) + le16(1) + suite(kWpa, 2) + le16(1) + suite(kWpa, akm));
}

// The first AKM the parser knows wins, so PSK listed before SAE gives PSK and an unknown AKM 99 is
// passed over. RSN is preferred to WPA. An RSN element without an AKM list counts as enterprise,
// but one cut inside its cipher list gives kOther. No security element at all means open.
TEST(WirelessElements, AuthenticationAlgorithmFromSecurityElements) {
    const std::string ssid = element(0, "net");
    const struct {
        const char* name;
        std::string elements;
        int algorithm;
    } cases[] = {
        {"open hotspot", ssid, Auth::kOpen},
        {"no elements at all", "", Auth::kOpen},
        {"WPA2-Personal", ssid + rsn({2}), Auth::kRSNAPSK},
        {"WPA2-Enterprise", ssid + rsn({1}), Auth::kRSNA},
        {"WPA2 with FT-PSK", rsn({4}), Auth::kRSNAPSK},
        {"WPA3-Personal (SAE)", rsn({8}), Auth::kWPA3SAE},
        {"WPA2/WPA3 transition lists PSK first", rsn({2, 8}), Auth::kRSNAPSK},
        {"unknown AKM then PSK", rsn({99, 2}), Auth::kRSNAPSK},
        {"vendor AKM only", rsn({99}), Auth::kOther},
        {"RSN with the AKM list left out", element(48, le16(1) + suite(kRsn, 4)), Auth::kRSNA},
        {"RSN cut inside the cipher list", element(48, le16(1) + suite(kRsn, 4) + le16(3) + suite(kRsn, 4)), Auth::kOther},
        {"WPA-Personal", ssid + wpa(2), Auth::kWPAPSK},
        {"WPA-Enterprise", wpa(1), Auth::kWPA},
        {"WPA and WPA2 mixed", wpa(2) + rsn({2}), Auth::kRSNAPSK},
        {"other vendor element", element(221, suite("\x00\x10\x18", 2) + "xx"), Auth::kOpen},
        {"truncated element is ignored", ssid + std::string("\x30\x20\x01", 3), Auth::kOpen},
    };
    for (const auto& c : cases) EXPECT_EQ(c.algorithm, qvNET::authAlgorithmFromElements(c.elements)) << c.name;
}

// The SSID element's bytes come back as they are; a missing, empty or cut-short SSID element gives
// "".
TEST(WirelessElements, SsidIsTakenByteForByte) {
    const std::string raw("a\0b\xfe", 4);
    EXPECT_EQ(raw, qvNET::ssidFromElements(element(0, raw) + rsn({2})));
    EXPECT_EQ("", qvNET::ssidFromElements(rsn({2})));
    EXPECT_EQ("", qvNET::ssidFromElements(element(0, "")));  // hidden network
    EXPECT_EQ("", qvNET::ssidFromElements(std::string("\x00\x05" "ab", 4)));  // cut short
}

}  // namespace
