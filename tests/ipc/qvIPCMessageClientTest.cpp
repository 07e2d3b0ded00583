// The message client against raw loopback listeners: connecting once, failing and retrying,
// sends before and during the connection, and refusing a listener of the wrong user.
#include "qvIPCMessageClient.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "qvTESTIoThread.h"
#include "qvTESTSockets.h"
#include "qvTESTEnvironment.h"
#include "qvTESTLogCapture.h"

using namespace qvTEST;
using namespace std::chrono_literals;

namespace {

// Each signal becomes a string in the event log; "failed:" carries the reason that
// connectionFailed gave.
class MessageClientTest : public ::testing::Test {
protected:
    MessageClientTest() : client(std::make_unique<qvIPC::MessageClient>(io.io())) {
        client->connectionFailed().connect([this](const std::string& why) { events.add("failed:" + why); });
        client->connected().connect([this] { events.add("connected"); });
        client->disconnected().connect([this] { events.add("disconnected"); });
        client->messageReceived().connect([this](const std::string& text) { events.add("message:" + text); });
    }
    ~MessageClientTest() override {
        // The client is destroyed on the io thread, after anything already queued there.
        io.runOnIo([this] { client.reset(); });
    }

    // Holds the io thread until the returned promise is set, so steps can be ordered.
    std::promise<void> holdIo() {
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        std::promise<void> held;
        // The task signals held once it runs, then blocks the io thread until the caller sets the
        // returned promise; holdIo returns only after held is set, so every step queued later
        // waits for the release.
        boost::asio::post(io.io(), [released, &held] {
            held.set_value();
            released.wait();
        });
        held.get_future().wait();
        return release;
    }

    qvTEST::LogCapture log;
    IoThread io;
    EventLog events;
    std::unique_ptr<qvIPC::MessageClient> client;
};

TEST_F(MessageClientTest, ConnectsSendsAndReceivesInOrder) {
    Socket listener = listenLoopback();
    client->connect(listener.localPort());
    Socket service = acceptOne(listener);
    ASSERT_EQ(events.waitFor(1), std::vector<std::string>{"connected"});

    EXPECT_TRUE(client->send("hello"));
    std::string payload;
    ASSERT_TRUE(readFrame(service, payload));
    EXPECT_EQ(payload, "hello");

    // Two frames in one write must still come out as two messages, in order.
    service.writeAll(frame("one") + frame("two"));
    EXPECT_EQ(events.waitFor(3), (std::vector<std::string>{"connected", "message:one", "message:two"}));

    // The service goes away: reported, and the client never tries again by itself.
    service.reset();
    EXPECT_EQ(events.waitFor(4).back(), "disconnected");
    client->connect(listener.localPort());
    EXPECT_FALSE(acceptOne(listener, 100ms).valid());
}

// A second connect while the first is pending must not open a second connection: the listener sees
// one accept within 100 ms.
TEST_F(MessageClientTest, SecondConnectMakesNoSecondAttempt) {
    Socket listener = listenLoopback();
    client->connect(listener.localPort());
    client->connect(listener.localPort());
    Socket service = acceptOne(listener);
    ASSERT_TRUE(service.valid());
    EXPECT_FALSE(acceptOne(listener, 100ms).valid());
    EXPECT_EQ(events.waitFor(1), std::vector<std::string>{"connected"});
}

TEST_F(MessageClientTest, RefusedPortFailsOnceAndALaterConnectTriesAgain) {
    uint16_t port = 0;
    {
        Socket probe = listenLoopback();
        port = probe.localPort();
    }
    client->connect(port);
    const std::vector<std::string> failed = events.waitFor(1);
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0], "failed:Connection refused");
    EXPECT_TRUE(log.contains("WARN", "ipc", "Connection failed: Connection refused"));
    // With no session, send returns false instead of queuing.
    EXPECT_FALSE(client->send("into the void"));

    Socket listener = listenLoopback(port);
    ASSERT_TRUE(listener.valid());
    // The earlier failure does not stick: a later connect to the same port, now listened on,
    // succeeds.
    client->connect(port);
    Socket service = acceptOne(listener);
    EXPECT_EQ(events.waitFor(2), (std::vector<std::string>{"failed:Connection refused", "connected"}));
}

