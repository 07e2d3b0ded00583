// Regions, and the region list request against the HTTPS stand-in: the request it sends and
// what each reply shape gives.
#include <gtest/gtest.h>

#include "qvAPIRequestTask.h"
#include "qvGEORequest.h"
#include "qvTESTDiscoveryReplies.h"
#include "qvTESTLogCapture.h"
#include "qvTESTWebAPIFixture.h"

namespace {

using qvGEO::Region;

// The four-argument constructor takes country code, name, state code and fourth code. The
// three-argument one takes country code, state code and a third argument, and leaves the name
// empty. In the two-argument form the second argument counts as a code, not a name. As the cases
// here show, hasCodes is true when either the country code or that second code is set. A name
// alone, or a default Region, has no codes.
TEST(Region, ConstructorsPutTheCountryCodeFirstAndCodesDecideHasCodes) {
    const Region full("DE", "Germany", "BY", "x");
    EXPECT_EQ(full.countryCode(), "DE");
    EXPECT_EQ(full.name(), "Germany");
    EXPECT_EQ(full.stateCode(), "BY");
    EXPECT_EQ(full.fourthCode(), "x");
    const Region three("US", "CA", "");
    EXPECT_EQ(three.countryCode(), "US");
    EXPECT_EQ(three.stateCode(), "CA");
    EXPECT_TRUE(three.name().empty());
    const Region countryOnly("FR", "");
    EXPECT_TRUE(countryOnly.name().empty());
    EXPECT_TRUE(countryOnly.hasCodes());
    EXPECT_TRUE(Region("", "TX").hasCodes());
    EXPECT_FALSE(Region("", "Only A Name", "", "").hasCodes());
    EXPECT_FALSE(Region().hasCodes());

    // Assigning into a default-constructed Region carries over every field, the fourth code
    // included.
    Region assigned;
    assigned = full;
    EXPECT_EQ(assigned.name(), "Germany");
    EXPECT_EQ(assigned.fourthCode(), "x");
    EXPECT_EQ(full.countryCode(), "DE") << "assignment leaves the source alone";
}

class GeoListTest : public qvTEST::WebAPITest {
protected:
    // The reply is installed before the request exists, so the single POST that perform sends is
    // answered with it. perform returns only when the exchange is over. The request is handed back
    // so the caller can read its status, regions and the server's record. The same locale and
    // 40-character device id are used every time.
    std::unique_ptr<qvGEO::Request> run(const qvTEST::HttpReply& reply) {
        server->setReply(qvTEST::kGeoListPath, reply);
        auto request = std::make_unique<qvGEO::Request>("de", "0123456789ABCDEF0123456789ABCDEF01234567");
        request->perform();
        return request;
    }
};

TEST_F(GeoListTest, SendsTheLocaleAndDeviceSortedWithTheDefaultHostAndNoCookie) {
    qvAPI::setCurrentHost("127.0.0.1:" + std::to_string(server->httpsPort()));  // an address chosen by unblocking
    const auto request = run(qvTEST::jsonReply(qvTEST::geoListReply({{"DE", "Germany"}})));
    // The network error text is printed only on failure, to explain a status other than success.
    EXPECT_EQ(request->request().statusCode(), qvAPI::kStatusSuccess) << request->request().networkErrorText();
    const auto seen = server->requests("https");
    // ASSERT rather than EXPECT, so that seen[0] below is never read from an empty list.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].path, qvTEST::kGeoListPath);
    EXPECT_EQ(seen[0].header("Host"), server->httpsHost());
    EXPECT_EQ(seen[0].header("Accept"), "application/json");
    // No session: no cookie (the transfer layer may still send an empty "Cookie:" line).
    EXPECT_EQ(seen[0].header("Cookie"), "");
    // The fields are expected by name, device_id before locale, although the constructor takes the
    // locale first.
    const qvTEST::HeaderList fields{{"device_id", "0123456789ABCDEF0123456789ABCDEF01234567"}, {"locale", "de"}};
    EXPECT_EQ(seen[0].fields, fields);
}

// GeoCase holds one reply shape together with the status and regions it must give and the log line
// it must leave.
struct GeoCase {
    const char* name;
    qvTEST::HttpReply reply;
    qvAPI::StatusCode status;
    std::vector<std::string> regions;  // "code name"
    const char* logLevel;              // of the line below on "geo"; "" for no WARN or ERROR at all
    const char* logText;
};

// Elements missing a country or a string country_code are skipped with a WARN and the rest are
// kept, even a second element with the same code. A missing or non-array geos is a bad reply with
// no line, while an empty data object also logs an ERROR. A non-OK return code gives an API error,
// and a 503 gives an HTTP error, each with no regions even when the body lists some.
const GeoCase kGeoCases[] = {
    {"ElementWithoutCountrySkipped",
     qvTEST::jsonReply(R"({"return_code": {"0": "OK"}, "data": {"geos": [
         {"country_code": "DE", "country": "Germany"}, {"country_code": "FR"},
         {"country_code": "ZZ", "country": "Optimized"}]}})"),
     qvAPI::kStatusSuccess, {"DE Germany", "ZZ Optimized"}, "WARN", "extractGeoList: extractServer: Could not find country"},
    {"ElementWithoutCodeOrWithANumberSkipped",
     qvTEST::jsonReply(R"({"return_code": {"0": "OK"}, "data": {"geos": [
         {"country": "Nowhere"}, {"country_code": 49, "country": "Germany"}, {"country_code": "DE", "country": "Germany"},
         {"country_code": "DE", "country": "Germany again"}]}})"),
     qvAPI::kStatusSuccess, {"DE Germany", "DE Germany again"}, "WARN",
     "extractGeoList: extractServer: Could not find country_code"},
    {"EmptyListIsASuccess", qvTEST::jsonReply(qvTEST::geoListReply({})), qvAPI::kStatusSuccess, {}, "", ""},
    {"NoGeosIsABadReplyWithoutALine", qvTEST::jsonReply(R"({"return_code": {"0": "OK"}, "data": {"other": 1}})"),
     qvAPI::kStatusBadReply, {}, "", ""},
    {"GeosNotAnArray", qvTEST::jsonReply(R"({"return_code": {"0": "OK"}, "data": {"geos": {}}})"),
     qvAPI::kStatusBadReply, {}, "", ""},
    {"EmptyData", qvTEST::jsonReply(R"({"return_code": {"0": "OK"}, "data": {}})"), qvAPI::kStatusBadReply, {},
     "ERROR", "Invalid response. Data object could not be found or is empty."},
    {"ApiError", qvTEST::jsonReply(R"({"return_code": {"902": "No"}, "data": {"geos": []}})"), qvAPI::kStatusAPIError,
     {}, "", ""},
    {"Non200", qvTEST::jsonReply(qvTEST::geoListReply({{"DE", "Germany"}}), 503), qvAPI::kStatusHttpError, {}, "", ""},
};

