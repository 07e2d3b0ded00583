/*
 * A minimal OpenVPN management peer for the benchmark. The constructor opens a listener. logIn
 * accepts OpenVPN's connection, then reads lines until it can answer the password request and
 * until CONNECTED arrives. readLine keeps partial input in pending_ and adds each complete line to
 * transcript_. send loops until every byte is written. times_ is stamped at accept, at the
 * credential request and at CONNECTED.
 */
#include "qvDMNBenchManagementPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "qvTESTManagementDriver.h"

namespace qvDMNBench {
namespace {

using Clock = std::chrono::steady_clock;

// Waits until fd is readable or the deadline passes. An interrupted poll retries with the time
// that is left, and a deadline already past polls once without waiting.
bool waitReadable(int fd, Clock::time_point deadline) {
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd readable{fd, POLLIN, 0};
        const int ready = ::poll(&readable, 1, left > 0 ? static_cast<int>(left) : 0);
        if (ready < 0 && errno == EINTR) continue;
        return ready > 0;
    }
}

// The result of setsockopt is ignored because the options only shorten waits and are not needed
// for correctness.
void setOption(int fd, int option) {
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, option, &on, sizeof on);
}

}  // namespace

ManagementPeer::ManagementPeer() { listener_ = qvTEST::listenForManagement(&port_, "management peer"); }

ManagementPeer::~ManagementPeer() {
    if (connection_ >= 0) ::close(connection_);
    if (listener_ >= 0) ::close(listener_);
}

bool ManagementPeer::send(const std::string& line) {
    const std::string text = line + "\n";
    size_t done = 0;
    // Loops over partial writes. MSG_NOSIGNAL makes a closed peer return an error instead of
    // raising SIGPIPE. With no connection, nothing is sent and the call returns false.
    while (connection_ >= 0 && done < text.size()) {
        const ssize_t written = ::send(connection_, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        done += static_cast<size_t>(written);
    }
    return connection_ >= 0;
}

bool ManagementPeer::readLine(std::string& line, Clock::time_point deadline) {
    for (;;) {
        // Buffered text is answered first, so several lines that came in one recv are returned one
        // per call without another read.
        const auto end = pending_.find('\n');
        if (end != std::string::npos) {
            line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            // A trailing CR is dropped, so CRLF and LF lines compare alike.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            transcript_ += line + "\n";
            return true;
        }
        if (!waitReadable(connection_, deadline)) return false;
        char buffer[4096];
        const ssize_t got = ::recv(connection_, buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        setOption(connection_, TCP_QUICKACK);  // the kernel clears it again after a while
        pending_.append(buffer, static_cast<size_t>(got));
    }
}

bool ManagementPeer::logIn(const std::string& user, const std::string& password, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    // A later call reuses the connection already accepted and goes on reading from it.
    if (connection_ < 0) {
        if (!waitReadable(listener_, deadline)) return false;
        connection_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection_ < 0) return false;
        times_.accepted = Clock::now();
        setOption(connection_, TCP_NODELAY);
        setOption(connection_, TCP_QUICKACK);
    }
    std::string line;
    while (readLine(line, deadline)) {
        // rfind at position 0 tests for a prefix. The three commands go out in one write, user and
        // password quoted by the driver's rule.
        if (line.rfind(">PASSWORD:Need 'Auth'", 0) == 0) {
            times_.passwordRequest = Clock::now();
            const auto quote = qvTEST::ManagementDriver::quote;
            if (!send("state on\nusername \"Auth\" " + quote(user) + "\npassword \"Auth\" " + quote(password)))
                return false;
        } else if (line.rfind(">STATE:", 0) == 0 && line.find(",CONNECTED,") != std::string::npos) {
            times_.connected = Clock::now();
            return true;
        } else if (line.rfind(">PASSWORD:Verification Failed", 0) == 0 || line.rfind(">FATAL:", 0) == 0) {
            return false;
        }
    }
    // The connection closed, or the deadline passed, before CONNECTED arrived.
    return false;
}

}  // namespace qvDMNBench