TEST_F(MessageClientTest, SendBeforeConnectIsDroppedSilently) {
    Socket listener = listenLoopback();
    // A send with no connection is not kept for later: the service reads nothing, and nothing is
    // logged under ipc.
    EXPECT_FALSE(client->send("too early"));
    client->connect(listener.localPort());
    Socket service = acceptOne(listener);
    ASSERT_EQ(events.waitFor(1), std::vector<std::string>{"connected"});
    EXPECT_TRUE(service.staysSilent(50ms));
    EXPECT_TRUE(log.messages("ipc").empty());
}

// A send while the connection is being made used to write into the unconnected socket and stop
// the session's writing for good; it now waits for the connection.
TEST_F(MessageClientTest, SendWhileConnectingWaitsForTheConnection) {
    Socket listener = listenLoopback();
    // With the io thread held, connect cannot finish before the send, so "early" is queued while
    // connecting and must arrive before "later".
    std::promise<void> release = holdIo();
    client->connect(listener.localPort());
    EXPECT_TRUE(client->send("early"));
    release.set_value();
    Socket service = acceptOne(listener);
    ASSERT_EQ(events.waitFor(1), std::vector<std::string>{"connected"});
    EXPECT_TRUE(client->send("later"));
    std::string first, second;
    ASSERT_TRUE(readFrame(service, first));
    ASSERT_TRUE(readFrame(service, second));
    EXPECT_EQ(first, "early");
    EXPECT_EQ(second, "later");
}

TEST_F(MessageClientTest, OverLongSendIsRefused) {
    Socket listener = listenLoopback();
    client->connect(listener.localPort());
    Socket service = acceptOne(listener);
    ASSERT_EQ(events.waitFor(1), std::vector<std::string>{"connected"});
    // A payload of 8193 bytes is refused, and the session stays usable for the next send.
    EXPECT_FALSE(client->send(std::string(8193, 'x')));
    EXPECT_TRUE(client->send("still fine"));
    std::string payload;
    ASSERT_TRUE(readFrame(service, payload));
    EXPECT_EQ(payload, "still fine");
}

// The GUI thread and the io thread (answering what the service sent) send at the same time.
TEST_F(MessageClientTest, SendsFromTheGuiAndTheIoThreadKeepTheirOrder) {
    // This handler runs on the io thread, so its echoes are sent while the gui thread is sending.
    client->messageReceived().connect([this](const std::string& text) { client->send("echo:" + text); });
    Socket listener = listenLoopback();
    client->connect(listener.localPort());
    Socket service = acceptOne(listener);
    ASSERT_EQ(events.waitFor(1), std::vector<std::string>{"connected"});

    constexpr int kEach = 100;
    std::thread gui([this] {
        for (int i = 0; i < kEach; ++i) client->send("gui:" + std::to_string(i));
    });
    std::string requests;
    for (int i = 0; i < kEach; ++i) requests += frame(std::to_string(i));
    service.writeAll(requests);

    // Read first, judge after the sender is joined: no fatal assertion while it runs.
    std::vector<std::string> payloads;
    for (int received = 0; received < 2 * kEach; ++received) {
        std::string payload;
        if (!readFrame(service, payload)) break;
        payloads.push_back(payload);
    }
    gui.join();
    ASSERT_EQ(payloads.size(), static_cast<std::size_t>(2 * kEach));
    // The two senders may interleave freely; only each one's own order is checked, gui:0 to gui:99
    // and echo:0 to echo:99.
    int nextGui = 0, nextEcho = 0;
    for (const std::string& payload : payloads) {
        if (payload.rfind("gui:", 0) == 0) {
            ASSERT_EQ(payload, "gui:" + std::to_string(nextGui++));
        } else {
            ASSERT_EQ(payload, "echo:" + std::to_string(nextEcho++));
        }
    }
}

