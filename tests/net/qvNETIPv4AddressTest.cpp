#include <gtest/gtest.h>

#include "qvNETEndpoint.h"
#include "qvNETIPAddress.h"
#include "qvNETIPv4Address.h"

namespace {

// name turns into the test's name after sanitising, and expected is the toString of what
// fromString returned.
struct ParseCase {
    const char* name;
    std::string text;
    std::string expected;
};

// The lenient parse the server lists have always been read with.
const ParseCase kParseCases[] = {
    {"plain", "192.168.1.1", "192.168.1.1"},
    {"byte above 255 fails", "256.1.1.1", "0.0.0.0"},
    {"three parts fail", "1.2.3", "0.0.0.0"},
    {"trailing dot fails", "1.2.3.", "0.0.0.0"},
    {"empty fails", "", "0.0.0.0"},
    {"fifth part ignored", "1.2.3.4.5", "1.2.3.4"},
    {"trailing text ignored", "1.2.3.4 and more", "1.2.3.4"},
    {"double dot reads zero", "1..2.3", "1.0.2.3"},
    {"leading blank skipped", " 1.2.3.4", "1.2.3.4"},
    {"negative wraps and fails", "-1.2.3.4", "0.0.0.0"},
    {"huge number fails", "99999999999999999999.1.1.1", "0.0.0.0"},
    {"letters read zero", "a.b.c.d", "0.0.0.0"},
    {"last part 255", "10.0.0.255", "10.0.0.255"},
    {"leading zeros", "010.001.000.009", "10.1.0.9"},
};

class IPv4AddressParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(IPv4AddressParse, ReadsTheDottedText) {
    EXPECT_EQ(qvNET::IPv4Address::fromString(GetParam().text).toString(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, IPv4AddressParse, ::testing::ValuesIn(kParseCases),
                         [](const ::testing::TestParamInfo<ParseCase>& info) {
                             std::string name = info.param.name;
                             // The cast keeps negative char values out of isalnum, where they are
                             // undefined. For example, "byte above 255 fails" becomes
                             // "byte_above_255_fails", a name gtest accepts.
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

TEST(IPv4Address, BytesAreInNetworkOrderAndTheNumberMostSignificantFirst) {
    const auto address = qvNET::IPv4Address::fromString("192.168.1.1");
    EXPECT_EQ(address.bytes(), (qvNET::IPv4Address::Bytes{192, 168, 1, 1}));
    EXPECT_EQ(qvNET::kIPv4LoopbackAddress.toUInt(), 2130706433u);
    EXPECT_EQ(qvNET::IPv4Address::fromUInt(2130706433u), qvNET::kIPv4LoopbackAddress);
    // The raw-pointer constructor reads four bytes in the order given, as the text output shows.
    const uint8_t raw[4] = {10, 20, 30, 40};
    EXPECT_EQ(qvNET::IPv4Address(raw).toString(), "10.20.30.40");
    EXPECT_EQ(qvNET::IPv4Address().toString(), "0.0.0.0");
    EXPECT_EQ(qvNET::kIPv4BroadcastAddress.toString(), "255.255.255.255");
    EXPECT_EQ(qvNET::kIPv4BroadcastAddress.toUInt(), 0xFFFFFFFFu);
    // The any address and a default-constructed address compare equal.
    EXPECT_EQ(qvNET::kIPv4AnyAddress, qvNET::IPv4Address());
}

TEST(IPAddress, EqualityDependsOnTheFamily) {
    const qvNET::IPAddress a(qvNET::IPv4Address(1, 2, 3, 4));
    EXPECT_EQ(a.family(), qvNET::IPAddress::kFamilyIPv4);
    EXPECT_EQ(a, qvNET::IPAddress(qvNET::IPv4Address(1, 2, 3, 4)));
    EXPECT_NE(a, qvNET::IPAddress(qvNET::IPv4Address(1, 2, 3, 5)));
    EXPECT_EQ(a.toString(), "1.2.3.4");
}

TEST(Endpoint, DefaultIsAnyAddressPortZeroTCP) {
    const qvNET::Endpoint endpoint;
    EXPECT_EQ(endpoint.toString(), "0.0.0.0:0");
    EXPECT_EQ(endpoint.protocol(), qvNET::Endpoint::kProtocolTCP);
    EXPECT_EQ(endpoint.address().family(), qvNET::IPAddress::kFamilyIPv4);
}

TEST(Endpoint, EqualityComparesAddressPortAndProtocol) {
    const qvNET::IPAddress address(qvNET::IPv4Address(10, 0, 0, 1));
    const qvNET::Endpoint tcp(address, 443, qvNET::Endpoint::kProtocolTCP);
    EXPECT_EQ(tcp.toString(), "10.0.0.1:443");
    // The number 6 compares equal to kProtocolTCP, and 17 does not. Port, protocol and address
    // each take part in equality.
    EXPECT_EQ(tcp, qvNET::Endpoint(address, 443, 6));
    EXPECT_NE(tcp, qvNET::Endpoint(address, 443, 17));
    EXPECT_NE(tcp, qvNET::Endpoint(address, 444, 6));
    EXPECT_NE(tcp, qvNET::Endpoint(qvNET::IPv4Address(10, 0, 0, 2), 443, 6));
    // A negative port is not rejected and is printed as it is.
    EXPECT_EQ(qvNET::Endpoint(address, -1, 6).toString(), "10.0.0.1:-1");
}

TEST(Endpoint, SwapExchangesEveryMember) {
    qvNET::Endpoint a(qvNET::IPv4Address(1, 1, 1, 1), 1194, 17);
    qvNET::Endpoint b(qvNET::IPv4Address(2, 2, 2, 2), 443, 6);
    const qvNET::Endpoint oldA = a, oldB = b;
    // The unqualified call finds qvNET's swap through argument-dependent lookup.
    swap(a, b);
    EXPECT_EQ(a, oldB);
    EXPECT_EQ(b, oldA);
}

}  // namespace
