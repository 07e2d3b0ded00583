// Framed sessions against a raw loopback peer that writes and reads the bytes itself.
#include "qvIPCSession.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <boost/asio/post.hpp>
#include <future>
#include <thread>

#include "qvTESTIoThread.h"
#include "qvTESTSockets.h"
#include "qvTESTLogCapture.h"

using namespace qvTEST;
using namespace std::chrono_literals;
using TcpSession = qvIPC::Session<boost::asio::ip::tcp>;

namespace {

// One session connected to a raw peer; events are "disconnected" and "message:<text>".
struct Link {
    TcpSession::Pointer session;
    Socket peer;
    EventLog events;
};

class SessionTest : public ::testing::Test {
protected:
    // The disconnect handlers capture a raw Link pointer, so their slots are dropped before
    // links.clear() frees the Links. Both steps run through runOnIo, the same path the tests use
    // to start and close sessions.
    ~SessionTest() override {
        // The sessions outlive their links while reads are pending: stop them reporting first.
        io.runOnIo([this] {
            for (auto& link : links) {
                link->session->disconnected.disconnect_all_slots();
                link->session->messageReceived.disconnect_all_slots();
            }
            links.clear();
        });
    }

    // A connected session, its signals recorded; started unless asked otherwise.
    Link& connect(bool started = true, int peerReceiveBuffer = 0) {
        // Each Link lives on the heap so that the reference returned and the raw pointer captured
        // by the handlers stay valid when links grows.
        auto link = std::make_unique<Link>();
        Socket listener = listenLoopback();
        // Buffer sizes set on the listening socket are inherited by the accepted socket, so the
        // peer's receive buffer must be set before acceptOne. A value of 0 keeps the system
        // default.
        if (peerReceiveBuffer > 0) {
            ::setsockopt(listener.fd(), SOL_SOCKET, SO_RCVBUF, &peerReceiveBuffer, sizeof peerReceiveBuffer);
        }
        link->session = TcpSession::create(io.io());
        // The loopback connect completes against the listen backlog, so the blocking acceptOne on
        // the next line always has a connection to take.
        link->session->socket().connect({boost::asio::ip::address_v4::loopback(), listener.localPort()});
        link->peer = acceptOne(listener);
        Link* raw = link.get();
        // Each handler checks that the signal passes its own session, then records the event in
        // that Link's log.
        link->session->disconnected.connect([raw](const TcpSession::Pointer& from) {
            EXPECT_EQ(from, raw->session);
            raw->events.add("disconnected");
        });
        link->session->messageReceived.connect([raw](const TcpSession::Pointer& from, const std::string& text) {
            EXPECT_EQ(from, raw->session);
            raw->events.add("message:" + text);
        });
        // With started false, nothing reads or writes until the test calls start on the io thread
        // itself.
        if (started) io.runOnIo([raw] { raw->session->start(); });
        links.push_back(std::move(link));
        return *raw;
    }

