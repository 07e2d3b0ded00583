/*
 * Drives HttpGetRequest and HttpPostRequest against a local test server that records every request
 * it receives and can be given a reply for each path. Each test builds a request, performs it, and
 * checks both the returned response and what the server saw. The checks cover header and cookie
 * order, form fields, redirects, certificate use, TLS version mapping and network failures. The
 * fixture supplies the server and its CA list through ca(), and libcurl setup comes from a global
 * test environment registered before any test runs.
 */
#include "qvNETHttpRequest.h"

#include <gtest/gtest.h>

#include <boost/algorithm/string/predicate.hpp>

#include "qvNETHttpGetRequest.h"
#include "qvNETHttpPostRequest.h"
#include "qvNETHttpTestSupport.h"
#include "qvNETProxySettings.h"
#include "qvTESTHttpStandIn.h"
#include "qvTESTLogCapture.h"

using qvNET::HttpGetRequest;
using qvNET::HttpPostRequest;
using qvTEST::HttpReply;

namespace {

// Google Test takes ownership of the environment; the pointer is kept only so that the
// registration runs during static initialization.
const auto* const kCurl = ::testing::AddGlobalTestEnvironment(new qvNETTest::CurlEnvironment);

using HttpRequestTest = qvNETTest::StandInTest;

TEST_F(HttpRequestTest, SendsHeadersInNameOrderAndTheLastValue) {
    HttpGetRequest request;
    request.setURL(server->httpsUrl("/headers"));
    request.setCertificates(ca());
    // Setting Host explicitly replaces libcurl's own Host header instead of adding a second one,
    // as the Host check below confirms.
    request.setHeader("Host", server->httpsHost());
    request.setAccept("application/json");
    request.setHeader("X-Twice", "first");
    // A second setHeader for the same name overwrites the first value, so only "second" reaches
    // the server.
    request.setHeader("X-Twice", "second");
    auto response = request.perform();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->networkCode(), 0);
    EXPECT_EQ(response->httpStatus(), 200);
    EXPECT_EQ(response->body(), "ok");

    const auto seen = server->requests("https");
    ASSERT_EQ(seen.size(), 1u);
    // Our headers go out in ascending order of names; libcurl writes a replaced "Host" at the
    // place of its own, right after the request line.
    const auto names = seen[0].headerNames();
    const auto accept = std::find(names.begin(), names.end(), "Accept");
    const auto twice = std::find(names.begin(), names.end(), "X-Twice");
    ASSERT_NE(accept, names.end());
    ASSERT_NE(twice, names.end());
    // "Accept" sorts before "X-Twice", so Accept must appear first.
    EXPECT_LT(accept, twice);
    EXPECT_EQ(seen[0].headerValues("Host"), std::vector<std::string>{server->httpsHost()});
    EXPECT_EQ(seen[0].headerValues("X-Twice"), std::vector<std::string>{"second"});
}

TEST_F(HttpRequestTest, PostsCookiesAndFormFieldsSortedByName) {
    HttpPostRequest request;
    request.setURL(server->httpUrl("/form"));
    // Cookies set in the order b, a are sent sorted and joined with ";" and no space, giving
    // "a=1;b=2".
    request.setCookie("b", "2");
    request.setCookie("a", "1");
    request.addField("b", "second");
    request.addField("a", "first");
    // addField with an existing name replaces its value, so a is sent once, as "replaced".
    request.addField("a", "replaced");
    // A CRLF inside a field value must survive the multipart body unchanged.
    request.addField("c", "line one\r\nline two");
    auto response = request.perform();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->httpStatus(), 200);

    const auto seen = server->requests("http");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].header("Cookie"), "a=1;b=2");
    const qvTEST::HeaderList expected{{"a", "replaced"}, {"b", "second"}, {"c", "line one\r\nline two"}};
    EXPECT_EQ(seen[0].fields, expected);
}

TEST_F(HttpRequestTest, PostWithoutFieldsSendsAnEmptyForm) {
    HttpPostRequest request;
    request.setURL(server->httpUrl("/empty"));
    auto response = request.perform();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->httpStatus(), 200);
    const auto seen = server->requests("http");
    ASSERT_EQ(seen.size(), 1u);
    // Even with no fields, the post is sent as multipart/form-data with no fields in it.
    EXPECT_TRUE(boost::starts_with(seen[0].header("Content-Type"), "multipart/form-data"));
    EXPECT_TRUE(seen[0].fields.empty());
}