class GeoReplyTest : public GeoListTest, public ::testing::WithParamInterface<GeoCase> {};

// Each region is rendered as "code name" in reply order; regions from this list never carry a
// state or fourth code.
TEST_P(GeoReplyTest, GivesTheStatusAndRegions) {
    const GeoCase& c = GetParam();
    // The capture is created before run, so every line logged during perform is seen.
    qvTEST::LogCapture log;
    const auto request = run(c.reply);
    EXPECT_EQ(request->request().statusCode(), c.status);
    std::vector<std::string> regions;
    for (const qvGEO::RegionPtr& region : request->regions()) {
        regions.push_back(region->countryCode() + " " + region->name());
        EXPECT_TRUE(region->stateCode().empty() && region->fourthCode().empty());
    }
    EXPECT_EQ(regions, c.regions);
    // An empty logLevel means the case must log neither WARN nor ERROR on "geo", so any case
    // expecting a line must name its level too.
    if (*c.logLevel != '\0') {
        EXPECT_TRUE(log.contains(c.logLevel, "geo", c.logText)) << c.logText;
    } else {
        EXPECT_TRUE(log.messages("geo", "WARN").empty());
        EXPECT_TRUE(log.messages("geo", "ERROR").empty());
    }
}

// The case name becomes the test name, so each name in kGeoCases must be unique and usable as an
// identifier.
INSTANTIATE_TEST_SUITE_P(Replies, GeoReplyTest, ::testing::ValuesIn(kGeoCases),
                         [](const ::testing::TestParamInfo<GeoCase>& info) { return std::string(info.param.name); });

TEST_F(GeoListTest, RunsAsATaskAndCancellingAStalledReplyGives42) {
    qvTEST::HttpReply stall;
    stall.action = qvTEST::HttpReply::Action::Stall;
    server->setReply(qvTEST::kGeoListPath, stall);
    // The task and the request are both shared, so task->request() is still readable after the
    // task ends.
    auto task = std::make_shared<qvAPI::RequestTask<qvGEO::Request>>(std::make_shared<qvGEO::Request>("en", "id"));
    task->start();
    ASSERT_TRUE(server->waitForRequests(1, "https"));
    task->cancel();
    task->waitForCompletion();
    EXPECT_EQ(task->request()->request().networkCode(), 42);
    EXPECT_EQ(task->request()->request().statusCode(), qvAPI::kStatusNetworkError);
    EXPECT_TRUE(task->request()->regions().empty());
}

}  // namespace
