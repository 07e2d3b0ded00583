// The shape every account call shares, over all nineteen calls against the HTTPS stand-in:
// path and version, name, sorted form fields, the session cookie, the device-id digest, the
// reply token, the data checks, the failure statuses, a stalled server and the log.
#include <functional>
#include <regex>

#include "qvACCAccountTestSupport.h"
#include "qvACCAllCalls.h"
#include "qvAPIRequestTask.h"
#include "qvTESTLogCapture.h"

using namespace qvACCTest;
using qvTEST::AccountFault;

namespace {

// The shared fixture is used as it stands: its server already answers every account route with a
// successful reply.
class AccountRequestShape : public AccountStandInTest {};

// For each call: the name matches before sending, and the reply token is empty until a successful
// perform fills it with kReplyToken. Exactly one POST reaches the call's path, carrying the
// server's host, a JSON Accept header, and the session cookie only for calls marked to send it.
TEST_F(AccountRequestShape, EveryCallSendsItsShapeAndTakesTheReplyToken) {
    const auto all = allCalls();
    ASSERT_EQ(all.size(), 19u);
    for (const Call& c : all) {
        SCOPED_TRACE(c.name);
        server->clearRequests();
        const auto call = c.make();
        EXPECT_EQ(call->request().name(), c.name);
        EXPECT_TRUE(call->replyToken().text().empty());
        call->perform();
        EXPECT_EQ(call->request().statusCode(), qvAPI::kStatusSuccess) << call->request().networkErrorText();
        EXPECT_EQ(call->replyToken().text(), qvTEST::kReplyToken);

        const auto seen = server->requests("https");
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].method, "POST");
        EXPECT_EQ(seen[0].path, c.path);
        EXPECT_EQ(seen[0].header("Host"), server->httpsHost());
        EXPECT_EQ(seen[0].header("Accept"), "application/json");
        EXPECT_EQ(seen[0].header("Cookie"), c.cookie ? std::string("api_session=") + kCallerToken : std::string());
        EXPECT_EQ(seen[0].fields, c.fields);
        // Any device_id field must be 40 uppercase hex digits, a digest, so a raw device id sent
        // in its place fails here.
        for (const auto& field : seen[0].fields) {
            if (field.first != "device_id") continue;
            EXPECT_TRUE(std::regex_match(field.second, std::regex("[0-9A-F]{40}"))) << field.second;
        }
    }
}

// A default, empty API token still produces a Cookie header, with nothing after "api_session=".
TEST_F(AccountRequestShape, AnEmptyTokenIsStillSentAsTheCookie) {
    qvACC::GeoRequest call{qvACC::APIToken()};
    call.perform();
    const auto seen = server->requests("https");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].hasHeader("Cookie"));
    EXPECT_EQ(seen[0].header("Cookie"), "api_session=");
}

// Every route is rerouted to one fault at a time, and every call is run against it. The failure
// status depends on the fault alone, no failure leaves a reply token, an API error carries its
// single code and message, and only the missing-cookie fault logs the cookie warning.
TEST_F(AccountRequestShape, FailedRepliesEndWithTheirStatusAndNoToken) {
    struct Fault {
        AccountFault fault;
        qvAPI::StatusCode status;
    };
    const Fault faults[] = {
        {AccountFault::MissingCookie, qvAPI::kStatusBadReply},
        {AccountFault::APIError, qvAPI::kStatusAPIError},
        {AccountFault::BadJSON, qvAPI::kStatusBadReply},
        {AccountFault::HttpError, qvAPI::kStatusHttpError},
    };
    for (const Fault& f : faults) {
        qvTEST::serveAccountRoutes(*server, f.fault);
        for (const Call& c : allCalls()) {
            SCOPED_TRACE(std::string(c.name) + " fault " + std::to_string(static_cast<int>(f.fault)));
            qvTEST::LogCapture log;
            const auto call = c.make();
            call->perform();
            EXPECT_EQ(call->request().statusCode(), f.status);
            EXPECT_TRUE(call->replyToken().text().empty());
            if (f.fault == AccountFault::APIError) {
                ASSERT_EQ(call->request().errors().size(), 1u);
                EXPECT_EQ(call->request().errors()[0].code, 1003);
                EXPECT_EQ(call->request().errors()[0].message, "Invalid session");
            }
            EXPECT_EQ(log.contains("WARN", "account", "Could not find session cookie in response"),
                      f.fault == AccountFault::MissingCookie);
        }
    }
}

