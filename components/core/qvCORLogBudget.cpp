/*
 * Decides, window by window, whether a log line charged to the current thread's source may be
 * written, and turns what it refused into notes. A Scope links a source and budget into a
 * thread-local chain. The logging macros ask logLineHasRoom before formatting and logLineAdmitted
 * after escaping, while logAlike sends OpenVPN's lines through admitAlike, which also folds lines
 * of one shape. Each entry point takes the mutex, first ends an expired window, and then charges a
 * member, the outsiders or a starter's tunnels against their reserves, shares and shared pools.
 * The notes are written by logBudgetNotes directly, outside the macros.
 */
#include "qvCORLogBudget.h"

#include <algorithm>
#include <cctype>

#include "qvCORLog.h"
#include "qvCORLogEscape.h"
#include "qvCORSettings.h"

namespace qvCOR {
namespace {

// The innermost scope of this thread that charges a source.
thread_local const LogBudget::Scope* tInnermost = nullptr;

// Hex digits, dots and colons form one run, so an IPv4 or IPv6 address with its port becomes a
// single run for shape().
bool partOfNumber(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0 || c == '.' || c == ':'; }

// Rounds down: 1536 bytes reads "1 KB".
std::string kilobytes(std::size_t bytes) { return std::to_string(bytes / 1024) + " KB"; }

std::string uidList(const std::vector<uid_t>& uids) {
    std::string list;
    for (const uid_t uid : uids) list += (list.empty() ? "" : ", ") + std::to_string(uid);
    return list;
}

}  // namespace

bool LogBudget::Note::operator==(const Note& other) const {
    return kind == other.kind && of == other.of && count == other.count && uids == other.uids &&
           unserved == other.unserved && further == other.further && first == other.first && level == other.level &&
           over == other.over && window == other.window;
}

// The kind is left at its default, while repeated() sets Repeated. The window is stamped later by
// the caller.
LogBudget::Note LogBudget::Note::leftOut(Source::Kind of, std::vector<uid_t> uids, uint64_t count, bool further) {
    Note note;
    note.of = of;
    note.count = count;
    note.uids = std::move(uids);
    note.further = further;
    return note;
}

// Without a starter the note carries no uid, which noteText words as "in other tunnels".
LogBudget::Note LogBudget::Note::repeated(std::optional<uid_t> starter, std::string first, int level, uint64_t count,
                                          std::chrono::seconds over) {
    Note note;
    note.kind = Kind::Repeated;
    note.of = Source::Kind::OpenVPN;
    if (starter) note.uids.push_back(*starter);
    note.count = count;
    note.first = std::move(first);
    note.level = level;
    note.over = over;
    return note;
}

// The window is never shorter than kWindow. Both fixed tunnel entries get a seat, so root's
// tunnels and those of no known starter always have a reserve.
LogBudget::LogBudget(Now now, std::chrono::seconds window)
    : now_(std::move(now)), window_(std::max(window, kWindow)) {
    rootTunnels_.seat = true;
    otherTunnels_.seat = true;
}

std::chrono::seconds LogBudget::configuredWindow() {
    const std::string text = setting(Setting::LogWindowSeconds);
    // Only one to nine digits are accepted, which keeps stol within range. Empty text, signs or
    // spaces give kWindow, and smaller values are raised to it.
    if (text.empty() || text.size() > 9 || !std::all_of(text.begin(), text.end(), ::isdigit)) return kWindow;
    return std::max(std::chrono::seconds(std::stol(text)), kWindow);
}

LogBudget::Verdict LogBudget::admit(const Source& source, std::size_t bytes) {
    Verdict verdict;
    std::lock_guard<std::mutex> lock(mutex_);
    // An expired window is closed first, so a line after a long silence opens a fresh window
    // instead of being charged to the old one.
    endIfOver(now_(), false, verdict.notes);
    if (source.isRoot()) return verdict;
    begin(now_());
    // Charges the escaped size plus the per-line overhead and takes it from the budget.
    verdict.log = charge(source, bytes + kLineOverhead, true);
    return verdict;
}

LogBudget::Verdict LogBudget::hasRoom(const Source& source) {
    Verdict verdict;
    std::lock_guard<std::mutex> lock(mutex_);
    endIfOver(now_(), false, verdict.notes);
    if (source.isRoot()) return verdict;
    begin(now_());
    // Charges only the overhead and takes nothing, so a line that passes is counted once, in
    // admit. A refused line is already counted as left out and as asked here.
    verdict.log = charge(source, kLineOverhead, false);
    return verdict;
}

LogBudget::Verdict LogBudget::admitAlike(const Source& tunnels, const std::string& message, int level) {
    Verdict verdict;
    // The shape is computed before the lock is taken. There is no root exemption here: root's
    // tunnels have their own seated entry.
    std::string key = shape(message);
    std::lock_guard<std::mutex> lock(mutex_);
    const Clock::time_point now = now_();
    endIfOver(now, false, verdict.notes);
    begin(now);
    Entry* entry = tunnelEntry(tunnels);
    if (Folded* folded = entry != nullptr ? foldedShape(*entry, std::move(key), message, level, now) : nullptr) {
        // Once a shape has been logged kAlikeLogged times in this window, further copies only
        // raise `more`, which endIfOver reports as a Repeated note. Copies that are still logged
        // are charged as usual.
        if (folded->logged >= kAlikeLogged) {
            ++folded->more;
            verdict.log = false;
            return verdict;
        }
        ++folded->logged;
    }
    // Charged at the escaped size because logAlike escapes the message only once it is admitted. A
    // null entry (starter table full) skips folding, and chargeTunnels counts the line as further.
    verdict.log = chargeTunnels(tunnels, escapedLogSize(message) + kLineOverhead, true);
    return verdict;
}

// A window starts at the first charged line, not at a clock tick. Flooded lists are cleared only
// when the gap since the last end is at least a window, so a flooder loses its seat only in the
// window directly after.
void LogBudget::begin(Clock::time_point now) {
    if (windowStart_) return;
    windowStart_ = now;
    // Who flooded a window long gone keeps its place.
    if (lastEnd_ && now - *lastEnd_ >= window_) {
        members_.flooded.clear();
        starters_.flooded.clear();
    }
}

std::vector<LogBudget::Note> LogBudget::endWindow() {
    std::vector<Note> notes;
    std::lock_guard<std::mutex> lock(mutex_);
    endIfOver(now_(), false, notes);
    return notes;
}

// Same as endWindow but closes the current window even if it has not run its length.
std::vector<LogBudget::Note> LogBudget::endNow() {
    std::vector<Note> notes;
    std::lock_guard<std::mutex> lock(mutex_);
    endIfOver(now_(), true, notes);
    return notes;
}

// Counts entries, remembered flooders and folded shapes. kMaxTracked, the per-entry shape limit
// and the seated tunnels bound this total.
std::size_t LogBudget::tracked() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::size_t entries = members_.entries.size() + members_.flooded.size();
    entries += starters_.entries.size() + starters_.flooded.size();
    entries += rootTunnels_.shapes.size() + otherTunnels_.shapes.size();
    for (const auto& [uid, tunnels] : starters_.entries) entries += tunnels.shapes.size();
    return entries;
}

