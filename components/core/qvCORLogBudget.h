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
//               charged to the tunnels of whoever started it (the starter: Scope::openVPNSource),
//               but never as the starter's own lines: anyone who reaches its port can make it
//               talk. So each starter's tunnels have a reserve of their own, and one user's
//               tunnels never take the place of another's lines.
//
// The budget of a window (kWindow; the first window begins with the first line charged, each next
// one with the first line after the one before ended), a line counting its message and
// kLineOverhead for what the layout adds:
//
//   kMemberReserve   40 lines,  6 KB   each member's own: logged whatever the other members do;
//                                      it holds a member's whole connect and stop (the longest
//                                      measured: 32 lines, 4.3 KB with its connection's lines;
//                                      a start with a wrong password 21 lines, 2.9 KB)
//   kMemberShare    160 lines, 16 KB   a member's most; past its reserve its lines also draw on
//   kMembersPool    320 lines, 16 KB   the pool of all members together (first come)
//   kOutsidersShare 100 lines, 12 KB   all outsiders together
//   kTunnelReserve   96 lines, 12 KB   each starter's tunnels' own: a connect with a wrong password,
//                                      a connect and a stop of OpenVPN's lines (measured: 23 and
//                                      39 lines, 3.3 and 5.6 KB)
//   kOpenVPNShare   125 lines, 16 KB   past their reserves, the tunnels of all starters together
//
// kMaxMembers members are counted one by one; the members beyond them in a window share one more
// entry (one reserve), of which each takes only its first kFirstLines lines, so that the first
// lines of as many of them as it holds are logged however the others flood, and the count names
// the first kNamedUids of those whose first lines were left out. Tunnels: root's have an entry
// always, kMaxStarters other starters' one each, and the tunnels of the starters beyond them, or
// of none (OpenVPN's standard output, qvVPNOpenVPNOutput.h), share one more. No number of uids
// grows the tables or the total.
//
// OpenVPN's alike lines are folded before they meet a budget (admitAlike): lines that differ only
// in their numbers and addresses (shape(): a rejected datagram's sender) are alike, and of one
// shape the first kAlikeLogged of a window in one entry's tunnels are logged, the rest counted.
// So a flood of datagrams at a tunnel costs its starter's reserve a few lines a shape, and a
// member starting its tunnel over and over folds its own lines. An entry counts kShapesPerTunnel
// shapes; a new shape takes the place of the one seen longest ago that has not been folded yet,
// and when every one of them has, the line meets the budget as it comes.
//
// The counts (Note) are logged once a window has ended: by the first line charged after it, by
// endWindow() (the message server calls it every kNoteTick while it serves, so a window's counts
// come within a second of its end even on a quiet service) and by endNow() (when the service
// stops); never in the middle of a window, so that a window writes no more counts than the
// arithmetic below counts, whatever the tunnels do. Left-out lines are one WARN a source on the
// logger "core":
//     "<n> lines caused by uid <u> were left out of the log (...)"
//     "<n> lines caused by members beyond the 16 counted one by one (uids 1040, 1041) were ..."
//     "<n> lines caused by accounts outside the service group (uids 65534, 2) were left out ..."
//     "<n> of OpenVPN's own lines in the tunnels uid <u> started were left out of the log (...)"
// the bound in parentheses; folded lines one line a shape and entry on the logger "<openvpn>", at
// the level of the shape's first line:
//     OpenVPN repeated "Incoming packet rejected from [AF_INET]127.0.0.1:40001[2], expec..." 5012
//     more times in 60 seconds in the tunnels uid 0 started (lines that differ only in numbers
//     and addresses count as one)
//
// What the budget keeps: a line logged before stays in the log (the file or its backup) while less
// than kLogRollBytes is written after it (the worst case: it was the last line before a
// roll-over). All lines but root's fill at most kMostBytesPerWindow a window: every member's and
// every tunnel entry's reserve, the pool, the outsiders' and OpenVPN's shares, and at most
// kMostNotes counts of kNoteBytes each (every member entry, the outsiders, every tunnel entry,
// every shape of every tunnel entry). A span of n minutes meets at most n + 1 windows, so a flood
// of every source at once writes at most (n + 1) x kMostBytesPerWindow in n minutes, and a line
// logged before outlives kMinutesKept minutes of it, whatever root's own lines add (checked
// below).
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
// in the scope of the start that asked for it. A caller may charge a line to any source by
// opening a scope of that source around it (the message server charges some of its lines to a
// source other than the connection's user so).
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
        // OpenVPN's lines in the tunnels of `starter` (none: of no known starter).
        static Source openVPN(std::optional<uid_t> starter = std::nullopt) { return Source(Kind::OpenVPN, starter); }

        Kind kind() const { return kind_; }
        // A member's or outsider's uid; OpenVPN's: its tunnels' starter.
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
    static constexpr Share kMemberReserve{40, 6 * 1024};
    static constexpr Share kMemberShare{160, 16 * 1024};
    static constexpr Share kMembersPool{320, 16 * 1024};
    static constexpr Share kOutsidersShare{100, 12 * 1024};
    static constexpr Share kTunnelReserve{96, 12 * 1024};
    static constexpr Share kOpenVPNShare{125, 16 * 1024};
    // Members counted one by one; a machine has far fewer local users at work.
    static constexpr std::size_t kMaxMembers = 16;
    // What each member beyond them takes of their one reserve; the beyond ones tracked for it.
    static constexpr std::size_t kFirstLines = 8;
    static constexpr std::size_t kMaxBeyondTracked = 256;
    // Starters other than root whose tunnels are counted one by one (one tunnel runs at a time).
    static constexpr std::size_t kMaxStarters = 4;
    // What the log's layout adds to a line's message (time, thread, level, logger).
    static constexpr std::size_t kLineOverhead = 96;
    // Folding OpenVPN's alike lines.
    static constexpr std::size_t kAlikeLogged = 5;
    static constexpr std::size_t kShapesPerTunnel = 8;
    // The head of a folded line its count quotes, once escaped.
    static constexpr std::size_t kQuotedHead = 80;
    // Uids a count names (outsiders', or members' beyond the table).
    static constexpr std::size_t kNamedUids = 8;
    // How often the service ends a window that is over (endWindow).
    static constexpr std::chrono::seconds kNoteTick{1};

    // Entries with a reserve: the members counted one by one and the one beyond them; root's
    // tunnels, kMaxStarters starters' tunnels and the other tunnels.
    static constexpr std::size_t kMemberEntries = kMaxMembers + 1;
    static constexpr std::size_t kTunnelEntries = kMaxStarters + 2;
    // The counts of a window: one a member entry, the outsiders, one a tunnel entry, one a shape.
    static constexpr std::size_t kMostNotes = kMemberEntries + 1 + kTunnelEntries * (1 + kShapesPerTunnel);
    // The longest count's line (its text at most kNoteBytes - kLineOverhead; a test checks it).
    static constexpr std::size_t kNoteBytes = 384;
    static constexpr std::size_t kMostBytesPerWindow =
        kMemberEntries * kMemberReserve.bytes + kMembersPool.bytes + kOutsidersShare.bytes +
        kTunnelEntries * kTunnelReserve.bytes + kOpenVPNShare.bytes + kMostNotes * kNoteBytes;
    static constexpr std::size_t kMinutesKept = 3;
    static_assert((kMinutesKept + 1) * kMostBytesPerWindow < kLogRollBytes,
                  "a line logged before outlives kMinutesKept minutes of every source's flood");
    static_assert(kMemberReserve.lines <= kMemberShare.lines && kMemberReserve.bytes <= kMemberShare.bytes,
                  "a member's reserve is part of its share");
    static_assert(kMemberShare.bytes - kMemberReserve.bytes < kMembersPool.bytes,
                  "no one member takes the whole pool");
    static_assert(kFirstLines <= kMemberReserve.lines, "the beyond ones' reserve holds a member's first lines");

    // A count of lines a window did not log as they came.
    struct Note {
        enum class Kind {
            LeftOut,  // lines of `source` over its budget; `source` empty: the members beyond kMaxMembers
            Repeated  // alike lines folded in the tunnels of `source`: `first` is the shape's first
                      // line, `level` its level
        };
        Kind kind = Kind::LeftOut;
        std::optional<Source> source;
        uint64_t count = 0;
        // LeftOut of the outsiders: the first kNamedUids uids; of the members beyond the table:
        // the first kNamedUids whose first lines were left out.
        std::vector<uid_t> uids;
        std::string first;
        int level = 0;
        std::chrono::seconds over{0};  // Repeated: from the shape's first line to the count
        bool operator==(const Note& other) const;

        static Note leftOut(std::optional<Source> source, uint64_t count, std::vector<uid_t> uids = {});
        static Note repeated(const Source& tunnels, std::string first, int level, uint64_t count,
                             std::chrono::seconds over);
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
    // A line of OpenVPN's in the tunnels of `tunnels` (an OpenVPN source; its `message`, at
    // log4cxx level `level`): folded with its alike lines, then charged (its size once escaped).
    Verdict admitAlike(const Source& tunnels, const std::string& message, int level);
    // The notes of the window when it has ended by now.
    std::vector<Note> endWindow();
    // The notes so far, now: the service stops.
    std::vector<Note> endNow();

    // The entries (members, tunnels) and shapes the window holds.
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
        // The source of OpenVPN's lines relayed on this thread: the tunnels of the member whose
        // work this is (the start that asked for the conversation), of no known starter outside.
        static Source openVPNSource();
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
    // The members beyond the table: one entry, its reserve of first lines apart from the rest.
    struct Beyond {
        Window firsts;                            // of kMemberReserve
        Spent spent;                              // the rest, as one member's past its reserve
        std::map<uid_t, std::size_t> firstLines;  // at most kMaxBeyondTracked
        std::set<uid_t> named;                    // whose first lines were left out, kNamedUids at most
    };
    struct Folded {
        std::string shape;
        std::string first;
        int level = 0;
        Clock::time_point since;
        uint64_t seen = 0;  // the order of its last line among all (the oldest goes first)
        std::size_t logged = 0;
        uint64_t more = 0;
    };
    // One entry's tunnels: its own reserve, what was left out, its shapes (kShapesPerTunnel).
    struct Tunnels {
        Spent spent;
        std::vector<Folded> shapes;
    };

    // Under mutex_: ends the window when it is over by `now` (or `always`), its notes into `notes`.
    void endIfOver(Clock::time_point now, bool always, std::vector<Note>& notes);
    // Under mutex_: whether a line of `charged` bytes fits the source's budget; takes it when
    // `take`, counts it as left out when it does not fit.
    bool charge(const Source& source, std::size_t charged, bool take);
    bool chargeMember(uid_t uid, std::size_t charged, bool take);
    bool chargeBeyond(uid_t uid, std::size_t charged, bool take);
    bool chargeTunnels(const Source& tunnels, std::size_t charged, bool take);
    // Member entries, the table's or the one beyond it (null: the uid is beyond the table).
    Spent* memberEntry(uid_t uid);
    Tunnels& tunnelEntry(const Source& tunnels);
    // The entry's shape of the message, made when there is room; null when there is none.
    Folded* foldedShape(Tunnels& entry, std::string shape, const std::string& message, int level,
                        Clock::time_point now);
    // The source a tunnel entry's notes name.
    Source tunnelsOf(const Tunnels& entry) const;

    const Now now_;
    mutable std::mutex mutex_;
    // All guarded by mutex_.
    std::optional<Clock::time_point> windowStart_;
    std::map<uid_t, Spent> members_;  // at most kMaxMembers
    std::optional<Beyond> beyond_;
    Window pool_;
    Spent outsiders_;
    std::set<uid_t> outsiderUids_;  // the first kNamedUids uids left out
    Tunnels rootTunnels_;
    std::map<uid_t, Tunnels> starters_;  // at most kMaxStarters, root not among them
    Tunnels otherTunnels_;
    Window openVPN_;
    uint64_t linesSeen_ = 0;  // OpenVPN's lines folded or not, for Folded::seen
};

// Logs the notes (see above), directly: through the macros they would be charged again.
void logBudgetNotes(const std::vector<LogBudget::Note>& notes);

}  // namespace qvCOR
