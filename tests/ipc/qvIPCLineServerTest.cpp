// The line server against raw loopback clients: lines in and out, one client at a time,
// keep-listening, the peer's owner, the line-length bound.
#include "qvIPCLineServer.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <memory>

#include "qvTESTIoThread.h"
#include "qvTESTSockets.h"
#include "qvTESTEnvironment.h"
#include "qvTESTLogCapture.h"

using namespace qvTEST;
using namespace std::chrono_literals;

namespace {

// Each test gets its own io thread, log capture and event log; the server's signals become strings
// such as "connected" or "line:abc" in firing order, so tests can compare whole sequences.
class LineServerTest : public ::testing::Test {
protected:
    // The handlers are connected before any test calls start, so the first client's "connected"
    // cannot be missed.
    LineServerTest() : server(std::make_unique<qvIPC::LineServer>(io.io())) {
        server->connected().connect([this] { events.add("connected"); });
        server->disconnected().connect([this] { events.add("disconnected"); });
        server->lineReceived().connect([this](const std::string& line) { events.add("line:" + line); });
    }
    ~LineServerTest() override {
        server->stop();
        // Destroy the server on the io thread after its posted steps, as an owner would.
        io.runOnIo([this] { server.reset(); });
    }

    // Starts on a system-chosen port and connects one client, waiting until it is served.
    Socket startAndConnect() {
        server->start(0);
        Socket client = connectLoopback(server->port());
        EXPECT_TRUE(client.valid());
        // Comparing against exactly {"connected"} also fails if some other event arrived first or
        // alongside it.
        EXPECT_EQ(events.waitFor(1), std::vector<std::string>{"connected"});
        return client;
    }

    // Members are destroyed in reverse order, so the log capture, declared first, outlives the io
    // thread and still records what it logs while it winds down.
    qvTEST::LogCapture log;
    IoThread io;
    EventLog events;
    std::unique_ptr<qvIPC::LineServer> server;
};

TEST_F(LineServerTest, StartsOnChosenPortOfLoopbackOnlyAndOnce) {
    EXPECT_EQ(server->port(), 0);
    server->start(0);
    const uint16_t port = server->port();
    ASSERT_NE(port, 0);
    EXPECT_TRUE(log.contains("INFO", "ipc", "Listening on port " + std::to_string(port)));

    // A second start while listening leaves the first port in place rather than rebinding.
    server->start(0);
    EXPECT_EQ(server->port(), port);

    // Bound to 127.0.0.1, not to every address: another loopback address finds nobody.
    EXPECT_FALSE(connectLoopback(port, "127.0.0.2").valid());
    server->stop();
    EXPECT_EQ(server->port(), 0);
}

// A port another socket already listens on makes start throw, with "bind" in the error text;
// port() then stays 0.
TEST_F(LineServerTest, PortInUseReachesTheCaller) {
    Socket taken = listenLoopback();
    try {
        server->start(taken.localPort());
        FAIL() << "start on a port in use succeeded";
    } catch (const boost::system::system_error& error) {
        EXPECT_NE(std::string(error.what()).find("bind"), std::string::npos) << error.what();
    }
    EXPECT_EQ(server->port(), 0);
}

// The writes go to the socket as separate pieces; lines holds what lineReceived should report,
// without the "\r\n".
struct Chunking {
    const char* name;
    std::vector<std::string> writes;
    std::vector<std::string> lines;
};

TEST_F(LineServerTest, LinesArriveWholeWithoutTheirEnd) {
    // Only "\r\n" ends a line: a lone "\r" stays in the text, and an empty line is still reported.
    const Chunking cases[] = {
        {"two lines in one segment", {"SUCCESS: one\r\n>STATE:two\r\n"}, {"SUCCESS: one", ">STATE:two"}},
        {"a line in pieces", {"hel", "lo wor", "ld\r", "\n"}, {"hello world"}},
        {"an empty line", {"\r\n"}, {""}},
        {"a lone carriage return inside", {"a\rb\r\n"}, {"a\rb"}},
    };
    Socket client = startAndConnect();
    // Counts every event so far, starting at 1 for "connected": after the first case it is 3,
    // after the second 4.
    std::size_t expected = 1;
    for (const Chunking& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string& piece : c.writes) {
            ASSERT_TRUE(client.writeAll(piece));
            // The pause makes each piece arrive as its own read, so lines joined across reads are
            // exercised.
            std::this_thread::sleep_for(5ms);  // separate segments
        }
        expected += c.lines.size();
        const std::vector<std::string> all = events.waitFor(expected);
        ASSERT_EQ(all.size(), expected);
        for (std::size_t i = 0; i < c.lines.size(); ++i) {
            // The case's first line sits at expected minus its line count: for "a line in pieces",
            // 4 - 1 = 3.
            EXPECT_EQ(all[expected - c.lines.size() + i], "line:" + c.lines[i]);
        }
    }
}