// An existing uid keeps its entry. A new uid in a full table gets null, which callers count as
// further left out. A seat goes only to the first `most` new uids that did not flood last window;
// seatless entries may still log within their share and the pool.
LogBudget::Entry* LogBudget::Table::entry(uid_t uid, std::size_t most) {
    const auto found = entries.find(uid);
    if (found != entries.end()) return &found->second;
    if (entries.size() >= kMaxTracked) return nullptr;
    Entry& made = entries[uid];
    made.seat = seats < most && flooded.count(uid) == 0;
    if (made.seat) ++seats;
    return &made;
}

// Outsiders share one window with no reserve, and up to kNamedUids of their uids are remembered
// for the note. Members fall through to chargeMember, which reads the member's uid.
bool LogBudget::charge(const Source& source, std::size_t charged, bool take) {
    switch (source.kind()) {
        case Source::Kind::Outsiders: {
            const bool fits = outsiders_.used.fits(kOutsidersShare, charged);
            if (fits && take) outsiders_.used.take(charged);
            if (!fits) {
                ++outsiders_.leftOut;
                if (source.unserved()) ++unservedLeftOut_;
                if (source.uid() && outsiderUids_.size() < kNamedUids) outsiderUids_.insert(*source.uid());
            }
            return fits;
        }
        case Source::Kind::OpenVPN:
            return chargeTunnels(source, charged, take);
        case Source::Kind::Member:
            break;
    }
    return chargeMember(*source.uid(), charged, take);
}