// A local user who took the service's port while the service was down must get nothing.
TEST_F(MessageClientTest, ListenerOfAnotherUserIsRefusedAndGetsNothing) {
    QV_REQUIRE_ROOT();
    Socket listener;
    {
        ScopedSocketOwner nobody(kNobody);
        // The listener is created as kNobody, so its socket belongs to uid 65534 and not to the
        // service user.
        listener = listenLoopback();
    }
    // Holding the io thread makes the connect and the send both wait, so the refusal must also
    // stop a send that is queued during the connect.
    std::promise<void> release = holdIo();
    client->connect(listener.localPort());
    client->send("username and password");
    release.set_value();

    // Without QV_SERVICE_USER set, the message names root, uid 0, as the service user.
    const std::string expected = "failed:port " + std::to_string(listener.localPort()) +
                                 " belongs to uid 65534, not to the service user \"root\" (uid 0)";
    EXPECT_EQ(events.waitFor(1), std::vector<std::string>{expected});
    Socket impostor = acceptOne(listener);
    // No byte reaches the impostor within 200 ms.
    EXPECT_EQ(impostor.readExactly(1, 200ms), "");
    EXPECT_TRUE(impostor.waitForClose());
    EXPECT_FALSE(client->send("more")) << "the refused session is still held";
}

// The same with a listener in a process of its own that runs wholly as nobody and accepts.
TEST_F(MessageClientTest, ServiceProcessOfAnotherUserIsRefused) {
    QV_REQUIRE_ROOT();
    int portPipe[2];
    // The pipe carries the child's chosen port back to the parent as two bytes.
    ASSERT_EQ(::pipe(portPipe), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Only system calls from here: the parent has threads.
        if (::setresgid(kNobody, kNobody, kNobody) != 0 || ::setresuid(kNobody, kNobody, kNobody) != 0) ::_exit(3);
        Socket own = listenLoopback();
        const uint16_t port = own.localPort();
        if (::write(portPipe[1], &port, sizeof port) != sizeof port) ::_exit(4);
        const int accepted = ::accept(own.fd(), nullptr, nullptr);
        char byte;
        // recv returns 0 only if the client closed without sending; bytes or an error give exit
        // code 1.
        const ssize_t got = ::recv(accepted, &byte, 1, 0);
        ::_exit(got == 0 ? 0 : 1);  // 0: the client closed without sending anything
    }
    ::close(portPipe[1]);
    uint16_t port = 0;
    // The read blocks until the child has written the port; if the child exits first, it returns 0
    // and the assertion fails.
    ASSERT_EQ(::read(portPipe[0], &port, sizeof port), static_cast<ssize_t>(sizeof port));
    ::close(portPipe[0]);

    client->connect(port);
    client->send("secret");
    const std::vector<std::string> seen = events.waitFor(1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_NE(seen[0].find("failed:port " + std::to_string(port) + " belongs to uid 65534"), std::string::npos)
        << seen[0];
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Exit status 0 means the child accepted the connection and saw it close with no data.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the impostor received bytes (status " << status << ")";
}

TEST_F(MessageClientTest, ServiceUserComesFromTheSetting) {
    QV_REQUIRE_ROOT();
    Socket listener;
    {
        ScopedSocketOwner nobody(kNobody);
        listener = listenLoopback();
    }
    ::setenv("QV_SERVICE_USER", "nobody", 1);
    client->connect(listener.localPort());
    const std::vector<std::string> seen = events.waitFor(1);
    ::unsetenv("QV_SERVICE_USER");
    EXPECT_EQ(seen, std::vector<std::string>{"connected"});

    client = std::make_unique<qvIPC::MessageClient>(io.io());
    ::setenv("QV_SERVICE_USER", "no-such-user-here", 1);
    // Only connectionFailed is reconnected on the new client, so later[0] is the earlier
    // "connected" and later[1] is the failure.
    client->connectionFailed().connect([this](const std::string& why) { events.add("failed:" + why); });
    client->connect(listener.localPort());
    const std::vector<std::string> later = events.waitFor(2);
    ::unsetenv("QV_SERVICE_USER");
    ASSERT_EQ(later.size(), 2u);
    EXPECT_EQ(later[1], "failed:the service user \"no-such-user-here\" does not exist");
}

}  // namespace
