/*
 * Drives OpenVPN's management connection from a test: listenForManagement opens a loopback
 * listener on a port the system picks, accept takes the one incoming connection, and send and
 * readLine exchange newline-ended text over it. Reads go through pending_, which holds the bytes
 * received past the last full line, and each line handed out is kept in transcript_. waitFor and
 * logIn are built on readLine, and each keeps one deadline across all the reads it makes.
 */
#include "qvTESTManagementDriver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace qvTEST {
namespace {

using Clock = std::chrono::steady_clock;

// Clamped at zero, so a deadline that has passed makes poll return at once instead of waiting
// forever on a negative time-out.
int millisecondsLeft(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Retries poll after a signal interruption, with the time left recomputed; false on time-out or on
// a poll error.
bool waitReadable(int fd, Clock::time_point deadline) {
    for (;;) {
        pollfd readable{fd, POLLIN, 0};
        const int ready = ::poll(&readable, 1, millisecondsLeft(deadline));
        if (ready < 0 && errno == EINTR) continue;
        return ready > 0;
    }
}

}  // namespace

// Port 0 in the zeroed address lets the system choose, and getsockname reads the chosen port back;
// the errno text is saved before close, which may change errno.
int listenForManagement(uint16_t* port, const char* what) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) throw std::runtime_error(std::string(what) + " socket: " + std::strerror(errno));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 1) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        const std::string error = std::strerror(errno);
        ::close(listener);
        throw std::runtime_error(std::string(what) + " listen: " + error);
    }
    *port = ntohs(address.sin_port);
    return listener;
}

ManagementDriver::ManagementDriver() { listener_ = listenForManagement(&port_, "management driver"); }

ManagementDriver::~ManagementDriver() {
    if (connection_ >= 0) ::close(connection_);
    if (listener_ >= 0) ::close(listener_);
}

bool ManagementDriver::accept(std::chrono::milliseconds timeout) {
    if (!waitReadable(listener_, Clock::now() + timeout)) return false;
    // A failed accept4 leaves connection_ negative, so send and readLine then return false.
    connection_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    return connection_ >= 0;
}

bool ManagementDriver::send(const std::string& line) {
    if (connection_ < 0) return false;
    const std::string data = line + "\n";
    size_t done = 0;
    while (done < data.size()) {
        // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE; the loop sends the rest after a
        // partial write, and a write of zero bytes counts as failure.
        const ssize_t written = ::send(connection_, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        done += static_cast<size_t>(written);
    }
    return true;
}

bool ManagementDriver::readLine(std::string& line, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        // Buffered lines are served before any read, so lines that arrived before the peer closed
        // are still handed out after closed_ is set.
        const auto end = pending_.find('\n');
        if (end != std::string::npos) {
            line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            transcript_.push_back(line);
            return true;
        }
        if (connection_ < 0 || closed_ || !waitReadable(connection_, deadline)) return false;
        char buffer[4096];
        const ssize_t got = ::recv(connection_, buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR) continue;
        // Zero bytes means the peer closed; closed_ stays set, so later calls only drain pending_.
        if (got <= 0) {
            closed_ = true;
            return false;
        }
        pending_.append(buffer, static_cast<size_t>(got));
    }
}

bool ManagementDriver::waitFor(const std::string& text, std::chrono::milliseconds timeout, std::string* found) {
    const auto deadline = Clock::now() + timeout;
    std::string line;
    // Lines that do not match are consumed and survive only in the transcript.
    while (readLine(line, std::chrono::milliseconds(millisecondsLeft(deadline)))) {
        if (line.find(text) != std::string::npos) {
            if (found != nullptr) *found = line;
            return true;
        }
    }
    return false;
}

bool ManagementDriver::logIn(const std::string& user, const std::string& password, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    auto left = [&deadline] { return std::chrono::milliseconds(millisecondsLeft(deadline)); };
    if (!waitFor(">PASSWORD:Need 'Auth'", left())) return false;
    if (!send("state on") || !send("username \"Auth\" " + quote(user)) || !send("password \"Auth\" " + quote(password)))
        return false;
    std::string line;
    while (readLine(line, left())) {
        // rfind(prefix, 0) == 0 is a prefix test; any other line, such as another state change, is
        // skipped until success, failure or the deadline.
        if (line.rfind(">STATE:", 0) == 0 && line.find(",CONNECTED,SUCCESS") != std::string::npos) return true;
        if (line.find(">PASSWORD:Verification Failed") == 0 || line.rfind(">FATAL:", 0) == 0) return false;
    }
    return false;
}

std::string ManagementDriver::transcriptText() const {
    std::string text;
    for (const std::string& line : transcript_) text += line + "\n";
    return text;
}

std::string ManagementDriver::quote(const std::string& value) {
    std::string result = "\"";
    for (const char c : value) {
        if (c == '"' || c == '\\') result += '\\';
        result += c;
    }
    return result + "\"";
}

}  // namespace qvTEST
