/*
 * Wraps blocking POSIX stream sockets for tests. Socket owns a descriptor, and its reads and waits
 * bound every block with poll and a deadline. The free functions make listeners and connections on
 * loopback, and the frame helpers write and read 4-byte big-endian length prefixes. connectSocket
 * can mark a socket as reset at connect, after which waitForClose and waitForReset report true
 * without reading. ScopedSocketOwner switches the thread's file-system uid so that sockets made
 * meanwhile belong to another user, and abstractSocketListens scans /proc/net/unix rather than
 * connecting.
 */
#include "qvTESTSockets.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/fsuid.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace qvTEST {

bool abstractSocketListens(const std::string& name) {
    constexpr unsigned long kAcceptingConnections = 0x10000;  // __SO_ACCEPTCON in the "Flags" column
    std::ifstream table("/proc/net/unix");
    std::string line;
    std::getline(table, line);  // the heading
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, references, protocol, flags, type, state, inode, path;
        // Lines with fewer than eight fields, such as sockets with no path column, are skipped.
        if (!(fields >> slot >> references >> protocol >> flags >> type >> state >> inode >> path)) continue;
        // Abstract names appear with a leading '@' in place of the NUL byte; the Flags column is
        // hex, so stoul parses it in base 16.
        if (path == "@" + name && (std::stoul(flags, nullptr, 16) & kAcceptingConnections) != 0) return true;
    }
    return false;
}

Socket& Socket::operator=(Socket&& other) noexcept {
    if (this != &other) {
        // The own descriptor is closed first, and the other's flag is copied before release leaves
        // the other at -1.
        reset();
        resetAtConnect_ = other.resetAtConnect_;
        fd_ = other.release();
    }
    return *this;
}

int Socket::release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

void Socket::reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    // Also clears the flag, so a reused Socket does not report an old reset.
    resetAtConnect_ = false;
}

