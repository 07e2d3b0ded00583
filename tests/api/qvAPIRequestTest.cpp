/*
 * Tests the API request base through a subclass that calls a session endpoint. A fake responder
 * answers each prepared HTTP request with a response built by the test, so perform runs without a
 * network. The outcome shows up as a status code, accumulated API errors, the network, HTTP and
 * connect codes, custom texts and log lines. Further tests cover SSL error codes, error code
 * prefixes, secret masking in logged bodies, a task that performs on another thread and signals
 * finished, and steps that throw.
 */
#include "qvAPIRequest.h"

#include <gtest/gtest.h>

#include <boost/thread/thread_only.hpp>
#include <set>

#include "qvAPIRequestTask.h"
#include "qvAPISecretMask.h"
#include "qvAPITestSupport.h"
#include "qvTESTLogCapture.h"

using qvAPITest::SessionRequest;

namespace {

// Answers every request with a response made by the test and keeps what it was sent.
class FakeResponder : public qvAPI::Responder {
public:
    using HeaderLines = std::string;

    // Keeps every request for later checks and returns next, which may be null for the case of no
    // response.
    qvNET::HttpResponsePtr send(const qvNET::HttpRequestPtr& request) override {
        sent.push_back(request);
        return next;
    }
    // Builds a response the way a transfer would leave it: codes and error text first, then header
    // lines, then the body, then finish.
    static qvNET::HttpResponsePtr response(int network, int http, int connect, const std::string& body,
                                           const HeaderLines& headers = "") {
        auto made = std::make_shared<qvNET::HttpResponse>();
        made->setNetworkCode(network);
        if (network == 28 || network == 42) return made;  // unfinished, as the request leaves it
        made->setHttpStatus(http);
        made->setConnectStatus(connect);
        // This text is what the base logs as the network error message.
        made->setErrorText(network == 0 ? "No error" : "Failure");
        made->onHeaderData(headers.data(), headers.size());
        made->onBodyData(body.data(), body.size());
        made->finish();
        return made;
    }
    qvNET::HttpResponsePtr next;
    std::vector<qvNET::HttpRequestPtr> sent;
};

class RequestTest : public ::testing::Test {
protected:
    // identity() is called before any request is performed, and the fake responder takes the place
    // of real sending.
    void SetUp() override {
        qvAPITest::identity();
        request.setResponder(responder);
    }
    std::shared_ptr<FakeResponder> responder = std::make_shared<FakeResponder>();
    // Starts with the token "token"; a Set-Cookie api_session header in a reply replaces it.
    SessionRequest request{"token"};
};

using Errors = std::vector<std::pair<int, std::string>>;

// One reply row: the transfer codes, the body, and what the request must report and log.
struct ReplyCase {
    const char* name;
    int network;
    int http;
    int connect;
    std::string body;
    qvAPI::StatusCode status;
    Errors errors;
    std::string logLevel;  // a line the base must write, or "" for none checked
    std::string logText;
};

class ReplyTable : public RequestTest, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(ReplyTable, GivesTheStatusErrorsAndLogLine) {
    const ReplyCase& c = GetParam();
    qvTEST::LogCapture log;
    // Every row's reply also carries a Set-Cookie header, so the session handling runs in each
    // case.
    responder->next = FakeResponder::response(c.network, c.http, c.connect, c.body,
                                              "HTTP/1.1 200 OK\r\nSet-Cookie: api_session=new\r\n\r\n");
    request.perform();
    EXPECT_EQ(request.statusCode(), c.status);
    Errors errors;
    for (const auto& error : request.errors()) errors.emplace_back(error.code, error.message);
    EXPECT_EQ(errors, c.errors);
    EXPECT_EQ(request.networkCode(), c.network);
    EXPECT_EQ(request.httpStatus(), c.http);
    EXPECT_EQ(request.connectStatus(), c.connect);
    if (!c.logText.empty()) {
        EXPECT_TRUE(log.contains(c.logLevel, "api", c.logText)) << c.logText;
    }
}

// A minimal success reply: return code 0 and a data object the session call can read.
const std::string kOk = R"({"return_code": {"0": "OK"}, "data": {"name": "n"}})";
// The log line for a reply without a usable return_code object.
const std::string kInvalid = "Invalid response. Return code could not be found.";

// A key of 0 anywhere in return_code means success, yet the other keys are still kept as errors. A
// key that is not a number becomes code 1, and a message that is not text becomes empty.
// data.message replaces the error text. A return_code that is missing, empty or a number, and data
// that is an array, each make a bad reply. 404, 500, an unfollowed 302, and connect status 403
// beside HTTP 200 are HTTP errors, while connect status 200 passes. Network codes 42, 28 and 7 are
// network errors.
INSTANTIATE_TEST_SUITE_P(
    Table, ReplyTable,
    ::testing::Values(
        ReplyCase{"Success", 0, 200, 0, kOk, qvAPI::kStatusSuccess, {}, "DEBUG", "==> "},
        ReplyCase{"SuccessThroughATunnel", 0, 200, 200, kOk, qvAPI::kStatusSuccess, {}, "", ""},
        ReplyCase{"DataUnreadable", 0, 200, 0, R"({"return_code": {"0": "OK"}, "data": []})", qvAPI::kStatusBadReply, {}, "", ""},
        ReplyCase{"ApiError", 0, 200, 0, R"({"return_code": {"1001": "Bad login"}})", qvAPI::kStatusAPIError,
                  {{1001, "Bad login"}}, "TRACE", "Key: 1001, Value: Bad login"},
        ReplyCase{"DataMessageOverrides", 0, 200, 0,
                  R"({"return_code": {"1001": "Bad login"}, "data": {"message": "Custom", "title": "T"}})",
                  qvAPI::kStatusAPIError, {{1001, "Custom"}}, "INFO", "Custom error message was set."},
        ReplyCase{"ZeroAfterError", 0, 200, 0, R"({"return_code": {"1001": "x", "0": "OK"}, "data": {}})",
                  qvAPI::kStatusSuccess, {{1001, "x"}}, "", ""},
        ReplyCase{"ZeroBeforeError", 0, 200, 0, R"({"return_code": {"0": "OK", "1001": "x"}, "data": {}})",
                  qvAPI::kStatusSuccess, {{1001, "x"}}, "", ""},
        ReplyCase{"NameNotANumber", 0, 200, 0, R"({"return_code": {"abc": "odd"}})", qvAPI::kStatusAPIError,
                  {{1, "odd"}}, "", ""},
        ReplyCase{"MessageNotAString", 0, 200, 0, R"({"return_code": {"1002": 5}})", qvAPI::kStatusAPIError,
                  {{1002, ""}}, "", ""},
        ReplyCase{"EmptyReturnCode", 0, 200, 0, R"({"return_code": {}})", qvAPI::kStatusBadReply, {}, "ERROR", kInvalid},
        ReplyCase{"ReturnCodeANumber", 0, 200, 0, R"({"return_code": 0})", qvAPI::kStatusBadReply, {}, "ERROR", kInvalid},
        ReplyCase{"NoReturnCode", 0, 200, 0, R"({"data": {}})", qvAPI::kStatusBadReply, {}, "ERROR", kInvalid},
        ReplyCase{"NotJson", 0, 200, 0, "<html>oops</html>", qvAPI::kStatusBadReply, {}, "ERROR",
                  "A parse error occurred while parsing the JSON response. Error is: "},
        ReplyCase{"EmptyBody", 0, 200, 0, "", qvAPI::kStatusBadReply, {}, "ERROR", "A parse error occurred"},
        ReplyCase{"NotFound", 0, 404, 0, kOk, qvAPI::kStatusHttpError, {}, "ERROR", "Bad server response: (network code: 0"},
        ReplyCase{"RedirectNotFollowed", 0, 302, 0, kOk, qvAPI::kStatusHttpError, {}, "ERROR", "http status: 302)"},
        ReplyCase{"ServerError", 0, 500, 0, kOk, qvAPI::kStatusHttpError, {}, "ERROR", "Bad server response: "},
        ReplyCase{"ConnectRefusedDespite200", 0, 200, 403, kOk, qvAPI::kStatusHttpError, {}, "ERROR",
                  "HTTP CONNECT error: (network code: 0,  network error message No error, connect status: 403, http status: 200)"},
        ReplyCase{"Cancelled", 42, 0, 0, "", qvAPI::kStatusNetworkError, {}, "ERROR", "Network error: (network code: 42"},
        ReplyCase{"ConnectTimeout", 28, 0, 0, "", qvAPI::kStatusNetworkError, {}, "ERROR", "Network error: "},
        ReplyCase{"CurlFailure", 7, 0, 0, "", qvAPI::kStatusNetworkError, {}, "ERROR", "network error message Failure"}),
    [](const auto& info) { return std::string(info.param.name); });

// A null response after a good one gives a network error, while the HTTP status read earlier stays
// at 200.
TEST_F(RequestTest, NoResponseIsANetworkErrorAndKeepsTheCodes) {
    responder->next = FakeResponder::response(0, 200, 0, kOk, "Set-Cookie: api_session=a\r\n");
    request.perform();
    responder->next = nullptr;
    request.perform();
    EXPECT_EQ(request.statusCode(), qvAPI::kStatusNetworkError);
    EXPECT_EQ(request.httpStatus(), 200);
}

// The status block is one message: its own line breaks, and any in the server's error texts,
// reach the client's log escaped, so a server's text cannot start a line of the log.
TEST_F(RequestTest, ErrorsAccumulateAcrossPerforms) {
    // Each perform adds its errors to those already held.
    responder->next = FakeResponder::response(0, 200, 0, R"({"return_code": {"1001": "first"}})");
    request.perform();
    responder->next = FakeResponder::response(
        0, 200, 0, R"({"return_code": {"1002": "second\n2026-12-15 07:00:00,000 [0x7f00] FATAL ui - forged"}})");
    request.perform();
    ASSERT_EQ(request.errors().size(), 2u);
    EXPECT_EQ(request.errors()[1].code, 1002);
    // The message is stored with its line break intact; escaping happens only when it is logged.
    EXPECT_EQ(request.errors()[1].message, "second\n2026-12-15 07:00:00,000 [0x7f00] FATAL ui - forged");
    EXPECT_EQ(responder->sent.size(), 2u);  // a fresh HTTP request each time

    qvTEST::LogCapture log;
    // log writes the whole status as one message. Tabs stay, and line breaks, including those
    // inside server text, appear as a backslash followed by n.
    qvAPI::log(request);
    EXPECT_TRUE(log.contains("DEBUG", "api",
                             "Request status:\\n\tnetworkCode: 0\\n\tconnectStatus: 0\\n\thttpStatus: 200\\n"
                             "\tapi errors: {1001,first}{1002,second\\n2026-12-15 07:00:00,000 [0x7f00] FATAL ui - forged}"));
    // No captured record contains a raw line break.
    for (const qvTEST::LogRecord& record : log.records()) EXPECT_EQ(record.message.find('\n'), std::string::npos);
}

TEST_F(RequestTest, CustomTextsKeepEarlierValuesUntilOverwritten) {
    // The second reply brings a new title and a number for url. Only text values overwrite, so
    // button text, partner name and url keep their first values, and no message was ever sent.
    responder->next = FakeResponder::response(
        0, 200, 0, R"({"return_code": {"5": "x"}, "data": {"title": "T", "button_text": "B", "partner_name": "P", "url": "U"}})");
    request.perform();
    responder->next = FakeResponder::response(0, 200, 0, R"({"return_code": {"5": "x"}, "data": {"title": "T2", "url": 7}})");
    request.perform();
    EXPECT_EQ(request.customTitle(), "T2");
    EXPECT_EQ(request.customButtonText(), "B");
    EXPECT_EQ(request.customPartnerName(), "P");
    EXPECT_EQ(request.customURL(), "U");  // a number is no text: the old value stays
    EXPECT_EQ(request.customMessage(), "");
}

TEST_F(RequestTest, PreparedRequestCarriesTlsSettingsTaskAndUrl) {
    responder->next = FakeResponder::response(0, 200, 0, kOk, "Set-Cookie: api_session=a\r\n");
    // An empty current host makes the request use the default host.
    qvAPI::setCurrentHost("");
    request.perform();
    ASSERT_EQ(responder->sent.size(), 1u);
    const auto& sent = *responder->sent[0];
    EXPECT_EQ(sent.url(), "https://" + qvAPI::defaultHost() + "/v4/session_call");
    // sslVersion 1 and the default cipher list are set by the base on the prepared request.
    EXPECT_EQ(sent.sslVersion(), 1);
    EXPECT_EQ(sent.cipherList(), qvNET::defaultCipherList());
    EXPECT_EQ(sent.headers().at("QV-Client-Type"), "qv0211");
    // The reply's api_session cookie replaces the token the request started with.
    EXPECT_EQ(request.token(), "a");
}

TEST(RequestBase, SSLErrorCodes) {
    // Gives SessionRequest a default constructor so a fresh request can be made inside the loop.
    class Probe : public SessionRequest {
    public:
        Probe() : SessionRequest("") {}
    };
    // Exactly these thirteen network codes between 0 and 99 must count as SSL errors; all others
    // must not.
    const std::set<int> ssl{35, 51, 53, 54, 58, 59, 60, 64, 66, 77, 80, 82, 83};
    auto responder = std::make_shared<FakeResponder>();
    for (int code = 0; code < 100; ++code) {
        // A new request for each code, so nothing left by an earlier perform affects isSSLError.
        Probe probe;
        probe.setResponder(responder);
        responder->next = FakeResponder::response(code, 0, 0, "");
        probe.perform();
        EXPECT_EQ(probe.isSSLError(), ssl.count(code) == 1) << code;
    }
}

TEST(RequestBase, ErrorCodePrefixBoundaries) {
    // The prefixes come in bands of 200 codes from 600 to 2099. Everything below 600, negatives
    // included, is QV, and 2100 and above get no prefix; for example, 1199 gives RES and 1200
    // gives EXT.
    const std::pair<int, const char*> cases[] = {
        {-5, "QV"},    {0, "QV"},     {599, "QV"},   {600, "REG"},  {799, "REG"},  {800, "DSC"},
        {999, "DSC"},  {1000, "RES"}, {1199, "RES"}, {1200, "EXT"}, {1399, "EXT"}, {1400, "CHP"},
        {1699, "CHP"}, {1700, "TRN"}, {1899, "TRN"}, {1900, "UPD"}, {2099, "UPD"}, {2100, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(qvAPI::errorCodePrefix(c.first), c.second) << c.first;
}

TEST(SecretMask, MasksSecretValuesOnly) {
    // Values under secret keys become "***" whatever their type, and keys match regardless of
    // case. A value that merely equals a secret key name stays, and a cut-off value is masked to
    // the end. device_id counts as secret while device_hash does not, and text that is not JSON
    // passes unchanged.
    const std::pair<std::string, std::string> cases[] = {
        {R"({"password": "hunter2", "name": "n"})", R"({"password": "***", "name": "n"})"},
        {R"({"data":{"device_password":"p\"w","auto_login_token":"t","api_session":"s"}})",
         R"({"data":{"device_password":"***","auto_login_token":"***","api_session":"***"}})"},
        {R"({"refresh_TOKEN": 12345, "x": [1, 2]})", R"({"refresh_TOKEN": "***", "x": [1, 2]})"},
        {R"({"token": {"a": "b"}, "y": "password"})", R"({"token": "***", "y": "password"})"},
        {R"({"password": "cut)", R"({"password": "***")"},
        {R"({"data":{"device_id":"D-1","device_hash":"h"}})", R"({"data":{"device_id":"***","device_hash":"h"}})"},
        {"not json at all", "not json at all"},
    };
    for (const auto& c : cases) EXPECT_EQ(qvAPI::maskSecrets(c.first), c.second);
}

TEST_F(RequestTest, ReplyBodiesAreLoggedWithSecretsMasked) {
    responder->next = FakeResponder::response(
        0, 200, 0, R"({"return_code": {"0": "OK"}, "data": {"password": "hunter2", "auto_login_token": "zz9"}})",
        "Set-Cookie: api_session=a\r\n");
    qvTEST::LogCapture log;
    request.perform();
    EXPECT_EQ(request.statusCode(), qvAPI::kStatusSuccess);
    EXPECT_TRUE(log.contains("DEBUG", "api", R"("password": "***")"));
    // Neither secret value appears in any captured message.
    EXPECT_FALSE(log.anyMessageContains("hunter2"));
    EXPECT_FALSE(log.anyMessageContains("zz9"));
}

TEST_F(RequestTest, TaskPerformsAndHandsTheRequestToItsSlot) {
    responder->next = FakeResponder::response(0, 200, 0, kOk, "Set-Cookie: api_session=fresh\r\n");
    auto shared = std::make_shared<SessionRequest>("old");
    shared->setResponder(responder);
    auto task = std::make_shared<qvAPI::RequestTask<SessionRequest>>(shared);
    // Creating the task registers it on the request, as task() shows.
    EXPECT_EQ(shared->task(), task.get());
    std::string seenToken;
    boost::thread::id slotThread;
    // The slot receives the finished request and records which thread ran it.
    task->finished.connect([&](SessionRequest& done) {
        seenToken = done.token();
        slotThread = boost::this_thread::get_id();
    });
    task->start();
    // The checks below rely on the slot having run by the time waitForCompletion returns.
    task->waitForCompletion();
    EXPECT_EQ(seenToken, "fresh");
    // The slot ran on the task's own thread, not the test's.
    EXPECT_NE(slotThread, boost::this_thread::get_id());
    // The task pointer also travels on the prepared HTTP request.
    EXPECT_EQ(responder->sent.at(0)->task(), task.get());
}

}  // namespace

