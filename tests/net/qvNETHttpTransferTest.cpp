// Transfers that involve a proxy, a task or a download: proxy authentication over plain
// requests and CONNECT, per-thread proxies, cancellation, download progress.
#include <gtest/gtest.h>

#include <boost/algorithm/string/predicate.hpp>
#include <boost/thread/thread_only.hpp>
#include <atomic>
#include <thread>

#include "qvCORAsyncTask.h"
#include "qvNETHttpGetDownloadRequest.h"
#include "qvNETHttpGetRequest.h"
#include "qvNETHttpPostRequest.h"
#include "qvNETHttpTestSupport.h"
#include "qvNETProxySettings.h"
#include "qvTESTEventually.h"
#include "qvTESTLogCapture.h"

using qvNET::HttpGetRequest;
using qvNET::Proxy;
using qvNET::ProxyCredentials;
using qvTEST::HttpReply;

namespace {

class ProxyTest : public qvNETTest::StandInTest {
protected:
    void SetUp() override {
        StandInTest::SetUp();
        proxy().clearCredentials();  // the credentials manager is process-wide
        // The methods a 407 challenge taught the proxy (see hasAuthMethod below) would otherwise
        // steer the next case's first attempt.
        proxy().clearAuthMethods();
    }
    // A new value on each call. Clearing state on one of these temporaries still reaches later
    // requests, because that state is kept per host and port, not per object.
    static Proxy proxy() { return Proxy("127.0.0.1", server->proxyPort()); }
    static std::shared_ptr<qvNET::ProxyConfig> config() { return std::make_shared<qvNET::FixedProxyConfig>(proxy()); }
    // The returned provider counts its calls through the pointer, so the counter must outlive the
    // request's perform(). It always answers with the same user and secret.
    static qvNET::ProxyCredentialsProvider provider(int* calls) {
        return [calls](const Proxy&, std::shared_ptr<ProxyCredentials>& credentials) {
            ++*calls;
            credentials = std::make_shared<ProxyCredentials>(ProxyCredentials{"user", "secret"});
        };
    }
    // The Proxy-Authorization values the proxy saw, in order (empty for none).
    static std::vector<std::string> authorizations() {
        std::vector<std::string> values;
        for (const auto& request : server->requests("proxy")) values.push_back(request.header("Proxy-Authorization"));
        return values;
    }
};

// One row of the challenge table: the name becomes the test's suffix, and challenges are the
// Proxy-Authenticate values the proxy offers, in this order.
struct ChallengeCase {
    const char* name;
    std::vector<std::string> challenges;
    const char* expectedScheme;  // the scheme of the accepted Proxy-Authorization
};

class ProxyAuthentication : public ProxyTest, public ::testing::WithParamInterface<ChallengeCase> {};

// Trace: the first attempt carries no Proxy-Authorization and gets 407 with the offered
// challenges. The provider is asked once, and the retry carries a header in the scheme the request
// picked from the offer.
TEST_P(ProxyAuthentication, RetriesWithTheStrongestOfferedMethod) {
    server->setProxy({GetParam().challenges, 200, {}});
    qvTEST::LogCapture log;
    int calls = 0;
    HttpGetRequest request;
    request.setURL(server->httpUrl("/through"));
    request.setProxyConfig(config());
    request.setCredentialsProvider(provider(&calls));
    auto response = request.perform();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->httpStatus(), 200);
    EXPECT_EQ(response->body(), "ok");
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(log.contains("INFO", "net", "Proxy Authentication Required for 127.0.0.1:" +
                                                std::to_string(server->proxyPort()) + "."));
    EXPECT_TRUE(log.contains("INFO", "net", "HttpRequest: Received proxy credentials.  Retrying HTTP request."));
    const auto sent = authorizations();
    // At least two rather than exactly two, because a handshake scheme such as NTLM takes more
    // than one authenticated round trip. Only the first and last values are checked.
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent.front(), "");
    EXPECT_TRUE(boost::starts_with(sent.back(), GetParam().expectedScheme)) << sent.back();
    // When a stronger scheme is offered next to Basic, no attempt may fall back to Basic first,
    // not even one in the middle of the handshake.
    if (!boost::starts_with(GetParam().expectedScheme, "Basic ")) {
        for (const auto& value : sent) EXPECT_FALSE(boost::starts_with(value, "Basic ")) << "password sent in clear";
    }
    // The "http" log holds only what the proxy passed on to the origin, so a count of one means
    // the 407 attempts never got through.
    EXPECT_EQ(server->requests("http").size(), 1u);  // forwarded once, after authentication
}

