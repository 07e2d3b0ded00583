#include "qvCORUidLogLimit.h"

#include <algorithm>

#include "qvCORLog.h"

namespace qvCOR {
namespace {

// The innermost scope of this thread that charges a uid.
thread_local const UidLogLimit::Scope* tInnermost = nullptr;

}  // namespace

UidLogLimit::UidLogLimit(Now now) : now_(std::move(now)) {}

UidLogLimit::Verdict UidLogLimit::admit(uid_t uid) {
    Verdict verdict;
    std::lock_guard<std::mutex> lock(mutex_);
    const Clock::time_point now = now_();
    endWindows(now, verdict.notes);
    if (uid == 0) return verdict;
    auto found = windows_.find(uid);
    if (found == windows_.end() && windows_.size() < kMaxUids) {
        found = windows_.emplace(uid, Window{now}).first;
        firstEnd_ = std::min(firstEnd_, now + kWindow);
    }
    if (found != windows_.end()) {
        verdict.log = charge(found->second);
    } else {
        if (!others_) {
            others_ = Window{now};
            firstEnd_ = std::min(firstEnd_, now + kWindow);
        }
        verdict.log = charge(*others_);
    }
    return verdict;
}

std::size_t UidLogLimit::tracked() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return windows_.size() + (others_ ? 1 : 0);
}

bool UidLogLimit::charge(Window& window) {
    if (window.logged < kLinesPerWindow) {
        ++window.logged;
        return true;
    }
    ++window.leftOut;
    return false;
}

void UidLogLimit::endWindows(Clock::time_point now, std::vector<Note>& notes) {
    if (now < firstEnd_) return;  // the usual case: no window has ended since the last look
    firstEnd_ = Clock::time_point::max();
    for (auto it = windows_.begin(); it != windows_.end();) {
        if (now - it->second.start < kWindow) {
            firstEnd_ = std::min(firstEnd_, it->second.start + kWindow);
            ++it;
            continue;
        }
        if (it->second.leftOut != 0) notes.push_back(Note{it->first, it->second.leftOut});
        it = windows_.erase(it);
    }
    if (others_ && now - others_->start >= kWindow) {
        if (others_->leftOut != 0) notes.push_back(Note{std::nullopt, others_->leftOut});
        others_.reset();
    }
    if (others_) firstEnd_ = std::min(firstEnd_, others_->start + kWindow);
}

std::string UidLogLimit::noteText(const Note& note) {
    std::string whose = "users beyond the " + std::to_string(kMaxUids) + " counted one by one";
    if (note.uid == kUnknownUid) {
        whose = "clients whose user the kernel could not tell";
    } else if (note.uid) {
        whose = "uid " + std::to_string(*note.uid);
    }
    return std::to_string(note.leftOut) + " lines caused by " + whose + " were left out of the log (at most " +
           std::to_string(kLinesPerWindow) + " of one user's lines are logged in " + std::to_string(kWindow.count()) +
           " seconds)";
}

UidLogLimit& UidLogLimit::shared() {
    // Never destroyed: threads left behind at exit may still log.
    static UidLogLimit* const limit = new UidLogLimit();
    return *limit;
}

UidLogLimit::Scope::Scope(std::optional<uid_t> uid, UidLogLimit& limit) : uid_(uid), limit_(&limit), outer_(nullptr) {
    if (!uid_) return;
    outer_ = tInnermost;
    tInnermost = this;
}

UidLogLimit::Scope::Scope(const Cause& cause)
    : Scope(cause.limit != nullptr ? cause.uid : std::nullopt, cause.limit != nullptr ? *cause.limit : shared()) {}

UidLogLimit::Scope::~Scope() {
    if (uid_) tInnermost = outer_;
}

UidLogLimit::Cause UidLogLimit::Scope::current() {
    if (tInnermost == nullptr) return {};
    return {tInnermost->uid_, tInnermost->limit_};
}

const UidLogLimit::Scope* UidLogLimit::Scope::innermost() { return tInnermost; }

bool logLineAdmitted(const log4cxx::LoggerPtr& logger) {
    const UidLogLimit::Scope* scope = UidLogLimit::Scope::innermost();
    if (scope == nullptr) return true;
    const UidLogLimit::Verdict verdict = scope->admit();
    // On the line's logger, or the core's when that one takes no warnings; written directly, as
    // through the macros they would be charged again.
    const log4cxx::LoggerPtr noted = logger->isEnabledFor(log4cxx::Level::getWarn()) ? logger : QV_LOGGER(kLog);
    for (const UidLogLimit::Note& note : verdict.notes) {
        if (noted->isEnabledFor(log4cxx::Level::getWarn())) {
            noted->forcedLog(log4cxx::Level::getWarn(), UidLogLimit::noteText(note), LOG4CXX_LOCATION);
        }
    }
    return verdict.log;
}

}  // namespace qvCOR