// A seated entry logs from its own reserve first. Otherwise the line needs room both in its own
// most and in the shared window. Example: a seated entry still within its reserve grows only its
// own use, never the shared one.
bool LogBudget::chargeEntry(Entry& entry, Share reserve, Share most, std::size_t charged, bool take, Window& shared,
                            Share sharedMost) {
    const bool own = entry.seat && entry.used.fits(reserve, charged);
    const bool fits = own || (entry.used.fits(most, charged) && shared.fits(sharedMost, charged));
    // asked grows on every take and on every refusal, so it measures demand, not what was written;
    // flooders are judged by it.
    if (take || !fits) entry.asked.take(charged);
    if (fits && take) {
        entry.used.take(charged);
        if (!own) shared.take(charged);
    }
    if (!fits) ++entry.leftOut;
    return fits;
}

bool LogBudget::chargeMember(uid_t uid, std::size_t charged, bool take) {
    Entry* member = members_.entry(uid, kMemberSeats);
    if (member == nullptr) {
        ++members_.furtherLeftOut;
        return false;
    }
    // Its own reserve first; past it, its share and the pool of all members together.
    return chargeEntry(*member, kMemberReserve, kMemberShare, charged, take, pool_, kMembersPool);
}

bool LogBudget::chargeTunnels(const Source& tunnels, std::size_t charged, bool take) {
    Entry* entry = tunnelEntry(tunnels);
    if (entry == nullptr) {
        ++starters_.furtherLeftOut;
        return false;
    }
    // The starter's tunnels' own reserve first; past it, OpenVPN's share of all tunnels together.
    return chargeEntry(*entry, kTunnelReserve, kTunnelsMost, charged, take, openVPN_, kOpenVPNShare);
}

// No starter maps to otherTunnels_ and uid 0 to rootTunnels_; every other starter goes through the
// table and may get null.
LogBudget::Entry* LogBudget::tunnelEntry(const Source& tunnels) {
    const std::optional<uid_t> starter = tunnels.uid();
    if (!starter) return &otherTunnels_;
    if (*starter == 0) return &rootTunnels_;
    return starters_.entry(*starter, kStarterSeats);
}

LogBudget::Folded* LogBudget::foldedShape(Entry& entry, std::string shape, const std::string& message, int level,
                                          Clock::time_point now) {
    // linesSeen_ rises on every call and serves as the recency stamp for replacing shapes.
    const uint64_t seen = ++linesSeen_;
    // Only seated entries fold. This keeps the number of stored shapes bounded by seats rather
    // than by starters.
    if (!entry.seat) return nullptr;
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
    // When the list is full, the least recently seen shape that has folded nothing is replaced. If
    // every shape has folded lines, null is returned and the line is charged unfolded.
    for (Folded& folded : entry.shapes) {
        if (folded.more == 0 && (oldest == nullptr || folded.seen < oldest->seen)) oldest = &folded;
    }
    if (oldest != nullptr) *oldest = std::move(made);
    return oldest;
}

// Packs uids kUidsPerNote to a note, summing their counts and skipping entries with nothing left
// out. Lines of uids beyond the table get one separate "further" note.
void LogBudget::nameLeftOut(Source::Kind of, const std::vector<std::pair<uid_t, const Entry*>>& entries,
                            uint64_t further, std::vector<Note>& notes) const {
    Note note = Note::leftOut(of, {}, 0);
    note.window = window_;
    for (const auto& [uid, entry] : entries) {
        if (entry->leftOut == 0) continue;
        note.uids.push_back(uid);
        note.count += entry->leftOut;
        if (note.uids.size() == kUidsPerNote) {
            notes.push_back(note);
            note.uids.clear();
            note.count = 0;
        }
    }
    if (!note.uids.empty()) notes.push_back(note);
    if (further == 0) return;
    note = Note::leftOut(of, {}, further, true);
    note.window = window_;
    notes.push_back(note);
}

