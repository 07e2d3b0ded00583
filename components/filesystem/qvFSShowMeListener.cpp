/*
 * Listens on a per-user abstract Unix stream socket and runs a handler when a peer with this
 * process's effective uid, or root, sends the message name followed by a newline. The constructor
 * opens the socket and a stop pipe through Impl::open, then starts a thread in serve, which polls
 * both descriptors, accepts one peer at a time and passes it to handle. handle checks the peer's
 * credentials, reads the request under a deadline, and only then calls the handler. Impl's
 * destructor writes a byte into the pipe so serve returns, then joins the thread.
 */
#include "qvFSShowMeListener.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "qvCORConstants.h"
#include "qvCORLog.h"
#include "qvFSShowMe.h"
#include "qvFSShowMeSocket.h"
#include "qvSYSFileDescriptor.h"
#include "qvSYSReadWrite.h"

namespace qvFS {
namespace {

constexpr int kBacklog = 8;

// Reads up to `want` bytes, giving up kShowMeReadTimeoutMs after the start however the peer
// spreads its bytes; what arrived.
std::string readRequest(int fd, size_t want) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kShowMeReadTimeoutMs);
    std::string got;
    char buffer[64];
    while (got.size() < want) {
        // The remaining time is recomputed on every round, so a peer sending one byte at a time
        // cannot stretch the total wait.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd waiting{fd, POLLIN, 0};
        // A poll result of 0 is the timeout and a negative one an error; both end the read with
        // whatever has arrived.
        if (left <= 0 || ::poll(&waiting, 1, static_cast<int>(left)) <= 0) break;
        // room never exceeds what is still wanted, so nothing past the expected request is
        // consumed: with want 10 and 8 bytes already got, recv reads at most 2.
        const size_t room = std::min(sizeof(buffer), want - got.size());
        const ssize_t n = ::recv(fd, buffer, room, 0);
        // 0 means the peer closed and a negative value is an error; the partial text is returned
        // and fails the caller's comparison.
        if (n <= 0) break;
        got.append(buffer, static_cast<size_t>(n));
    }
    return got;
}

}  // namespace

// Holds everything the listener thread uses; the thread has only a raw Impl pointer, so Impl's
// destructor must stop and join it before any member is freed.
struct ShowMeListener::Impl {
    std::function<void()> onShowMe;
    std::string messageName;
    qvSYS::FileDescriptor listenFd;
    qvSYS::FileDescriptor stopRead, stopWrite;  // a byte in the pipe ends the thread
    std::thread thread;

    bool open() {
        sockaddr_un address;
        socklen_t length = 0;
        if (!showMeAddress(messageName, address, length)) return false;
        listenFd.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (!listenFd.valid()) return false;
        int stopPipe[2];
        // Binding an abstract address already in use fails here, which is how a second listener of
        // the same name ends up not listening.
        if (::bind(listenFd.get(), reinterpret_cast<const sockaddr*>(&address), length) != 0 ||
            ::listen(listenFd.get(), kBacklog) != 0 || ::pipe2(stopPipe, O_CLOEXEC) != 0) {
            return false;
        }
        // The pipe ends are stored only after every call succeeded.
        stopRead.reset(stopPipe[0]);
        stopWrite.reset(stopPipe[1]);
        return true;
    }

    void serve() {
        for (;;) {
            // Rebuilt on each round so that revents from the previous poll never carry over.
            pollfd waiting[2] = {{listenFd.get(), POLLIN, 0}, {stopRead.get(), POLLIN, 0}};
            if (qvSYS::retryInterrupted([&] { return ::poll(waiting, 2, -1); }) < 0) {
                QV_LOG_ERROR(kLog, "Show-me listener failed: " << std::strerror(errno));
                return;
            }
            // The stop pipe is checked first, so a pending connection cannot delay shutdown.
            if (waiting[1].revents != 0) return;
            if (waiting[0].revents == 0) continue;
            // A failed accept yields an invalid descriptor and the loop simply polls again.
            const qvSYS::FileDescriptor peer(::accept4(listenFd.get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (peer.valid()) handle(peer.get());
        }
    }

    void handle(int peer) {
        ucred credentials{};
        socklen_t size = sizeof(credentials);
        if (::getsockopt(peer, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) {
            QV_LOG_WARN(kLog, "Show-me request without peer credentials dropped");
            return;
        }
        // Only this process's effective uid or root (uid 0) may trigger the handler.
        if (credentials.uid != ::geteuid() && credentials.uid != 0) {
            QV_LOG_WARN(kLog, "Show-me request from uid " << credentials.uid << " refused");
            return;
        }
        // For a messageName of "show" the peer must send exactly the 5 bytes "show\n"; shorter or
        // different text is dropped.
        const std::string expected = messageName + "\n";
        if (readRequest(peer, expected.size()) != expected) {
            QV_LOG_WARN(kLog, "Malformed show-me request from pid " << credentials.pid << " dropped");
            return;
        }
        QV_LOG_DEBUG(kLog, "Show-me request from pid " << credentials.pid);
        // Runs on the listener thread; an empty handler is skipped.
        if (onShowMe) onShowMe();
    }

    ~Impl() {
        // No thread was started when open failed, so there is nothing to wake or join.
        if (!thread.joinable()) return;
        const char stop = 's';
        qvSYS::retryInterrupted([&] { return ::write(stopWrite.get(), &stop, 1); });
        thread.join();
    }
};

ShowMeListener::ShowMeListener(std::function<void()> onShowMe)
    : ShowMeListener(std::move(onShowMe), qvCOR::kShowMeMessageName) {}

ShowMeListener::ShowMeListener(std::function<void()> onShowMe, const std::string& messageName)
    : impl_(std::make_unique<Impl>()) {
    impl_->onShowMe = std::move(onShowMe);
    impl_->messageName = messageName;
    if (!impl_->open()) {
        QV_LOG_WARN(kLog, "Not listening for the show-me message \"" << messageName
                                                                         << "\": " << std::strerror(errno));
        return;
    }
    // impl_ exists before the thread starts and outlives it, because its destructor joins the
    // thread.
    impl_->thread = std::thread([impl = impl_.get()] { impl->serve(); });
}

ShowMeListener::~ShowMeListener() = default;

// True once the thread was started, until the listener is destroyed.
bool ShowMeListener::isListening() const { return impl_->thread.joinable(); }

}  // namespace qvFS
