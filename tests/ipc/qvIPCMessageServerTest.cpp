#include "qvIPCMessageServer.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/post.hpp>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "qvCORLogBudget.h"
#include "qvIPCClientShares.h"
#include "qvIPCConnectionIntake.h"
#include "qvIPCSessionIdPool.h"
#include "qvTESTChildProcess.h"
#include "qvTESTEventually.h"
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
    // Holds the io thread until `release` is set, and returns once it is held: a turn the thread
    // had begun before is over, so what the test queues next waits for the release.
    void holdIoThread(std::promise<void>& release) {
        std::promise<void> holding;
        boost::asio::post(io.io(), [held = release.get_future().share(), &holding] {
            holding.set_value();
            held.wait();
        });
        holding.get_future().wait();
    }
    // Holds the intake until `release` is set: the io thread held while connections of root's are
    // handed over and not taken, and each intake thread waiting to hand over one more. A
    // connection made next waits in the kernel's queue. Returns those connections.
    std::vector<Socket> holdIntake(std::promise<void>& release);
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
    EXPECT_TRUE(qvTEST::eventually(served));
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

// A local user's connection, its socket made as that user (needs root).
Socket connectAs(uid_t uid) {
    ScopedSocketOwner owner(uid);
    return connectLoopback(50505);
}

// The kernel's sockets whose local end is the loopback port: each one's state (as the kernel's
// table numbers them: "08" CLOSE_WAIT, "0A" listening) and receive queue (for a listening
// socket, the connections waiting in its queue, not taken yet).
std::vector<std::pair<std::string, std::size_t>> socketsAt(uint16_t port) {
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);  // the heading
    std::ostringstream local;
    local << "0100007F:" << std::uppercase << std::hex << port;
    std::vector<std::pair<std::string, std::size_t>> sockets;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, address, remote, state, queues;
        fields >> slot >> address >> remote >> state >> queues;
        if (address != local.str()) continue;
        sockets.emplace_back(state, std::stoul(queues.substr(queues.find(':') + 1), nullptr, 16));
    }
    return sockets;
}

// How many connections to the port the kernel holds whose peer has closed its end (CLOSE_WAIT),
// taken by the server or still in its queue.
std::size_t closeWaiting(uint16_t port) {
    const auto sockets = socketsAt(port);
    return std::count_if(sockets.begin(), sockets.end(), [](const auto& socket) { return socket.first == "08"; });
}

// How many connections wait in the queue of the listener on the port.
std::size_t queuedAt(uint16_t port) {
    for (const auto& [state, queue] : socketsAt(port)) {
        if (state == "0A") return queue;
    }
    return 0;
}