TEST_F(HttpRequestTest, GetIgnoresFieldsAndSendsNoCookieWhenThereIsNone) {
    HttpGetRequest request;
    request.setURL(server->httpUrl("/get?x=1"));
    // A GET carries no body, so the added field appears neither in the body nor in the query,
    // which stays "x=1".
    request.addField("ignored", "value");
    ASSERT_TRUE(request.perform());
    const auto seen = server->requests("http");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].target, "/get?x=1");
    EXPECT_EQ(seen[0].body, "");
    // An empty Cookie value here means no Cookie header was sent.
    EXPECT_EQ(seen[0].header("Cookie"), "");
}

TEST_F(HttpRequestTest, RedirectIsNotFollowed) {
    HttpReply redirect;
    redirect.status = 302;
    redirect.headers = {{"Location", server->httpUrl("/elsewhere")}};
    server->setReply("/moved", redirect);
    HttpGetRequest request;
    request.setURL(server->httpUrl("/moved"));
    // The 302 comes back as the final response, its Location header is found under the lower-case
    // name, and the server saw only the one request.
    auto response = request.perform();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->httpStatus(), 302);
    EXPECT_EQ(response->headerValues("location"), std::vector<std::string>{server->httpUrl("/elsewhere")});
    EXPECT_EQ(server->requests().size(), 1u);
}

TEST_F(HttpRequestTest, PerformsAtMostOnce) {
    HttpGetRequest request;
    EXPECT_FALSE(request.perform());  // no URL: nothing happens, and it stays unperformed
    EXPECT_FALSE(request.performed());
    request.setURL(server->httpUrl("/once"));
    EXPECT_TRUE(request.perform());
    // Once a request has been performed, it refuses to run again and returns a falsy result, so
    // the server still counts one request.
    EXPECT_FALSE(request.perform());
    EXPECT_EQ(server->requests().size(), 1u);
}

TEST_F(HttpRequestTest, CloneCopiesTheBaseButNotCookiesOrTask) {
    HttpPostRequest request;
    request.setURL("http://a.invalid/");
    request.setHeader("H", "v");
    request.setCookie("c", "1");
    request.setSSLVersion(3);
    request.setCipherList("HIGH");
    request.setCertificates(ca());
    request.addField("f", "1");
    // The credentials provider is set, but the copy is not checked for it.
    request.setCredentialsProvider([](const qvNET::Proxy&, std::shared_ptr<qvNET::ProxyCredentials>&) {});
    // clone returns a base pointer whose dynamic type stays HttpPostRequest.
    auto copy = request.clone();
    auto* post = dynamic_cast<HttpPostRequest*>(copy.get());
    ASSERT_NE(post, nullptr);
    EXPECT_EQ(post->url(), "http://a.invalid/");
    EXPECT_EQ(post->headers(), request.headers());
    EXPECT_TRUE(post->cookies().empty());
    EXPECT_EQ(post->sslVersion(), 3);
    EXPECT_EQ(post->cipherList(), "HIGH");
    EXPECT_EQ(post->certificates(), request.certificates());
    EXPECT_EQ(post->fields(), request.fields());
    // URL, headers, TLS settings, certificates and fields carry over to the copy; cookies and the
    // task do not.
    EXPECT_EQ(post->task(), nullptr);
}

struct CaCase {
    const char* name;
    std::vector<std::string> files;  // "CA" stands for the stand-in's CA
    int networkCode;                 // -1: any failure
};

class CertificateCheck : public HttpRequestTest, public ::testing::WithParamInterface<CaCase> {};

