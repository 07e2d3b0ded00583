#include "qvIPCMessageServer.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/post.hpp>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "qvCORLogBudget.h"
#include "qvIPCSessionIdPool.h"
#include "qvTESTIoThread.h"
#include "qvTESTSockets.h"
#include "qvTESTEnvironment.h"
#include "qvTESTEventually.h"
#include "qvTESTLogCapture.h"
#include "qvTESTScopedEnvironment.h"
#include "qvTESTSystemUser.h"

namespace {

using namespace qvTEST;

TEST(SessionIdPool, NumbersInAcceptOrderAndRestartsWhenEmpty) {
    qvIPC::SessionIdPool pool;
    EXPECT_EQ(pool.acquire(), 1u);
    EXPECT_EQ(pool.acquire(), 2u);
    EXPECT_EQ(pool.acquire(), 3u);
    pool.release(2);
    EXPECT_EQ(pool.acquire(), 4u) << "a released id is not reused while larger ones are in use";
    for (uint32_t id : {1u, 3u, 4u}) pool.release(id);
    EXPECT_EQ(pool.acquire(), 1u);
}

TEST(SessionIdPool, LimitReportsFullAndAvailableAgain) {
    qvIPC::SessionIdPool pool(2);
    std::vector<bool> changes;
    pool.availabilityChanged.connect([&](bool available) { changes.push_back(available); });
    pool.acquire();
    pool.acquire();
    EXPECT_FALSE(pool.available());
    EXPECT_EQ(pool.acquire(), 0u);
    pool.release(1);
    EXPECT_EQ(changes, (std::vector<bool>{false, true}));
}

// The server on a real loopback port, run by its own io thread as the daemon's worker runs it.
class MessageServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        QV_REQUIRE_PRIVATE_NETWORK();
        server = std::make_unique<qvIPC::MessageServer>(io.io(), logBudget);
        server->clientConnected().connect([this](unsigned id) { events.add("connected " + std::to_string(id)); });
        server->clientDisconnected().connect([this](unsigned id) { events.add("disconnected " + std::to_string(id)); });
        server->messageReceived().connect(
            [this](unsigned id, const std::string& text) { events.add(std::to_string(id) + ": " + text); });
        io.runOnIo([&] { server->startTCP(kPort); });
    }
    void TearDown() override {
        if (server) server->stop();
        server.reset();
    }
    Socket connectClient(size_t expectEvents) {
        Socket client = connectLoopback(kPort);
        events.waitFor(expectEvents);
        return client;
    }

    static constexpr uint16_t kPort = 50505;
    // The log's budget, on a clock the test moves (read on the io thread).
    std::atomic<qvCOR::LogBudget::Clock::rep> clockTicks{0};
    qvCOR::LogBudget logBudget{[this] {
        return qvCOR::LogBudget::Clock::time_point(qvCOR::LogBudget::Clock::duration(clockTicks.load()));
    }};
    void advanceClock(qvCOR::LogBudget::Clock::duration by) { clockTicks += by.count(); }
    IoThread io;
    EventLog events;
    std::unique_ptr<qvIPC::MessageServer> server;
};

TEST_F(MessageServerTest, NumbersClientsAndDeliversTheirMessages) {
    Socket one = connectClient(1), two = connectClient(2), three = connectClient(3);
    ASSERT_TRUE(two.writeAll(frame("hello")));
    events.waitFor(4);
    two.reset();
    events.waitFor(5);
    Socket four = connectClient(6);
    EXPECT_EQ(events.all(), (std::vector<std::string>{"connected 1", "connected 2", "connected 3", "2: hello",
                                                      "disconnected 2", "connected 4"}));
}

TEST_F(MessageServerTest, AnswersOneAndBroadcastsToAll) {
    Socket one = connectClient(1), two = connectClient(2);
    qvIPC::MessageServerResponder responder(*server, 2, nullptr);
    responder.send("only two");
    responder.broadcast("everyone");
    std::string payload;
    ASSERT_TRUE(readFrame(two, payload));
    EXPECT_EQ(payload, "only two");
    ASSERT_TRUE(readFrame(two, payload));
    EXPECT_EQ(payload, "everyone");
    ASSERT_TRUE(readFrame(one, payload));
    EXPECT_EQ(payload, "everyone");
    EXPECT_TRUE(one.staysSilent(std::chrono::milliseconds(50)));
}

TEST_F(MessageServerTest, StopFromAnotherThreadReportsEveryClientBeforeReturning) {
    Socket one = connectClient(1), two = connectClient(2);
    server->stop();
    const std::vector<std::string> seen = events.all();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "disconnected 1"), 1);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "disconnected 2"), 1);
    EXPECT_TRUE(one.waitForClose());
    EXPECT_FALSE(connectLoopback(kPort).valid()) << "no longer listening";
    server->broadcast("after stop");  // does nothing, fails nothing
}

