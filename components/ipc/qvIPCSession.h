#pragma once
// One connected stream socket over which whole texts travel in both directions, each in one
// frame (layout and limits in qvIPCSessionBase.h). The client's message client owns one
// session to the service; the service's message server owns one per client. The session
// knows nothing of what the texts mean.
//
// Use (owner):
//   auto session = qvIPC::Session<boost::asio::ip::tcp>::create(io);
//   ... connect or accept into session->socket(), check the peer ...
//   session->disconnected.connect(...); session->messageReceived.connect(...);
//   session->start();          // reads, and lets out what send queued meanwhile
//   session->send("text");     // from any thread
//
// Ownership: always through a shared pointer; every pending operation holds one, so a session
// lives until its last operation has completed and its owner has let it go. The socket closes
// when the session is destroyed, or earlier by close().
//
// Threads: the io_context runs on one thread; every completion step and both signals run
// there (messageReceived through a posted step, so the next read is under way when a message
// is delivered). send may be called from any thread: it frames the text there and hands the
// frame to the io thread, so the frames of each calling thread leave in call order. start and
// close belong to the io thread (or to a time when the io_context is not running), and so does
// taking an answerDue token; the token may be let go on any thread (one mutex guards where its
// release is posted, the session's destructor clearing that under it).
//
// This header brings in asio's socket: include it only where sessions are made or driven.
#include <boost/asio/ip/tcp.hpp>
#include <boost/signals2/signal.hpp>
#include <memory>
#include <mutex>
#include <string>

#include "qvIPCSessionBase.h"

namespace qvIPC {

template <typename Protocol>
class Session : public detail::SessionBase, public std::enable_shared_from_this<Session<Protocol>> {
    struct Token {};

public:
    using Pointer = std::shared_ptr<Session>;
    using Socket = typename Protocol::socket;

    static Pointer create(boost::asio::io_context& io) { return std::make_shared<Session>(io, Token{}); }
    Session(boost::asio::io_context& io, Token);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    Socket& socket() { return socket_; }

    // Begins reading (one read outstanding from now on) and writing. Call once, when the
    // socket is connected and its peer has been accepted.
    void start();
    // Queues one message. False, with an ERROR logged, when the text is longer than
    // kMaxPayload: nothing goes on the wire. Never blocks.
    bool send(const std::string& text);
    // The same, queued now: on the io thread only. It may end the session at once (the
    // write-queue bound) and raise disconnected.
    bool queue(const std::string& text) { return queueMessage(text); }
    // An answer due to the peer, made later or elsewhere: while the token (or a copy) lives, the
    // session does not end at the peer's end (its requests sent and its sending side shut down,
    // the peer waits for the answers); a reset, a failed write or close end it all the same. A
    // message's handler needs none for what it hands over while it runs (each message read holds
    // the end until then). Take it on the io thread; let it go on any thread once the answer has
    // been handed over (send, or a step posted to the io thread that sends it): the release
    // reaches the io thread behind what that thread posted before it.
    std::shared_ptr<void> answerDue();
    // Closes the socket and raises disconnected (at most once in a session's life). Throws
    // boost::system::system_error ("close") when the socket cannot be closed.
    void close();

    // Raised at most once: the peer reset the connection, shut it down (once the answers queued
    // by then are written), sent an over-long frame, or the session was closed.
    boost::signals2::signal<void(const Pointer&)> disconnected;
    boost::signals2::signal<void(const Pointer&, const std::string&)> messageReceived;

protected:
    void readHeader() override;
    void enqueueBodyRead(uint32_t size) override;
    void writeNext() override;
    void notifyDisconnected() override;
    void notifyMessageReceived() override;
    void closeTransport() override;

private:
    // Where the tokens of answerDue post their release: the io_context while the session lives
    // (the destructor clears it), so a token let go late, on another thread, touches nothing gone.
    struct EndHolds {
        std::mutex mutex;
        boost::asio::io_context* io;  // guarded by mutex
    };
    class AnswerDue;

    Socket socket_;
    const std::shared_ptr<EndHolds> endHolds_;
};

extern template class Session<boost::asio::ip::tcp>;

}  // namespace qvIPC
