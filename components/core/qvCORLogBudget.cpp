#include "qvCORLogBudget.h"

#include <algorithm>
#include <cctype>

#include "qvCORLog.h"
#include "qvCORLogEscape.h"

namespace qvCOR {
namespace {

// The innermost scope of this thread that charges a source.
thread_local const LogBudget::Scope* tInnermost = nullptr;

bool partOfNumber(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0 || c == '.' || c == ':'; }

std::string kilobytes(std::size_t bytes) { return std::to_string(bytes / 1024) + " KB"; }

std::string seconds() { return std::to_string(LogBudget::kWindow.count()) + " seconds"; }

std::string uidList(const std::vector<uid_t>& uids) {
    std::string list;
    for (const uid_t uid : uids) list += (list.empty() ? "" : ", ") + std::to_string(uid);
    return list;
}

}  // namespace

bool LogBudget::Note::operator==(const Note& other) const {
    return kind == other.kind && source == other.source && count == other.count && outsiders == other.outsiders &&
           first == other.first && level == other.level && over == other.over;
}

LogBudget::Note LogBudget::Note::leftOut(std::optional<Source> source, uint64_t count, std::vector<uid_t> outsiders) {
    Note note;
    note.source = std::move(source);
    note.count = count;
    note.outsiders = std::move(outsiders);
    return note;
}

LogBudget::Note LogBudget::Note::repeated(std::string first, int level, uint64_t count, std::chrono::seconds over) {
    Note note;
    note.kind = Kind::Repeated;
    note.source = Source::openVPN();
    note.count = count;
    note.first = std::move(first);
    note.level = level;
    note.over = over;
    return note;
}

LogBudget::LogBudget(Now now) : now_(std::move(now)) {}

LogBudget::Verdict LogBudget::admit(const Source& source, std::size_t bytes) {
    Verdict verdict;
    std::lock_guard<std::mutex> lock(mutex_);
    endIfOver(now_(), false, verdict.notes);
    if (source.isRoot()) return verdict;
    if (!windowStart_) windowStart_ = now_();
    verdict.log = charge(source, bytes + kLineOverhead, true);
    return verdict;
}

LogBudget::Verdict LogBudget::hasRoom(const Source& source) {
    Verdict verdict;
    std::lock_guard<std::mutex> lock(mutex_);
    endIfOver(now_(), false, verdict.notes);
    if (source.isRoot()) return verdict;
    if (!windowStart_) windowStart_ = now_();
    verdict.log = charge(source, kLineOverhead, false);
    return verdict;
}

LogBudget::Verdict LogBudget::admitAlike(const std::string& message, int level) {
    Verdict verdict;
    std::string key = shape(message);
    std::lock_guard<std::mutex> lock(mutex_);
    const Clock::time_point now = now_();
    endIfOver(now, false, verdict.notes);
    if (!windowStart_) windowStart_ = now;
    auto found = shapes_.find(key);
    if (found == shapes_.end() && shapes_.size() < kMaxShapes) {
        found = shapes_.emplace(std::move(key), Folded{message, level, now}).first;
    }
    if (found != shapes_.end()) {
        Folded& folded = found->second;
        if (folded.logged >= kAlikeLogged) {
            ++folded.more;
            verdict.log = false;
            return verdict;
        }
        ++folded.logged;
    }
    verdict.log = charge(Source::openVPN(), escapedLogSize(message) + kLineOverhead, true);
    return verdict;
}

std::vector<LogBudget::Note> LogBudget::endWindow() {
    std::vector<Note> notes;
    std::lock_guard<std::mutex> lock(mutex_);
    endIfOver(now_(), false, notes);
    return notes;
}

std::vector<LogBudget::Note> LogBudget::endNow(bool foldedOnly) {
    std::vector<Note> notes;
    std::lock_guard<std::mutex> lock(mutex_);
    if (foldedOnly) {
        noteFolded(now_(), notes);
    } else {
        endIfOver(now_(), true, notes);
    }
    return notes;
}

std::size_t LogBudget::tracked() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return members_.size() + (otherMembers_ ? 1 : 0) + shapes_.size();
}

