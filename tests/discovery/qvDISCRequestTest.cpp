// Server discovery against the HTTPS stand-in: the request it sends, the servers and the
// address cache each "ips" shape gives, and the status of each reply shape.
#include <gtest/gtest.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include "qvDISCRequestTask.h"
#include "qvDISCTestSupport.h"
#include "qvTESTLogCapture.h"

namespace {

using qvDISCTest::DiscoveryTest;
using qvTEST::DiscoveryReply;
using qvTEST::DiscoveryServer;
using Strings = std::vector<std::string>;

// A Server made from an endpoint alone has no region codes and an expiry at positive infinity,
// which the tables below read as a server that never expires; setGeo then replaces the region.
TEST(Server, StartsWithTheEndpointAnEmptyRegionAndNoExpiry) {
    const qvNET::Endpoint endpoint(qvNET::IPv4Address(10, 0, 0, 1), 443, qvNET::Endpoint::kProtocolTCP);
    qvDISC::Server server(endpoint);
    EXPECT_EQ(server.endpoint(), endpoint);
    EXPECT_FALSE(server.geo().hasCodes());
    EXPECT_TRUE(server.expiry().is_pos_infinity());
    server.setGeo(std::make_shared<qvGEO::Region>("DE", "BY"));
    EXPECT_EQ(server.geo().stateCode(), "BY");
}

// timeFromSeconds takes a 64-bit count of seconds since the Unix epoch, so 2147483648, one past
// the signed 32-bit limit, still maps to a date.
TEST(Server, TimesAreSixtyFourBitSeconds) {
    EXPECT_EQ(boost::posix_time::to_simple_string(qvDISC::timeFromSeconds(0)), "1970-Jan-01 00:00:00");
    // Past the signed 32-bit count (2038-01-19 03:14:07).
    EXPECT_EQ(boost::posix_time::to_simple_string(qvDISC::timeFromSeconds(2147483648LL)), "2038-Jan-19 03:14:08");
    EXPECT_EQ(boost::posix_time::to_simple_string(qvDISC::timeFromSeconds(4102444800LL)), "2100-Jan-01 00:00:00");
    EXPECT_EQ(boost::posix_time::to_simple_string(qvDISC::timeFromSeconds(253402300799LL)), "9999-Dec-31 23:59:59");
    // 253402300800 is one second after 9999-12-31 23:59:59, the last value with a date; from there
    // up to near the largest signed 64-bit count the result is positive infinity rather than a
    // wrap or an error.
    EXPECT_TRUE(qvDISC::timeFromSeconds(253402300800LL).is_pos_infinity());
    EXPECT_TRUE(qvDISC::timeFromSeconds(9223372036854775806LL).is_pos_infinity());
}

TEST_F(DiscoveryTest, SendsSortedPartsTheDefaultHostAndNoCookie) {
    qvAPI::setCurrentHost("127.0.0.1:" + std::to_string(server->httpsPort()));  // an address chosen by unblocking
    // A chosen country: an empty source region and the country alone as the requested one.
    const auto request = discover(DiscoveryReply().json(), std::make_shared<qvGEO::Region>(),
                                  std::make_shared<qvGEO::Region>("DE", ""));
    EXPECT_EQ(request->request().statusCode(), qvAPI::kStatusSuccess) << request->request().networkErrorText();
    // No region: neither geo part.
    discover(DiscoveryReply().json());
    // Two discoveries give two recorded POSTs, in the order they were sent.
    const auto seen = server->requests("https");
    ASSERT_EQ(seen.size(), 2u);
    for (const auto& call : seen) {
        EXPECT_EQ(call.method, "POST");
        EXPECT_EQ(call.path, qvTEST::kDiscoveryPath);
        EXPECT_EQ(call.header("Host"), server->httpsHost());
        EXPECT_EQ(call.header("Accept"), "application/json");
        // No session: no cookie (the transfer layer may still send an empty "Cookie:" line).
        EXPECT_EQ(call.header("Cookie"), "");
    }
    // The fields come out sorted by name, and each geo part is four quoted strings; an empty
    // region gives four empty strings rather than no part.
    const qvTEST::HeaderList withRegions{{"requested_geo", R"("DE","","","")"},
                                         {"serial_no", "SERIAL0123"},
                                         {"source_geo", R"("","","","")"},
                                         {"want_udp", "true"}};
    EXPECT_EQ(seen[0].fields, withRegions);
    const qvTEST::HeaderList withoutRegions{{"serial_no", "SERIAL0123"}, {"want_udp", "true"}};
    EXPECT_EQ(seen[1].fields, withoutRegions);
    // The quoted order differs from the constructor's: it holds the first, third, fourth and then
    // second argument.
    EXPECT_EQ(qvDISC::Request::geoParameter(qvGEO::Region("US", "United States", "CA", "")), R"("US","CA","","United States")");
}

DiscoveryServer element(const std::string& ip, const std::string& udp, const std::string& tcp) {
    DiscoveryServer server;
    server.ip = ip;
    server.udpPorts = udp;
    server.ports = tcp;
    return server;
}

// Only expiryTime is set, so the element keeps the default address, ports and region.
DiscoveryServer expiring(const std::string& expiry) {
    DiscoveryServer server;
    server.expiryTime = expiry;
    return server;
}

// The region is raw JSON text; the ports stay the defaults, so an accepted element gives one UDP
// and one TCP server.
DiscoveryServer withGeo(const std::string& ip, const std::string& geo) {
    DiscoveryServer server;
    server.ip = ip;
    server.geo = geo;
    return server;
}

// servers are the texts of DiscoveryTest::servers in the order the request gives them; cache is
// what ips.txt holds afterwards.
struct ServerCase {
    const char* name;
    std::vector<DiscoveryServer> ips;
    Strings servers;
    Strings cache;
    Strings warnings;  // texts each found in a WARN of "discovery"
};

// Each element yields its UDP ports first and then its TCP ports. Only whole numbers from 1 to
// 65534 are accepted: 0, 65535, negatives, fractions and exponent forms are warned about, while
// the string "53" is skipped with no warning. An element with no usable port gives no server, but
// its address is still cached. An address that does not parse is neither used nor cached. Repeated
// addresses are not merged. An expiry equal to the server time is kept, and one a second earlier
// is dropped.
const ServerCase kServerCases[] = {
    {"UdpPortsFirstThenTcpInArrayOrder",
     {element(R"("10.9.0.1")", "[1194, 53]", "[443]")},
     {"udp 10.9.0.1:1194 DE/", "udp 10.9.0.1:53 DE/", "tcp 10.9.0.1:443 DE/"},
     {"10.9.0.1"},
     {}},
    {"PortBounds",
     {element(R"("10.9.0.1")", R"([0, 1, 65534, 65535, 70000, -1, "53", 1.5, 1e3, 99999999999999999999])", "")},
     {"udp 10.9.0.1:1 DE/", "udp 10.9.0.1:65534 DE/"},
     {"10.9.0.1"},
     {"Ignoring out of range port 0", "Ignoring out of range port 65535", "Ignoring out of range port 70000",
      "Ignoring out of range port -1", "Ignoring out of range port 1.5", "Ignoring out of range port 1e3",
      "Ignoring out of range port 99999999999999999999"}},
    {"OnlyOutOfRangePortsSkipTheElementButCacheItsAddress",
     {element(R"("10.9.0.1")", "[0]", "[65535]"), element(R"("10.9.0.2")", "", R"(["443"])")},
     {},
     {"10.9.0.1", "10.9.0.2"},
     {"DiscoveryRequest: extractServer: Could not find ports and udp_ports"}},
    {"BadAddressesSkippedAndNeverCached",
     {element(R"("10.0.0.300")", "[1194]", ""), element(R"("vpn.example.org")", "[1194]", ""),
      element(R"("10.9.0.7 trailing text")", "[1194]", ""), element("10", "[1194]", ""), element("", "[1194]", "")},
     {"udp 10.9.0.7:1194 DE/"},
     {"10.9.0.7"},
     {"Invalid IP received: 10.0.0.300", "Invalid IP received: vpn.example.org",
      "DiscoveryRequest: extractServer: Could not find ip"}},
    {"SameAddressTwiceGivesServersForBoth",
     {element(R"("10.9.0.1")", "[1194]", "[443]"), element(R"("10.9.0.1")", "[1194]", "[443]")},
     {"udp 10.9.0.1:1194 DE/", "tcp 10.9.0.1:443 DE/", "udp 10.9.0.1:1194 DE/", "tcp 10.9.0.1:443 DE/"},
     {"10.9.0.1", "10.9.0.1"},
     {}},
    {"RegionOfEachElement",
     {withGeo(R"("10.9.0.1")", qvTEST::jsonGeo("US", "CA")), withGeo(R"("10.9.0.2")", qvTEST::jsonGeo("", "")),
      withGeo(R"("10.9.0.3")", ""), withGeo(R"("10.9.0.4")", R"({"country_code": 7})")},
     {"udp 10.9.0.1:1194 US/CA", "tcp 10.9.0.1:443 US/CA"},
     {"10.9.0.1", "10.9.0.2", "10.9.0.3", "10.9.0.4"},
     {"DiscoveryRequest: extractServer: Could not find any subkeys of geo",
      "DiscoveryRequest: extractServer: Could not find geo"}},
    {"ExpiryEqualToTheServerTimeKeptOneSecondEarlierDropped",
     {expiring(std::to_string(qvTEST::kDiscoveryServerTime)), expiring(std::to_string(qvTEST::kDiscoveryServerTime - 1)),
      expiring("0")},
     {"udp 10.9.0.1:1194 DE/", "tcp 10.9.0.1:443 DE/"},
     {"10.9.0.1", "10.9.0.1", "10.9.0.1"},
     {"DiscoveryRequest: extractServer: Server 10.9.0.1 is already expired (expiry time: 2023-Nov-14 22:13:19,"
      " server time: 2023-Nov-14 22:13:20)",
      "(expiry time: 1970-Jan-01 00:00:00, server time: 2023-Nov-14 22:13:20)"}},
    {"NoServers", {}, {}, {}, {}},
};

// One test runs for each entry of kServerCases, named after its name field.
class ServerTableTest : public DiscoveryTest, public ::testing::WithParamInterface<ServerCase> {};

TEST_P(ServerTableTest, GivesTheServersAndTheCache) {
    const ServerCase& c = GetParam();
    DiscoveryReply reply;
    reply.servers = c.ips;
    // The capture is made before the discovery so that it records the request's log lines.
    qvTEST::LogCapture log;
    const auto request = discover(reply.json());
    EXPECT_EQ(request->request().statusCode(), qvAPI::kStatusSuccess);
    EXPECT_EQ(servers(*request), c.servers);
    EXPECT_EQ(cachedAddresses(), c.cache);
    // Every expected text must turn up in a WARN on "discovery"; an entry with no expected text
    // requires that no WARN appear at all.
    for (const std::string& text : c.warnings) EXPECT_TRUE(log.contains("WARN", "discovery", text)) << text;
    if (c.warnings.empty()) {
        EXPECT_TRUE(log.messages("discovery", "WARN").empty());
    }
    // The count in this line is the number of servers, duplicates included: the repeated-address
    // case reports 4 "unique endpoints".
    EXPECT_TRUE(log.contains("INFO", "discovery",
                             "DiscoveryRequest: extractServers: Found " + std::to_string(c.servers.size()) +
                                 " unique endpoints."));
}

INSTANTIATE_TEST_SUITE_P(Ips, ServerTableTest, ::testing::ValuesIn(kServerCases),
                         [](const ::testing::TestParamInfo<ServerCase>& info) { return std::string(info.param.name); });

// With the server time at 2100-01-01 00:00:00, an expiry 3600 seconds later gives 01:00:00. Each
// element gives two servers, so index 2 is the first server of the "soon" element.
TEST_F(DiscoveryTest, ExpiryIsKeptPastTwoThousandThirtyEightAndNeverWithoutOne) {
    DiscoveryReply reply;
    reply.currentTime = "4102444800";  // 2100-01-01
    reply.servers = {expiring("4102448400"), expiring("\"soon\"")};
    const auto request = discover(reply.json());
    ASSERT_EQ(request->request().statusCode(), qvAPI::kStatusSuccess);
    ASSERT_EQ(request->servers().size(), 4u);
    EXPECT_EQ(boost::posix_time::to_simple_string(request->servers()[0]->expiry()), "2100-Jan-01 01:00:00");
    EXPECT_TRUE(request->servers()[2]->expiry().is_pos_infinity()) << "an expiry of another type is no expiry";
}

// The member pointer picks the field, and an empty string leaves that key out of the reply.
DiscoveryReply without(std::string DiscoveryReply::*member) {
    DiscoveryReply reply;
    reply.*member = "";
    return reply;
}

// The value is raw JSON text, so quotes in it make a JSON string.
DiscoveryReply with(std::string DiscoveryReply::*member, const std::string& value) {
    DiscoveryReply reply;
    reply.*member = value;
    return reply;
}

// ips is turned off through its own flag and not through an empty string.
DiscoveryReply withoutIps() {
    DiscoveryReply reply;
    reply.withIps = false;
    return reply;
}

// cacheWritten says whether ips.txt ends up holding the reply's address in place of the seeded
// one.
struct StatusCase {
    const char* name;
    std::string body;
    int httpStatus;
    qvAPI::StatusCode status;
    const char* level;  // of the line below on "discovery"; "" for none
    const char* text;
    bool cacheWritten;
};

// A return code without any data object.
const std::string kNoData = R"({"return_code": {"0": "OK"}})";

// current_time has to be a JSON number that is whole and not negative. Text, negative and
// fractional values are refused, and so are 9223372036854775807 and anything larger. Zero is
// refused as well, with no log line checked. A non-zero return code gives an API error. A status
// other than 200 gives an HTTP error even when the body is complete. Only the complete reply
// rewrites the cache.
const StatusCase kStatusCases[] = {
    {"Complete", DiscoveryReply().json(), 200, qvAPI::kStatusSuccess, "", "", true},
    {"NoData", kNoData, 200, qvAPI::kStatusBadReply, "ERROR",
     "Invalid response. Data object could not be found or is empty.", false},
    {"CurrentTimeMissing", without(&DiscoveryReply::currentTime).json(), 200, qvAPI::kStatusBadReply, "WARN",
     "DiscoveryRequest: Could not find current_time", false},
    {"CurrentTimeAsText", with(&DiscoveryReply::currentTime, "\"1700000000\"").json(), 200, qvAPI::kStatusBadReply,
     "WARN", "DiscoveryRequest: Could not find current_time", false},
    {"CurrentTimeZero", with(&DiscoveryReply::currentTime, "0").json(), 200, qvAPI::kStatusBadReply, "", "", false},
    {"CurrentTimeNegative", with(&DiscoveryReply::currentTime, "-5").json(), 200, qvAPI::kStatusBadReply, "WARN",
     "DiscoveryRequest: extractTime: -5 is out of range.", false},
    {"CurrentTimeFraction", with(&DiscoveryReply::currentTime, "1700000000.5").json(), 200, qvAPI::kStatusBadReply,
     "WARN", "DiscoveryRequest: extractTime: 1700000000.5 is out of range.", false},
    {"CurrentTimeLargest64Bit", with(&DiscoveryReply::currentTime, "9223372036854775807").json(), 200,
     qvAPI::kStatusBadReply, "WARN", "DiscoveryRequest: extractTime: 9223372036854775807 is out of range.", false},
    {"CurrentTimeBeyond64Bit", with(&DiscoveryReply::currentTime, "99999999999999999999").json(), 200,
     qvAPI::kStatusBadReply, "WARN", "DiscoveryRequest: extractTime: 99999999999999999999 is out of range.", false},
    {"RequesterGeoMissing", without(&DiscoveryReply::requesterGeo).json(), 200, qvAPI::kStatusBadReply, "WARN",
     "DiscoveryRequest: Could not find requester_geo", false},
    {"RequesterGeoWithoutCodes", with(&DiscoveryReply::requesterGeo, qvTEST::jsonGeo("")).json(), 200,
     qvAPI::kStatusBadReply, "WARN", "DiscoveryRequest: Could not find any subkeys of requester_geo", false},
    {"IpsMissing", withoutIps().json(), 200, qvAPI::kStatusBadReply, "WARN", "DiscoveryRequest: Could not find ips",
     false},
    {"IpsNotAnArray", with(&DiscoveryReply::ips, "{}").json(), 200, qvAPI::kStatusBadReply, "WARN",
     "DiscoveryRequest: Could not find ips", false},
    {"ApiError", with(&DiscoveryReply::returnCode, R"({"801": "No servers"})").json(), 200, qvAPI::kStatusAPIError, "",
     "", false},
    {"NotJSON", "<html>", 200, qvAPI::kStatusBadReply, "", "", false},
    {"Non200", DiscoveryReply().json(), 502, qvAPI::kStatusHttpError, "", "", false},
};

// One test runs for each entry of kStatusCases.
class StatusTableTest : public DiscoveryTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(StatusTableTest, GivesTheStatusAndServersOnlyOnSuccess) {
    const StatusCase& c = GetParam();
    // ips.txt is seeded with one address so that each failing case can show the file left
    // untouched; on success it becomes the reply's 10.9.0.1.
    qvAPI::saveCachedAddresses("ips.txt", {"192.0.2.99"}, 1);
    server->setReply(qvTEST::kDiscoveryPath, qvTEST::jsonReply(c.body, c.httpStatus));
    qvTEST::LogCapture log;
    qvDISC::Request request("SERIAL0123");
    // Called directly with no source or requested region, the same way discover() does with its
    // defaults.
    request(nullptr, nullptr);
    EXPECT_EQ(request.request().statusCode(), c.status);
    // Servers are present exactly when the status is success.
    EXPECT_EQ(request.servers().empty(), c.status != qvAPI::kStatusSuccess);
    EXPECT_EQ(cachedAddresses(), c.cacheWritten ? Strings{"10.9.0.1"} : Strings{"192.0.2.99"});
    // An empty level means the case checks no log line.
    if (*c.level != '\0') {
        EXPECT_TRUE(log.contains(c.level, "discovery", c.text)) << c.text;
    }
}

INSTANTIATE_TEST_SUITE_P(Replies, StatusTableTest, ::testing::ValuesIn(kStatusCases),
                         [](const ::testing::TestParamInfo<StatusCase>& info) { return std::string(info.param.name); });

TEST_F(DiscoveryTest, CancellingTheTaskDuringAStalledReplyGives42) {
    qvTEST::HttpReply stall;
    stall.action = qvTEST::HttpReply::Action::Stall;
    server->setReply(qvTEST::kDiscoveryPath, stall);
    auto task = std::make_shared<qvDISC::RequestTask>("SERIAL0123", nullptr, std::make_shared<qvGEO::Region>("DE", ""));
    EXPECT_EQ(task->name(), "disc_request");
    bool completed = false;
    // The completed signal still fires after a cancel; the flag checks this.
    task->completed.connect([&completed](std::weak_ptr<qvCOR::AsyncTask>) { completed = true; });
    task->start();
    ASSERT_TRUE(server->waitForRequests(1, "https"));
    task->cancel();
    task->waitForCompletion();
    EXPECT_TRUE(completed);
    EXPECT_EQ(task->request().request().networkCode(), 42);
    EXPECT_EQ(task->request().request().statusCode(), qvAPI::kStatusNetworkError);
    EXPECT_TRUE(task->request().servers().empty());
}

}  // namespace
