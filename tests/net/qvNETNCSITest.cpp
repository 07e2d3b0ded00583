// The reachability probe against the local HTTP stand-in: the verdict for each kind of answer,
// the time-out that cuts a stalled server off (and aborts its transfer), a resolver that never
// answers, the proxy that wants credentials, and cancellation, which keeps the previous result.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <boost/thread/thread.hpp>
#include <chrono>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "qvNETNCSI.h"
#include "qvNETNCSITask.h"
#include "qvTESTEnvironment.h"
#include "qvTESTEventually.h"
#include "qvTESTHttpStandIn.h"
#include "qvTESTLogCapture.h"
#include "qvTESTTempFolder.h"

namespace {

using namespace std::chrono_literals;
using qvNET::NCSI;

// A loopback port on which nothing listens (bound once, then closed).
uint16_t closedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// One stand-in for the whole suite (starting one makes a CA and a certificate); every test
// sets the replies it needs and starts with no proxy challenge and no recorded request.
class NCSITest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { standIn_ = std::make_unique<qvTEST::HttpStandIn>(); }
    static void TearDownTestSuite() { standIn_.reset(); }
    void SetUp() override {
        server.releaseStalled();
        server.setProxy({});
        server.clearRequests();
    }

    static std::unique_ptr<qvTEST::HttpStandIn> standIn_;
    qvTEST::HttpStandIn& server = *standIn_;

    NCSI probeFor(const std::string& url) {
        NCSI ncsi;
        ncsi.setTimeouts(3000, 4000);
        ncsi.addResource(url, "Microsoft NCSI");
        return ncsi;
    }
    void reply(int status, const std::string& body, qvTEST::HeaderList headers = {}) {
        qvTEST::HttpReply answer;
        answer.status = status;
        answer.body = body;
        answer.headers = std::move(headers);
        server.setReply("/ncsi.txt", answer);
    }
};

std::unique_ptr<qvTEST::HttpStandIn> NCSITest::standIn_;

TEST_F(NCSITest, NewProbeHasNoResult) { EXPECT_EQ(NCSI().result(), NCSI::None); }

struct AnswerCase {
    const char* name;
    int status;
    const char* body;
    NCSI::Result result;
};

class NCSIAnswerTest : public NCSITest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(NCSIAnswerTest, VerdictFollowsTheAnswer) {
    const AnswerCase& c = GetParam();
    reply(c.status, c.body, c.status == 302 ? qvTEST::HeaderList{{"Location", "http://127.0.0.1:1/login"}}
                                            : qvTEST::HeaderList{});
    NCSI ncsi = probeFor(server.httpUrl("/ncsi.txt"));
    EXPECT_EQ(ncsi.test(), c.result);
    EXPECT_EQ(ncsi.result(), c.result);
    EXPECT_EQ(server.requests("http").size(), 1u);  // a redirection is not followed
}

INSTANTIATE_TEST_SUITE_P(Answers, NCSIAnswerTest,
                         ::testing::Values(AnswerCase{"ExactBody", 200, "Microsoft NCSI", NCSI::Available},
                                           AnswerCase{"BodyWithLineFeed", 200, "Microsoft NCSI\n", NCSI::Hotspot},
                                           AnswerCase{"PortalPage", 200, "<html>Sign in</html>", NCSI::Hotspot},
                                           AnswerCase{"Redirection", 302, "", NCSI::Hotspot},
                                           AnswerCase{"ServerError", 503, "Microsoft NCSI", NCSI::Hotspot},
                                           AnswerCase{"DirectProxyChallenge", 407, "", NCSI::Hotspot}),
                         [](const ::testing::TestParamInfo<AnswerCase>& info) { return info.param.name; });

TEST_F(NCSITest, MismatchedBodyIsLoggedCutTo256Characters) {
    const std::string portal = std::string(256, 'a') + std::string(744, 'b');
    reply(200, portal);
    qvTEST::LogCapture log;
    probeFor(server.httpUrl("/ncsi.txt")).test();
    const auto warnings = log.messages("net", "WARN");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], "HttpProber: Response data mismatch. Got back: " + std::string(256, 'a'));

    log.clear();
    reply(302, "");
    probeFor(server.httpUrl("/ncsi.txt")).test();
    EXPECT_TRUE(log.contains("WARN", "net",
                             "HttpProber: Response had the following status: error: 0 connectStatus: 0 httpStatus: 302"));
}

TEST_F(NCSITest, RefusedConnectionIsAHotspot) {
    NCSI ncsi = probeFor("http://127.0.0.1:" + std::to_string(closedPort()) + "/ncsi.txt");
    EXPECT_EQ(ncsi.test(), NCSI::Hotspot);
}

TEST_F(NCSITest, EveryResourceMustPass) {
    reply(200, "Microsoft NCSI");
    qvTEST::HttpReply other;
    other.body = "something else";
    server.setReply("/other.txt", other);
    NCSI ncsi = probeFor(server.httpUrl("/ncsi.txt"));
    ncsi.addResource(server.httpUrl("/other.txt"), "something else");
    EXPECT_EQ(ncsi.test(), NCSI::Available);
    ncsi.addResource(server.httpUrl("/ncsi.txt"), "another text");
    EXPECT_EQ(ncsi.test(), NCSI::Hotspot);
}

