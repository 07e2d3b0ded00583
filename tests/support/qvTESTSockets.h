#pragma once
// Plain blocking POSIX sockets for the IPC tests: they play the other end of a session, a
// message client or a line server byte for byte, and can be owned by another user.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>

namespace qvTEST {

// A file descriptor closed on destruction.
class Socket {
public:
    Socket() = default;
    explicit Socket(int fd) : fd_(fd) {}
    ~Socket() { reset(); }
    Socket(Socket&& other) noexcept : resetAtConnect_(other.resetAtConnect_), fd_(other.release()) {}
    Socket& operator=(Socket&& other) noexcept;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    int fd() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release();
    void reset();

    // Writes all bytes; false on failure.
    bool writeAll(const std::string& bytes) const;
    // Reads exactly n bytes, or less when the peer closes or the time-out passes.
    std::string readExactly(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
    // True when the peer has closed (end of stream or reset) within the time-out.
    bool waitForClose(std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
    // The connection was reset before connect returned (connectSocket): its waits report the reset.
    void resetAtConnect() { resetAtConnect_ = true; }
    // True when the peer has reset the connection within the time-out (false when it closed it
    // with an end of stream, or nothing came).
    bool waitForReset(std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
    // True when nothing arrives within the time-out (the connection stays open and silent).
    bool staysSilent(std::chrono::milliseconds timeout) const;
    // The local port (host order).
    uint16_t localPort() const;

private:
    bool resetAtConnect_ = false;
    int fd_ = -1;
};

// While alive, sockets made by this thread belong to the given user (needs root). The kernel
// takes a socket's owner from the creating thread's file-system uid.
class ScopedSocketOwner {
public:
    explicit ScopedSocketOwner(uid_t uid);
    ~ScopedSocketOwner();

private:
    uid_t previous_;
};

constexpr uid_t kNobody = 65534;

// A listening IPv4 socket on 127.0.0.1 (port 0: the system chooses).
Socket listenLoopback(uint16_t port = 0);
// A listening IPv6 socket on [::] that also takes IPv4 (dual stack).
Socket listenDualStack(uint16_t port = 0);
// A socket connected to 127.0.0.1 at the port (blocking); invalid when refused.
Socket connectLoopback(uint16_t port, const char* address = "127.0.0.1");
// The two steps of it, for a test that sets the socket up (its owner, its buffers) in between:
// a new IPv4 stream socket, and connecting it (false when refused). A connection the server
// accepted and reset before the connecting thread ran again (on a busy machine a server that
// refuses a connection at once may be that quick) was made: it counts as connected, and its
// waits report the reset.
Socket newSocket();
bool connectSocket(Socket& socket, uint16_t port, const char* address = "127.0.0.1");
// Accepts one connection (blocking, with a time-out); invalid on time-out.
Socket acceptOne(const Socket& listener, std::chrono::milliseconds timeout = std::chrono::seconds(5));

// Whether a Unix stream socket of this network namespace listens on the abstract name (given
// without its leading NUL byte), as /proc/net/unix lists it: a program's listener is there once
// it can take connections, whether or not its event loop runs yet.
bool abstractSocketListens(const std::string& name);

// The frames of the message sessions and the child process pipes, written apart from the code
// under test: a 4-byte big-endian length followed by the payload.
std::string frame(const std::string& payload);
std::string bigEndian32(uint32_t value);
// The number in the first 4 bytes at `bytes`, big-endian.
uint32_t fromBigEndian32(const char* bytes);
// Reads one frame's payload; false when no whole frame arrives within the time-out.
bool readFrame(const Socket& socket, std::string& payload, std::chrono::milliseconds timeout = std::chrono::seconds(5));

}  // namespace qvTEST