bool LogBudget::charge(const Source& source, std::size_t charged, bool take) {
    switch (source.kind()) {
        case Source::Kind::Outsiders: {
            const bool fits = outsiders_.used.fits(kOutsidersShare, charged);
            if (fits && take) outsiders_.used.take(charged);
            if (!fits) {
                ++outsiders_.leftOut;
                if (source.uid() && outsiderUids_.size() < kNamedOutsiders) outsiderUids_.insert(*source.uid());
            }
            return fits;
        }
        case Source::Kind::OpenVPN: {
            const bool fits = openVPN_.used.fits(kOpenVPNShare, charged);
            if (fits && take) openVPN_.used.take(charged);
            if (!fits) ++openVPN_.leftOut;
            return fits;
        }
        case Source::Kind::Member:
            break;
    }
    Spent& member = memberEntry(*source.uid());
    // Its own reserve first; past it, its share and the pool of all members together.
    if (member.used.fits(kMemberReserve, charged)) {
        if (take) member.used.take(charged);
        return true;
    }
    if (member.used.fits(kMemberShare, charged) && pool_.fits(kMembersPool, charged)) {
        if (take) {
            member.used.take(charged);
            pool_.take(charged);
        }
        return true;
    }
    ++member.leftOut;
    return false;
}

LogBudget::Spent& LogBudget::memberEntry(uid_t uid) {
    const auto found = members_.find(uid);
    if (found != members_.end()) return found->second;
    if (members_.size() >= kMaxMembers) {
        if (!otherMembers_) otherMembers_ = Spent{};
        return *otherMembers_;
    }
    return members_[uid];
}

void LogBudget::endIfOver(Clock::time_point now, bool always, std::vector<Note>& notes) {
    if (!windowStart_ || (!always && now - *windowStart_ < kWindow)) return;
    windowStart_.reset();
    for (const auto& [uid, member] : members_) {
        if (member.leftOut != 0) notes.push_back(Note::leftOut(Source::member(uid), member.leftOut));
    }
    if (otherMembers_ && otherMembers_->leftOut != 0) {
        notes.push_back(Note::leftOut(std::nullopt, otherMembers_->leftOut));
    }
    if (outsiders_.leftOut != 0) {
        notes.push_back(Note::leftOut(Source::outsider(std::nullopt), outsiders_.leftOut,
                                      std::vector<uid_t>(outsiderUids_.begin(), outsiderUids_.end())));
    }
    if (openVPN_.leftOut != 0) notes.push_back(Note::leftOut(Source::openVPN(), openVPN_.leftOut));
    noteFolded(now, notes);
    members_.clear();
    otherMembers_.reset();
    pool_ = Window{};
    outsiders_ = Spent{};
    outsiderUids_.clear();
    openVPN_ = Spent{};
}

void LogBudget::noteFolded(Clock::time_point now, std::vector<Note>& notes) {
    for (const auto& [key, folded] : shapes_) {
        if (folded.more == 0) continue;
        notes.push_back(Note::repeated(folded.first, folded.level, folded.more,
                                       std::chrono::duration_cast<std::chrono::seconds>(now - folded.since)));
    }
    shapes_.clear();
}

std::string LogBudget::noteText(const Note& note) {
    const std::string count = std::to_string(note.count);
    if (note.kind == Note::Kind::Repeated) {
        return "OpenVPN repeated \"" + escapedLogHead(note.first, kQuotedHead) + "\" " + count + " more times in " +
               std::to_string(note.over.count()) + " seconds (lines that differ only in numbers and addresses count as one)";
    }
    const std::string window = " in " + seconds() + ")";
    if (note.source && note.source->kind() == Source::Kind::OpenVPN) {
        return count + " of OpenVPN's own lines were left out of the log (at most " +
               std::to_string(kOpenVPNShare.lines) + " lines or " + kilobytes(kOpenVPNShare.bytes) + " of them" + window;
    }
    if (note.source && note.source->kind() == Source::Kind::Outsiders) {
        const std::string uids = note.outsiders.empty() ? "" : " (uids " + uidList(note.outsiders) + ")";
        return count + " lines caused by accounts outside the service group" + uids +
               " were left out of the log (at most " + std::to_string(kOutsidersShare.lines) + " lines or " +
               kilobytes(kOutsidersShare.bytes) + " of all of them together" + window;
    }
    const std::string whose = note.source ? "uid " + std::to_string(*note.source->uid())
                                          : "members beyond the " + std::to_string(kMaxMembers) + " counted one by one";
    return count + " lines caused by " + whose + " were left out of the log (at most " +
           std::to_string(kMemberShare.lines) + " lines or " + kilobytes(kMemberShare.bytes) +
           " of one member's, and past its first " + std::to_string(kMemberReserve.lines) + " lines or " +
           kilobytes(kMemberReserve.bytes) + " only while all members' together stay within " +
           kilobytes(kMembersPool.bytes) + window;
}

