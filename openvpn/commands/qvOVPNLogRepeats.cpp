/*
 * Reduces each line to its shape and keeps one Seen record per shape, counting the lines logged
 * and held back within a period. write first closes expired periods, then logs or counts the new
 * line; restart closes them all. A closed period with held-back lines yields one count line at the
 * level of the shape's first line. The table changes under the mutex, and logging happens only
 * after it is released.
 */
#include "qvOVPNLogRepeats.h"

#include <cctype>

#include "qvCORLogEscape.h"
#include "qvOVPNLog.h"

namespace qvOVPN {
namespace {

bool partOfNumber(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0 || c == '.' || c == ':'; }

// The first line's head as the log will show it: escaped, then cut between escapes.
std::string quotedHead(const std::string& message) {
    std::string head;
    for (const std::string& character : qvCOR::escapedLogCharacters(message)) {
        // Stops before a whole escape that would pass kQuotedHead bytes, so no escape is cut in
        // half.
        if (head.size() + character.size() > LogRepeats::kQuotedHead) return head + "...";
        head += character;
    }
    return head;
}

}  // namespace

LogRepeats::LogRepeats(Now now) : now_(std::move(now)) {}

void LogRepeats::write(const Model::Log::Line& line) {
    std::vector<Model::Log::Line> counts;
    bool logged = true;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Periods end before the lookup, so a shape whose period expired is erased first and this
        // line opens a fresh period.
        const Clock::time_point now = now_();
        counts = endPeriods(now, false);
        const std::string key = shape(line.message);
        auto found = shapes_.find(key);
        // With the table full, a new shape is not stored; its line falls through and is logged as
        // it comes.
        if (found == shapes_.end() && shapes_.size() < kMaxShapes) {
            found = shapes_.emplace(key, Seen{line, now}).first;
        }
        if (found != shapes_.end()) {
            Seen& seen = found->second;
            if (seen.logged < kLoggedPerShape) {
                ++seen.logged;
            } else {
                ++seen.more;
                logged = false;
            }
        }
    }
    // Count lines go out before the line itself, and both after the lock is released.
    for (const Model::Log::Line& count : counts) log(count);
    if (logged) log(line);
}

void LogRepeats::restart() {
    std::vector<Model::Log::Line> counts;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        counts = endPeriods(now_(), true);
    }
    for (const Model::Log::Line& count : counts) log(count);
}

std::vector<Model::Log::Line> LogRepeats::endPeriods(Clock::time_point now, bool all) {
    std::vector<Model::Log::Line> counts;
    for (auto it = shapes_.begin(); it != shapes_.end();) {
        const Seen& seen = it->second;
        if (!all && now - seen.start < kPeriod) {
            ++it;
            continue;
        }
        // A shape with no held-back lines is dropped without a count line.
        if (seen.more != 0) {
            Model::Log::Line count = seen.first;
            const auto over = std::chrono::duration_cast<std::chrono::seconds>(now - seen.start);
            count.message = countText(seen.first.message, seen.more, over);
            counts.push_back(std::move(count));
        }
        it = shapes_.erase(it);
    }
    return counts;
}

std::string LogRepeats::shape(const std::string& message) {
    std::string shaped;
    for (std::size_t at = 0; at < message.size();) {
        if (!partOfNumber(message[at])) {
            shaped += message[at++];
            continue;
        }
        std::size_t end = at;
        bool digit = false, digitsOnly = true;
        for (; end < message.size() && partOfNumber(message[end]); ++end) {
            const bool isDigit = std::isdigit(static_cast<unsigned char>(message[end])) != 0;
            digit = digit || isDigit;
            digitsOnly = digitsOnly && isDigit;
        }
        // Digits that end a word are part of its name ("AF_INET6", "tun0"), not a number.
        const bool endOfWord = at > 0 && (std::isalpha(static_cast<unsigned char>(message[at - 1])) != 0 ||
                                          message[at - 1] == '_');
        if (digit && !(digitsOnly && endOfWord)) {
            shaped += '#';
        } else {
            shaped.append(message, at, end - at);
        }
        at = end;
    }
    return shaped;
}

std::string LogRepeats::countText(const std::string& first, uint64_t more, std::chrono::seconds over) {
    return "OpenVPN repeated \"" + quotedHead(first) + "\" " + std::to_string(more) + " more times in " +
           std::to_string(over.count()) + " seconds (lines that differ only in numbers and addresses count as one)";
}

}  // namespace qvOVPN