TEST_P(CertificateCheck, UsesOnlyTheFirstFileAndAlwaysVerifies) {
    auto files = std::make_shared<qvNET::CertificateList>();
    // "CA" entries are swapped for the server's CA file path, so a row can mix it with a bad path.
    for (const std::string& file : GetParam().files) files->push_back(file == "CA" ? server->caFile() : file);
    HttpGetRequest request;
    request.setURL(server->httpsUrl("/tls"));
    // With an empty list no certificates are set at all, which leaves libcurl's default store in
    // charge.
    if (!files->empty()) request.setCertificates(files);
    auto response = request.perform();
    ASSERT_TRUE(response);
    if (GetParam().networkCode < 0) {
        EXPECT_NE(response->networkCode(), 0);  // our own CA is in no default store
        EXPECT_EQ(response->httpStatus(), 0);
    } else {
        EXPECT_EQ(response->networkCode(), GetParam().networkCode) << response->errorText();
    }
}

// Only the first file counts. A good first file passes whatever follows, and a missing first file
// fails with libcurl code 77 even when the CA comes after it.
INSTANTIATE_TEST_SUITE_P(Table, CertificateCheck,
                         ::testing::Values(CaCase{"OurCA", {"CA"}, 0},
                                           CaCase{"FirstOfTwo", {"CA", "/nonexistent/ca.pem"}, 0},
                                           CaCase{"BadFirstPathGives77", {"/nonexistent/ca.pem", "CA"}, 77},
                                           CaCase{"DefaultStoreStillVerifies", {}, -1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HttpRequestTest, EverySSLVersionCodeMeansTls12OrLater) {
    // Codes 0 to 4 and an unknown 99 all map to the TLS 1.2 minimum.
    for (int code : {0, 1, 2, 3, 4, 99}) EXPECT_EQ(HttpGetRequest::curlSSLVersion(code), CURL_SSLVERSION_TLSv1_2);
    for (int code : {2, 3}) {  // the old SSLv3 and SSLv2 codes still connect, over TLS
        HttpGetRequest request;
        request.setURL(server->httpsUrl("/tls"));
        request.setCertificates(ca());
        request.setSSLVersion(code);
        request.setCipherList(qvNET::defaultCipherList());
        auto response = request.perform();
        ASSERT_TRUE(response);
        EXPECT_EQ(response->networkCode(), 0) << "code " << code << ": " << response->errorText();
    }
}

TEST_F(HttpRequestTest, ServerClosingWithoutAnswerIsANetworkError) {
    HttpReply close;
    close.action = HttpReply::Action::Close;
    server->setReply("/close", close);
    HttpGetRequest request;
    request.setURL(server->httpUrl("/close"));
    auto response = request.perform();
    ASSERT_TRUE(response);
    // A connection closed before any reply gives CURLE_GOT_NOTHING with a message and HTTP status
    // 0.
    EXPECT_EQ(response->networkCode(), CURLE_GOT_NOTHING);
    EXPECT_FALSE(response->errorText().empty());
    EXPECT_EQ(response->httpStatus(), 0);
}

TEST_F(HttpRequestTest, ATransferThatMovesNothingEndsWhileOneThatMovesStaysAlive) {
    // The stall limit is a setting; one second keeps the test short. The slow body moves a
    // chunk every 600 ms for about 2.4 s, longer than the limit, and must arrive whole.
    setenv("QV_HTTP_STALL_SECONDS", "1", 1);
    HttpReply stall;
    stall.action = HttpReply::Action::Stall;
    server->setReply("/stall", stall);
    HttpReply slow;
    slow.chunks = {"a", "b", "c", "d", "e"};
    slow.chunkDelayMs = 600;
    server->setReply("/slow", slow);
    struct Case {
        const char* path;
        int code;
        const char* body;
    };
    // The stalled reply must time out with an empty body, while the slow one, which keeps sending,
    // must finish with all five chunks.
    for (const Case& c : {Case{"/stall", CURLE_OPERATION_TIMEDOUT, ""}, Case{"/slow", CURLE_OK, "abcde"}}) {
        HttpGetRequest request;
        request.setURL(server->httpUrl(c.path));
        auto response = request.perform();
        ASSERT_TRUE(response);
        EXPECT_EQ(response->networkCode(), c.code) << c.path;
        EXPECT_EQ(response->body(), c.body) << c.path;
    }
    // The variable is removed so later tests get the normal stall limit.
    unsetenv("QV_HTTP_STALL_SECONDS");
    server->releaseStalled();
}

}  // namespace