void LogBudget::endIfOver(Clock::time_point now, bool always, std::vector<Note>& notes) {
    // Acts only once a window has begun, and only when it has run its length or `always` is set.
    if (!windowStart_ || (!always && now - *windowStart_ < window_)) return;
    const std::size_t first = notes.size();
    std::vector<std::pair<uid_t, const Entry*>> entries;
    for (const auto& [uid, member] : members_.entries) entries.emplace_back(uid, &member);
    nameLeftOut(Source::Kind::Member, entries, members_.furtherLeftOut, notes);
    if (outsiders_.leftOut != 0) {
        notes.push_back(Note::leftOut(Source::Kind::Outsiders,
                                      std::vector<uid_t>(outsiderUids_.begin(), outsiderUids_.end()),
                                      outsiders_.leftOut));
        notes.back().unserved = unservedLeftOut_;
    }
    // Root's tunnels are listed as uid 0, so their left-out lines are named "uid 0".
    entries = {{uid_t{0}, &rootTunnels_}};
    for (const auto& [uid, tunnels] : starters_.entries) entries.emplace_back(uid, &tunnels);
    nameLeftOut(Source::Kind::OpenVPN, entries, starters_.furtherLeftOut, notes);
    if (otherTunnels_.leftOut != 0) notes.push_back(Note::leftOut(Source::Kind::OpenVPN, {}, otherTunnels_.leftOut));
    // The shapes of the tunnels with a reserve: root's, the seats', those of no known starter.
    std::vector<std::pair<std::optional<uid_t>, const Entry*>> folding{{uid_t{0}, &rootTunnels_}};
    for (const auto& [uid, tunnels] : starters_.entries) {
        if (tunnels.seat) folding.emplace_back(uid, &tunnels);
    }
    folding.emplace_back(std::nullopt, &otherTunnels_);
    for (const auto& [starter, entry] : folding) {
        for (const Folded& folded : entry->shapes) {
            if (folded.more == 0) continue;
            // `over` spans from the shape's first line in this window to now.
            notes.push_back(Note::repeated(starter, folded.first, folded.level, folded.more,
                                           std::chrono::duration_cast<std::chrono::seconds>(now - folded.since)));
        }
    }
    // Stamps the window on every note added by this call, including those built directly with
    // Note::leftOut.
    for (std::size_t i = first; i < notes.size(); ++i) notes[i].window = window_;

    // Who asked for more than its most goes without a seat in the next window (when it follows
    // this one at once).
    const auto flooders = [](const Table& table, Share most) {
        std::set<uid_t> flooded;
        for (const auto& [uid, entry] : table.entries) {
            if (entry.asked.over(most.lines, most.bytes)) flooded.insert(uid);
        }
        return flooded;
    };
    std::set<uid_t> membersFlooded = flooders(members_, kMemberShare);
    std::set<uid_t> startersFlooded = flooders(starters_, kTunnelsMost);
    members_ = Table{};
    members_.flooded = std::move(membersFlooded);
    starters_ = Table{};
    starters_.flooded = std::move(startersFlooded);
    // Capped at the nominal end so a late close does not delay forgiving floods. Example: a 60 s
    // window from t=0 closed at t=300 stores 60; the next begin at 300 sees 240 ≥ 60 and clears
    // the flooded lists.
    lastEnd_ = std::min(now, *windowStart_ + window_);
    windowStart_.reset();
    pool_ = Window{};
    outsiders_ = Entry{};
    outsiderUids_.clear();
    unservedLeftOut_ = 0;
    rootTunnels_ = Entry{};
    rootTunnels_.seat = true;
    otherTunnels_ = Entry{};
    otherTunnels_.seat = true;
    openVPN_ = Window{};
}