TEST_F(LineServerTest, SendLinePutsTextAndLineEndOnTheWire) {
    Socket client = startAndConnect();
    server->sendLine("quit");
    // Six bytes: the four of "quit" plus the "\r\n" that sendLine appends.
    EXPECT_EQ(client.readExactly(6), "quit\r\n");
    EXPECT_TRUE(client.staysSilent(50ms));

    for (int i = 0; i < 3; ++i) server->sendLine("line " + std::to_string(i));
    EXPECT_EQ(client.readExactly(24), "line 0\r\nline 1\r\nline 2\r\n");
}

// Written into the socket that waits for a client, an early line used to break that session's
// writing for good; now it is dropped and the client accepted later is served.
TEST_F(LineServerTest, LineSentBeforeAnyClientIsDroppedAndLaterLinesArrive) {
    server->start(0);
    server->sendLine("early");
    ASSERT_TRUE(log.waitFor("WARN", "ipc", "no client is connected"));
    Socket client = connectLoopback(server->port());
    ASSERT_EQ(events.waitFor(1), std::vector<std::string>{"connected"});
    server->sendLine("late");
    // Only "late" reaches the client, so "early" was never queued for it.
    EXPECT_EQ(client.readExactly(6), "late\r\n");
}

TEST_F(LineServerTest, KeepListeningServesTheNextClient) {
    server->setKeepListening(true);
    EXPECT_TRUE(server->keepListening());
    Socket first = startAndConnect();
    first.reset();
    // The two events are "connected" and then "disconnected" for the first client.
    ASSERT_EQ(events.waitFor(2).size(), 2u);

    Socket second = connectLoopback(server->port());
    ASSERT_TRUE(second.writeAll("hello\r\n"));
    EXPECT_EQ(events.waitFor(4), (std::vector<std::string>{"connected", "disconnected", "connected", "line:hello"}));
    server->sendLine("to second");
    EXPECT_EQ(second.readExactly(11), "to second\r\n");
}

TEST_F(LineServerTest, WithoutKeepListeningTheNextClientWaitsUnserved) {
    Socket first = startAndConnect();
    first.reset();
    ASSERT_EQ(events.waitFor(2), (std::vector<std::string>{"connected", "disconnected"}));
    // Without keep-listening the server takes a single client; the second one's bytes produce no
    // event and no answer.
    Socket second = connectLoopback(server->port());  // lands in the backlog
    ASSERT_TRUE(second.writeAll("ignored\r\n"));
    EXPECT_TRUE(second.staysSilent(100ms));
    EXPECT_EQ(events.all().size(), 2u);
}

TEST_F(LineServerTest, PeerOfAnotherUserIsRefusedAndTheRightOneServed) {
    // Making a socket owned by another user needs root; kNobody appears in the log as uid 65534.
    QV_REQUIRE_ROOT();
    server->start(0);
    Socket stranger;
    {
        ScopedSocketOwner nobody(kNobody);
        stranger = newSocket();
    }
    ASSERT_TRUE(connectSocket(stranger, server->port()));
    stranger.writeAll("username \"Auth\" evil\r\n");
    EXPECT_TRUE(stranger.waitForClose());
    EXPECT_TRUE(log.waitFor("WARN", "ipc", "refused a client on port " + std::to_string(server->port()) +
                                               " owned by uid 65534"));

    Socket ours = connectLoopback(server->port());
    ASSERT_TRUE(ours.writeAll("fine\r\n"));
    // The refused stranger left no event, so the served client's "connected" is the first one.
    EXPECT_EQ(events.waitFor(2), (std::vector<std::string>{"connected", "line:fine"}));
}

