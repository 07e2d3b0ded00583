// The search for a reachable web-API address: the DNS comparison over injected answers, the
// fallback draw, and the search itself against stand-ins on 127.0.0.x:443 (this program runs
// in a network namespace of its own) whose certificate names the API host "localhost".
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>

#include "qvAPIEndpoint.h"
#include "qvAPIHosts.h"
#include "qvDISCUnblockTask.h"
#include "qvNETHttpGetRequest.h"
#include "qvTESTChildProcess.h"
#include "qvTESTEnvironment.h"
#include "qvTESTEventually.h"
#include "qvTESTWebAPIFixture.h"

namespace {

using Answers = std::map<bool, std::set<std::string>>;  // by useDNSSEC

// The resolver ignores the host name and returns the set kept for useDNSSEC; at() throws if that
// key is absent, which is why every Answers here holds both keys.
qvDISC::UnblockTask::Resolver answering(const Answers& answers) {
    return [answers](const std::string&, bool useDNSSEC) { return answers.at(useDNSSEC); };
}

// kClean has both lookups agree; in kPoisoned the lookup without DNSSEC returns a different
// address.
const Answers kClean = {{true, {"127.0.0.1"}}, {false, {"127.0.0.1"}}};
const Answers kPoisoned = {{true, {"127.0.0.1"}}, {false, {"10.9.9.9"}}};

// The name counts as poisoned unless the two sets share at least one address, and an empty set on
// either side counts as poisoned.
TEST(UnblockDnsTest, NameCountsAsPoisonedUnlessBothAnswersShareAnAddress) {
    struct Case {
        const char* what;
        Answers answers;
        bool poisoned;
    };
    const Case cases[] = {
        {"disjoint", {{true, {"192.0.2.1", "192.0.2.2"}}, {false, {"10.0.0.1"}}}, true},
        {"one shared address", {{true, {"192.0.2.1", "192.0.2.2"}}, {false, {"10.0.0.1", "192.0.2.2"}}}, false},
        {"no validated answer", {{true, {}}, {false, {"192.0.2.1"}}}, true},
        {"no system answer", {{true, {"192.0.2.1"}}, {false, {}}}, true},
    };
    for (const Case& c : cases) {
        qvDISC::UnblockTask task(answering(c.answers));
        EXPECT_EQ(task.isDNSPoisoned(), c.poisoned) << c.what;
    }
}

// The draw picks three distinct addresses out of four and repeats for the same seed; a list of one
// gives just that one.
TEST(UnblockDnsTest, FallbackDrawIsThreeDistinctOfFourAndRepeatsForOneSeed) {
    const std::vector<std::string> four = {"192.0.2.1", "192.0.2.2", "192.0.2.3", "192.0.2.4"};
    const auto drawn = qvDISC::UnblockTask::drawFallbacks(four, 1234);
    ASSERT_EQ(drawn.size(), 3u);
    std::set<std::string> distinct(drawn.begin(), drawn.end());
    EXPECT_EQ(distinct.size(), 3u);
    for (const auto& address : drawn) EXPECT_THAT(four, ::testing::Contains(address));
    EXPECT_EQ(qvDISC::UnblockTask::drawFallbacks(four, 1234), drawn);
    EXPECT_EQ(qvDISC::UnblockTask::drawFallbacks({"192.0.2.1"}, 1), std::vector<std::string>{"192.0.2.1"});
}

class UnblockTaskTest : public qvTEST::WebAPITest {
protected:
    void SetUp() override {
        WebAPITest::SetUp();
        setenv("QV_API_HOST", "localhost", 1);
        setenv("QV_TESTING", "1", 1);
        setenv("QV_API_FALLBACK_ADDRESSES", "127.0.0.4,127.0.0.5,127.0.0.6,127.0.0.7", 1);
        qvAPI::clearCachedAddresses();
    }
    void TearDown() override {
        unsetenv("QV_API_FALLBACK_ADDRESSES");
        // QV_STAGING is cleared here because StagingProbesNothing sets it.
        unsetenv("QV_STAGING");
        WebAPITest::TearDown();
    }

    // Starts the stand-ins: address -> "close" or an HTTP status.
    void serve(const std::map<std::string, std::string>& listeners) {
        // Arguments: the certificate, the key, the record file, then one "address=behaviour" for
        // each listener.
        std::vector<std::string> argv = {"python3", qvTEST::sourceDir() + "/tests/discovery/qvDISCUnblockStandIn.py",
                                         server->certificateFile(), server->keyFile(), recordFile()};
        for (const auto& listener : listeners) argv.push_back(listener.first + "=" + listener.second);
        ASSERT_TRUE(standIns.start(argv, (temp.path() / "stand-in.log").string())) << standIns.error();
        // Ready once it listens on every address; on a busy machine Python's start and the
        // certificate's loading take their time, so it is waited for while it runs (a stand-in
        // that fails exits).
        qvTEST::eventually([&] { return !records().empty() || !standIns.running(); }, std::chrono::minutes(2),
                           std::chrono::milliseconds(50));
        ASSERT_EQ(records(), std::vector<std::string>{"ready"})
            << qvTEST::TempFolder::read(temp.path() / "stand-in.log");
    }