namespace {

// A call whose build or parse step throws, as a subclass's reader might.
class ThrowingRequest : public SessionRequest {
public:
    // Selects which overridden step throws.
    enum class Step { Build, Parse };
    explicit ThrowingRequest(Step step) : SessionRequest("t"), step_(step) {}
    // With Build selected, throws before any HTTP request exists; otherwise builds the request as
    // the base does.
    qvNET::HttpRequestPtr buildHttpRequest() override {
        if (step_ == Step::Build) throw std::runtime_error("build broke");
        return SessionRequest::buildHttpRequest();
    }
    // Throws whenever a reply body is parsed as JSON, whichever step was selected.
    qvAPI::StatusCode parseJSONBodyData(const qvAPI::JSONTree&) override { throw std::out_of_range("parse broke"); }

private:
    Step step_;
};

TEST_F(RequestTest, AThrowingStepEndsAsAFailedCallAndTheTaskStillCompletes) {
    // A throw while building ends as a network error, and a throw while parsing ends as a bad
    // reply.
    const std::pair<ThrowingRequest::Step, qvAPI::StatusCode> cases[] = {
        {ThrowingRequest::Step::Build, qvAPI::kStatusNetworkError},
        {ThrowingRequest::Step::Parse, qvAPI::kStatusBadReply},
    };
    for (const auto& c : cases) {
        qvTEST::LogCapture log;
        responder->next = FakeResponder::response(0, 200, 0, kOk, "Set-Cookie: api_session=fresh\r\n");
        auto shared = std::make_shared<ThrowingRequest>(c.first);
        shared->setResponder(responder);
        auto task = std::make_shared<qvAPI::RequestTask<ThrowingRequest>>(shared);
        int finished = 0;
        task->finished.connect([&](ThrowingRequest&) { ++finished; });
        task->start();
        task->waitForCompletion();
        // finished still fires exactly once despite the exception.
        EXPECT_EQ(finished, 1);
        EXPECT_EQ(shared->statusCode(), c.second);
        // The exception is logged as an error instead of escaping the task.
        EXPECT_TRUE(log.contains("ERROR", "api", "SessionRequest: the call ended by an exception: "));
    }
}

}  // namespace
