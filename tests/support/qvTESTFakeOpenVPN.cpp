/*
 * Plays a fixed script against the service's management port from a thread of its own. The builder
 * methods only append steps; start launches play, which connects, runs playStep for each step and
 * then closes the socket. The play thread alone uses the socket and the byte buffer. The received
 * lines, the first failure, the done flag and the release count are shared with the test thread
 * under one mutex, and each change to them notifies the condition variable that finished,
 * waitForReceived and hold steps wait on. The script must be complete before start, because the
 * thread reads it without the lock.
 */
#include "qvTESTFakeOpenVPN.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qvTEST {

// This namespace-scope definition of the constexpr member is needed before C++17, because the
// member is bound to a reference, as in now() + kDefaultTimeout.
constexpr FakeOpenVPN::Milliseconds FakeOpenVPN::kDefaultTimeout;

FakeOpenVPN::~FakeOpenVPN() {
    release();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A large release count lets any remaining hold steps pass at once, so the join below does
        // not wait out their time-outs.
        releases_ += 1000;  // no hold may keep the thread waiting
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
    if (socket_ >= 0) ::close(socket_);
}

FakeOpenVPN& FakeOpenVPN::send(const std::string& line) {
    script_.push_back({Step::Send, line, "", Milliseconds(0)});
    return *this;
}

FakeOpenVPN& FakeOpenVPN::expect(const std::string& line, Milliseconds timeout) {
    script_.push_back({Step::Expect, line, "", timeout});
    return *this;
}

FakeOpenVPN& FakeOpenVPN::answer(const std::string& command, const std::string& reply, Milliseconds timeout) {
    script_.push_back({Step::Answer, command, reply, timeout});
    return *this;
}

FakeOpenVPN& FakeOpenVPN::expectNothing(Milliseconds during) {
    script_.push_back({Step::ExpectNothing, "", "", during});
    return *this;
}

FakeOpenVPN& FakeOpenVPN::expectClosed(Milliseconds timeout) {
    script_.push_back({Step::ExpectClosed, "", "", timeout});
    return *this;
}

FakeOpenVPN& FakeOpenVPN::hold(Milliseconds timeout) {
    script_.push_back({Step::Hold, "", "", timeout});
    return *this;
}

FakeOpenVPN& FakeOpenVPN::close() {
    script_.push_back({Step::Close, "", "", Milliseconds(0)});
    return *this;
}

FakeOpenVPN& FakeOpenVPN::playGreeting() {
    // Only the first two lines are sent unprompted; each answer waits for its exact command, so
    // the service must write "state on" before "log on".
    return send(">INFO:OpenVPN Management Interface Version 5 -- type 'help' for more info")
        .send(">PASSWORD:Need 'Auth' username/password")
        .answer("state on", "SUCCESS: real-time state notification set to ON")
        .answer("log on", "SUCCESS: real-time log notification set to ON");
}

FakeOpenVPN& FakeOpenVPN::playConnect(const std::string& usernameLine, const std::string& passwordLine) {
    // The lines after the password answer are sent without waiting for any command, so the service
    // receives the state records in one burst.
    return playGreeting()
        .answer(usernameLine, "SUCCESS: 'Auth' username entered, but not yet verified")
        .answer(passwordLine, "SUCCESS: 'Auth' password entered, but not yet verified")
        .send(">LOG:1765700000,D,MANAGEMENT: CMD 'password [...]'")
        .send(">STATE:1765700000,RESOLVE,,,,,,")
        .send(">STATE:1765700000,WAIT,,,,,,")
        .send(">LOG:1765700000,,MANAGEMENT: >STATE:1765700000,WAIT,,,,,,")
        .send(">STATE:1765700000,AUTH,,,,,,")
        .send(">STATE:1765700000,GET_CONFIG,,,,,,")
        .send(">STATE:1765700000,ASSIGN_IP,,10.8.0.2,,,,")
        .send(">LOG:1765700000,I,Initialization Sequence Completed")
        .send(">STATE:1765700000,CONNECTED,SUCCESS,10.8.0.2,10.77.0.1,1194,,");
}

FakeOpenVPN& FakeOpenVPN::playTerminate(Milliseconds timeout) {
    // The script ends with a close step, so anything appended after playTerminate is never played.
    return answer("signal SIGTERM", "SUCCESS: signal SIGTERM thrown", timeout)
        .send(">STATE:1765700001,EXITING,SIGTERM,,,,,")
        .close();
}

void FakeOpenVPN::start(uint16_t port) {
    // The thread captures this, so the object must stay alive while it runs, and start belongs
    // after the script is built.
    thread_ = std::thread([this, port] { play(port); });
}

void FakeOpenVPN::release() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // This is a counter rather than a flag, so a release given before the play thread reaches
        // its hold is kept, and each hold uses up exactly one.
        ++releases_;
    }
    changed_.notify_all();
}

bool FakeOpenVPN::finished(Milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!changed_.wait_for(lock, timeout, [this] { return done_; })) {
        // A time-out is recorded as the failure unless a step failed first, so failure() explains
        // the false result.
        if (failure_.empty()) failure_ = "the script did not finish in time";
        return false;
    }
    return failure_.empty();
}