    std::string recordFile() const { return (temp.path() / "record.txt").string(); }
    // The whole lines of the record file (the stand-in may be writing the last one).
    std::vector<std::string> records() const {
        const std::string text = qvTEST::TempFolder::read(recordFile());
        std::vector<std::string> lines;
        // The text is cut after its last newline; with no newline at all, rfind gives npos and
        // npos + 1 wraps to 0, so the result is empty.
        std::istringstream in(text.substr(0, text.rfind('\n') + 1));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    // Records after "ready".
    std::vector<std::string> seen() const {
        auto lines = records();
        // Drops the "ready" line, so only probes remain.
        if (!lines.empty()) lines.erase(lines.begin());
        return lines;
    }

    struct Run {
        int started = 0;
        int finished = 0;
    };
    // run() executes the task on this thread and counts each signal it emits.
    Run run(const Answers& answers) {
        Run counts;
        qvDISC::UnblockTask task(answering(answers));
        task.unblockingStarted.connect([&] { ++counts.started; });
        task.unblockingFinished.connect([&] { ++counts.finished; });
        task.run();
        return counts;
    }

    qvTEST::ChildProcess standIns;
};

// With clean DNS, the name's own address is probed once on /version, no signals fire and the
// fallbacks are never tried.
TEST_F(UnblockTaskTest, CleanNameThatAnswersEndsTheSearchWithoutSignals) {
    serve({{"127.0.0.1", "200"}, {"127.0.0.4", "200"}});
    const Run counts = run(kClean);
    EXPECT_EQ(counts.started + counts.finished, 0);
    EXPECT_EQ(qvAPI::currentHost(), "localhost");
    EXPECT_EQ(seen(), std::vector<std::string>{"127.0.0.1 localhost /version"});
}

TEST_F(UnblockTaskTest, PoisonedNameTriesTheCacheOnceEachAndAnHttpErrorCountsAsReachable) {
    serve({{"127.0.0.1", "200"}, {"127.0.0.2", "close"}, {"127.0.0.3", "500"}, {"127.0.0.4", "200"}});
    ASSERT_TRUE(qvAPI::saveCachedAddresses("ips.txt", {"127.0.0.2", "127.0.0.3"}, 2));
    qvAPI::loadCachedAddresses("ips.txt");  // an earlier run's list: not probed twice
    const Run counts = run(kPoisoned);
    EXPECT_EQ(counts.started, 1);
    EXPECT_EQ(counts.finished, 1);
    EXPECT_EQ(qvAPI::currentHost(), "127.0.0.3");
    EXPECT_EQ(seen(), (std::vector<std::string>{"127.0.0.2 - -", "127.0.0.3 localhost /version"}));

    // Later calls go to the address under the API name, with the certificate checked.
    const qvAPI::EndpointPtr call = qvAPI::Endpoint::forVersion(4)->append("call");
    EXPECT_EQ(call->url(), "https://localhost/v4/call");
    qvNET::HttpGetRequest request;
    request.setURL(call->url());
    request.setResolve(call->resolve());
    request.setCertificates(qvNET::CertificateManager::instance().get(qvAPI::rootCertificatesName()));
    const auto response = request.perform();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->networkCode(), 0);
    ASSERT_FALSE(seen().empty());
    EXPECT_EQ(seen().back(), "127.0.0.3 localhost /v4/call");
}

// One cached address plus three of the four fallbacks makes four probes, and with none answering
// the host stays as set.
TEST_F(UnblockTaskTest, NothingReachableLeavesTheHostWithBothSignalsAfterThreeOfTheFourFallbacks) {
    serve({{"127.0.0.2", "close"}, {"127.0.0.4", "close"}, {"127.0.0.5", "close"}, {"127.0.0.6", "close"},
           {"127.0.0.7", "close"}});
    ASSERT_TRUE(qvAPI::saveCachedAddresses("ips.txt", {"127.0.0.2"}, 1));
    qvAPI::setCurrentHost("localhost");
    const Run counts = run(kPoisoned);
    EXPECT_EQ(counts.started, 1);
    EXPECT_EQ(counts.finished, 1);
    EXPECT_EQ(qvAPI::currentHost(), "localhost");
    const auto lines = seen();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "127.0.0.2 - -");
    const std::set<std::string> fallbacks(lines.begin() + 1, lines.end());
    EXPECT_EQ(fallbacks.size(), 3u);
}

// The first fallback that answers ends the search, whichever of the four the draw put first.
TEST_F(UnblockTaskTest, WithoutACacheFileTheFallbacksAreTriedAndTheFileIsCreated) {
    serve({{"127.0.0.4", "200"}, {"127.0.0.5", "200"}, {"127.0.0.6", "200"}, {"127.0.0.7", "200"}});
    const Run counts = run(kPoisoned);
    EXPECT_EQ(counts.started, 1);
    EXPECT_EQ(counts.finished, 1);
    EXPECT_TRUE(boost::filesystem::exists(cache() / "ips.txt"));
    ASSERT_EQ(seen().size(), 1u);
    EXPECT_EQ(seen()[0], qvAPI::currentHost() + " localhost /version");
}

// QV_STAGING only needs to be set, even to an empty string: the host becomes the staging host with
// no probe and no signal.
TEST_F(UnblockTaskTest, StagingProbesNothing) {
    setenv("QV_STAGING", "", 1);
    setenv("QV_API_STAGING_HOST", "staging.localhost", 1);
    serve({{"127.0.0.1", "200"}, {"127.0.0.4", "200"}});
    const Run counts = run(kPoisoned);
    unsetenv("QV_API_STAGING_HOST");
    EXPECT_EQ(counts.started + counts.finished, 0);
    EXPECT_EQ(qvAPI::currentHost(), "staging.localhost");
    EXPECT_TRUE(seen().empty());
}

}  // namespace