TEST_F(LineServerTest, OverLongLineClosesTheClient) {
    Socket client = startAndConnect();
    // The longest line allowed is kMaxLineLength bytes, which the log gives as 65536; one byte
    // more closes the client.
    const std::string longest(qvIPC::LineServer::kMaxLineLength, 'x');
    ASSERT_TRUE(client.writeAll(longest + "\r\n"));
    ASSERT_EQ(events.waitFor(2).size(), 2u);
    // EXPECT_TRUE with a short message keeps a failure from printing two 64 KiB strings.
    EXPECT_TRUE(events.all()[1] == "line:" + longest) << "the longest line allowed did not arrive whole";

    // The result is not asserted because the server may close the connection before it has taken
    // all of the bytes.
    client.writeAll(longest + "y\r\n");
    EXPECT_TRUE(client.waitForClose());
    const std::vector<std::string> all = events.waitFor(3);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[2], "disconnected");
    EXPECT_TRUE(log.contains("WARN", "ipc", "line longer than 65536 bytes, closing the client."));
}

TEST_F(LineServerTest, ClientThatNeverReadsIsCutOffAtTheQueueBound) {
    server->start(0);
    Socket client = newSocket();
    // A small receive buffer lowers how much the kernel holds for the client before the server's
    // own queue has to grow.
    const int small = 4096;
    ::setsockopt(client.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    ASSERT_TRUE(connectSocket(client, server->port()));
    ASSERT_EQ(events.waitFor(1), std::vector<std::string>{"connected"});

    const std::string line(8190, 'q');
    // Enough to fill the kernel's buffers (a few MiB on loopback) and then the queue.
    const std::size_t enough = 32 * qvIPC::LineServer::kMaxQueuedBytes / line.size();
    for (std::size_t i = 0; i < enough && events.all().size() == 1; ++i) server->sendLine(line);
    EXPECT_EQ(events.waitFor(2).back(), "disconnected");
    EXPECT_TRUE(log.contains("ERROR", "ipc", "the client does not read"));
    EXPECT_TRUE(client.waitForClose(60s));
}

TEST_F(LineServerTest, StopKeepsTheConnectedClientAndAcceptsNoOther) {
    Socket client = startAndConnect();
    const uint16_t port = server->port();
    server->stop();
    EXPECT_EQ(server->port(), 0);
    // An empty task run on the io thread ensures that the listener close queued by stop has run
    // before the connect attempt.
    io.runOnIo([] {});  // the listener closes on the io thread
    EXPECT_FALSE(connectLoopback(port).valid());

    ASSERT_TRUE(client.writeAll("still here\r\n"));
    EXPECT_EQ(events.waitFor(2).back(), "line:still here");
    client.reset();
    EXPECT_EQ(events.waitFor(3).back(), "disconnected");
}

TEST_F(LineServerTest, StopWhileWaitingEndsTheAccept) {
    server->start(0);
    const uint16_t port = server->port();
    server->stop();
    // Stopping ends the pending accept with an error, which is logged as a WARN from onAccept.
    EXPECT_TRUE(log.waitFor("WARN", "ipc", "Server::onAccept: "));
    EXPECT_FALSE(connectLoopback(port).valid());
    server->start(0);  // and it starts again
    EXPECT_NE(server->port(), 0);
}

TEST_F(LineServerTest, ClientGoneWhileReadingPartOfALineIsReportedOnce) {
    Socket client = startAndConnect();
    client.writeAll("half a li");
    client.reset();
    EXPECT_EQ(events.waitFor(2), (std::vector<std::string>{"connected", "disconnected"}));
    // A partial line at the close is not reported as a line and logs no ERROR.
    EXPECT_TRUE(log.messages("ipc", "ERROR").empty());
}

}  // namespace
