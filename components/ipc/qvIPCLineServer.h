#pragma once
// A small TCP server for a text protocol of lines ended by "\r\n": the service's end of the
// OpenVPN management conversation. OpenVPN connects to it as the management client.
//
// It listens on 127.0.0.1 only and serves one client at a time. A client is served only when
// the kernel says its socket belongs to the user this program runs as (OpenVPN is started by
// the service and connects as the same user); any other client is closed, logged (charged to its
// user's source in the log's budget, qvCORLogBudget.h: a member's share or the outsiders' pool),
// and the server goes on waiting for the right one. Received lines are reported without their
// line end; sent lines get it appended. A received line may be at most kMaxLineLength bytes: a
// client that sends more without a line end is closed, so no peer can make us buffer without
// bound; a client that stops reading is closed once kMaxQueuedBytes of lines wait for it.
//
// Threads: the owner runs the io_context on one thread; every signal is raised there. start,
// port, sendLine, setKeepListening, keepListening and stop may be called from any thread;
// sendLine and stop are carried out on the io thread in the order of the calls of each thread.
//
// Ownership: the LineServer owns its implementation; the listener and the session are shared
// with their pending operations, so an accept or read that completes after stop (or after the
// LineServer is gone) finds its objects alive and does nothing harmful.
#include <boost/signals2/signal.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "qvIPCAsioForward.h"

namespace qvIPC {

// The line end of the management protocol, used to find received lines and to end sent ones.
inline constexpr char kLineEnd[] = "\r\n";

class LineServer {
public:
    using VoidSignal = boost::signals2::signal<void()>;
    using LineSignal = boost::signals2::signal<void(const std::string&)>;

    // The longest line (without its line end) a client may send.
    static constexpr std::size_t kMaxLineLength = 64 * 1024;
    // The most bytes of sent lines that may wait for a client that does not read; beyond it
    // the client is closed.
    static constexpr std::size_t kMaxQueuedBytes = 1024 * 1024;

    explicit LineServer(boost::asio::io_context& io);
    ~LineServer();  // stops listening
    LineServer(const LineServer&) = delete;
    LineServer& operator=(const LineServer&) = delete;

    // Listens on 127.0.0.1 at the port (0: the system chooses). Does nothing when already
    // listening. Throws boost::system::system_error whose text names the failing step ("open",
    // "set_option", "bind", "listen", "local_endpoint").
    void start(uint16_t port);
    // The port listened on, or 0 when not listening.
    uint16_t port() const;
    // Sends the text followed by "\r\n" to the connected client. Nothing happens when not
    // listening; a line sent while no client is connected is dropped with a log line.
    void sendLine(const std::string& text);
    // Whether a new client is accepted after the current one has closed (false at first).
    void setKeepListening(bool keep);
    bool keepListening() const;
    // Stops listening. A client still connected stays connected and its lines still arrive.
    void stop();

    VoidSignal& connected();     // a client was accepted
    VoidSignal& disconnected();  // the client closed the connection (or was closed: over-long line, not reading)
    LineSignal& lineReceived();  // one line, without its line end

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace qvIPC
