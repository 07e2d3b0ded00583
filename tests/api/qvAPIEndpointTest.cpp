/*
 * Tests how API endpoint URLs are built and which host they use. A process-wide current host
 * starts empty and is filled from a default that environment variables choose. When the host is an
 * address, the URL keeps the API name and a name:port:address resolve entry maps that name to the
 * address. Further tests cover fallback addresses taken from a setting, and a scrambled on-disk
 * address cache whose loads append to a shared list.
 */
#include "qvAPIEndpoint.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "qvAPIHosts.h"
#include "qvAPITestSupport.h"
#include "qvCORSettings.h"
#include "qvTESTLogCapture.h"
#include "qvTESTScopedEnvironment.h"

namespace {

// Keeps an environment variable as it was around a test.
using ScopedEnv = qvTEST::ScopedEnvironment;

// The production and staging hosts the tests expect when no host variable is set.
const char kProduction[] = "api.quenvar.invalid";
const char kStaging[] = "api-staging.quenvar.invalid";

class HostsTest : public ::testing::Test {
protected:
    // All three host variables are cleared and the current host emptied, so each test starts from
    // the built-in production default. The ScopedEnv members restore the variables afterwards.
    void SetUp() override {
        staging.unset();
        production.unset();
        stagingHost.unset();
        qvAPI::setCurrentHost("");
    }
    // The current host is shared by the whole process, so it is emptied again for later tests.
    void TearDown() override { qvAPI::setCurrentHost(""); }
    ScopedEnv staging{"QV_STAGING"};
    ScopedEnv production{"QV_API_HOST"};
    ScopedEnv stagingHost{"QV_API_STAGING_HOST"};
};

TEST_F(HostsTest, ForVersionFillsTheCurrentHostFromTheDefault) {
    EXPECT_EQ(qvAPI::currentHost(), "");
    const auto endpoint = qvAPI::Endpoint::forVersion(4);
    EXPECT_EQ(endpoint->url(), std::string("https://") + kProduction + "/v4");
    EXPECT_TRUE(endpoint->secure());
    EXPECT_EQ(qvAPI::currentHost(), kProduction);
    production.set("127.0.0.1:8443");  // only an empty current host is filled
    EXPECT_EQ(qvAPI::Endpoint::forVersion(3)->url(), std::string("https://") + kProduction + "/v3");
}

TEST_F(HostsTest, StagingIsChosenWhenTheSwitchIsDefinedAtAll) {
    EXPECT_EQ(qvAPI::defaultHost(), kProduction);
    // Defining QV_STAGING switches to staging even when its value is an empty string; the value
    // itself is not consulted.
    staging.set("");
    EXPECT_EQ(qvAPI::defaultHost(), kStaging);
    staging.set("1");
    EXPECT_EQ(qvAPI::defaultHost(), kStaging);
    // QV_API_STAGING_HOST replaces the built-in staging name, and new endpoints use it.
    stagingHost.set("staging.example.invalid");
    EXPECT_EQ(qvAPI::defaultHost(), "staging.example.invalid");
    EXPECT_EQ(qvAPI::Endpoint::forVersion(4)->url(), "https://staging.example.invalid/v4");
}

TEST_F(HostsTest, ResetHostPutsTheDefaultBack) {
    qvAPI::setCurrentHost("192.0.2.10");
    // With an address as the current host, the URL keeps the production name, and resolve gives
    // that name, port 443 and the address.
    EXPECT_EQ(qvAPI::Endpoint::forVersion(4)->resolve(), std::string(kProduction) + ":443:192.0.2.10");
    qvAPI::resetHost();
    EXPECT_EQ(qvAPI::currentHost(), kProduction);
    // A second reset gives the same result.
    qvAPI::resetHost();
    EXPECT_EQ(qvAPI::currentHost(), kProduction);
}

// An address host keeps the default name in the URL and maps it to the address, using port 443 or
// 80 according to the secure flag. A default that carries its own port keeps that port. A name
// host, or a host with a port, gets no resolve entry.
TEST_F(HostsTest, AnAddressHostKeepsTheApiNameInTheUrlAndMapsItToTheAddress) {
    struct Case {
        const char* defaultHost;
        const char* host;
        bool secure;
        const char* url;
        const char* resolve;
    } cases[] = {
        {"", "192.0.2.10", true, "https://api.quenvar.invalid/v4/x", "api.quenvar.invalid:443:192.0.2.10"},
        {"", "192.0.2.10", false, "http://api.quenvar.invalid/v4/x", "api.quenvar.invalid:80:192.0.2.10"},
        {"localhost:8443", "127.0.0.3", true, "https://localhost:8443/v4/x", "localhost:8443:127.0.0.3"},
        {"", "api.example.invalid", true, "https://api.example.invalid/v4/x", ""},
        {"", "127.0.0.1:8443", true, "https://127.0.0.1:8443/v4/x", ""},
    };
    for (const Case& c : cases) {
        // Rows with an empty default leave the production default in place.
        if (*c.defaultHost != 0) production.set(c.defaultHost);
        const auto call = qvAPI::Endpoint(c.host, "v4", c.secure).append("x");
        EXPECT_EQ(call->url(), c.url) << c.host;
        EXPECT_EQ(call->resolve(), c.resolve) << c.host;
        // Unset after each row so one row's default does not carry into the next.
        production.unset();
    }
}

// A scheme written in the host overrides the secure flag, and an empty path still yields a
// trailing slash.
TEST(Endpoint, UrlRulesAndAppend) {
    struct Case {
        const char* host;
        const char* path;
        bool secure;
        const char* url;
        bool secureAfter;
    } cases[] = {
        {"api.example.invalid", "v4", true, "https://api.example.invalid/v4", true},
        {"api.example.invalid", "v4", false, "http://api.example.invalid/v4", false},
        {"http://plain.invalid", "v4", true, "http://plain.invalid/v4", false},
        {"https://tls.invalid", "v4", false, "https://tls.invalid/v4", true},
        {"api.example.invalid", "", true, "https://api.example.invalid/", true},
    };
    for (const Case& c : cases) {
        qvAPI::Endpoint endpoint(c.host, c.path, c.secure);
        EXPECT_EQ(endpoint.url(), c.url);
        EXPECT_EQ(endpoint.secure(), c.secureAfter) << c.host;
    }
    // append joins with a slash and keeps the base's scheme and security; an empty part leaves the
    // path ending in a slash.
    const qvAPI::Endpoint v4("http://plain.invalid", "v4", true);
    EXPECT_EQ(v4.append("some_call")->url(), "http://plain.invalid/v4/some_call");
    EXPECT_EQ(v4.append("a/b")->path(), "v4/a/b");
    EXPECT_EQ(v4.append("")->path(), "v4/");
    EXPECT_FALSE(v4.append("x")->secure());
}

// One thread switches the host between two 200-character strings while this one reads. Each read
// must be one whole string, or the empty host that SetUp left.
TEST_F(HostsTest, CurrentHostIsWholeUnderConcurrentUse) {
    const std::string a(200, 'a');
    const std::string b(200, 'b');
    std::thread writer([&] {
        for (int i = 0; i < 2000; ++i) qvAPI::setCurrentHost(i % 2 ? a : b);
    });
    for (int i = 0; i < 2000; ++i) {
        const std::string seen = qvAPI::currentHost();
        EXPECT_TRUE(seen.empty() || seen == a || seen == b);
    }
    writer.join();
}

TEST(Hosts, FallbackAddressesComeFromTheSetting) {
    ScopedEnv fallback("QV_API_FALLBACK_ADDRESSES");
    fallback.unset();
    const std::vector<std::string> defaults{"192.0.2.10", "192.0.2.20", "198.51.100.10", "203.0.113.10"};
    EXPECT_EQ(qvAPI::fallbackAddresses(), defaults);
    // Entries are trimmed of spaces; a name and an address with an octet above 255 are dropped,
    // and the order is kept.
    fallback.set("127.0.0.1, not-an-address,10.1.2.3,1.2.3.256");
    EXPECT_EQ(qvAPI::fallbackAddresses(), (std::vector<std::string>{"127.0.0.1", "10.1.2.3"}));
}

// Each test reads files from the test identity's application cache folder.
class CacheTest : public ::testing::Test {
protected:
    void SetUp() override { folder = qvAPITest::identity().path(qvAI::kApplicationCachePath); }
    std::string read(const std::string& name) { return qvTEST::TempFolder::read(folder / name); }
    boost::filesystem::path folder;
};

TEST_F(CacheTest, RoundTripIsScrambledAndAppends) {
    // The cached list is shared across tests, so sizes are measured against this starting count.
    const auto before = qvAPI::cachedAddresses().size();
    // Three addresses with a limit of 2: only the first two are written, one per line, and neither
    // appears as clear text.
    ASSERT_TRUE(qvAPI::saveCachedAddresses("ips.txt", {"10.0.0.1", "10.0.0.2", "10.0.0.3"}, 2));
    const std::string onDisk = read("ips.txt");
    EXPECT_EQ(onDisk.find("10.0.0"), std::string::npos);
    EXPECT_EQ(std::count(onDisk.begin(), onDisk.end(), '\n'), 2);

    // Each load appends the file's two addresses, so two loads add four and the duplicates are
    // kept.
    qvAPI::loadCachedAddresses("ips.txt");
    qvAPI::loadCachedAddresses("ips.txt");
    const auto after = qvAPI::cachedAddresses();
    ASSERT_EQ(after.size(), before + 4);
    EXPECT_EQ(std::vector<std::string>(after.end() - 4, after.end()),
              (std::vector<std::string>{"10.0.0.1", "10.0.0.2", "10.0.0.1", "10.0.0.2"}));
}

TEST_F(CacheTest, OnlyAddressesAreWrittenAndTakenBack) {
    qvTEST::LogCapture log;
    // The entry containing a line break is not an IPv4 address, so it is skipped with a warning
    // and two lines are written.
    ASSERT_TRUE(qvAPI::saveCachedAddresses("mixed.txt", {"10.9.9.9", "evil\nline", "10.8.8.8"}, 3));
    EXPECT_TRUE(log.contains("WARN", "api", "not an IPv4 address"));
    {
        std::ofstream append((folder / "mixed.txt").string(), std::ios::app);
        append << "10.7.7.7\n";  // clear text unscrambles into garbage
    }
    const auto before = qvAPI::cachedAddresses().size();
    qvAPI::loadCachedAddresses("mixed.txt");
    const auto after = qvAPI::cachedAddresses();
    // Only the two scrambled lines come back. The appended clear-text third line is dropped and
    // reported by its line number.
    ASSERT_EQ(after.size(), before + 2);
    EXPECT_EQ(after[before], "10.9.9.9");
    EXPECT_EQ(after[before + 1], "10.8.8.8");
    EXPECT_TRUE(log.contains("WARN", "api", "Dropped line 3 of the address cache"));
}

TEST_F(CacheTest, EnsureCreatesAndSaveReportsFailure) {
    // ensureCacheFile returns false when it has to create the file and true once the file exists.
    EXPECT_FALSE(qvAPI::ensureCacheFile("fresh.txt"));
    EXPECT_TRUE(boost::filesystem::exists(folder / "fresh.txt"));
    EXPECT_TRUE(qvAPI::ensureCacheFile("fresh.txt"));

    qvTEST::LogCapture log;
    // A save into a folder that does not exist fails and logs a warning.
    EXPECT_FALSE(qvAPI::saveCachedAddresses("missing-folder/ips.txt", {"10.0.0.1"}, 1));
    EXPECT_TRUE(log.contains("WARN", "api", "Cannot write the address cache"));
    const auto before = qvAPI::cachedAddresses().size();
    qvAPI::loadCachedAddresses("missing-folder/ips.txt");  // nothing there: nothing added
    EXPECT_EQ(qvAPI::cachedAddresses().size(), before);
}

}  // namespace
