#include "qvIPCConnectionIntake.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/system/system_error.hpp>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>

#include "qvCORLog.h"
#include "qvCORSettings.h"
#include "qvIPCPeerUid.h"
#include "qvIPCServiceUsers.h"
#include "qvSYSReadWrite.h"

namespace qvIPC {
namespace {

// How long the thread waits before it accepts again while the process or the machine has no
// descriptor to give (the kernel's queue keeps the connections meanwhile).
constexpr int kStarvedPauseMilliseconds = 100;

[[noreturn]] void fail(const char* what) {
    throw boost::system::system_error(boost::system::error_code(errno, boost::system::system_category()), what);
}

// What a look at a connection's unread bytes finds.
enum class Peek { Nothing, Waiting, Ended };

// Nothing to read yet (the peer is there), something to read (whatever came after it), or the
// end: the peer closed or reset its end and nothing it sent is left.
Peek peek(int socket) {
    char byte;
    const ssize_t got = qvSYS::retryInterrupted([&] { return ::recv(socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT); });
    if (got > 0) return Peek::Waiting;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Peek::Nothing;
    return Peek::Ended;
}

int unreadBytes(int socket) {
    int bytes = 0;
    return ::ioctl(socket, FIONREAD, &bytes) == 0 ? bytes : 0;
}

}  // namespace

bool ConnectionIntake::userAllowed(uid_t uid, std::string* why, bool readDatabases) {
    if (uid == 0 || uid == ::geteuid()) return true;
    return ServiceUsers::shared().member(
        uid, qvCOR::setting(qvCOR::Setting::ServiceGroup), why,
        readDatabases ? ServiceUsers::Databases::ReadNow : ServiceUsers::Databases::AsLastRead);
}

ConnectionIntake::ConnectionIntake(unsigned short port, qvCOR::LogBudget& logBudget, Handoff handoff)
    : logBudget_(logBudget), handoff_(std::move(handoff)) {
    listening_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!listening_.valid()) fail("socket");
    const int on = 1;
    if (::setsockopt(listening_.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) fail("setsockopt");
    // Inherited by every accepted socket: a connection closed before it is admitted is reset.
    const linger reset{1, 0};
    if (::setsockopt(listening_.get(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset) != 0) fail("setsockopt");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listening_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) fail("bind");
    if (::listen(listening_.get(), SOMAXCONN) != 0) fail("listen");
    wake_.reset(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (!wake_.valid()) fail("eventfd");
}

ConnectionIntake::~ConnectionIntake() { stop(); }

void ConnectionIntake::start() {
    if (!threads_.empty()) return;
    for (std::size_t i = 0; i < kThreads; ++i) threads_.emplace_back([this] { run(); });
}

void ConnectionIntake::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    const std::uint64_t one = 1;
    qvSYS::writeAll(wake_.get(), &one, sizeof one);
    for (std::thread& thread : threads_) {
        if (thread.joinable()) thread.join();
    }
}

void ConnectionIntake::taken() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (handedOff_ > 0) --handedOff_;
    }
    changed_.notify_all();
}

std::string ConnectionIntake::peerAddress(int socket) {
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    char text[INET_ADDRSTRLEN] = {};
    if (::getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &length) != 0 || peer.sin_family != AF_INET ||
        ::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text) == nullptr) {
        return {};
    }
    return text;
}

void ConnectionIntake::run() {
    // Signals are the io thread's to handle.
    sigset_t all;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, nullptr);
    for (;;) {
        pollfd waiting[] = {{listening_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
        if (qvSYS::retryInterrupted([&] { return ::poll(waiting, 2, -1); }) < 0) {
            QV_LOG_ERROR(kLog, "MessageServer: waiting for connections failed: " << std::strerror(errno));
            if (!pause(kStarvedPauseMilliseconds)) return;
            continue;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_) return;
        }
        if (!takeBatch() && !pause(kStarvedPauseMilliseconds)) return;
    }
}

