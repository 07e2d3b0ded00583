/*
 * Feeds raw header and body text into HttpResponse the way a transfer would, then checks what the
 * parsed response reports. Header values are kept in arrival order across every reply of a
 * transfer and looked up by name without regard to case. Cookies come only from the last reply's
 * Set-Cookie headers. The proxy cases set up a response by hand and check whether the HTTP status
 * or the CONNECT status counts as a 407 demand for proxy credentials.
 */
#include "qvNETHttpResponse.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using qvNET::Cookie;
using qvNET::HttpResponse;

namespace {

// Header text goes in as one chunk, the body as another, and finish runs last; the body is read
// back only after finish.
std::unique_ptr<HttpResponse> finished(const std::string& headerText, const std::string& body = "") {
    auto response = std::make_unique<HttpResponse>();
    response->onHeaderData(headerText.data(), headerText.size());
    response->onBodyData(body.data(), body.size());
    response->finish();
    return response;
}

using Values = std::vector<std::string>;

struct HeaderCase {
    const char* name;
    std::string text;
    const char* asked;
    Values expected;
};

class HeaderParsing : public ::testing::TestWithParam<HeaderCase> {};

// Lookup ignores case, so asking for "content-type" finds a header sent as "Content-Type".
TEST_P(HeaderParsing, StoresTheValuesInOrder) {
    const HeaderCase& c = GetParam();
    EXPECT_EQ(finished(c.text)->headerValues(c.asked), c.expected);
}

// Folded lines that start with a tab or blanks join the previous value with one space after
// trimming. Lines without a colon are skipped, and bare LF line ends work like CRLF.
INSTANTIATE_TEST_SUITE_P(
    Table, HeaderParsing,
    ::testing::Values(
        HeaderCase{"RepeatedNamesKeepOrder",
                   "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nX-A: 1\r\nX-A: 2\r\n\r\n", "X-A", {"1", "2"}},
        HeaderCase{"NameIsLowerCased", "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n", "content-type",
                   {"text/plain"}},
        HeaderCase{"ColonsInTheValueStay", "X-B: a:b:c\r\n", "x-b", {"a:b:c"}},
        HeaderCase{"ValueIsTrimmed", "X-T:   padded value \t \r\n", "x-t", {"padded value"}},
        HeaderCase{"ContinuationWithTab", "X-C: one\r\n\ttwo\r\n", "x-c", {"one two"}},
        HeaderCase{"ContinuationWithBlanks", "X-C: one\r\n   two  \r\n  three\r\n", "x-c", {"one two three"}},
        HeaderCase{"LineWithoutColonIsSkipped", "garbage line\r\nX-D: 4\r\n", "x-d", {"4"}},
        HeaderCase{"EmptyValue", "X-E:\r\n", "x-e", {""}},
        HeaderCase{"BareLineFeeds", "HTTP/1.1 200 OK\nX-F: 6\n\n", "x-f", {"6"}},
        HeaderCase{"AllRepliesOfATransferAreKept",
                   "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"p\"\r\n\r\n"
                   "HTTP/1.1 200 OK\r\nX-G: 7\r\n\r\n",
                   "proxy-authenticate", {"Basic realm=\"p\""}},
        HeaderCase{"MissingHeader", "X-A: 1\r\n", "x-missing", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HttpResponse, ParsesTheSetCookieAttributes) {
    auto response = finished(
        "HTTP/1.1 200 OK\r\n"
        "Set-Cookie: api_session=abc; Path=/; HttpOnly; Secure\r\n"
        "set-cookie: other=x=y;;  domain=example.invalid ; Expires=Wed, 21 Oct 2026 07:28:00 GMT\r\n"
        "Set-Cookie: flag; Path=/\r\n"
        "Set-Cookie: api_session=second\r\n\r\n");
    const std::vector<Cookie> sessions = response->cookies("api_session");
    ASSERT_EQ(sessions.size(), 2u);
    EXPECT_EQ(sessions[0].value, "abc");
    EXPECT_EQ(sessions[0].path, "/");
    // With no Domain attribute, domain stays empty.
    EXPECT_EQ(sessions[0].domain, "");
    EXPECT_TRUE(sessions[0].httpOnly);
    EXPECT_TRUE(sessions[0].secure);
    // Two cookies of the same name are both kept, in header order. The second has no attributes,
    // so secure stays false.
    EXPECT_EQ(sessions[1].value, "second");
    EXPECT_FALSE(sessions[1].secure);

    const std::vector<Cookie> other = response->cookies("OTHER");
    ASSERT_EQ(other.size(), 1u);
    EXPECT_EQ(other[0].value, "x=y");  // everything after the first "=" is the value
    EXPECT_EQ(other[0].domain, "example.invalid");
    EXPECT_FALSE(other[0].httpOnly);

    EXPECT_TRUE(response->cookies("flag").empty());  // no "=" in the first piece: no cookie
}

TEST(HttpResponse, TakesCookiesFromTheFinalReplyOnly) {
    // A proxy's CONNECT reply must not be able to plant a session.
    auto response = finished(
        "HTTP/1.1 200 Connection established\r\nSet-Cookie: api_session=planted\r\n\r\n"
        "HTTP/1.1 200 OK\r\nSet-Cookie: api_session=real\r\n\r\n");
    const auto sessions = response->cookies("api_session");
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0].value, "real");
    EXPECT_EQ(response->headerValues("set-cookie").size(), 2u);  // the headers themselves are kept
}

TEST(HttpResponse, BodyAndBuffersAfterFinish) {
    auto response = finished("HTTP/1.1 200 OK\r\n\r\n", "hello");
    EXPECT_EQ(response->body(), "hello");
    response->finish();  // the buffers were emptied: nothing is parsed twice
    // The second finish found nothing buffered, so body now reads empty.
    EXPECT_EQ(response->body(), "");
}

// One row: whether a proxy is set, the URL whose scheme decides, the HTTP and CONNECT statuses,
// and the expected answer.
struct ProxyAuthCase {
    const char* name;
    bool proxy;
    const char* url;
    int httpStatus;
    int connectStatus;
    bool required;
};

class ProxyAuthenticationRequired : public ::testing::TestWithParam<ProxyAuthCase> {};

TEST_P(ProxyAuthenticationRequired, FollowsTheSchemeAndTheProxy) {
    const ProxyAuthCase& c = GetParam();
    HttpResponse response;
    // The proxy only marks that one is in use; nothing is connected.
    if (c.proxy) response.setProxy(std::make_shared<qvNET::Proxy>("127.0.0.1", 3128));
    response.setURL(c.url);
    response.setHttpStatus(c.httpStatus);
    response.setConnectStatus(c.connectStatus);
    EXPECT_EQ(response.proxyAuthenticationRequired(), c.required);
}

// Through a proxy, an https URL (scheme in any case) counts only the CONNECT status, and an http
// URL counts only the HTTP status. Without a proxy, the HTTP status decides for both schemes.
INSTANTIATE_TEST_SUITE_P(
    Table, ProxyAuthenticationRequired,
    ::testing::Values(ProxyAuthCase{"HttpsThroughProxyConnect407", true, "https://a.invalid/", 0, 407, true},
                      ProxyAuthCase{"HttpsSchemeIgnoresCase", true, "HTTPS://a.invalid/", 0, 407, true},
                      ProxyAuthCase{"HttpsThroughProxyHttp407Only", true, "https://a.invalid/", 407, 200, false},
                      ProxyAuthCase{"HttpThroughProxy407", true, "http://a.invalid/", 407, 0, true},
                      ProxyAuthCase{"HttpThroughProxyConnect407", true, "http://a.invalid/", 200, 407, false},
                      ProxyAuthCase{"DirectHttp407", false, "http://a.invalid/", 407, 0, true},
                      ProxyAuthCase{"DirectHttpsUsesHttpStatus", false, "https://a.invalid/", 407, 0, true},
                      ProxyAuthCase{"Direct200", false, "https://a.invalid/", 200, 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