std::string FakeOpenVPN::failure() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return failure_;
}

std::vector<std::string> FakeOpenVPN::received() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

bool FakeOpenVPN::waitForReceived(std::size_t count, Milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return received_.size() >= count; });
}

void FakeOpenVPN::fail(const std::string& why) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only the first failure is kept, so later steps that fail as a consequence do not overwrite
    // the cause.
    if (failure_.empty()) failure_ = why;
}

void FakeOpenVPN::play(uint16_t port) {
    if (connectTo(port)) {
        for (const Step& step : script_) {
            // A close step and any failing step both end the loop; the socket is then shut down,
            // so the service sees the connection end.
            if (step.kind == Step::Close) break;
            if (!playStep(step)) break;
        }
        ::shutdown(socket_, SHUT_RDWR);
        ::close(socket_);
        socket_ = -1;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // This is set even when the connection never came, so finished returns promptly with the
        // connect failure.
        done_ = true;
    }
    changed_.notify_all();
}

bool FakeOpenVPN::playStep(const Step& step) {
    std::string line;
    switch (step.kind) {
        case Step::Send:
            return writeLine(step.line);
        case Step::Expect:
        case Step::Answer: {
            const int got = readLine(line, step.timeout);
            if (got <= 0) {
                fail("expected '" + step.line + "' but " + (got == 0 ? "nothing came" : "the connection ended"));
                return false;
            }
            if (line != step.line) {
                fail("expected '" + step.line + "' but received '" + line + "'");
                return false;
            }
            // An expect step passes on a match alone; an answer step passes only if its reply is
            // also written.
            return step.kind == Step::Expect || writeLine(step.reply);
        }
        case Step::ExpectNothing: {
            const int got = readLine(line, step.timeout);
            if (got > 0) fail("expected nothing but received '" + line + "'");
            if (got < 0) fail("expected nothing but the connection ended");
            // This step passes only on a time-out; a line or the end of the connection within the
            // period fails it.
            return got == 0;
        }
        case Step::ExpectClosed: {
            const int got = readLine(line, step.timeout);
            if (got == 0) fail("expected the connection to be closed, but it stayed open");
            if (got > 0) fail("expected the connection to be closed but received '" + line + "'");
            // This step passes only when readLine returns -1, which covers a read error as well as
            // the peer closing.
            return got < 0;
        }
        case Step::Hold: {
            std::unique_lock<std::mutex> lock(mutex_);
            if (!changed_.wait_for(lock, step.timeout, [this] { return releases_ > 0; })) {
                if (failure_.empty()) failure_ = "hold was not released in time";
                return false;
            }
            --releases_;
            return true;
        }
        case Step::Close:
            return false;
    }
    return false;
}

bool FakeOpenVPN::connectTo(uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Refused connections are retried every 5 ms for up to 5 s, since the service may not be
    // listening yet when the thread starts; any other error fails at once.
    const auto deadline = std::chrono::steady_clock::now() + kDefaultTimeout;
    for (;;) {
        socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (socket_ < 0) break;
        if (::connect(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return true;
        const int error = errno;
        ::close(socket_);
        socket_ = -1;
        if (error != ECONNREFUSED || std::chrono::steady_clock::now() > deadline) {
            fail(std::string("could not connect to the management port: ") + std::strerror(error));
            return false;
        }
        std::this_thread::sleep_for(Milliseconds(5));
    }
    fail(std::string("socket: ") + std::strerror(errno));
    return false;
}

bool FakeOpenVPN::writeLine(const std::string& line) {
    const std::string data = line + "\r\n";
    std::size_t written = 0;
    while (written < data.size()) {
        // MSG_NOSIGNAL turns a send to a closed peer into an EPIPE error instead of a SIGPIPE that
        // would end the test process; a partial send continues from the offset already written.
        const ssize_t n = ::send(socket_, data.data() + written, data.size() - written, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            fail("could not send '" + line + "': " + std::strerror(errno));
            return false;
        }
        written += static_cast<std::size_t>(n);
    }
    return true;
}

int FakeOpenVPN::readLine(std::string& line, Milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // A line left in the buffer by an earlier recv is returned before any waiting, so one recv
        // may serve several calls. Only \r\n ends a line; a lone \n stays inside the line.
        const std::string::size_type end = buffer_.find("\r\n");
        if (end != std::string::npos) {
            line = buffer_.substr(0, end);
            buffer_.erase(0, end + 2);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                received_.push_back(line);
            }
            changed_.notify_all();
            return 1;
        }
        // The remaining time is recomputed from the fixed deadline on each round, so chunks
        // without a line ending do not extend the time-out; less than 1 ms left counts as expired.
        const auto left = std::chrono::duration_cast<Milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return 0;
        pollfd poller{socket_, POLLIN, 0};
        const int ready = ::poll(&poller, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return -1;
        if (ready == 0) return 0;
        char chunk[4096];
        const ssize_t n = ::recv(socket_, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR) continue;
        // When recv returns 0 the peer has closed, and this is reported as -1, the same as an
        // error.
        if (n <= 0) return -1;
        buffer_.append(chunk, static_cast<std::size_t>(n));
    }
}

}  // namespace qvTEST