// The texts state the limits in force, so a reader of the log can tell why lines are missing. A
// Repeated note quotes only the escaped head of the first line.
std::string LogBudget::noteText(const Note& note) {
    const std::string count = std::to_string(note.count);
    const std::string window = " in " + std::to_string(note.window.count()) + " seconds)";
    const std::string named = (note.uids.size() == 1 ? "uid " : "uids ") + uidList(note.uids);
    const auto tunnels = [&] {
        if (note.further) return " in the tunnels of further starters (beyond " + std::to_string(kMaxTracked) + ")";
        return note.uids.empty() ? std::string(" in other tunnels") : " in the tunnels " + named + " started";
    };
    if (note.kind == Note::Kind::Repeated) {
        return "OpenVPN repeated \"" + escapedLogHead(note.first, kQuotedHead) + "\" " + count + " more times in " +
               std::to_string(note.over.count()) + " seconds" + tunnels() +
               " (lines that differ only in numbers and addresses count as one)";
    }
    switch (note.of) {
        case Source::Kind::OpenVPN:
            return count + " of OpenVPN's own lines" + tunnels() + " were left out of the log (the first " +
                   std::to_string(kTunnelReserve.lines) + " lines or " + kilobytes(kTunnelReserve.bytes) +
                   " of root's tunnels and of " + std::to_string(kStarterSeats) +
                   " other starters', none for one over its most the window before; past those only while "
                   "all tunnels' together stay within " + kilobytes(kOpenVPNShare.bytes) + window;
        case Source::Kind::Outsiders: {
            const std::string uids = note.uids.empty() ? "" : " (uids " + uidList(note.uids) + ")";
            const std::string unserved =
                note.unserved == 0 ? ""
                                   : "; " + std::to_string(note.unserved) +
                                         " of them refused clients that closed their connection before their user "
                                         "could be known (what they sent was not served)";
            return count + " lines caused by accounts outside the service group" + uids +
                   " were left out of the log (at most " + std::to_string(kOutsidersShare.lines) + " lines or " +
                   kilobytes(kOutsidersShare.bytes) + " of all of them together" + window + unserved;
        }
        case Source::Kind::Member:
            break;
    }
    const std::string whose = note.further ? "further members (beyond " + std::to_string(kMaxTracked) + ")" : named;
    return count + " lines caused by " + whose + " were left out of the log (the first " +
           std::to_string(kMemberReserve.lines) + " lines or " + kilobytes(kMemberReserve.bytes) + " of " +
           std::to_string(kMemberSeats) + " members, none for one over its most the window before; at most " +
           std::to_string(kMemberShare.lines) + " lines or " + kilobytes(kMemberShare.bytes) +
           " of one member's, past those only while all members' together stay within " +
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
        // A run is kept when it has no digit, or when it is all digits right after a letter or
        // underscore.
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
    static LogBudget* const budget = new LogBudget(Clock::now, configuredWindow());
    return *budget;
}

LogBudget::Scope::Scope(std::optional<Source> source, LogBudget& budget)
    : source_(std::move(source)), budget_(&budget), outer_(nullptr) {
    // A scope without a source does not join the chain, so it leaves this thread's current source
    // and budget unchanged. Scopes must end in reverse order on the thread that made them.
    if (!source_) return;
    outer_ = tInnermost;
    tInnermost = this;
}

// A Cause with no budget gives a scope without a source even if it carries a source. An empty
// Cause from current() does the same.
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

// Lines relayed under a member's scope are charged to that member as the tunnels' starter. Without
// a scope, or under an outsider's, the tunnels have no known starter.
LogBudget::Source LogBudget::Scope::openVPNSource() {
    if (tInnermost == nullptr) return Source::openVPN();
    // Dereferencing is valid because only scopes with a source join the chain.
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
    // Repeated notes go to OpenVPN's logger at the folded line's level, with INFO for unknown
    // levels; the others go to the core logger at WARN. forcedLog bypasses the macros, so notes
    // are neither charged nor escaped again.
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
    // With no scope on this thread, every line is allowed.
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
    // The level is tested first, so disabled lines are neither charged nor folded.
    if (!target->isEnabledFor(level)) return;
    const LogBudget::Verdict verdict = LogBudget::Scope::currentBudget().admitAlike(LogBudget::Scope::openVPNSource(), message, level->toInt());
    logBudgetNotes(verdict.notes);
    if (!verdict.log) return;
    std::string scratch;
    target->forcedLog(level, escapeLogText(message, scratch), LOG4CXX_LOCATION);
}

}  // namespace qvCOR