TEST_F(MessageServerTest, SecondStartKeepsTheFirstPortAndListensOnLoopbackOnly) {
    io.runOnIo([&] { server->startTCP(50506); });
    EXPECT_FALSE(connectLoopback(50506).valid());
    Socket client = connectClient(1);
    EXPECT_TRUE(client.valid());
}

TEST_F(MessageServerTest, ClientThatResetsAtOnceLeavesTheServerServing) {
    for (int i = 0; i < 5; ++i) {
        Socket client = connectLoopback(kPort);
        linger reset{1, 0};
        ::setsockopt(client.fd(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    }
    Socket good = connectLoopback(kPort);
    ASSERT_TRUE(good.writeAll(frame("still here")));
    const auto stillHere = [&] {
        const auto seen = events.all();
        return std::any_of(seen.begin(), seen.end(), [](const std::string& e) { return e.find(": still here") != std::string::npos; });
    };
    EXPECT_TRUE(qvTEST::eventually(stillHere, std::chrono::minutes(1))) << events.text();
}

TEST_F(MessageServerTest, ClientThatNeverReadsIsClosed) {
    Socket lazy = connectClient(1);
    const std::string big(8000, 'x');
    // Over the queue bound once the kernel's socket buffers, which take several MB on loopback,
    // are full: sends until the server has closed the client, 64 MB at most.
    for (int i = 0; i < 8000 && !events.waitFor("disconnected 1", std::chrono::milliseconds(0)); ++i) {
        server->send(1, big);
    }
    const auto seen = events.waitFor(2);
    EXPECT_EQ(seen.back(), "disconnected 1");
}

TEST_F(MessageServerTest, RefusesUsersOutsideTheServiceGroup) {
    QV_REQUIRE_ROOT();
    qvTEST::LogCapture log;
    ::setenv("QV_SERVICE_GROUP", "qv-no-such-group", 1);
    {
        ScopedSocketOwner nobody(kNobody);
        Socket intruder = connectLoopback(kPort);
        EXPECT_TRUE(intruder.waitForClose());
    }
    ::unsetenv("QV_SERVICE_GROUP");
    EXPECT_TRUE(log.waitFor("WARN", "ipc", "refused a client of uid 65534"));
    Socket root = connectClient(1);
    EXPECT_EQ(events.all(), std::vector<std::string>{"connected 1"}) << "the refused client got no id";
}

// A user of the machine who is neither root nor the service's user is let in by membership of
// the service group (here a supplementary group, as `usermod -aG` gives it).
TEST_F(MessageServerTest, LetsInAMemberOfTheServiceGroup) {
    QV_REQUIRE_ROOT();
    qvTEST::SystemUser member;
    if (!member.made()) GTEST_SKIP() << member.why();
    qvTEST::ScopedEnvironment group("QV_SERVICE_GROUP", member.group());
    Socket client;
    {
        ScopedSocketOwner owner(member.uid());
        client = connectLoopback(kPort);
    }
    ASSERT_TRUE(client.valid());
    ASSERT_TRUE(client.writeAll(frame("from a member")));
    EXPECT_EQ(events.waitFor(2), (std::vector<std::string>{"connected 1", "1: from a member"}));
    std::string why;
    EXPECT_TRUE(qvIPC::clientUserAllowed(member.uid(), &why)) << why;
}

// Any local user can connect and close by the thousand: such peers are dropped without a
// lookup or a warning, and what they make the server log stays within the outsiders' pool of the
// log. A refused user's connections are logged within the same pool: the connection line naming
// it, the refusal; and the count of what was left out comes once the window has ended, on the
// server's own clock (no other line brings it).
TEST_F(MessageServerTest, ConnectAndCloseFloodsAndRefusalsDoNotFloodTheLog) {
    using Budget = qvCOR::LogBudget;
    qvTEST::LogCapture log;
    for (std::size_t i = 0; i < 3 * Budget::kOutsidersShare.lines; ++i) {
        Socket gone = connectLoopback(kPort);
        if (i % 2 == 0) {
            linger reset{1, 0};
            ::setsockopt(gone.fd(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        }
    }
    Socket good = connectLoopback(kPort);
    ASSERT_TRUE(good.writeAll(frame("served")));
    // A peer may still have been there when it was accepted: it then came and went as a client.
    const auto served = [this] {
        const auto seen = events.all();
        return std::any_of(seen.begin(), seen.end(), [](const std::string& e) { return e.find(": served") != std::string::npos; });
    };
    for (int i = 0; i < 500 && !served(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(served());
    const auto warnings = log.messages("ipc", "WARN");
    EXPECT_TRUE(warnings.empty()) << warnings.front();
    const auto debug = log.messages("ipc", "DEBUG");
    EXPECT_LE(std::count_if(debug.begin(), debug.end(),
                            [](const std::string& m) { return m.find("left before it was served") != std::string::npos; }),
              static_cast<long>(Budget::kOutsidersShare.lines));

    if (::geteuid() != 0) return;  // the refusals below need a socket of another user
    advanceClock(Budget::kWindow);
    log.clear();
    const std::string refusal = "refused a client of uid " + std::to_string(kNobody);
    const auto refusals = [&] {
        const auto warned = log.messages("ipc", "WARN");
        return std::count_if(warned.begin(), warned.end(), [&](const std::string& m) { return m.find(refusal) != std::string::npos; });
    };
    qvTEST::ScopedEnvironment group("QV_SERVICE_GROUP", "qv-no-such-group");
    for (std::size_t i = 0; i < Budget::kOutsidersShare.lines; ++i) {
        ScopedSocketOwner nobody(kNobody);
        Socket intruder = connectLoopback(kPort);
        EXPECT_TRUE(intruder.waitForClose());
    }
    EXPECT_TRUE(log.contains("DEBUG", "ipc", "Peer IP: 127.0.0.1 Trying to Connect to Service (uid 65534)"));
    const auto logged = refusals();
    EXPECT_GE(logged, 1);
    EXPECT_LT(logged, static_cast<long>(Budget::kOutsidersShare.lines)) << "each refusal came with its connection line";

    advanceClock(Budget::kWindow);
    EXPECT_TRUE(log.waitFor("WARN", "core", "lines caused by accounts outside the service group (uids 65534) were left out"))
        << "the window's count, on the server's clock";
}

// Outsiders of many uids, each making as many lines as a member may, leave a member's lines in
// the log: the outsiders share one pool, the member has its own share.
TEST_F(MessageServerTest, OutsidersFloodingLeaveAMembersLinesInTheLog) {
    QV_REQUIRE_ROOT();
    using Budget = qvCOR::LogBudget;
    qvTEST::SystemUser member;
    if (!member.made()) GTEST_SKIP() << member.why();
    qvTEST::ScopedEnvironment group("QV_SERVICE_GROUP", member.group());
    qvTEST::LogCapture log;
    // Two lines a connection (who it is, its refusal).
    for (uid_t outsider : {kNobody, uid_t{1}, uid_t{2}, uid_t{3}, uid_t{4}, uid_t{5}, uid_t{6}, uid_t{7}}) {
        for (std::size_t i = 0; i < Budget::kMemberShare.lines / 2; ++i) {
            ScopedSocketOwner owner(outsider);
            Socket intruder = connectLoopback(kPort);
            EXPECT_TRUE(intruder.waitForClose());
        }
    }
    Socket client;
    {
        ScopedSocketOwner owner(member.uid());
        client = connectLoopback(kPort);
    }
    ASSERT_TRUE(client.writeAll(frame("from a member")));
    EXPECT_EQ(events.waitFor(2), (std::vector<std::string>{"connected 1", "1: from a member"}));
    EXPECT_TRUE(log.contains("DEBUG", "ipc", "Trying to Connect to Service (uid " + std::to_string(member.uid()) + ")"))
        << "the member's connection line";
    advanceClock(Budget::kWindow);
    EXPECT_TRUE(log.waitFor("WARN", "core", "lines caused by accounts outside the service group (uids 1, 2, 3, 4, 5, 6, 7, 65534)"));
}

// The io thread stops the server (as a service's own handler or a test's fake service does)
// while another thread destroys it: the destructor waits for the teardown still running, so
// nothing of the server is freed under it.
TEST_F(MessageServerTest, StoppedOnTheIoThreadThenDestroyedElsewhereWaitsForTheTeardown) {
    Socket client = connectClient(1);
    std::promise<void> tearingDown;
    std::mutex lock;
    std::condition_variable changed;
    bool destroyed = false;
    bool destroyedDuringTeardown = false;
    server->clientDisconnected().connect([&](unsigned) {
        tearingDown.set_value();
        std::unique_lock<std::mutex> guard(lock);
        // The destructor must not return before this handler does: wait a moment for it.
        destroyedDuringTeardown = changed.wait_for(guard, std::chrono::seconds(1), [&] { return destroyed; });
    });
    boost::asio::post(io.io(), [this] { server->stop(); });
    tearingDown.get_future().wait();
    server.reset();
    {
        std::lock_guard<std::mutex> guard(lock);
        destroyed = true;
    }
    changed.notify_all();
    io.runOnIo([] {});  // the teardown has ended
    EXPECT_FALSE(destroyedDuringTeardown) << "the server was destroyed while its teardown ran";
}

TEST(MessageServerUsers, RootAndOwnUserAreAllowed) {
    EXPECT_TRUE(qvIPC::clientUserAllowed(0));
    EXPECT_TRUE(qvIPC::clientUserAllowed(::geteuid()));
    ::setenv("QV_SERVICE_GROUP", "qv-no-such-group", 1);
    std::string why;
    EXPECT_FALSE(qvIPC::clientUserAllowed(kNobody == ::geteuid() ? 1 : kNobody, &why));
    EXPECT_NE(why.find("qv-no-such-group"), std::string::npos);
    ::unsetenv("QV_SERVICE_GROUP");
}

}  // namespace
