#pragma once
// qvOVPN::LogRepeats: OpenVPN's log lines on their way into the service's log (qvOVPN::log),
// with a line that keeps coming counted rather than repeated. Anyone who can reach a tunnel's
// UDP port makes OpenVPN log a line for each datagram it rejects ("Incoming packet rejected
// from [AF_INET]127.0.0.1:40001[2], expected peer address: ..."), thousands a second; those lines
// differ only in the sender's address and port. So lines are taken as alike when they differ
// only in their numbers and addresses (their shape, see shape()), and of the lines of one shape
// the first kLoggedPerShape of a period are logged and the rest counted. Once the period has
// ended (kPeriod from the shape's first line, looked at with each line) or OpenVPN's
// conversation ends (restart), the count is logged on the logger "<openvpn>", at the level of
// the shape's first line:
//
//     OpenVPN repeated "Incoming packet rejected from [AF_INET]127.0.0.1:40001[2], expec..." 5012
//     more times in 60 seconds (lines that differ only in numbers and addresses count as one)
//
// quoting the first line's head (kQuotedHead bytes once escaped). A few alike lines of a
// connection (its routes, say) are still logged each; a flood becomes a handful of lines a
// minute. At most kMaxShapes shapes are counted at once; the lines of a further shape are
// logged as they come. Every line written here, counts included, is OpenVPN's in the log's
// budget (qvCORUidLogLimit.h), whoever started the tunnel.
//
// Owner: the VPN runner, one for its management conversations. Threads: any (one mutex guards
// the table; lines are logged outside it); the runner calls it on its management thread.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "qvOVPNModelLogLine.h"

namespace qvOVPN {

class LogRepeats {
public:
    using Clock = std::chrono::steady_clock;
    using Now = std::function<Clock::time_point()>;

    static constexpr std::chrono::seconds kPeriod{60};
    static constexpr std::size_t kLoggedPerShape = 5;
    static constexpr std::size_t kMaxShapes = 64;
    static constexpr std::size_t kQuotedHead = 80;

    explicit LogRepeats(Now now = Clock::now);
    LogRepeats(const LogRepeats&) = delete;
    LogRepeats& operator=(const LogRepeats&) = delete;

    // Logs the line (qvOVPN::log), or counts it.
    void write(const Model::Log::Line& line);
    // A conversation has ended or begun: the counts so far are logged, and every shape begins
    // anew.
    void restart();

    // The message with every run of hexadecimal digits, dots and colons that holds a decimal
    // digit written as "#", but for digits alone at the end of a word ("AF_INET6", "tun0"):
    // "Incoming packet rejected from [AF_INET]#[#], expected ...".
    static std::string shape(const std::string& message);
    static std::string countText(const std::string& first, uint64_t more, std::chrono::seconds over);

private:
    struct Seen {
        Model::Log::Line first;
        Clock::time_point start;
        std::size_t logged = 0;
        uint64_t more = 0;  // left out
    };
    // Under mutex_: the counts of the periods ended by `now` (all of them when `all`); their
    // shapes go.
    std::vector<Model::Log::Line> endPeriods(Clock::time_point now, bool all);

    const Now now_;
    std::mutex mutex_;
    std::map<std::string, Seen> shapes_;  // guarded by mutex_: at most kMaxShapes
};

}  // namespace qvOVPN
