#pragma once
// The client program's end of the loopback command link to the service: one framed session
// to 127.0.0.1 on a port. It sends texts and reports four events: connection failed,
// connected, disconnected, message received. It knows nothing of what the texts mean.
//
// Before anything is sent, the kernel is asked who owns the service's end of the connection
// (qvIPCPeerUid.h): it must be the service user (setting QV_SERVICE_USER, "root" by default).
// Any other owner (a local user who took the port while the service was down) is refused
// through connectionFailed, and nothing queued is written to it.
//
// It never reconnects: after the service goes away its session stays dead until the owner
// creates a new message client. A failed connection (refused port, wrong owner) leaves it
// idle, so a later connect tries again.
//
// Threads: the owner runs the io_context on one thread of its own; every signal is raised
// there. connect may be called before that thread runs. send may be called from any thread
// (the GUI thread and the io thread both do): the frame is handed to the io thread, and the
// frames of each calling thread leave in call order. A send while the connection is still
// being made is held until it is up (and dropped if the connection fails).
#include <boost/signals2/signal.hpp>
#include <cstdint>
#include <memory>
#include <string>

#include "qvIPCAsioForward.h"

namespace qvIPC {

class MessageClient {
public:
    using TextSignal = boost::signals2::signal<void(const std::string&)>;
    using VoidSignal = boost::signals2::signal<void()>;

    explicit MessageClient(boost::asio::io_context& io);
    ~MessageClient();
    MessageClient(const MessageClient&) = delete;
    MessageClient& operator=(const MessageClient&) = delete;

    // Starts one connection attempt to 127.0.0.1 at the port; the outcome comes as
    // connectionFailed or connected. Does nothing while a session is held (connecting,
    // connected or ended).
    void connect(uint16_t port);
    // Sends one message. False when it cannot go: no session (dropped silently, as before any
    // connect), or longer than a frame takes (ERROR logged).
    bool send(const std::string& text);

    TextSignal& connectionFailed();  // the reason, as text
    VoidSignal& connected();
    VoidSignal& disconnected();
    TextSignal& messageReceived();

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace qvIPC