    // Members are destroyed in reverse order, so log outlives io and still captures what the io
    // thread logs while it stops.
    qvTEST::LogCapture log;
    IoThread io;
    std::vector<std::unique_ptr<Link>> links;
};

// A frame is a 4-byte big-endian length followed by that many bytes. An accepted length must be
// followed by a delivered "after" frame, which shows the stream is still in step. A rejected
// length must end the session on the header alone.
TEST_F(SessionTest, PayloadLengthsUpToTheLimitAreTakenLargerOnesEndTheSession) {
    struct Case {
        const char* name;
        uint32_t length;
        bool accepted;
    };
    const Case cases[] = {
        {"empty", 0, true},
        {"largest", 8192, true},
        {"one too many", 8193, false},
        {"top bit set", 0x80000000u, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Link& link = connect();
        // The payload is capped at 8193 bytes. For "top bit set" the header claims 2147483648
        // bytes but only 8193 'm' bytes follow, which is enough because the session must drop the
        // link before reading a body.
        const std::string payload(std::min<uint32_t>(c.length, 8193), 'm');
        ASSERT_TRUE(link.peer.writeAll(bigEndian32(c.length) + payload + frame("after")));
        const std::vector<std::string> seen = link.events.waitFor(c.accepted ? 2 : 1);
        if (c.accepted) {
            ASSERT_EQ(seen.size(), 2u);
            EXPECT_TRUE(seen[0] == "message:" + payload) << "payload of " << c.length << " bytes not delivered whole";
            EXPECT_EQ(seen[1], "message:after");
        } else {
            EXPECT_EQ(seen, std::vector<std::string>{"disconnected"});
            EXPECT_TRUE(log.contains("DEBUG", "ipc", "bodySize is too large discarding command while disconnecting client"));
            // After a rejected header the session must neither answer nor report the trailing
            // bytes as a message, so exactly one event remains.
            EXPECT_TRUE(link.peer.staysSilent(30ms));
            EXPECT_EQ(link.events.all().size(), 1u) << "read on after an over-long header";
        }
    }
}

// The cuts are chosen so that, for example, "\0\0" then "\0\3ab" completes the length 3 only in
// the second piece, and the trailing "c" completes "abc".
TEST_F(SessionTest, FramesArriveWholeHoweverTheBytesAreCut) {
    struct Case {
        const char* name;
        std::vector<std::string> writes;
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {"header split across writes", {std::string("\0\0", 2), std::string("\0\3ab", 4), "c"}, {"abc"}},
        {"two frames in one write", {frame("one") + frame("two")}, {"one", "two"}},
        {"a frame and half of the next", {frame("first") + std::string("\0\0\0\6sec", 7), "ond"}, {"first", "second"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Link& link = connect();
        for (const std::string& piece : c.writes) {
            ASSERT_TRUE(link.peer.writeAll(piece));
            std::this_thread::sleep_for(5ms);  // separate segments
        }
        std::vector<std::string> expected;
        for (const std::string& m : c.messages) expected.push_back("message:" + m);
        EXPECT_EQ(link.events.waitFor(expected.size()), expected);
    }
}

// frame("") is a bare zero header, and 8192 bytes is the largest length accepted. The bytes must
// come out as the three frames back to back, in send order.
TEST_F(SessionTest, SendsLeaveAsFramesInOrder) {
    Link& link = connect();
    EXPECT_TRUE(link.session->send("first"));
    EXPECT_TRUE(link.session->send(""));
    EXPECT_TRUE(link.session->send(std::string(8192, 'z')));
    const std::string expected = frame("first") + frame("") + frame(std::string(8192, 'z'));
    // EXPECT_TRUE on == keeps a failure from printing both 8 KB strings.
    EXPECT_TRUE(link.peer.readExactly(expected.size()) == expected);
}

// The receiver would drop the link for good, so an over-long message never leaves.
TEST_F(SessionTest, OverLongSendIsRefusedAndTheSessionGoesOn) {
    Link& link = connect();
    EXPECT_FALSE(link.session->send(std::string(8193, 'x')));
    EXPECT_TRUE(log.contains("ERROR", "ipc", "refused to send a message of 8193 bytes"));
    EXPECT_TRUE(link.session->send("fine"));
    // Reading exactly 8 bytes (a 4-byte header plus "fine") shows that none of the refused message
    // reached the peer.
    EXPECT_EQ(link.peer.readExactly(8), frame("fine"));
}

TEST_F(SessionTest, SendsBeforeStartWaitForIt) {
    Link& link = connect(false);
    link.session->send("early");
    EXPECT_TRUE(link.peer.staysSilent(30ms));
    io.runOnIo([&] { link.session->start(); });
    // Nine bytes is the 4-byte header plus "early", sent only once start has run.
    EXPECT_EQ(link.peer.readExactly(9), frame("early"));
}

// The clean case sends a frame first, so its events are the message and then "disconnected". The
// reset case sends nothing, so its only event is "disconnected".
TEST_F(SessionTest, PeerGoingAwayIsReportedOnce) {
    struct Case {
        const char* name;
        bool reset;
        const char* logLine;
    };
    const Case cases[] = {
        {"clean shutdown", false, "Session: Connection cleanly shutdown."},
        {"reset", true, "Session: Connection reset by peer."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Link& link = connect();
        if (c.reset) {
            // SO_LINGER on with a zero timeout makes the peer's close abort the connection with a
            // reset instead of a FIN.
            const linger abort{1, 0};
            ::setsockopt(link.peer.fd(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        } else {
            link.peer.writeAll(frame("last words"));
        }
        link.peer.reset();
        ASSERT_EQ(link.events.waitFor(c.reset ? 1 : 2).back(), "disconnected");
        EXPECT_TRUE(log.waitFor("INFO", "ipc", c.logLine));
        // The pause gives a second "disconnected" time to appear before the count checks that
        // there is exactly one.
        std::this_thread::sleep_for(30ms);
        const std::vector<std::string> all = link.events.all();
        EXPECT_EQ(std::count(all.begin(), all.end(), "disconnected"), 1);
        if (!c.reset) {
            EXPECT_EQ(all.front(), "message:last words");
        }
    }
}

// A peer may send its last request and shut down its sending side, waiting for the answer: the
// answer its handler queues goes out before the session ends, and so does one made later on
// another thread while it is due (answerDue). And a session whose write took the peer's reset (so
// its read then finds only the end) ends all the same, however its write and its read of the end
// came.
TEST_F(SessionTest, ThePeersEndComesAfterTheAnswersItWaitsFor) {
    {
        SCOPED_TRACE("half-closed, answered in the handler");
        Link& link = connect();
        TcpSession* session = link.session.get();
        // This slot is connected after the recording one, so "message:last request" is logged
        // before the reply is queued from inside the handler.
        link.session->messageReceived.connect(
            [session](const TcpSession::Pointer&, const std::string& text) { session->queue("re: " + text); });
        ASSERT_TRUE(link.peer.writeAll(frame("last request")));
        // SHUT_WR sends the peer's FIN but leaves its read side open, so the session sees the end
        // right after the request while the answer can still arrive.
        ASSERT_EQ(::shutdown(link.peer.fd(), SHUT_WR), 0);
        std::string answer;
        ASSERT_TRUE(readFrame(link.peer, answer));
        EXPECT_EQ(answer, "re: last request");
        EXPECT_EQ(link.events.waitFor(2), (std::vector<std::string>{"message:last request", "disconnected"}));
    }
    {
        SCOPED_TRACE("half-closed, answered later on another thread");
        // Clearing the log stops waitFor below from matching the shutdown line left by the first
        // block.
        log.clear();
        Link& link = connect();
        std::promise<std::shared_ptr<void>> due;
        TcpSession* session = link.session.get();
        link.session->messageReceived.connect(
            [session, &due](const TcpSession::Pointer&, const std::string&) { due.set_value(session->answerDue()); });
        ASSERT_TRUE(link.peer.writeAll(frame("last request")));
        ASSERT_EQ(::shutdown(link.peer.fd(), SHUT_WR), 0);
        // The test thread now holds the answerDue token, so the session has seen the end while an
        // answer is still due.
        std::shared_ptr<void> token = due.get_future().get();
        ASSERT_TRUE(log.waitFor("INFO", "ipc", "Session: Connection cleanly shutdown."));
        io.runOnIo([] {});  // what the io thread did at the end is done
        EXPECT_EQ(link.events.all(), std::vector<std::string>{"message:last request"}) << "ended with an answer due";
        // The answer is sent from another thread and the token is released only after it. Only
        // then may the session end and report "disconnected".
        std::thread([&link, token = std::move(token)]() mutable {
            link.session->send("re: last request");
            token.reset();
        }).join();
        std::string answer;
        ASSERT_TRUE(readFrame(link.peer, answer));
        EXPECT_EQ(answer, "re: last request");
        EXPECT_EQ(link.events.waitFor(2), (std::vector<std::string>{"message:last request", "disconnected"}));
    }
    {
        SCOPED_TRACE("reset while a frame waits to be written");
        Link& link = connect();
        std::promise<void> release, holding;
        // The posted handler blocks the io thread until release, so the reset and the send below
        // both happen before the session can react to either. Waiting on holding makes sure the
        // block is in place first.
        boost::asio::post(io.io(), [held = release.get_future().share(), &holding] {
            holding.set_value();
            held.wait();
        });
        holding.get_future().wait();
        const linger abort{1, 0};
        ::setsockopt(link.peer.fd(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        link.peer.reset();
        link.session->send("into the reset");  // written before the read looks again
        release.set_value();
        // However the write's error and the read's end are ordered, exactly one "disconnected"
        // must result.
        EXPECT_EQ(link.events.waitFor(1), std::vector<std::string>{"disconnected"});
    }
}

TEST_F(SessionTest, LocalCloseRaisesDisconnectedOnceAndEndsTheRead) {
    Link& link = connect();
    // Closing twice in one io-thread step must still raise only one "disconnected". The pending
    // header read then completes on the closed socket, which the log line below shows.
    io.runOnIo([&] {
        link.session->close();
        link.session->close();
    });
    EXPECT_TRUE(log.waitFor("INFO", "ipc", "SessionBase::onReadHeaderCompleted detected socket closed."));
    EXPECT_EQ(link.events.all(), std::vector<std::string>{"disconnected"});
    EXPECT_TRUE(link.peer.waitForClose());
}

// 800 frames in total, each "t:i". The test checks only the order within each thread, since frames
// from different threads may interleave.
TEST_F(SessionTest, SendsFromManyThreadsKeepEachThreadsOrder) {
    Link& link = connect();
    constexpr int kThreads = 4;
    constexpr int kEach = 200;
    std::vector<std::thread> senders;
    for (int t = 0; t < kThreads; ++t) {
        senders.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) link.session->send(std::to_string(t) + ":" + std::to_string(i));
        });
    }
    int next[kThreads] = {};
    for (int received = 0; received < kThreads * kEach; ++received) {
        std::string text;
        ASSERT_TRUE(readFrame(link.peer, text));
        // Thread indices stay below 10, so the first character alone identifies the sender.
        const int thread = text[0] - '0';
        ASSERT_EQ(text, std::to_string(thread) + ":" + std::to_string(next[thread])) << "out of order";
        ++next[thread];
    }
    for (std::thread& sender : senders) sender.join();
}

// A peer that never reads must not make us hold its messages without bound.
TEST_F(SessionTest, PeerThatNeverReadsIsCutOffAtTheQueueBound) {
    // Small receive and send buffers on both ends fill quickly, so unsent data piles up in the
    // session's own queue.
    Link& link = connect(true, 4096);
    const int small = 4096;
    // The session socket is touched on the io thread, where the session itself runs.
    io.runOnIo([&] {
        ::setsockopt(link.session->socket().native_handle(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    });
    const std::string message(8192, 'q');
    // enough is the count of 8192-byte messages that makes up 32 times kMaxQueuedBytes. The loop
    // also stops as soon as any event is recorded, so it ends either at the cut-off or at that
    // count.
    const std::size_t enough = 32 * qvIPC::detail::SessionBase::kMaxQueuedBytes / message.size();
    for (std::size_t i = 0; i < enough && link.events.all().empty(); ++i) link.session->send(message);
    EXPECT_EQ(link.events.waitFor(1), std::vector<std::string>{"disconnected"});
    EXPECT_TRUE(log.contains("ERROR", "ipc", "the peer does not read"));
    EXPECT_TRUE(link.peer.waitForClose(60s));
}

}  // namespace
