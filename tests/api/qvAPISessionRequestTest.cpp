// The request base against the real HTTPS stand-in, through a request shaped like the
// account calls: client headers, session cookie, form fields, and the new session taken from
// the reply.
#include <gtest/gtest.h>

#include <boost/algorithm/string/predicate.hpp>

#include "qvAPIRequestTask.h"
#include "qvAPITestSupport.h"
#include "qvTESTHttpStandIn.h"
#include "qvTESTLogCapture.h"
#include "qvTESTWebAPIFixture.h"

using qvAPITest::SessionRequest;
using qvTEST::HttpReply;

namespace {

// Every test in the suite shares one HTTPS test server. Each test points the API host at it and
// installs a successful reply for /v4/session_call, which a test may replace.
class SessionRequestTest : public ::testing::Test {
protected:
    // The program's stand-in of the web API (this program keeps its own identity, so the
    // fixture is not qvTEST::WebAPITest).
    static void SetUpTestSuite() { server = &qvTEST::webAPIStandIn(); }
    // Clears the host override and the chosen current host, so suites run later do not keep
    // calling this server.
    static void TearDownTestSuite() {
        unsetenv("QV_API_HOST");
        qvAPI::setCurrentHost("");
    }
    // QV_STAGING is unset and QV_API_HOST is set before setCurrentHost("") clears any host chosen
    // earlier, for example the address one test sets. The next call then picks its host from the
    // variable.
    void SetUp() override {
        qvAPITest::identity().setClientAPIKey("TESTKEY0123456789");
        unsetenv("QV_STAGING");
        setenv("QV_API_HOST", server->httpsHost().c_str(), 1);
        qvAPI::setCurrentHost("");
        // Forgets the requests seen so far, so each test's ASSERT_EQ(seen.size(), 1u) counts only
        // its own call.
        server->clearRequests();
        HttpReply reply;
        // SessionRequest::handleJSONBody reads the new token from this api_session cookie.
        reply.headers = {{"Set-Cookie", "api_session=fresh-token; Path=/; HttpOnly; Secure"}};
        // parseJSONBodyData copies "name" into resultName. The device password is in the reply
        // only so the test can prove it never reaches the log.
        reply.body = R"({"return_code": {"0": "OK"}, "data": {"name": "device-1", "device_password": "pw-123"}})";
        server->setReply("/v4/session_call", reply);
    }

    inline static qvTEST::HttpStandIn* server = nullptr;
};

// A single call checks four things: the status, the token swapped for the cookie's value, the
// parsed name, and no secret in the log. It then checks every header and form field the server
// received.
TEST_F(SessionRequestTest, RealCallSendsTheClientHeadersAndTakesTheNewSession) {
    qvTEST::LogCapture log;
    EXPECT_EQ(qvAPI::clientLocale(), "en");
    // The token given here goes out as the request's Cookie header, "api_session=old-token".
    SessionRequest request("old-token");
    request.perform();
    EXPECT_EQ(request.statusCode(), qvAPI::kStatusSuccess) << request.networkErrorText();
    EXPECT_EQ(request.token(), "fresh-token");
    EXPECT_EQ(request.resultName, "device-1");
    EXPECT_FALSE(log.anyMessageContains("pw-123"));
    EXPECT_FALSE(log.anyMessageContains("fresh-token"));

    const auto seen = server->requests("https");
    ASSERT_EQ(seen.size(), 1u);
    const auto& call = seen[0];
    EXPECT_EQ(call.method, "POST");
    EXPECT_EQ(call.path, "/v4/session_call");
    // buildHttpRequest sets Host to qvAPI::defaultHost(), and here that equals the host named by
    // QV_API_HOST.
    EXPECT_EQ(call.header("Host"), server->httpsHost());
    EXPECT_EQ(call.header("Accept"), "application/json");
    EXPECT_EQ(call.header("Cookie"), "api_session=old-token");
    // The client headers come from the shared test identity, and the API key comes from SetUp.
    EXPECT_EQ(call.header("QV-Client-Type"), "qv0211");
    EXPECT_EQ(call.header("QV-Client-Name"), "Quenvar VPN");
    EXPECT_EQ(call.header("QV-Client-Version"), "3.13.41");
    EXPECT_EQ(call.header("QV-Operating-System"), "Test System 12");
    EXPECT_EQ(call.header("QV-Platform-ID"), "win-x86-32");
    EXPECT_EQ(call.header("QV-Client-Locale"), "en");
    EXPECT_EQ(call.header("QV-Client-API-Key"), "TESTKEY0123456789");
    const qvTEST::HeaderList fields{{"client_type", "test"}, {"device_id", "0123456789ABCDEF0123456789ABCDEF01234567"}};
    EXPECT_EQ(call.fields, fields);
}

// With an empty key, the key header is left out rather than sent empty. The locale header takes
// whatever locale is set when the request is built.
TEST_F(SessionRequestTest, NoKeyNoKeyHeaderAndTheLocaleFollowsTheClient) {
    qvAPITest::identity().setClientAPIKey("");
    qvAPI::setClientLocale("de");
    SessionRequest request("t");
    request.perform();
    // Puts the locale back before the ASSERT below can return early, so "de" cannot leak into
    // later tests.
    qvAPI::setClientLocale("en");
    EXPECT_EQ(request.statusCode(), qvAPI::kStatusSuccess);
    const auto seen = server->requests("https");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_FALSE(seen[0].hasHeader("QV-Client-API-Key"));
    EXPECT_EQ(seen[0].header("QV-Client-Locale"), "de");
    // Leaving out the key drops only its own header; all the other client headers are still sent.
    for (const char* name : {"QV-Client-Type", "QV-Client-Name", "QV-Client-Version", "QV-Operating-System",
                             "QV-Platform-ID", "QV-Client-Locale"}) {
        EXPECT_TRUE(seen[0].hasHeader(name)) << name;
    }
}

TEST_F(SessionRequestTest, AFallbackAddressKeepsTheHostNameAndTheChecks) {
    // A call sent to an address names the API host in "Host"; the certificate is still
    // checked against the address, which the stand-in's certificate also names.
    qvAPI::setCurrentHost("127.0.0.1:" + std::to_string(server->httpsPort()));
    SessionRequest request("t");
    request.perform();
    EXPECT_EQ(request.statusCode(), qvAPI::kStatusSuccess) << request.networkErrorText();
    const auto seen = server->requests("https");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].header("Host"), server->httpsHost());
}

