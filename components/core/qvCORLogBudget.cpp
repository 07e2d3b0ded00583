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
    return kind == other.kind && source == other.source && count == other.count && uids == other.uids &&
           first == other.first && level == other.level && over == other.over;
}

LogBudget::Note LogBudget::Note::leftOut(std::optional<Source> source, uint64_t count, std::vector<uid_t> uids) {
    Note note;
    note.source = std::move(source);
    note.count = count;
    note.uids = std::move(uids);
    return note;
}

LogBudget::Note LogBudget::Note::repeated(const Source& tunnels, std::string first, int level, uint64_t count,
                                          std::chrono::seconds over) {
    Note note;
    note.kind = Kind::Repeated;
    note.source = tunnels;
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

LogBudget::Verdict LogBudget::admitAlike(const Source& tunnels, const std::string& message, int level) {
    Verdict verdict;
    std::string key = shape(message);
    std::lock_guard<std::mutex> lock(mutex_);
    const Clock::time_point now = now_();
    endIfOver(now, false, verdict.notes);
    if (!windowStart_) windowStart_ = now;
    if (Folded* folded = foldedShape(tunnelEntry(tunnels), std::move(key), message, level, now)) {
        if (folded->logged >= kAlikeLogged) {
            ++folded->more;
            verdict.log = false;
            return verdict;
        }
        ++folded->logged;
    }
    verdict.log = chargeTunnels(tunnels, escapedLogSize(message) + kLineOverhead, true);
    return verdict;
}

std::vector<LogBudget::Note> LogBudget::endWindow() {
    std::vector<Note> notes;
    std::lock_guard<std::mutex> lock(mutex_);
    endIfOver(now_(), false, notes);
    return notes;
}

std::vector<LogBudget::Note> LogBudget::endNow() {
    std::vector<Note> notes;
    std::lock_guard<std::mutex> lock(mutex_);
    endIfOver(now_(), true, notes);
    return notes;
}

std::size_t LogBudget::tracked() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::size_t entries = members_.size() + (beyond_ ? 1 : 0) + starters_.size();
    entries += rootTunnels_.shapes.size() + otherTunnels_.shapes.size();
    for (const auto& [uid, tunnels] : starters_) entries += tunnels.shapes.size();
    return entries;
}

bool LogBudget::charge(const Source& source, std::size_t charged, bool take) {
    switch (source.kind()) {
        case Source::Kind::Outsiders: {
            const bool fits = outsiders_.used.fits(kOutsidersShare, charged);
            if (fits && take) outsiders_.used.take(charged);
            if (!fits) {
                ++outsiders_.leftOut;
                if (source.uid() && outsiderUids_.size() < kNamedUids) outsiderUids_.insert(*source.uid());
            }
            return fits;
        }
        case Source::Kind::OpenVPN:
            return chargeTunnels(source, charged, take);
        case Source::Kind::Member:
            break;
    }
    if (memberEntry(*source.uid()) == nullptr) return chargeBeyond(*source.uid(), charged, take);
    return chargeMember(*source.uid(), charged, take);
}