INSTANTIATE_TEST_SUITE_P(
    Table, ProxyAuthentication,
    ::testing::Values(
        ChallengeCase{"BasicAlone", {"Basic realm=\"stand-in\""}, "Basic dXNlcjpzZWNyZXQ="},
        ChallengeCase{"DigestOverBasic", {"Basic realm=\"stand-in\"", "Digest realm=\"stand-in\", nonce=\"n1\", qop=\"auth\""}, "Digest username=\"user\""},
        ChallengeCase{"NtlmOverBasic", {"NTLM", "Basic realm=\"stand-in\""}, "NTLM "}),
    [](const auto& info) { return std::string(info.param.name); });

// Over HTTPS the challenge comes in answer to CONNECT. Without a provider the request still
// returns a response, which reports the 407 and a warning. The proxy keeps the Basic method it
// learned, and a second request with a provider then tunnels through.
TEST_F(ProxyTest, HttpsThroughAProxyDemandingAuthenticationOnConnect) {
    server->setProxy({{"Basic realm=\"stand-in\""}, 200, {}});
    qvTEST::LogCapture log;
    HttpGetRequest refused;
    refused.setURL(server->httpsUrl("/secure"));
    refused.setCertificates(ca());
    refused.setProxyConfig(config());
    auto response = refused.perform();
    ASSERT_TRUE(response);
    // connectStatus is the proxy's answer to CONNECT, kept apart from httpStatus, the status of
    // the request inside the tunnel.
    EXPECT_EQ(response->connectStatus(), 407);
    EXPECT_TRUE(response->proxyAuthenticationRequired());
    EXPECT_TRUE(log.contains("WARN", "net", "HttpRequest: Did not receive proxy credentials."));
    EXPECT_TRUE(proxy().hasAuthMethod(qvNET::kProxyAuthBasic));

    int calls = 0;
    HttpGetRequest accepted;
    accepted.setURL(server->httpsUrl("/secure"));
    accepted.setCertificates(ca());
    accepted.setProxyConfig(config());
    accepted.setCredentialsProvider(provider(&calls));
    response = accepted.perform();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->connectStatus(), 200);
    EXPECT_EQ(response->httpStatus(), 200);
    EXPECT_EQ(response->body(), "ok");
    const auto connects = server->requests("proxy");
    ASSERT_FALSE(connects.empty());
    EXPECT_EQ(connects.back().method, "CONNECT");
    // The expected value is the Basic header for the user and secret that provider() returns.
    EXPECT_EQ(connects.back().header("Proxy-Authorization"), "Basic dXNlcjpzZWNyZXQ=");
    EXPECT_EQ(server->requests("https").size(), 1u);
}

// The proxy's CONNECT reply carries a Set-Cookie of the same name. Only the origin's cookie may
// show up, and a later reply that sets no cookie must show none either.
TEST_F(ProxyTest, ConnectReplyCannotPlantACookie) {
    server->setProxy({{}, 200, {{"Set-Cookie", "api_session=planted"}}});
    HttpReply reply;
    reply.headers = {{"Set-Cookie", "api_session=real; Secure"}};
    server->setReply("/session", reply);
    HttpReply silent;
    server->setReply("/silent", silent);

    HttpGetRequest request;
    request.setURL(server->httpsUrl("/session"));
    request.setCertificates(ca());
    request.setProxyConfig(config());
    auto response = request.perform();
    ASSERT_TRUE(response);
    ASSERT_EQ(response->httpStatus(), 200);
    const auto sessions = response->cookies("api_session");
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0].value, "real");

    HttpGetRequest other;
    other.setURL(server->httpsUrl("/silent"));
    other.setCertificates(ca());
    other.setProxyConfig(config());
    response = other.perform();
    ASSERT_TRUE(response);
    EXPECT_TRUE(response->cookies("api_session").empty());
}