// The transfer-ends-with-abort lines ("error: 42", libcurl's code for a transfer its progress
// check stopped) the attempt threads logged.
size_t abortedTransfers(const qvTEST::LogCapture& log) {
    const auto warnings = log.messages("net", "WARN");
    return std::count_if(warnings.begin(), warnings.end(),
                         [](const std::string& message) { return message.find("error: 42") != std::string::npos; });
}

// The drawn time-out lies within the range; when it passes, the stalled transfer is aborted
// rather than left hanging and ends on its own; the next test draws anew.
TEST_F(NCSITest, StalledServerTimesOutAndItsTransferIsAborted) {
    qvTEST::HttpReply stall;
    stall.action = qvTEST::HttpReply::Action::Stall;
    server.setReply("/ncsi.txt", stall);
    qvTEST::LogCapture log;
    NCSI ncsi;
    ncsi.setTimeouts(100, 300);
    ncsi.addResource(server.httpUrl("/ncsi.txt"), "Microsoft NCSI");
    EXPECT_EQ(ncsi.test(), NCSI::TimedOut);
    EXPECT_TRUE(qvTEST::eventually([&] { return abortedTransfers(log) == 1u; }));
    EXPECT_EQ(ncsi.test(), NCSI::TimedOut);
    EXPECT_TRUE(qvTEST::eventually([&] { return abortedTransfers(log) == 2u; }));

    int drawn = 0;
    for (const std::string& message : log.messages("net", "DEBUG")) {
        int value = 0;
        if (std::sscanf(message.c_str(), "HttpProber: timeout of %dms chosen.", &value) == 1) {
            EXPECT_GE(value, 100);
            EXPECT_LE(value, 300);
            EXPECT_TRUE(log.contains("DEBUG", "net", "HttpProber: Request timed out after " + std::to_string(value) + "ms."));
            ++drawn;
        }
    }
    EXPECT_EQ(drawn, 2);
}

TEST_F(NCSITest, ProxyAskingForCredentialsWithoutAnswer) {
    qvTEST::ProxyBehaviour proxy;
    proxy.challenges = {"Basic realm=\"test\""};
    server.setProxy(proxy);
    reply(200, "Microsoft NCSI");
    qvTEST::LogCapture log;
    NCSI ncsi = probeFor(server.httpUrl("/ncsi.txt"));
    ncsi.setProxyConfig(std::make_shared<qvNET::FixedProxyConfig>(qvNET::Proxy("127.0.0.1", server.proxyPort())));
    EXPECT_EQ(ncsi.test(), NCSI::ProxyAuthenticationRequired);
    ASSERT_TRUE(ncsi.proxy());
    EXPECT_EQ(ncsi.proxy()->port(), server.proxyPort());
    EXPECT_TRUE(log.contains("INFO", "net", "NetworkProber received Proxy Authentication Required."));
    EXPECT_TRUE(log.contains("WARN", "net", "Did not receive proxy credentials in NetworkProber."));
    EXPECT_TRUE(server.requests("http").empty());
}

TEST_F(NCSITest, InterruptedTestKeepsThePreviousResult) {
    reply(200, "Microsoft NCSI");
    NCSI ncsi = probeFor(server.httpUrl("/ncsi.txt"));
    ASSERT_EQ(ncsi.test(), NCSI::Available);

    qvTEST::HttpReply stall;
    stall.action = qvTEST::HttpReply::Action::Stall;
    server.setReply("/ncsi.txt", stall);
    qvTEST::LogCapture log;
    bool interrupted = false;
    boost::thread tester([&] {
        try {
            ncsi.test();
        } catch (const boost::thread_interrupted&) {
            interrupted = true;
        }
    });
    ASSERT_TRUE(server.waitForRequests(2, "http"));
    tester.interrupt();
    tester.join();
    EXPECT_TRUE(interrupted);
    EXPECT_EQ(ncsi.result(), NCSI::Available);
    EXPECT_TRUE(qvTEST::eventually([&] { return abortedTransfers(log) == 1u; })) << "the transfer is aborted";
}

// A name server that takes every query and never answers, for the threads one thread starts
// from its call of enter() on: that thread moves to a mount namespace of its own (private, so
// nothing reaches the machine's mounts) whose /etc/resolv.conf names 127.0.0.1, where this
// program's private network has the server's UDP socket on port 53. glibc gives up on it after
// kGivesUpAfter.
class DeadResolver {
public:
    static constexpr auto kGivesUpAfter = 20s;