TEST_F(SessionRequestTest, UntrustedServerIsAnSSLError) {
    setenv("QV_API_HOST", server->httpUrl("").substr(7).c_str(), 1);  // TLS to the plain port
    qvAPI::setCurrentHost("");
    SessionRequest request("t");
    request.perform();
    EXPECT_EQ(request.statusCode(), qvAPI::kStatusNetworkError);
    EXPECT_TRUE(request.isSSLError()) << request.networkCode();
}

// The base handling succeeds and parseJSONBodyData sets resultName to "n". The missing cookie then
// turns the status into kStatusBadReply and leaves the token as "kept".
TEST_F(SessionRequestTest, ReplyWithoutSessionCookieIsABadReply) {
    HttpReply reply;
    reply.body = R"({"return_code": {"0": "OK"}, "data": {"name": "n"}})";
    server->setReply("/v4/session_call", reply);
    qvTEST::LogCapture log;
    SessionRequest request("kept");
    request.perform();
    EXPECT_EQ(request.statusCode(), qvAPI::kStatusBadReply);
    EXPECT_EQ(request.token(), "kept");
    EXPECT_EQ(request.resultName, "n");
    EXPECT_TRUE(log.contains("WARN", "api", "Could not find session cookie in response"));
}

// A Stall reply makes the server hold the call. Waiting for one request makes sure the call is in
// flight when cancel() runs.
TEST_F(SessionRequestTest, CancellingTheTaskEndsTheCallWithNetworkCode42) {
    HttpReply stall;
    stall.action = HttpReply::Action::Stall;
    server->setReply("/v4/session_call", stall);
    auto request = std::make_shared<SessionRequest>("t");
    auto task = std::make_shared<qvAPI::RequestTask<SessionRequest>>(request);
    bool finished = false;
    task->finished.connect([&finished](SessionRequest&) { finished = true; });
    task->start();
    ASSERT_TRUE(server->waitForRequests(1, "https"));
    task->cancel();
    task->waitForCompletion();
    // The held call is released only after the task has completed, so the cancel alone must have
    // ended the transfer with CURLE_ABORTED_BY_CALLBACK. The finished signal must still fire.
    server->releaseStalled();
    EXPECT_TRUE(finished);
    EXPECT_EQ(request->networkCode(), CURLE_ABORTED_BY_CALLBACK);
    EXPECT_EQ(request->statusCode(), qvAPI::kStatusNetworkError);
}

}  // namespace
