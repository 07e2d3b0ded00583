/*
 * Tests the proxy layer. Proxy values are ordered by host, then port. A process-wide manager keyed
 * by that pair holds each proxy's credentials and a bitmask of its recorded auth methods.
 * Credentials are requested through a signal that any slot may answer. Proxy settings form a
 * per-thread stack pushed by scope guards. Recorded methods map to the curl auth values an HTTP
 * request tries.
 */
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <thread>

#include "qvNETHttpRequest.h"
#include "qvNETProxyCredentialsManager.h"
#include "qvNETProxySettings.h"
#include "qvTESTLogCapture.h"

using qvNET::Proxy;
using qvNET::ProxyCredentials;
using qvNET::ProxySettings;

namespace {

// Every test uses its own host name: the manager is process-wide.
TEST(Proxy, OrderedByHostThenPort) {
    // Host decides first, so port 9 on "a" still sorts before port 1 on "b".
    EXPECT_LT(Proxy("a", 9), Proxy("b", 1));
    EXPECT_LT(Proxy("a", 1), Proxy("a", 2));
    // Hosts compare as strings, so the prefix "a" sorts before "ab" whatever the ports.
    EXPECT_LT(Proxy("a", 5), Proxy("ab", 1));
    EXPECT_EQ(Proxy("a", 1), Proxy("a", 1));
    EXPECT_NE(Proxy("a", 1), Proxy("a", 2));
}

// A second setCredentials leaves the stored pair alone; only clearCredentials lets new ones in.
TEST(ProxyCredentialsManager, KeepsFirstCredentialsUntilCleared) {
    const Proxy proxy("credentials.invalid", 3128);
    EXPECT_FALSE(proxy.credentials());
    proxy.setCredentials({"first", "one"});
    proxy.setCredentials({"second", "two"});
    EXPECT_EQ(proxy.credentials()->userName, "first");
    proxy.clearCredentials();
    proxy.setCredentials({"second", "two"});
    EXPECT_EQ(proxy.credentials()->userName, "second");
    EXPECT_EQ(proxy.credentials()->password, "two");
}

// The manager keys on host and port together, so credentials and methods stored for port 1 are not
// seen through port 2 of the same host.
TEST(ProxyCredentialsManager, PortsAreSeparateProxies) {
    const Proxy a("ports.invalid", 1);
    const Proxy b("ports.invalid", 2);
    a.setCredentials({"a", "pa"});
    a.addAuthMethod(qvNET::kProxyAuthNtlm);
    EXPECT_FALSE(b.credentials());
    EXPECT_FALSE(b.hasAuthMethod(qvNET::kProxyAuthNtlm));
}

// Methods are bits in an int: after adding NTLM, hasAuthMethod(8) is true and 2 (Basic) is not,
// and adding Basic gives 8 + 2 = 10.
TEST(ProxyCredentialsManager, RecordsAndClearsMethods) {
    const Proxy proxy("methods.invalid", 8080);
    EXPECT_FALSE(proxy.hasAuthMethod(qvNET::kProxyAuthNtlm));
    proxy.addAuthMethod(qvNET::kProxyAuthNtlm);
    EXPECT_TRUE(proxy.hasAuthMethod(8));
    EXPECT_FALSE(proxy.hasAuthMethod(2));
    proxy.addAuthMethod(qvNET::kProxyAuthBasic);
    EXPECT_EQ(proxy.authMethods(), 10);
    proxy.clearAuthMethods();
    EXPECT_EQ(proxy.authMethods(), 0);
}

// The slot fills the shared_ptr passed by reference; with no slot connected it stays null.
TEST(ProxyCredentialsManager, RequestSignalReachesTheSlot) {
    const Proxy proxy("signal.invalid", 1);
    std::shared_ptr<ProxyCredentials> credentials;
    qvNET::requestProxyCredentials(proxy, credentials);
    EXPECT_FALSE(credentials);  // nobody listens
    auto connection = qvNET::connectProxyCredentialsRequested(
        [](const Proxy& p, std::shared_ptr<ProxyCredentials>& c) { c = std::make_shared<ProxyCredentials>(ProxyCredentials{p.host(), "pw"}); });
    qvNET::requestProxyCredentials(proxy, credentials);
    // Disconnecting before the asserts keeps the slot from answering requests in later tests, even
    // when an assert fails.
    connection.disconnect();
    ASSERT_TRUE(credentials);
    EXPECT_EQ(credentials->userName, "signal.invalid");
}

// Describes the active config as "direct" when there is none, else as host:port of the first proxy
// it gives for a sample URL.
std::string currentProxy() {
    auto config = ProxySettings::instance().currentConfig();
    if (!config) return "direct";
    auto proxies = config->proxiesFor("http://x.invalid/");
    return proxies.front()->host() + ":" + std::to_string(proxies.front()->port());
}

// The settings stack is per thread: a fresh thread sees "direct" while this one has a scope open,
// and leaving each scope restores the entry below it.
TEST(ScopedProxySettings, ScopesNestAndRestorePerThread) {
    EXPECT_EQ(currentProxy(), "direct");
    {
        auto outer = qvNET::useLocalProxy(8888);
        EXPECT_EQ(currentProxy(), "127.0.0.1:8888");
        std::string otherThread;
        std::thread([&] { otherThread = currentProxy(); }).join();
        EXPECT_EQ(otherThread, "direct");
        {
            auto inner = qvNET::useLocalProxy(9999);
            EXPECT_EQ(currentProxy(), "127.0.0.1:9999");
            // A scope from useLocalProxy carries no credentials provider.
            EXPECT_FALSE(ProxySettings::instance().currentCredentialsProvider());
        }
        EXPECT_EQ(currentProxy(), "127.0.0.1:8888");
    }
    EXPECT_EQ(currentProxy(), "direct");
    qvTEST::LogCapture log;
    // An explicit pop with nothing pushed logs an error and leaves the stack as it was.
    ProxySettings::instance().pop();  // an unpaired pop is refused, not a crash
    EXPECT_EQ(currentProxy(), "direct");
    EXPECT_TRUE(log.contains("ERROR", "net", "pop on an empty stack"));
}

// One row of the table: a gtest name, a bitmask of recorded methods and the curl auth values
// expected in order.
struct AuthCase {
    const char* name;
    int methods;
    std::vector<unsigned long> expected;
};

class ProxyAuthChoice : public ::testing::TestWithParam<AuthCase> {};

// Stronger methods are listed strongest first and Basic is dropped once any of them is recorded;
// with nothing recorded Basic is the only choice.
TEST_P(ProxyAuthChoice, StrongestFirstBasicOnlyAlone) {
    EXPECT_EQ(qvNET::HttpRequest::proxyAuthChoices(GetParam().methods), GetParam().expected);
}

// The lambda turns each row's name into its test name, so a failure names its case.
INSTANTIATE_TEST_SUITE_P(
    Table, ProxyAuthChoice,
    ::testing::Values(
        AuthCase{"NothingRecorded", 0, {CURLAUTH_BASIC}},
        AuthCase{"BasicAlone", qvNET::kProxyAuthBasic, {CURLAUTH_BASIC}},
        AuthCase{"NtlmOverBasic", qvNET::kProxyAuthNtlm | qvNET::kProxyAuthBasic, {CURLAUTH_NTLM}},
        AuthCase{"DigestOverBasic", qvNET::kProxyAuthDigest | qvNET::kProxyAuthBasic, {CURLAUTH_DIGEST}},
        AuthCase{"NegotiateAlone", qvNET::kProxyAuthNegotiate, {CURLAUTH_NEGOTIATE}},
        AuthCase{"AllFour", 30, {CURLAUTH_NEGOTIATE, CURLAUTH_NTLM, CURLAUTH_DIGEST}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