    DeadResolver() {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(53);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            error_ = std::string("cannot take 127.0.0.1:53: ") + std::strerror(errno);
        }
        conf_ = temp_.write("resolv.conf", "nameserver 127.0.0.1\noptions timeout:" +
                                                   std::to_string(kGivesUpAfter.count()) + " attempts:1\n");
    }
    ~DeadResolver() {
        if (fd_ >= 0) ::close(fd_);
    }
    DeadResolver(const DeadResolver&) = delete;
    DeadResolver& operator=(const DeadResolver&) = delete;

    // Why it cannot be used (empty when it can).
    const std::string& error() const { return error_; }
    // On the thread whose lookups, and those of the threads it starts, go to this server.
    std::string enter() const {
        if (::unshare(CLONE_NEWNS) != 0) return std::string("cannot make a mount namespace: ") + std::strerror(errno);
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            return std::string("cannot make the mounts private: ") + std::strerror(errno);
        }
        if (::mount(conf_.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0) {
            return std::string("cannot put a resolv.conf in place: ") + std::strerror(errno);
        }
        return std::string();
    }
    // A query reached the server.
    bool queried() const {
        char buffer[512];
        return ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT) > 0;
    }

private:
    int fd_ = -1;
    std::string error_;
    qvTEST::TempFolder temp_;
    boost::filesystem::path conf_;
};

// A name lookup that never ends does not hold the verdict: it comes at the drawn time, well
// before the resolver would give up, and the abandoned attempt ends on its own just as soon (so
// the client's exit, which joins it, is not held either).
TEST_F(NCSITest, AResolverThatNeverAnswersGetsTheVerdictAtTheDrawnTime) {
    QV_REQUIRE_PRIVATE_NETWORK();  // root, and port 53 of a loopback of our own
    DeadResolver resolver;
    ASSERT_TRUE(resolver.error().empty()) << resolver.error();
    qvTEST::LogCapture log;
    std::string entered;
    NCSI::Result result = NCSI::None;
    std::chrono::milliseconds took{};
    std::thread tester([&] {
        entered = resolver.enter();
        if (!entered.empty()) return;
        NCSI ncsi;
        ncsi.setTimeouts(1000, 2000);
        ncsi.addResource("http://ncsi.dead-resolver.test/ncsi.txt", "Microsoft NCSI");
        const auto start = std::chrono::steady_clock::now();
        result = ncsi.test();
        took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    });
    tester.join();
    if (!entered.empty()) GTEST_SKIP() << entered;
    EXPECT_TRUE(resolver.queried()) << "the lookup went to the resolver that never answers";
    EXPECT_EQ(result, NCSI::TimedOut);
    EXPECT_GE(took.count(), 1000);
    EXPECT_LT(took, DeadResolver::kGivesUpAfter / 2) << "the verdict waited for the resolver: " << took.count() << " ms";

    const auto start = std::chrono::steady_clock::now();
    NCSI::endAbandonedAttempts();
    const auto ending = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    EXPECT_LT(ending, DeadResolver::kGivesUpAfter / 2)
        << "the abandoned attempt waited for the resolver: " << ending.count() << " ms";
    EXPECT_EQ(abortedTransfers(log), 1u);
}

// The task takes its resource from the connectivity-test host setting.
TEST_F(NCSITest, TaskProbesTheConfiguredHostAndCancelEndsItWithoutVerdict) {
    ::setenv("QV_CONNECTIVITY_TEST_HOST", ("127.0.0.1:" + std::to_string(server.httpPort())).c_str(), 1);
    reply(200, "Microsoft NCSI");
    std::mutex mutex;
    std::condition_variable signalled;
    std::string outcome;
    auto record = [&](const std::string& what) {
        std::lock_guard<std::mutex> lock(mutex);
        outcome = what;
        signalled.notify_all();
    };

    auto task = std::make_shared<qvNET::NCSITask>();
    task->completed.connect([&](std::weak_ptr<qvCOR::AsyncTask>) { record("completed"); });
    task->start();
    task->waitForCompletion();
    EXPECT_EQ(outcome, "completed");
    EXPECT_EQ(task->ncsi().result(), NCSI::Available);
    ASSERT_EQ(server.requests("http").size(), 1u);
    EXPECT_EQ(server.requests("http")[0].path, "/ncsi.txt");

    qvTEST::HttpReply stall;
    stall.action = qvTEST::HttpReply::Action::Stall;
    server.setReply("/ncsi.txt", stall);
    auto cancelled = std::make_shared<qvNET::NCSITask>();
    cancelled->completed.connect([&](std::weak_ptr<qvCOR::AsyncTask>) { record("completed"); });
    cancelled->interrupted.connect([&](std::weak_ptr<qvCOR::AsyncTask>) { record("interrupted"); });
    cancelled->start();
    ASSERT_TRUE(server.waitForRequests(2, "http"));
    cancelled->cancel();
    cancelled->waitForCompletion();
    ::unsetenv("QV_CONNECTIVITY_TEST_HOST");
    std::unique_lock<std::mutex> lock(mutex);
    EXPECT_TRUE(signalled.wait_for(lock, 5s, [&] { return outcome == "interrupted"; }));
    EXPECT_EQ(cancelled->ncsi().result(), NCSI::None);
}

}  // namespace