// What a user is allowed is remembered, but a change of the group is seen at once: a member
// removed from the service group (as gpasswd or usermod rewrite /etc/group) is refused at its
// next connection, and let in again once it is a member again. Its connection already served
// stays.
TEST_F(MessageServerTest, AChangeOfTheServiceGroupCountsFromTheNextConnection) {
    QV_REQUIRE_ROOT();
    qvTEST::SystemUser member;
    if (!member.made()) GTEST_SKIP() << member.why();
    qvTEST::ScopedEnvironment group("QV_SERVICE_GROUP", member.group());
    qvTEST::LogCapture log;
    Socket first = connectAs(member.uid());
    ASSERT_TRUE(events.waitFor("connected 1"));
    struct Case {
        const char* name;
        std::vector<std::string> command;
        bool served;
    };
    const Case cases[] = {
        {"removed by gpasswd", {"gpasswd", "-d", member.name(), member.group()}, false},
        {"added again by gpasswd", {"gpasswd", "-a", member.name(), member.group()}, true},
        {"removed by usermod", {"usermod", "-r", "-G", member.group(), member.name()}, false},
        {"added again by usermod", {"usermod", "-a", "-G", member.group(), member.name()}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string output;
        ASSERT_EQ(ChildProcess::run(c.command, &output), 0) << output;
        log.clear();
        events.clear();
        Socket next = connectAs(member.uid());
        if (c.served) {
            ASSERT_TRUE(next.writeAll(frame("a member again")));
            ASSERT_TRUE(events.waitForPrefix("connected ")) << events.text();
            const std::string id = events.all().front().substr(10);
            EXPECT_TRUE(events.waitFor(id + ": a member again")) << events.text();
            next.reset();
            EXPECT_TRUE(events.waitFor("disconnected " + id));
        } else {
            EXPECT_TRUE(next.waitForClose());
            EXPECT_TRUE(log.waitFor("WARN", "ipc",
                                    "refused a client of uid " + std::to_string(member.uid()) +
                                        ": the user is not a member of the service group"));
            EXPECT_TRUE(events.all().empty()) << events.text();
        }
    }
    ASSERT_TRUE(first.writeAll(frame("still served")));
    EXPECT_TRUE(events.waitFor("1: still served"));
}

// Connections are taken, screened and dropped on a thread of their own: while the io thread is
// held (a client's request waiting for it), a thousand connections an outsider churned (connected
// and closed) are dropped and outsiders holding theirs are refused, each with a reset; the request
// is delivered once the thread goes on, behind none of them.
TEST_F(MessageServerTest, ConnectionsAreScreenedAndDroppedWhileTheIoThreadServes) {
    QV_REQUIRE_ROOT();
    qvTEST::ScopedEnvironment group("QV_SERVICE_GROUP", "qv-no-such-group");
    Socket served = connectClient(1);
    std::promise<void> release;
    holdIoThread(release);
    ASSERT_TRUE(served.writeAll(frame("request")));
    constexpr std::size_t kChurned = 1000, kOutsiders = 100;
    for (std::size_t i = 0; i < kChurned; ++i) connectAs(kNobody);  // each closed at once
    std::vector<Socket> outsiders;
    for (std::size_t i = 0; i < kOutsiders; ++i) outsiders.push_back(connectAs(kNobody));
    for (const Socket& outsider : outsiders) EXPECT_TRUE(outsider.waitForReset(std::chrono::seconds(30)));
    EXPECT_TRUE(qvTEST::eventually([] { return closeWaiting(kPort) == 0 && queuedAt(kPort) == 0; }))
        << closeWaiting(kPort) << " churned connections' ends still held";
    EXPECT_TRUE(events.all() == std::vector<std::string>{"connected 1"}) << events.text();
    release.set_value();
    EXPECT_TRUE(events.waitFor("1: request"));
}

// kHandoffs handed over, and one more on each intake thread.
constexpr std::size_t kHoldingIntake = qvIPC::ConnectionIntake::kHandoffs + qvIPC::ConnectionIntake::kThreads;

std::vector<Socket> MessageServerTest::holdIntake(std::promise<void>& release) {
    holdIoThread(release);
    std::vector<Socket> held;
    for (std::size_t i = 0; i < kHoldingIntake; ++i) held.push_back(connectLoopback(kPort));
    EXPECT_TRUE(qvTEST::eventually([] { return queuedAt(kPort) == 0; })) << "the intake took them";
    return held;
}

// A client may send its requests and shut down its sending side, waiting for the answers (as a
// one-shot client does), or send and close at once. Its requests are served and answered whenever
// the server takes the connection and reads them: the session reads the request and the end
// together (the io thread held meanwhile), or the intake takes the connection only after its end
// (the intake held: the io thread held while connections of root's are handed over and not taken,
// and each intake thread waits to hand over one more). One that closed at once, taken after its
// end, cannot be attributed to any user and is refused with a WARN, never dropped unsaid.
// The handler answers as the service's do: at once ("request"); two steps of the io thread later,
// holding the connection meanwhile as the service holds it for an update's outcome ("later"); or
// with 120 answers of 8,000 bytes ("bulk"), which a client may read only once the server has
// ended the connection (what the kernel still had to send then arrives whole, not thrown away by
// a reset), or cut short by a reset of its own once the server has read its end (the session,
// whose write fails then, ends all the same).
TEST_F(MessageServerTest, ARequestSentWithItsEndIsServed) {
    constexpr std::size_t kBulkAnswers = 120, kBulkBytes = 8000;
    server->messageReceived().connect([this](unsigned id, const std::string& text) {
        if (text == "later") {
            boost::asio::post(io.io(), [this, id, due = server->answerDue(id)] { server->send(id, "re: later"); });
        } else if (text == "bulk") {
            for (std::size_t i = 0; i < kBulkAnswers; ++i) server->send(id, std::string(kBulkBytes, 'b'));
        } else {
            server->send(id, "re: " + text);
        }
    });
    enum class Held { Nothing, IoThread, Intake };
    enum class Client {
        HalfCloses,                // shuts down its sending side and reads
        Closes,                    // closes at once
        ReadsOnceEnded,            // shuts down its sending side, reads once the server ended the connection
        ResetsOnceItsEndIsRead,    // shuts down its sending side, resets once the server read that
    };
    struct Case {
        const char* name;
        Held held;
        Client client;
        const char* request;
        bool served;
    };
    const Case cases[] = {
        {"half-closed, taken at once", Held::Nothing, Client::HalfCloses, "request", true},
        {"half-closed, read with its end", Held::IoThread, Client::HalfCloses, "request", true},
        {"half-closed, taken after its end", Held::Intake, Client::HalfCloses, "request", true},
        {"closed, read with its end", Held::IoThread, Client::Closes, "request", true},
        {"closed, taken after its end", Held::Intake, Client::Closes, "request", false},
        {"half-closed, answered two steps later", Held::Nothing, Client::HalfCloses, "later", true},
        {"half-closed, read with its end, answered two steps later", Held::IoThread, Client::HalfCloses, "later", true},
        {"half-closed, 120 answers read once the connection ended", Held::Nothing, Client::ReadsOnceEnded, "bulk", true},
        {"half-closed, reset while 120 answers wait", Held::Nothing, Client::ResetsOnceItsEndIsRead, "bulk", true},
    };
    qvTEST::LogCapture log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool halfCloses = c.client != Client::Closes;
        for (int round = 0; round < 3; ++round) {
            events.clear();
            log.clear();
            std::promise<void> release;
            std::vector<Socket> handedOver;  // the io thread held while they are handed over
            if (c.held == Held::IoThread) {
                Socket client = connectClient(1);
                holdIoThread(release);
                handedOver.push_back(std::move(client));
            } else if (c.held == Held::Intake) {
                handedOver = holdIntake(release);
            }
            Socket client;
            if (c.held == Held::IoThread) {
                client = std::move(handedOver.front());
            } else if (c.client == Client::ResetsOnceItsEndIsRead) {
                // A small window keeps the answers waiting in the server's session while it reads the end.
                client = newSocket();
                const int small = 4096;
                ::setsockopt(client.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
                ASSERT_TRUE(connectSocket(client, kPort));
            } else {
                client = connectLoopback(kPort);
            }
            ASSERT_TRUE(client.writeAll(frame(c.request)));
            if (halfCloses) {
                ASSERT_EQ(::shutdown(client.fd(), SHUT_WR), 0);
            } else {
                client.reset();
            }
            if (c.held == Held::Intake) {
                EXPECT_TRUE(qvTEST::eventually([] { return queuedAt(kPort) == 1; })) << "the client waits in the queue";
            }
            if (c.held != Held::Nothing) release.set_value();
            handedOver.clear();
            if (c.client == Client::ReadsOnceEnded) {
                ASSERT_TRUE(events.waitFor("disconnected 1")) << events.text();
                std::size_t whole = 0;
                for (std::string answer; whole < kBulkAnswers && readFrame(client, answer, std::chrono::seconds(30)) &&
                                         answer.size() == kBulkBytes;) {
                    ++whole;
                }
                EXPECT_EQ(whole, kBulkAnswers) << "answers the kernel had still to send when the server closed";
                EXPECT_TRUE(client.waitForClose(std::chrono::seconds(30)));
                EXPECT_FALSE(client.waitForReset(std::chrono::milliseconds(0)));
            } else if (c.client == Client::ResetsOnceItsEndIsRead) {
                ASSERT_TRUE(log.waitFor("INFO", "ipc", "Session: Connection cleanly shutdown."));
                pollfd answered{client.fd(), POLLIN, 0};
                ASSERT_EQ(::poll(&answered, 1, 30000), 1) << "the answers on their way";
                const linger abort{1, 0};
                ::setsockopt(client.fd(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
                client.reset();
            } else if (halfCloses) {
                std::string answer;
                EXPECT_TRUE(readFrame(client, answer, std::chrono::seconds(30)));
                EXPECT_EQ(answer, std::string("re: ") + c.request);
                EXPECT_TRUE(client.waitForClose(std::chrono::seconds(30)));
            } else if (c.served) {
                EXPECT_TRUE(qvTEST::eventually([&] { return events.text().find(": request") != std::string::npos; }))
                    << events.text();
            } else {
                EXPECT_TRUE(log.waitFor("WARN", "ipc", "refused a client that closed its connection before its user could "
                                                       "be known: what it sent (11 bytes) is not served"));
                EXPECT_EQ(events.text().find(": request"), std::string::npos) << events.text();
            }
            // The next round begins once the server has served and ended every connection of this one.
            const std::size_t served = (c.held == Held::Intake ? kHoldingIntake : 0) + (c.served ? 1 : 0);
            EXPECT_TRUE(qvTEST::eventually([&] {
                const auto seen = events.all();
                const auto count = [&](const char* prefix) {
                    return static_cast<std::size_t>(std::count_if(seen.begin(), seen.end(), [prefix](const std::string& e) {
                        return e.rfind(prefix, 0) == 0;
                    }));
                };
                return count("connected ") == served && count("disconnected ") == served;
            })) << events.text();
        }
    }
}

// A request sent and closed before the intake took its connection may have been a member's: its
// refusal is charged to the outsiders (no user can be known), and where their share of the log,
// spent by an outsider's refused connections, leaves those refusals out, the window's count of
// what the share left out says how many of them were such refusals.
TEST_F(MessageServerTest, RequestsLostBeforeTheirUserWasKnownAreCountedWhereTheirRefusalIsLeftOut) {
    QV_REQUIRE_ROOT();
    using Budget = qvCOR::LogBudget;
    constexpr int kLost = 3;
    qvTEST::ScopedEnvironment group("QV_SERVICE_GROUP", "qv-no-such-group");
    qvTEST::LogCapture log;
    for (std::size_t i = 0; i < Budget::kOutsidersShare.lines; ++i) EXPECT_TRUE(connectAs(kNobody).waitForClose());
    for (int lost = 0; lost < kLost; ++lost) {
        std::promise<void> release;
        std::vector<Socket> handedOver = holdIntake(release);
        Socket client = connectLoopback(kPort);
        ASSERT_TRUE(client.writeAll(frame("request")));
        client.reset();
        EXPECT_TRUE(qvTEST::eventually([] { return queuedAt(kPort) == 1; })) << "the client waits in the queue";
        release.set_value();
        handedOver.clear();
        // Refused (and its line charged) before its connection is closed.
        EXPECT_TRUE(qvTEST::eventually([] { return closeWaiting(kPort) == 0 && queuedAt(kPort) == 0; }));
    }
    EXPECT_FALSE(log.contains("WARN", "ipc", "closed its connection before its user could be known"))
        << "the outsiders' share was spent: each refusal left out";
    advanceClock(Budget::kWindow);
    EXPECT_TRUE(log.waitFor("WARN", "core",
                            "lines caused by accounts outside the service group (uids 65534) were left out of the log"));
    EXPECT_TRUE(log.contains("WARN", "core",
                             "; " + std::to_string(kLost) + " of them refused clients that closed their connection "
                             "before their user could be known (what they sent was not served)"))
        << log.messages("core", "WARN").back();
    EXPECT_EQ(events.text().find(": request"), std::string::npos) << events.text();
}

// A client closed and connected again at once finds its old connection still counted while the
// server has not read that one's end; where other users hold every further connection, it waits
// for the old one to go, a second at most (kClosingWait): served once it goes within that,
// refused (for others' connections) while it is still being read after it. The old connection is kept being
// read by messages that each take the io thread 20 ms; the io thread is held until both the old
// connection's messages and end and the new connection wait, so the new one is taken within a
// message or two of the first, and the old one ends no sooner than its messages' time after it.
// An old connection read for a second and a half tells a wait of a second from one of two: the
// new connection is refused before the old one ends, however slowly the machine runs, where a
// wait of two would have served it then.
TEST_F(MessageServerTest, AClientReopenedAtOnceWaitsForItsClosingConnectionASecondAtMost) {
    QV_REQUIRE_ROOT();
    using Shares = qvIPC::ClientShares;
    using std::chrono::milliseconds;
    constexpr milliseconds kSlowMessage{20};
    constexpr milliseconds kSecond{1000};
    qvTEST::SystemUser member;
    if (!member.made()) GTEST_SKIP() << member.why();
    std::vector<std::unique_ptr<qvTEST::SystemUser>> holders;
    for (std::size_t i = 0; i < Shares::kFurtherClients / (Shares::kClientsPerUser - 1); ++i) {
        holders.push_back(std::make_unique<qvTEST::SystemUser>(member, "h" + std::to_string(i)));
        if (!holders.back()->made()) GTEST_SKIP() << holders.back()->why();
    }
    qvTEST::ScopedEnvironment group("QV_SERVICE_GROUP", member.group());
    server->messageReceived().connect([kSlowMessage](unsigned, const std::string& text) {
        if (text == "slow") std::this_thread::sleep_for(kSlowMessage);
    });
    std::vector<Socket> held;
    for (const auto& holder : holders) {
        for (std::size_t i = 0; i < Shares::kClientsPerUser; ++i) held.push_back(connectAs(holder->uid()));
    }
    ASSERT_EQ(events.waitFor(held.size()).size(), held.size()) << "every further connection is taken";
    struct Case {
        const char* name;
        milliseconds read;  // how long the old connection's messages take the io thread
        bool served;
    };
    const Case cases[] = {
        {"the old connection is still read long after the wait", 3 * kSecond, false},
        {"the old connection is still read half a second after the wait", kSecond * 3 / 2, false},
        {"the old connection goes within the wait", kSecond / 5, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        Socket old = connectAs(member.uid());
        ASSERT_TRUE(events.waitForPrefix("connected "));
        const std::string oldId = events.all().front().substr(10);
        std::string slow;
        for (long i = 0; i < c.read / kSlowMessage; ++i) slow += frame("slow");
        std::promise<void> release;
        holdIoThread(release);
        ASSERT_TRUE(old.writeAll(slow));
        old.reset();
        Socket reopened = connectAs(member.uid());
        release.set_value();
        if (c.served) {
            ASSERT_TRUE(reopened.writeAll(frame("reopened")));
            ASSERT_TRUE(events.waitFor("disconnected " + oldId));
            EXPECT_TRUE(qvTEST::eventually([&] { return events.text().find(": reopened") != std::string::npos; },
                                           std::chrono::seconds(5)))
                << events.text();
        } else {
            EXPECT_TRUE(reopened.waitForClose(std::chrono::seconds(30)));
            EXPECT_FALSE(events.waitFor("disconnected " + oldId, milliseconds(0)))
                << "refused only once its old connection had gone";
            EXPECT_TRUE(events.waitFor("disconnected " + oldId, std::chrono::seconds(30)));
        }
    }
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