bool ConnectionIntake::takeBatch() {
    for (std::size_t taken = 0; taken < kBatch; ++taken) {
        qvSYS::FileDescriptor socket(::accept4(listening_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!socket.valid()) {
            const int error = errno;
            if (error == EAGAIN || error == EWOULDBLOCK) break;
            if (error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM) {
                if (!starved_.exchange(true)) {
                    QV_LOG_WARN(kLog, "MessageServer: cannot take a connection: " << std::strerror(error)
                                                                                  << "; trying again shortly.");
                }
                return false;
            }
            continue;  // the connection was aborted while queued, or a signal came: the next
        }
        if (starved_.exchange(false)) QV_LOG_WARN(kLog, "MessageServer: taking connections again.");
        uid_t owner = 0;
        if (screen(socket.get(), owner, taken == 0) == Screening::Allowed) handOff(std::move(socket), owner);
        // Otherwise closed here, with a reset.
    }
    return true;
}

ConnectionIntake::Screening ConnectionIntake::screen(int socket, uid_t& owner, bool readDatabases) {
    PeerUid found;
    {
        // Until the kernel has named its owner, a client is one of the outsiders.
        const qvCOR::LogBudget::Scope unknown(qvCOR::LogBudget::Source::outsider(std::nullopt), logBudget_);
        if (peek(socket) == Peek::Ended) {
            QV_LOG_DEBUG(kLog, "MessageServer: a client left before it was served.");
            return Screening::Gone;
        }
        found = peerUid(socket);
        if (!found) {
            if (!found.peerGone) {
                QV_LOG_WARN(kLog, "MessageServer: refused a client whose user is unknown: " << found.error);
            } else if (const int unread = unreadBytes(socket); unread > 0) {
                // What it sent cannot be attributed: the kernel keeps no owner of a closed socket. It may
                // be a member's request: where the outsiders' share leaves the line out, its count says so.
                const qvCOR::LogBudget::Scope unserved(qvCOR::LogBudget::Source::unservedClient(), logBudget_);
                QV_LOG_WARN(kLog, "MessageServer: refused a client that closed its connection before its user could be "
                                  "known: what it sent ("
                                      << unread << " bytes) is not served (" << found.error << ")");
            } else {
                QV_LOG_DEBUG(kLog, "MessageServer: a client left before it was served: " << found.error);
            }
            return Screening::Refused;
        }
    }
    owner = *found.uid;
    std::string why;
    if (userAllowed(owner, &why, readDatabases)) return Screening::Allowed;
    const qvCOR::LogBudget::Scope cause(qvCOR::LogBudget::Source::outsider(owner), logBudget_);
    QV_LOG_DEBUG(kLog, "Peer IP: " << peerAddress(socket) << " Trying to Connect to Service (uid " << owner << ")");
    QV_LOG_WARN(kLog, "MessageServer: refused a client of uid " << owner << ": " << why);
    return Screening::Refused;
}

void ConnectionIntake::handOff(qvSYS::FileDescriptor socket, uid_t owner) {
    // Served from here on: what the server says before it closes is delivered.
    const linger usual{0, 0};
    ::setsockopt(socket.get(), SOL_SOCKET, SO_LINGER, &usual, sizeof usual);
    Admitted admitted;
    admitted.address = peerAddress(socket.get());
    admitted.socket = std::move(socket);
    admitted.owner = owner;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return stopping_ || handedOff_ < kHandoffs; });
        if (stopping_) return;  // closed unserved
        ++handedOff_;
    }
    handoff_(std::move(admitted));
}

bool ConnectionIntake::pause(int milliseconds) {
    pollfd wake{wake_.get(), POLLIN, 0};
    qvSYS::retryInterrupted([&] { return ::poll(&wake, 1, milliseconds); });
    std::lock_guard<std::mutex> lock(mutex_);
    return !stopping_;
}

}  // namespace qvIPC