// A call whose data is Ignored passes all four shapes, a Present check passes only {}, and any
// other check fails all four.
TEST_F(AccountRequestShape, DataChecksAcceptOnlyTheirShapes) {
    // Whether each check passes: [] "x" null {}.
    const char* shapes[] = {"[]", "\"x\"", "null", "{}"};
    for (const Call& c : allCalls()) {
        for (const char* shape : shapes) {
            SCOPED_TRACE(std::string(c.name) + " data " + shape);
            const bool object = std::string(shape) == "{}";
            const bool passes = c.check == DataCheck::Ignored || (c.check == DataCheck::Present && object);
            const auto call = c.make();
            EXPECT_EQ(run(*call, c.path, shape), passes ? qvAPI::kStatusSuccess : qvAPI::kStatusBadReply);
        }
    }
}

// When the client is pointed at the loopback address, the connection goes there, but the Host
// header still names the server's default HTTPS host, and the call succeeds.
TEST_F(AccountRequestShape, TheHostHeaderNamesTheDefaultHostAtAFallbackAddress) {
    qvAPI::setCurrentHost("127.0.0.1:" + std::to_string(server->httpsPort()));
    qvACC::EmailRequest call(token());
    call.perform();
    EXPECT_EQ(call.request().statusCode(), qvAPI::kStatusSuccess) << call.request().networkErrorText();
    const auto seen = server->requests("https");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].header("Host"), server->httpsHost());
}

// With the stall limit set to 1 s, the server holds the reply. The background task must still end
// and emit finished exactly once, with a network error status and the code 28 as it stands.
TEST_F(AccountRequestShape, AStalledServerEndsTheCallAsANetworkErrorAndTheTaskCompletes) {
    setenv("QV_HTTP_STALL_SECONDS", "1", 1);
    server->setReply("/v2/subscriber_usage", qvTEST::accountReply("{}", AccountFault::Stall));
    auto task = std::make_shared<qvAPI::RequestTask<qvACC::BandwidthRequest>>(
        std::make_shared<qvACC::BandwidthRequest>(token(), deviceId()));
    int finished = 0;
    task->finished.connect([&](qvACC::BandwidthRequest&) { ++finished; });
    task->start();
    task->waitForCompletion();
    // The variable is cleared and the held connection released after the wait, so later tests
    // neither stall nor leave the server waiting.
    unsetenv("QV_HTTP_STALL_SECONDS");
    server->releaseStalled();
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(task->request()->request().statusCode(), qvAPI::kStatusNetworkError);
    EXPECT_EQ(task->request()->networkCode(), 28);
}

// Each step takes the token or credentials from the step before, so the whole sign-in path runs.
// The log must not be empty, or the checks below would pass without looking at anything.
TEST_F(AccountRequestShape, AFullSignInLogsNoSecret) {
    qvTEST::LogCapture log;
    qvACC::SubscriberLoginRequest login(qvACC::Subscriber("me@example.invalid", qvACC::hashPassword("hunter2")));
    login.perform();
    qvACC::DeviceRegistrationRequest registration(login.apiToken(), "my-pc");
    registration.perform();
    qvACC::DeviceLoginRequest deviceLogin(registration.apiToken(),
                                          qvACC::Device(registration.deviceID(), registration.devicePassword()));
    deviceLogin.perform();
    qvACC::AutoLoginToken autoLogin(deviceLogin.apiToken());
    autoLogin.perform();
    ASSERT_EQ(autoLogin.request().statusCode(), qvAPI::kStatusSuccess);
    ASSERT_TRUE(deviceLogin.isLoggedIn());
    EXPECT_EQ(autoLogin.token(), "auto-secret-9");
    EXPECT_FALSE(log.records().empty());
    // No log message may contain any of these passwords, digests, device ids or tokens.
    for (const char* secret : {"hunter2", kPasswordDigest, "dev-secret-1", "DEV-0001", "auto-secret-9",
                               qvTEST::kReplyToken}) {
        EXPECT_FALSE(log.anyMessageContains(secret)) << secret;
    }
}

}  // namespace
