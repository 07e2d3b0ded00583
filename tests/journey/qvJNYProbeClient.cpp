/*
 * Speaks a line protocol over a Unix stream socket. connect retries until a deadline, and ask
 * sends one newline-terminated command and returns the next complete line, keeping extra bytes in
 * buffer_ for later calls. When no answer arrives within answerTime_, ask counts it in owed_ and
 * returns a placeholder; later calls then drop that many lines before returning one. A failed
 * send, failed receive or closed peer calls disconnect, which resets fd_, buffer_ and owed_
 * together.
 */
#include "qvJNYProbeClient.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <thread>

namespace qvJNY {

namespace {
constexpr char kNoProbe[] = "(no probe)";
constexpr char kNoAnswerYet[] = "(no answer yet)";
}  // namespace

ProbeClient::~ProbeClient() { disconnect(); }

void ProbeClient::disconnect() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    buffer_.clear();
    owed_ = 0;
}

bool ProbeClient::connect(const std::string& socketPath, std::chrono::milliseconds timeout) {
    disconnect();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path must keep a terminating zero, which the zero-initialised struct supplies, so a path
    // of sizeof sun_path bytes or more is refused rather than cut short.
    if (socketPath.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size());
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return true;
        ::close(fd_);
        fd_ = -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

std::string ProbeClient::ask(const std::string& command) {
    if (fd_ < 0) return kNoProbe;
    const std::string line = command + "\n";
    if (::send(fd_, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) {
        disconnect();
        return kNoProbe;
    }
    for (;;) {
        const size_t end = buffer_.find('\n');
        if (end != std::string::npos) {
            std::string answer = buffer_.substr(0, end);
            buffer_.erase(0, end + 1);
            if (owed_ == 0) return answer;
            --owed_;  // an earlier question's, come late
            continue;
        }
        pollfd wait{fd_, POLLIN, 0};
        const int ready = ::poll(&wait, 1, static_cast<int>(answerTime_.count()));
        if (ready == 0) {
            // The link stays open: the late line lands in buffer_ during a later ask and is
            // discarded there.
            ++owed_;
            return kNoAnswerYet;
        }
        char chunk[4096];
        const ssize_t got = ready == 1 ? ::recv(fd_, chunk, sizeof chunk, 0) : -1;
        if (got <= 0) {
            disconnect();
            return kNoProbe;
        }
        buffer_.append(chunk, static_cast<size_t>(got));
    }
}

}  // namespace qvJNY