std::string LogBudget::shape(const std::string& message) {
    std::string shaped;
    shaped.reserve(message.size());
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
        const bool endOfWord =
            at > 0 && (std::isalpha(static_cast<unsigned char>(message[at - 1])) != 0 || message[at - 1] == '_');
        if (digit && !(digitsOnly && endOfWord)) {
            shaped += '#';
        } else {
            shaped.append(message, at, end - at);
        }
        at = end;
    }
    return shaped;
}

LogBudget& LogBudget::shared() {
    // Never destroyed: threads left behind at exit may still log.
    static LogBudget* const budget = new LogBudget();
    return *budget;
}

LogBudget::Scope::Scope(std::optional<Source> source, LogBudget& budget)
    : source_(std::move(source)), budget_(&budget), outer_(nullptr) {
    if (!source_) return;
    outer_ = tInnermost;
    tInnermost = this;
}

LogBudget::Scope::Scope(const Cause& cause)
    : Scope(cause.budget != nullptr ? cause.source : std::nullopt, cause.budget != nullptr ? *cause.budget : shared()) {}

LogBudget::Scope::~Scope() {
    if (source_) tInnermost = outer_;
}

LogBudget::Cause LogBudget::Scope::current() {
    if (tInnermost == nullptr) return {};
    return {tInnermost->source_, tInnermost->budget_};
}

LogBudget& LogBudget::Scope::currentBudget() { return tInnermost != nullptr ? *tInnermost->budget_ : shared(); }

const LogBudget::Scope* LogBudget::Scope::innermost() { return tInnermost; }

// --- the macros' side (qvCORLog.h) ---------------------------------------------------------

void logBudgetNotes(const std::vector<LogBudget::Note>& notes) {
    for (const LogBudget::Note& note : notes) {
        if (note.kind == LogBudget::Note::Kind::Repeated) {
            const log4cxx::LoggerPtr logger = QV_LOGGER(qvOVPN::kOpenVPNLogger);
            const log4cxx::LevelPtr level = log4cxx::Level::toLevel(note.level, log4cxx::Level::getInfo());
            if (logger->isEnabledFor(level)) logger->forcedLog(level, LogBudget::noteText(note), LOG4CXX_LOCATION);
        } else {
            const log4cxx::LoggerPtr logger = QV_LOGGER(kLog);
            if (logger->isEnabledFor(log4cxx::Level::getWarn())) {
                logger->forcedLog(log4cxx::Level::getWarn(), LogBudget::noteText(note), LOG4CXX_LOCATION);
            }
        }
    }
}

bool logLineHasRoom() {
    const LogBudget::Scope* scope = LogBudget::Scope::innermost();
    if (scope == nullptr) return true;
    const LogBudget::Verdict verdict = scope->budget().hasRoom(scope->source());
    logBudgetNotes(verdict.notes);
    return verdict.log;
}

bool logLineAdmitted(std::size_t bytes) {
    const LogBudget::Scope* scope = LogBudget::Scope::innermost();
    if (scope == nullptr) return true;
    const LogBudget::Verdict verdict = scope->budget().admit(scope->source(), bytes);
    logBudgetNotes(verdict.notes);
    return verdict.log;
}

void logAlike(const char* logger, const log4cxx::LevelPtr& level, const std::string& message) {
    const log4cxx::LoggerPtr target = QV_LOGGER(logger);
    if (!target->isEnabledFor(level)) return;
    const LogBudget::Verdict verdict = LogBudget::Scope::currentBudget().admitAlike(message, level->toInt());
    logBudgetNotes(verdict.notes);
    if (!verdict.log) return;
    std::string scratch;
    target->forcedLog(level, escapeLogText(message, scratch), LOG4CXX_LOCATION);
}

}  // namespace qvCOR