// useLocalProxy returns a scope. While it lives, a request on this thread that has no proxy
// configuration of its own goes through the given port. perform() copies that proxy into the
// request, which is why hasProxyConfig() is true afterwards.
TEST_F(ProxyTest, ThreadScopeRoutesOnlyThatThreadAndOwnConfigWins) {
    auto scope = qvNET::useLocalProxy(server->proxyPort());
    HttpGetRequest scoped;
    scoped.setURL(server->httpUrl("/scoped"));
    ASSERT_TRUE(scoped.perform());
    EXPECT_EQ(server->requests("proxy").size(), 1u);
    EXPECT_TRUE(scoped.hasProxyConfig());

    // A thread started inside the scope is not covered by it, so its request goes straight to the
    // origin and the proxy count stays at one.
    std::thread([] {
        HttpGetRequest direct;
        direct.setURL(server->httpUrl("/direct"));
        ASSERT_TRUE(direct.perform());
    }).join();
    EXPECT_EQ(server->requests("proxy").size(), 1u);

    {
        auto dead = qvNET::useLocalProxy(1);  // nothing listens on port 1
        HttpGetRequest own;
        own.setURL(server->httpUrl("/own"));
        own.setProxyConfig(config());
        auto response = own.perform();
        ASSERT_TRUE(response);
        EXPECT_EQ(response->httpStatus(), 200);
    }
    EXPECT_EQ(server->requests("proxy").size(), 2u);
    // Each of the three requests (scoped, direct, own) reached the origin exactly once.
    EXPECT_EQ(server->requests("http").size(), 3u);
}

// Performs one request on a pool thread and keeps the response.
class RequestTask : public qvCOR::AsyncTask {
public:
    // setTask ties the request to this task so that cancelling the task can stop the transfer in
    // progress.
    explicit RequestTask(std::shared_ptr<qvNET::HttpRequest> request) : request_(std::move(request)) {
        request_->setTask(this);
    }
    // response is written only here. It stays empty if perform() does not come back to this
    // assignment.
    void run() override { response = request_->perform(); }
    std::shared_ptr<qvNET::HttpResponse> response;
    // Atomic because onInterrupted runs on the pool thread while the test thread reads the flag.
    std::atomic<bool> interruptedRun{false};
    void onInterrupted() override { interruptedRun = true; }

private:
    std::shared_ptr<qvNET::HttpRequest> request_;
};

TEST_F(ProxyTest, CancellingTheTaskAbortsAStalledTransferWith42) {
    HttpReply stall;
    stall.action = HttpReply::Action::Stall;
    server->setReply("/stall", stall);
    auto request = std::make_shared<qvNET::HttpPostRequest>();
    request->setURL(server->httpsUrl("/stall"));
    request->setCertificates(ca());
    auto task = std::make_shared<RequestTask>(request);
    task->start();
    ASSERT_TRUE(server->waitForRequests(1, "https"));
    task->cancel();
    task->waitForCompletion();
    server->releaseStalled();
    ASSERT_TRUE(task->response);
    EXPECT_EQ(task->response->networkCode(), CURLE_ABORTED_BY_CALLBACK);
    EXPECT_EQ(task->response->errorText(), "");
    EXPECT_EQ(task->response->httpStatus(), 0);
    EXPECT_EQ(task->response->body(), "");
}

// Progress gathers every total-size report and every (percent, last) step. The lambdas capture it
// by reference, so it must outlive the request's perform().
class DownloadTest : public qvNETTest::StandInTest {
protected:
    struct Progress {
        std::vector<double> sizes;
        std::vector<std::pair<double, bool>> steps;
    };
    std::shared_ptr<qvNET::HttpGetDownloadRequest> download(const std::string& path, Progress& progress) {
        auto request = std::make_shared<qvNET::HttpGetDownloadRequest>();
        request->setURL(server->httpUrl(path));
        request->connectTotalSize([&progress](double bytes) { progress.sizes.push_back(bytes); });
        request->connectProgress([&progress](double percent, bool last) { progress.steps.emplace_back(percent, last); });
        return request;
    }
};