bool LogBudget::chargeMember(uid_t uid, std::size_t charged, bool take) {
    Spent& member = *memberEntry(uid);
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

bool LogBudget::chargeBeyond(uid_t uid, std::size_t charged, bool take) {
    if (!beyond_) beyond_ = Beyond{};
    Beyond& beyond = *beyond_;
    auto firsts = beyond.firstLines.find(uid);
    if (firsts == beyond.firstLines.end() && beyond.firstLines.size() < kMaxBeyondTracked) {
        firsts = beyond.firstLines.emplace(uid, 0).first;
    }
    const bool first = firsts != beyond.firstLines.end() && firsts->second < kFirstLines;
    // Its first lines from the one reserve; past them, the one share and the pool, as a member's.
    if (first && beyond.firsts.fits(kMemberReserve, charged)) {
        if (take) {
            beyond.firsts.take(charged);
            ++firsts->second;
        }
        return true;
    }
    if (beyond.spent.used.fits(kMemberShare, charged) && pool_.fits(kMembersPool, charged)) {
        if (take) {
            beyond.spent.used.take(charged);
            pool_.take(charged);
            if (first) ++firsts->second;
        }
        return true;
    }
    ++beyond.spent.leftOut;
    if (first && beyond.named.size() < kNamedUids) beyond.named.insert(uid);
    return false;
}

bool LogBudget::chargeTunnels(const Source& tunnels, std::size_t charged, bool take) {
    Tunnels& entry = tunnelEntry(tunnels);
    // The starter's tunnels' own reserve first; past it, OpenVPN's share of all tunnels together.
    if (entry.spent.used.fits(kTunnelReserve, charged)) {
        if (take) entry.spent.used.take(charged);
        return true;
    }
    if (openVPN_.fits(kOpenVPNShare, charged)) {
        if (take) openVPN_.take(charged);
        return true;
    }
    ++entry.spent.leftOut;
    return false;
}

LogBudget::Spent* LogBudget::memberEntry(uid_t uid) {
    const auto found = members_.find(uid);
    if (found != members_.end()) return &found->second;
    if (members_.size() >= kMaxMembers) return nullptr;
    return &members_[uid];
}

LogBudget::Tunnels& LogBudget::tunnelEntry(const Source& tunnels) {
    const std::optional<uid_t> starter = tunnels.uid();
    if (!starter) return otherTunnels_;
    if (*starter == 0) return rootTunnels_;
    const auto found = starters_.find(*starter);
    if (found != starters_.end()) return found->second;
    if (starters_.size() >= kMaxStarters) return otherTunnels_;
    return starters_[*starter];
}

LogBudget::Folded* LogBudget::foldedShape(Tunnels& entry, std::string shape, const std::string& message, int level,
                                          Clock::time_point now) {
    const uint64_t seen = ++linesSeen_;
    for (Folded& folded : entry.shapes) {
        if (folded.shape != shape) continue;
        folded.seen = seen;
        return &folded;
    }
    Folded made{std::move(shape), message, level, now, seen, 0, 0};
    if (entry.shapes.size() < kShapesPerTunnel) {
        entry.shapes.push_back(std::move(made));
        return &entry.shapes.back();
    }
    // The place of the shape seen longest ago among those not folded yet: a tunnel's start says
    // many things once, a flood one thing over and over.
    Folded* oldest = nullptr;
    for (Folded& folded : entry.shapes) {
        if (folded.more == 0 && (oldest == nullptr || folded.seen < oldest->seen)) oldest = &folded;
    }
    if (oldest != nullptr) *oldest = std::move(made);
    return oldest;
}

LogBudget::Source LogBudget::tunnelsOf(const Tunnels& entry) const {
    if (&entry == &rootTunnels_) return Source::openVPN(uid_t{0});
    for (const auto& [uid, tunnels] : starters_) {
        if (&tunnels == &entry) return Source::openVPN(uid);
    }
    return Source::openVPN();
}

void LogBudget::endIfOver(Clock::time_point now, bool always, std::vector<Note>& notes) {
    if (!windowStart_ || (!always && now - *windowStart_ < kWindow)) return;
    windowStart_.reset();
    for (const auto& [uid, member] : members_) {
        if (member.leftOut != 0) notes.push_back(Note::leftOut(Source::member(uid), member.leftOut));
    }
    if (beyond_ && beyond_->spent.leftOut != 0) {
        notes.push_back(Note::leftOut(std::nullopt, beyond_->spent.leftOut,
                                      std::vector<uid_t>(beyond_->named.begin(), beyond_->named.end())));
    }
    if (outsiders_.leftOut != 0) {
        notes.push_back(Note::leftOut(Source::outsider(std::nullopt), outsiders_.leftOut,
                                      std::vector<uid_t>(outsiderUids_.begin(), outsiderUids_.end())));
    }
    std::vector<const Tunnels*> tunnels{&rootTunnels_};
    for (const auto& [uid, entry] : starters_) tunnels.push_back(&entry);
    tunnels.push_back(&otherTunnels_);
    for (const Tunnels* entry : tunnels) {
        if (entry->spent.leftOut != 0) notes.push_back(Note::leftOut(tunnelsOf(*entry), entry->spent.leftOut));
    }
    for (const Tunnels* entry : tunnels) {
        for (const Folded& folded : entry->shapes) {
            if (folded.more == 0) continue;
            notes.push_back(Note::repeated(tunnelsOf(*entry), folded.first, folded.level, folded.more,
                                           std::chrono::duration_cast<std::chrono::seconds>(now - folded.since)));
        }
    }
    members_.clear();
    beyond_.reset();
    pool_ = Window{};
    outsiders_ = Spent{};
    outsiderUids_.clear();
    rootTunnels_ = Tunnels{};
    starters_.clear();
    otherTunnels_ = Tunnels{};
    openVPN_ = Window{};
}

std::string LogBudget::noteText(const Note& note) {
    const std::string count = std::to_string(note.count);
    const auto tunnels = [&note] {
        const std::optional<uid_t> starter = note.source ? note.source->uid() : std::nullopt;
        return starter ? " in the tunnels uid " + std::to_string(*starter) + " started" : std::string(" in other tunnels");
    };
    if (note.kind == Note::Kind::Repeated) {
        return "OpenVPN repeated \"" + escapedLogHead(note.first, kQuotedHead) + "\" " + count + " more times in " +
               std::to_string(note.over.count()) + " seconds" + tunnels() +
               " (lines that differ only in numbers and addresses count as one)";
    }
    const std::string window = " in " + seconds() + ")";
    if (note.source && note.source->kind() == Source::Kind::OpenVPN) {
        return count + " of OpenVPN's own lines" + tunnels() + " were left out of the log (at most " +
               std::to_string(kTunnelReserve.lines) + " lines or " + kilobytes(kTunnelReserve.bytes) +
               " of them, and past those only while all tunnels' together stay within " +
               kilobytes(kOpenVPNShare.bytes) + window;
    }
    const std::string uids = note.uids.empty() ? "" : " (uids " + uidList(note.uids) + ")";
    if (note.source && note.source->kind() == Source::Kind::Outsiders) {
        return count + " lines caused by accounts outside the service group" + uids +
               " were left out of the log (at most " + std::to_string(kOutsidersShare.lines) + " lines or " +
               kilobytes(kOutsidersShare.bytes) + " of all of them together" + window;
    }
    if (!note.source) {
        return count + " lines caused by members beyond the " + std::to_string(kMaxMembers) + " counted one by one" +
               uids + " were left out of the log (the first " + std::to_string(kFirstLines) + " of each while " +
               kilobytes(kMemberReserve.bytes) + " last, the rest as one member's" + window;
    }
    return count + " lines caused by uid " + std::to_string(*note.source->uid()) +
           " were left out of the log (at most " + std::to_string(kMemberShare.lines) + " lines or " + kilobytes(kMemberShare.bytes) +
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

LogBudget::Source LogBudget::Scope::openVPNSource() {
    if (tInnermost == nullptr) return Source::openVPN();
    const Source& source = *tInnermost->source_;
    switch (source.kind()) {
        case Source::Kind::Member:
        case Source::Kind::OpenVPN: return Source::openVPN(source.uid());
        case Source::Kind::Outsiders: break;
    }
    return Source::openVPN();
}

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
    const LogBudget::Verdict verdict = LogBudget::Scope::currentBudget().admitAlike(LogBudget::Scope::openVPNSource(), message, level->toInt());
    logBudgetNotes(verdict.notes);
    if (!verdict.log) return;
    std::string scratch;
    target->forcedLog(level, escapeLogText(message, scratch), LOG4CXX_LOCATION);
}

}  // namespace qvCOR