bool Socket::writeAll(const std::string& bytes) const {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL makes a closed peer give an error instead of SIGPIPE; a short send loops on
        // the rest, and a zero result counts as failure.
        const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::string Socket::readExactly(std::size_t n, std::chrono::milliseconds timeout) const {
    std::string bytes;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (bytes.size() < n) {
        // Recomputed each turn so the whole read, not each poll, is bound by the time-out; with 5
        // s given and 3 s gone, the next poll waits at most 2000 ms.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd waiting{fd_, POLLIN, 0};
        const int ready = ::poll(&waiting, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;  // a signal's handler ran: the wait goes on
        if (ready <= 0) break;
        char buffer[65536];
        // Never asks for more than is still missing, so bytes beyond n stay in the socket for the
        // next read.
        const ssize_t got = ::recv(fd_, buffer, std::min(sizeof buffer, n - bytes.size()), 0);
        // At an end of stream or an error, what arrived so far is returned, shorter than n.
        if (got <= 0) break;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return bytes;
}

namespace {

// How the peer ended the connection within the time-out, reading (and dropping) what it sent
// before: 0 at an end of stream, the error of a failed read (ECONNRESET for a reset), -1 when
// nothing ended it.
int waitForEnd(int fd, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return -1;
        pollfd waiting{fd, POLLIN, 0};
        const int ready = ::poll(&waiting, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;  // a signal's handler ran: the wait goes on
        if (ready <= 0) return -1;
        char buffer[65536];
        // Data sent before the end is read and dropped; a recv interrupted by a signal loops back
        // to poll.
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got == 0) return 0;
        if (got < 0 && errno != EINTR) return errno;
    }
}

}  // namespace

bool Socket::waitForClose(std::chrono::milliseconds timeout) const {
    // Any end counts, whether an end of stream (0) or a read error; only -1, nothing within the
    // time-out, fails.
    return resetAtConnect_ || waitForEnd(fd_, timeout) >= 0;
}

bool Socket::waitForReset(std::chrono::milliseconds timeout) const {
    // Only ECONNRESET counts, so an orderly end of stream returns false.
    return resetAtConnect_ || waitForEnd(fd_, timeout) == ECONNRESET;
}

bool Socket::staysSilent(std::chrono::milliseconds timeout) const {
    pollfd waiting{fd_, POLLIN, 0};
    // POLLIN is also raised by an end of stream or an error, so a peer that closed makes this
    // false as well.
    return ::poll(&waiting, 1, static_cast<int>(timeout.count())) == 0;
}

uint16_t Socket::localPort() const {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    // The family read back chooses the port field; both hold it in network order.
    if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
    return ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
}

// setfsuid returns the previous uid whether or not it succeeded, so the call with -1, which
// changes nothing, reads back the current one to check.
ScopedSocketOwner::ScopedSocketOwner(uid_t uid) : previous_(static_cast<uid_t>(::setfsuid(uid))) {
    if (static_cast<uid_t>(::setfsuid(static_cast<uid_t>(-1))) != uid) {
        throw std::runtime_error("setfsuid failed (needs root)");
    }
}

// Restores the uid this thread had before, for sockets made after the object goes.
ScopedSocketOwner::~ScopedSocketOwner() { ::setfsuid(previous_); }

Socket listenLoopback(uint16_t port) {
    Socket s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // SO_REUSEADDR lets a test bind a fixed port again while an earlier connection on it is in
    // TIME_WAIT.
    const int on = 1;
    ::setsockopt(s.fd(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // On failure the descriptor is closed and an invalid Socket returned; port 0 binds a port the
    // system picks, which localPort reads.
    if (::bind(s.fd(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(s.fd(), 16) != 0) {
        s.reset();
    }
    return s;
}

Socket listenDualStack(uint16_t port) {
    Socket s(::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const int off = 0;
    ::setsockopt(s.fd(), IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_port = htons(port);
    address.sin6_addr = in6addr_any;
    if (::bind(s.fd(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(s.fd(), 16) != 0) {
        s.reset();
    }
    return s;
}

bool connectSocket(Socket& socket, uint16_t port, const char* host) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    // The host must be a dotted IPv4 literal; a host name or an IPv6 address fails here.
    if (::inet_pton(AF_INET, host, &address.sin_addr) != 1) return false;
    if (::connect(socket.fd(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return true;
    // The handshake was done, and the reset came before this thread looked (the kernel reports it
    // as connect's error then): made, and ended.
    if (errno != ECONNRESET) return false;
    socket.resetAtConnect();
    return true;
}

Socket newSocket() { return Socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)); }

Socket connectLoopback(uint16_t port, const char* host) {
    Socket s = newSocket();
    if (!connectSocket(s, port, host)) s.reset();
    return s;
}

Socket acceptOne(const Socket& listener, std::chrono::milliseconds timeout) {
    pollfd waiting{listener.fd(), POLLIN, 0};
    // A time-out or a poll error gives an invalid Socket, and so does accept4's -1 on failure.
    if (::poll(&waiting, 1, static_cast<int>(timeout.count())) <= 0) return Socket();
    return Socket(::accept4(listener.fd(), nullptr, nullptr, SOCK_CLOEXEC));
}

std::string bigEndian32(uint32_t value) {
    std::string bytes(4, '\0');
    // Most significant byte first: 0x01020304 gives the bytes 01 02 03 04.
    bytes[0] = static_cast<char>((value >> 24) & 0xff);
    bytes[1] = static_cast<char>((value >> 16) & 0xff);
    bytes[2] = static_cast<char>((value >> 8) & 0xff);
    bytes[3] = static_cast<char>(value & 0xff);
    return bytes;
}

uint32_t fromBigEndian32(const char* bytes) {
    // Read as unsigned char so that bytes above 0x7f do not sign-extend into the result.
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
}

// frame("abc") is 00 00 00 03 followed by "abc".
std::string frame(const std::string& payload) { return bigEndian32(static_cast<uint32_t>(payload.size())) + payload; }

bool readFrame(const Socket& socket, std::string& payload, std::chrono::milliseconds timeout) {
    const std::string header = socket.readExactly(4, timeout);
    if (header.size() != 4) return false;
    const uint32_t length = fromBigEndian32(header.data());
    // The payload gets its own full time-out after the header; a zero length reads nothing and
    // succeeds.
    payload = socket.readExactly(length, timeout);
    return payload.size() == length;
}

}  // namespace qvTEST
