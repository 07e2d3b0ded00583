/*
 * Applies the header's budgets. Under one mutex, admit first retires ended windows, collecting
 * notes for those with lines left out, then charges the line to its source's window and to the
 * shared ceiling window. Scopes form a per-thread chain through tInnermost and outer_.
 * logLineAdmitted asks the innermost charging scope's limit for a verdict and writes any notes
 * straight to the logger as WARN lines.
 */
#include "qvCORUidLogLimit.h"

#include <algorithm>

#include "qvCORLog.h"

namespace qvCOR {
namespace {

// The innermost scope of this thread that charges a uid.
thread_local const UidLogLimit::Scope* tInnermost = nullptr;

}  // namespace

UidLogLimit::UidLogLimit(Now now) : now_(std::move(now)) {}

UidLogLimit::Verdict UidLogLimit::admit(Source source, std::size_t bytes) {
    Verdict verdict;
    std::lock_guard<std::mutex> lock(mutex_);
    const Clock::time_point now = now_();
    endWindows(now, verdict.notes);
    // Source 0 (root) still receives the notes of ended windows, but it is never charged or
    // refused.
    if (source == 0) return verdict;
    // A 100-byte message is charged 196 bytes once kLineOverhead is added.
    const std::size_t charged = bytes + kLineOverhead;
    Bound bound{kLinesPerWindow, kBytesPerWindow};
    Window& own = windowOf(source, now, bound);
    Window& all = begin(all_, now);
    // The ceiling is checked only after the source's own share admits the line, so a refused line
    // is counted in exactly one leftOut. Both windows are charged only when both fit.
    if (!fits(own, bound, charged)) {
        ++own.leftOut;
        verdict.log = false;
    } else if (!fits(all, Bound{kAllLinesPerWindow, kAllBytesPerWindow}, charged)) {
        ++all.leftOut;
        verdict.log = false;
    } else {
        take(own, charged);
        take(all, charged);
    }
    return verdict;
}

// OpenVPN's window also replaces bound with its larger share. A known uid keeps its entry, and a
// new uid gets one only while fewer than kMaxUids are held; otherwise it shares others_.
UidLogLimit::Window& UidLogLimit::windowOf(Source source, Clock::time_point now, Bound& bound) {
    if (source == kOpenVPN) {
        bound = Bound{kOpenVPNLinesPerWindow, kOpenVPNBytesPerWindow};
        return begin(openVPN_, now);
    }
    auto found = windows_.find(source);
    if (found != windows_.end()) return found->second;
    if (windows_.size() >= kMaxUids) return begin(others_, now);
    // Keeps firstEnd_ at the earliest end of any running window, so endWindows can return at once
    // until then.
    firstEnd_ = std::min(firstEnd_, now + kWindow);
    return windows_.emplace(source, Window{now}).first->second;
}

UidLogLimit::Window& UidLogLimit::begin(std::optional<Window>& window, Clock::time_point now) {
    if (!window) {
        window = Window{now};
        firstEnd_ = std::min(firstEnd_, now + kWindow);
    }
    return *window;
}

std::size_t UidLogLimit::tracked() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return windows_.size() + (others_ ? 1 : 0) + (openVPN_ ? 1 : 0);
}

bool UidLogLimit::fits(const Window& window, const Bound& bound, std::size_t bytes) {
    // lines is checked before the line is taken, so a window holding 299 lines admits a 300th.
    // With 65 000 bytes taken, a 196-byte charge fits because 65 196 ≤ 65 536.
    return window.lines < bound.lines && window.bytes + bytes <= bound.bytes;
}

void UidLogLimit::take(Window& window, std::size_t bytes) {
    ++window.lines;
    window.bytes += bytes;
}

