#pragma once
// qvCOR::LogBudget: how many lines each source may make the service write into its log. The log
// rolls over at kLogRollBytes into one backup (the appender, qvAPPVPNApplication.cpp, takes both
// from here), and lines come at will from sources the service cannot trust: any local user makes
// it log by connecting and closing, sending a malformed frame or repeating a refused request, and
// anyone who reaches the port of a tunnel's OpenVPN makes OpenVPN log a line a datagram, which the
// service copies. Unbounded, a loop of those pushes every earlier line out of both files within
// seconds. So a line charged to a source is logged within that source's budget of a window, and
// the lines left out are counted, the count logged in their place.
//
// Sources (Source):
//   a member    a local user who may use the service: root, the service's own user, a member of
//               the service group (as the kernel names a connection's owner). Root's lines are
//               never left out: root could write the log itself.
//   outsiders   every account outside the service group, and clients gone before the kernel named
//               them: one source, however many uids, so that no number of outsiders takes the
//               place of a member's or OpenVPN's lines (the uid only names them in the count).
//   OpenVPN     what OpenVPN says of itself (its log, relayed by the management interface),
//               whoever started the tunnel: anyone who reaches its port can make it talk.
//
// The budget of a window (kWindow; the first window begins with the first line charged, each next
// one with the first line after the one before ended), a line counting its message and
// kLineOverhead for what the layout adds:
//
//   kMemberReserve   16 lines,  3 KB   each member's own: logged whatever the other members do
//   kMemberShare    300 lines, 40 KB   a member's most; past its reserve its lines also draw on
//   kMembersPool    600 lines, 48 KB   the pool of all members together (first come)
//   kOutsidersShare 100 lines, 12 KB   all outsiders together
//   kOpenVPNShare   500 lines, 64 KB   OpenVPN's
//
// kMaxMembers members are counted one by one; the members beyond them in a window share one more
// entry (one reserve), so no number of uids grows the table or the total.
//
// OpenVPN's alike lines are folded before they meet its share (admitAlike): lines that differ only
// in their numbers and addresses (shape(): a rejected datagram's sender) are alike, and of one
// shape the first kAlikeLogged of a window are logged, the rest counted. At most kMaxShapes shapes
// are counted in a window; lines of a further shape meet the share as they come.
//
// The counts (Note) are logged once a window has ended: by the first line charged after it, by
// endWindow() (the message server calls it every kNoteTick while it serves, so a window's counts
// come within a second of its end even on a quiet service) and by endNow() (when the service
// stops). Left-out lines are one WARN a source on the logger "core":
//     "<n> lines caused by uid <u> were left out of the log (...)"
//     "<n> lines caused by members beyond the 32 counted one by one were left out of the log (...)"
//     "<n> lines caused by accounts outside the service group (uids 65534, 2) were left out ..."
//     "<n> of OpenVPN's own lines were left out of the log (...)"
// the bound in parentheses; folded lines one line a shape on the logger "<openvpn>", at the level
// of the shape's first line:
//     OpenVPN repeated "Incoming packet rejected from [AF_INET]127.0.0.1:40001[2], expec..." 5012
//     more times in 60 seconds (lines that differ only in numbers and addresses count as one)
//
// What the budget keeps: a line logged before stays in the log (the file or its backup) while less
// than kLogRollBytes is written after it (the worst case: it was the last line before a
// roll-over). All lines but root's fill at most kMostBytesPerWindow a window: every reserve, the
// pool, the outsiders' and OpenVPN's shares, and at most kMostNotes counts of kNoteBytes each
// (every entry, the outsiders, OpenVPN, every shape). A span of n minutes meets at most n + 1
// windows, so a flood of every source at once writes at most (n + 1) x kMostBytesPerWindow in n
// minutes, and a line logged before outlives kMinutesKept minutes of it, whatever root's own
// lines add (checked below).
//
// Lines are charged through a Scope: while one lives on a thread, every line that thread logs
// through the QV_LOG macros (qvCORLog.h) is charged to its source, lines of lower layers that
// never see a uid (the document reader's refusals, a session's end) included. The macros ask
// first whether the source has room at all (hasRoom) and format and escape a line only then.
// Whoever runs work on a client's behalf opens one: the message server for a connection once the
// kernel has named its owner, and for every step of that connection's session; an update attempt
// on its own thread; the management interface for OpenVPN's lines. Scopes nest (the innermost
// counts) and end with their block. Work handed to another thread goes on in its cause's scope: a
// pool task (qvCORAsyncTask.h) in the scope it was started in, the VPN's management conversation
// in the scope of the start that asked for it.
//
// Threads: any. One mutex guards the windows; nothing is logged while it is held. A Scope belongs
// to the thread that made it. shared() is the program's one budget, made on first use; another
// budget (OpenVPN's standard output has one, qvVPNOpenVPNOutput.h) writes its notes itself.
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace qvCOR {

// The log's file rolls over at this size into one backup.
inline constexpr std::size_t kLogRollBytes = 1024 * 1024;
inline constexpr int kLogBackups = 1;

class LogBudget {
public:
    using Clock = std::chrono::steady_clock;
    using Now = std::function<Clock::time_point()>;

    // Whom a line is charged to.
    class Source {
    public:
        enum class Kind { Member, Outsiders, OpenVPN };

        static Source member(uid_t uid) { return Source(Kind::Member, uid); }
        // The uid when the kernel named it.
        static Source outsider(std::optional<uid_t> uid) { return Source(Kind::Outsiders, uid); }
        static Source openVPN() { return Source(Kind::OpenVPN, std::nullopt); }

        Kind kind() const { return kind_; }
        std::optional<uid_t> uid() const { return uid_; }
        bool isRoot() const { return kind_ == Kind::Member && uid_ == uid_t{0}; }
        bool operator==(const Source& other) const { return kind_ == other.kind_ && uid_ == other.uid_; }
        bool operator!=(const Source& other) const { return !(*this == other); }

    private:
        Source(Kind kind, std::optional<uid_t> uid) : kind_(kind), uid_(uid) {}
        Kind kind_;
        std::optional<uid_t> uid_;
    };

    struct Share {
        std::size_t lines;
        std::size_t bytes;
    };

    static constexpr std::chrono::seconds kWindow{60};
    static constexpr Share kMemberReserve{16, 3 * 1024};
    static constexpr Share kMemberShare{300, 40 * 1024};
    static constexpr Share kMembersPool{600, 48 * 1024};
    static constexpr Share kOutsidersShare{100, 12 * 1024};
    static constexpr Share kOpenVPNShare{500, 64 * 1024};
    // Members counted one by one; a machine has far fewer local users at work.
    static constexpr std::size_t kMaxMembers = 32;
    // What the log's layout adds to a line's message (time, thread, level, logger).
    static constexpr std::size_t kLineOverhead = 96;
    // Folding OpenVPN's alike lines.
    static constexpr std::size_t kAlikeLogged = 5;
    static constexpr std::size_t kMaxShapes = 32;
    // The head of a folded line its count quotes, once escaped.
    static constexpr std::size_t kQuotedHead = 80;
    // Outsiders' uids a count names.
    static constexpr std::size_t kNamedOutsiders = 8;
    // How often the service ends a window that is over (endWindow).
    static constexpr std::chrono::seconds kNoteTick{1};

    // The counts of a window: one a member entry, the outsiders and OpenVPN, one a shape.
    static constexpr std::size_t kMostNotes = kMaxMembers + 1 + 2 + kMaxShapes;
    // The longest count's line (its text at most kNoteBytes - kLineOverhead; a test checks it).
    static constexpr std::size_t kNoteBytes = 384;
    static constexpr std::size_t kMostBytesPerWindow = (kMaxMembers + 1) * kMemberReserve.bytes + kMembersPool.bytes +
                                                       kOutsidersShare.bytes + kOpenVPNShare.bytes +
                                                       kMostNotes * kNoteBytes;
    static constexpr std::size_t kMinutesKept = 3;
    static_assert((kMinutesKept + 1) * kMostBytesPerWindow < kLogRollBytes,
                  "a line logged before outlives kMinutesKept minutes of every source's flood");
    static_assert(kMemberReserve.lines <= kMemberShare.lines && kMemberReserve.bytes <= kMemberShare.bytes,
                  "a member's reserve is part of its share");
    static_assert(kMemberShare.bytes < kMembersPool.bytes, "no one member takes the whole pool");

    // A count of lines a window did not log as they came.
    struct Note {
        enum class Kind {
            LeftOut,  // lines of `source` over its budget; `source` empty: the members beyond kMaxMembers
            Repeated  // alike lines folded: `first` is the shape's first line, `level` its level
        };
        Kind kind = Kind::LeftOut;
        std::optional<Source> source;
        uint64_t count = 0;
        std::vector<uid_t> outsiders;  // LeftOut of the outsiders: the first kNamedOutsiders uids
        std::string first;
        int level = 0;
        std::chrono::seconds over{0};  // Repeated: from the shape's first line to the count
        bool operator==(const Note& other) const;

        static Note leftOut(std::optional<Source> source, uint64_t count, std::vector<uid_t> outsiders = {});
        static Note repeated(std::string first, int level, uint64_t count, std::chrono::seconds over);
    };
    struct Verdict {
        bool log = true;          // the line is logged
        std::vector<Note> notes;  // of windows ended before it, to be logged before it
    };

    explicit LogBudget(Now now = Clock::now);
    LogBudget(const LogBudget&) = delete;
    LogBudget& operator=(const LogBudget&) = delete;

    // A line of `bytes` (its message) caused by `source` comes now.
    Verdict admit(const Source& source, std::size_t bytes);
    // Whether a line of the source may be logged at all now (a line of no bytes would fit); when
    // not, the line is counted as left out here, so the caller formats nothing.
    Verdict hasRoom(const Source& source);
    // A line of OpenVPN's (its `message`, at log4cxx level `level`): folded with its alike lines,
    // then charged to OpenVPN (its size once escaped).
    Verdict admitAlike(const std::string& message, int level);
    // The notes of the window when it has ended by now.
    std::vector<Note> endWindow();
    // The notes so far, now: the service stops, or (`foldedOnly`) OpenVPN's conversation has ended
    // and its folded lines' counts come with the end.
    std::vector<Note> endNow(bool foldedOnly = false);

    // The member entries (with the one beyond kMaxMembers) and shapes the window holds.
    std::size_t tracked() const;

    static std::string noteText(const Note& note);
    // "Incoming packet rejected from [AF_INET]#[#], expected ..."
    static std::string shape(const std::string& message);
    static LogBudget& shared();

    // Whom a thread's lines are charged to, to hand to work that continues on another thread.
    struct Cause {
        std::optional<Source> source;  // empty: nobody's
        LogBudget* budget = nullptr;
    };

    // While it lives, the lines this thread logs are charged to `source` in `budget`. An empty
    // source charges nothing (the lines of an outer scope stay charged to its source).
    class Scope {
    public:
        explicit Scope(std::optional<Source> source, LogBudget& budget = shared());
        // Goes on charging a cause taken on another thread.
        explicit Scope(const Cause& cause);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

        // Whom this thread's lines are charged to now.
        static Cause current();
        // The innermost scope on this thread that charges a source, if any.
        static const Scope* innermost();
        // The budget of the innermost scope, or shared() outside any.
        static LogBudget& currentBudget();
        const Source& source() const { return *source_; }
        LogBudget& budget() const { return *budget_; }

    private:
        std::optional<Source> source_;
        LogBudget* budget_;
        const Scope* outer_;
    };

private:
    struct Window {
        std::size_t lines = 0;
        std::size_t bytes = 0;
        bool fits(const Share& share, std::size_t more) const {
            return lines < share.lines && bytes + more <= share.bytes;
        }
        void take(std::size_t more) {
            ++lines;
            bytes += more;
        }
    };
    struct Spent {
        Window used;
        uint64_t leftOut = 0;
    };
    struct Folded {
        std::string first;
        int level = 0;
        Clock::time_point since;
        std::size_t logged = 0;
        uint64_t more = 0;
    };

    // Under mutex_: ends the window when it is over by `now` (or `always`), its notes into `notes`.
    void endIfOver(Clock::time_point now, bool always, std::vector<Note>& notes);
    void noteFolded(Clock::time_point now, std::vector<Note>& notes);
    // Under mutex_: whether a line of `charged` bytes fits the source's budget; takes it when
    // `take`, counts it as left out when it does not fit.
    bool charge(const Source& source, std::size_t charged, bool take);
    Spent& memberEntry(uid_t uid);

    const Now now_;
    mutable std::mutex mutex_;
    // All guarded by mutex_.
    std::optional<Clock::time_point> windowStart_;
    std::map<uid_t, Spent> members_;  // at most kMaxMembers
    std::optional<Spent> otherMembers_;
    Window pool_;
    Spent outsiders_;
    std::set<uid_t> outsiderUids_;  // the first kNamedOutsiders uids left out
    Spent openVPN_;
    std::map<std::string, Folded> shapes_;  // at most kMaxShapes
};

// Logs the notes (see above), directly: through the macros they would be charged again.
void logBudgetNotes(const std::vector<LogBudget::Note>& notes);

}  // namespace qvCOR