// Two 100-byte chunks, 100 ms apart, each arrive in their own read. The size is reported once as
// 200. The first chunk gives 100/200 = 50, the second gives 100, and a final step repeats 100 with
// last set.
TEST_F(DownloadTest, ReportsSizeOnceAndProgressPerChunk) {
    HttpReply reply;
    reply.chunks = {std::string(100, 'a'), std::string(100, 'b')};
    reply.chunkDelayMs = 100;
    server->setReply("/file", reply);
    Progress progress;
    auto request = download("/file", progress);
    auto response = request->perform();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->body(), std::string(100, 'a') + std::string(100, 'b'));
    EXPECT_EQ(progress.sizes, std::vector<double>{200.0});
    const std::vector<std::pair<double, bool>> expected{{50.0, false}, {100.0, false}, {100.0, true}};
    EXPECT_EQ(progress.steps, expected);
}

// Without Content-Length the size reported is -1, and no percentage can be formed, so no step is
// emitted at all.
TEST_F(DownloadTest, UnknownLengthGivesSizeMinusOneAndNoProgress) {
    HttpReply reply;
    reply.chunks = {"abc", "def"};
    reply.omitContentLength = true;
    server->setReply("/unknown", reply);
    Progress progress;
    auto response = download("/unknown", progress)->perform();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->body(), "abcdef");
    EXPECT_EQ(progress.sizes, std::vector<double>{-1.0});
    EXPECT_TRUE(progress.steps.empty());
}

// The 407 attempt happens before the authenticated one. Its size report may also appear, which is
// why only the last size is checked. The steps must match the unauthenticated case exactly, so
// none of them may come from the refused attempt.
TEST_F(DownloadTest, ProgressOfTheAuthenticatedAttemptIsNotSkewedByThe407) {
    server->setProxy({{"Basic realm=\"stand-in\""}, 200, {}});
    const Proxy proxy("127.0.0.1", server->proxyPort());
    proxy.clearCredentials();
    HttpReply reply;
    reply.chunks = {std::string(100, 'a'), std::string(100, 'b')};
    reply.chunkDelayMs = 50;
    server->setReply("/file", reply);
    Progress progress;
    auto request = download("/file", progress);
    request->setProxyConfig(std::make_shared<qvNET::FixedProxyConfig>(proxy));
    request->setCredentialsProvider([](const Proxy&, std::shared_ptr<ProxyCredentials>& credentials) {
        credentials = std::make_shared<ProxyCredentials>(ProxyCredentials{"user", "secret"});
    });
    auto response = request->perform();
    // Cleared again afterwards because this fixture does not clear stored credentials in SetUp,
    // and later tests would otherwise inherit them.
    proxy.clearCredentials();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->httpStatus(), 200);
    ASSERT_FALSE(progress.sizes.empty());
    EXPECT_EQ(progress.sizes.back(), 200.0);
    const std::vector<std::pair<double, bool>> expected{{50.0, false}, {100.0, false}, {100.0, true}};
    EXPECT_EQ(progress.steps, expected);
}

// A 3 s gap between chunks makes the cancel land after the first chunk and before the second.
// Cancelling must end the task as interrupted: onInterrupted runs, the completed signal never
// fires, and run() never stores a response.
TEST_F(DownloadTest, CancelledDownloadEndsItsTaskAsInterrupted) {
    HttpReply reply;
    reply.chunks = {std::string(100, 'a'), std::string(100, 'b')};
    reply.chunkDelayMs = 3000;
    server->setReply("/slow", reply);
    Progress progress;
    auto request = download("/slow", progress);
    std::atomic<bool> firstChunk{false};
    // A second slot on the same progress signal, used only to learn that the first chunk arrived.
    request->connectProgress([&firstChunk](double, bool) { firstChunk = true; });
    auto task = std::make_shared<RequestTask>(request);
    std::atomic<bool> completed{false};
    task->completed.connect([&completed](std::weak_ptr<qvCOR::AsyncTask>) { completed = true; });
    task->start();
    ASSERT_TRUE(qvTEST::eventually([&] { return firstChunk.load(); }));
    task->cancel();
    task->waitForCompletion();
    EXPECT_TRUE(task->interruptedRun);
    EXPECT_FALSE(completed);
    EXPECT_FALSE(task->response);
}

}  // namespace