void UidLogLimit::endWindows(Clock::time_point now, std::vector<Note>& notes) {
    if (now < firstEnd_) return;  // the usual case: no window has ended since the last look
    // firstEnd_ is recomputed below from the windows that survive, and stays max when none do.
    firstEnd_ = Clock::time_point::max();
    for (auto it = windows_.begin(); it != windows_.end();) {
        // A window started at t ends at t + 60 s, and a line at exactly that moment finds it
        // ended.
        if (now - it->second.start < kWindow) {
            firstEnd_ = std::min(firstEnd_, it->second.start + kWindow);
            ++it;
            continue;
        }
        if (it->second.leftOut != 0) notes.push_back(Note{it->first, it->second.leftOut});
        it = windows_.erase(it);
    }
    // The same rule for the three single windows. others_ reports with no source, which noteText
    // reads as the users beyond kMaxUids.
    const auto end = [&](std::optional<Window>& window, std::optional<Source> source) {
        if (!window) return;
        if (now - window->start < kWindow) {
            firstEnd_ = std::min(firstEnd_, window->start + kWindow);
            return;
        }
        if (window->leftOut != 0) notes.push_back(Note{source, window->leftOut});
        window.reset();
    };
    end(others_, std::nullopt);
    end(openVPN_, kOpenVPN);
    end(all_, kAll);
}

std::string UidLogLimit::noteText(const Note& note) {
    const auto bound = [](std::size_t lines, std::size_t bytes, const char* whose) {
        return " were left out of the log (at most " + std::to_string(lines) + " lines or " +
               std::to_string(bytes / 1024) + " KB of " + whose + " are logged in " + std::to_string(kWindow.count()) +
               " seconds)";
    };
    const std::string count = std::to_string(note.leftOut);
    if (note.source == kOpenVPN) {
        return count + " of OpenVPN's own lines" + bound(kOpenVPNLinesPerWindow, kOpenVPNBytesPerWindow, "them");
    }
    if (note.source == kAll) {
        return count + " lines caused by users other than root or by OpenVPN" +
               bound(kAllLinesPerWindow, kAllBytesPerWindow, "all of them together");
    }
    // This text stays only for an empty source, the shared window of the uids beyond kMaxUids.
    std::string whose = "users beyond the " + std::to_string(kMaxUids) + " counted one by one";
    if (note.source == kUnknownUid) {
        whose = "clients whose user the kernel could not tell";
    } else if (note.source) {
        whose = "uid " + std::to_string(*note.source);
    }
    return count + " lines caused by " + whose + bound(kLinesPerWindow, kBytesPerWindow, "one user's lines");
}

UidLogLimit& UidLogLimit::shared() {
    // Never destroyed: threads left behind at exit may still log.
    static UidLogLimit* const limit = new UidLogLimit();
    return *limit;
}

UidLogLimit::Scope::Scope(std::optional<Source> source, UidLogLimit& limit)
    : source_(source), limit_(&limit), outer_(nullptr) {
    // A scope with no source stays out of the chain, so lines under it stay charged to an outer
    // scope.
    if (!source_) return;
    outer_ = tInnermost;
    tInnermost = this;
}

UidLogLimit::Scope::Scope(const Cause& cause)
    : Scope(cause.limit != nullptr ? cause.uid : std::nullopt, cause.limit != nullptr ? *cause.limit : shared()) {}

UidLogLimit::Scope::~Scope() {
    // Restores the scope that was innermost when this one began.
    if (source_) tInnermost = outer_;
}

UidLogLimit::Cause UidLogLimit::Scope::current() {
    if (tInnermost == nullptr) return {};
    return {tInnermost->source_, tInnermost->limit_};
}

UidLogLimit& UidLogLimit::Scope::currentLimit() { return tInnermost != nullptr ? *tInnermost->limit_ : shared(); }

const UidLogLimit::Scope* UidLogLimit::Scope::innermost() { return tInnermost; }

bool logLineAdmitted(const log4cxx::LoggerPtr& logger, std::size_t bytes) {
    const UidLogLimit::Scope* scope = UidLogLimit::Scope::innermost();
    // Outside any charging scope the line is logged without any window being consulted.
    if (scope == nullptr) return true;
    const UidLogLimit::Verdict verdict = scope->admit(bytes);
    // On the line's logger, or the core's when that one takes no warnings; written directly, as
    // through the macros they would be charged again.
    const log4cxx::LoggerPtr noted = logger->isEnabledFor(log4cxx::Level::getWarn()) ? logger : QV_LOGGER(kLog);
    // Notes are written even when verdict.log is false, so a count still reaches the log ahead of
    // a refused line.
    for (const UidLogLimit::Note& note : verdict.notes) {
        if (noted->isEnabledFor(log4cxx::Level::getWarn())) {
            noted->forcedLog(log4cxx::Level::getWarn(), UidLogLimit::noteText(note), LOG4CXX_LOCATION);
        }
    }
    return verdict.log;
}

}  // namespace qvCOR
