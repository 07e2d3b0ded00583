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
//               Among the latter, a client that sent a request and closed its connection before
//               the kernel named its user (Source::unservedClient) may be a member whose request
//               was lost: the count of left-out lines says how many of them were such refusals.
//   OpenVPN     what OpenVPN says of itself (its log, relayed by the management interface),
//               charged to the tunnels of whoever started it (the starter: Scope::openVPNSource),
//               but never as the starter's own lines: anyone who reaches its port can make it
//               talk. So each starter's tunnels have a reserve of their own, and one user's
//               tunnels never take the place of another's lines.
//
// The budget of a window (kWindow unless the service's setting makes it longer, configuredWindow();
// the first window begins with the first line charged, each next one with the first line after the
// one before ended), a line counting its message and kLineOverhead for what the layout adds:
//
//   kMemberReserve   40 lines,  5 KB   a member's own, while it holds one of kMemberSeats seats:
//                                      it holds a member's whole connect and stop with its
//                                      connection's lines (the figures measured, below)
//   kMemberShare    160 lines, 16 KB   a member's most; past its reserve (or without a seat) its
//   kMembersPool    320 lines, 16 KB   lines draw on the pool of all members together (first come)
//   kOutsidersShare 100 lines, 12 KB   all outsiders together
//   kTunnelReserve   80 lines, 10 KB   the tunnels' own of root, of no known starter, and of each
//                                      starter holding one of kStarterSeats seats: a start with a
//                                      wrong password, a connect and a stop of OpenVPN's lines
//   kOpenVPNShare   125 lines, 16 KB   past their reserves (or without a seat), the tunnels of all
//                                      starters together
//
// Seats. A member takes a seat with its first line of a window while one is free, unless it asked
// for more than its most (kMemberShare) in the window just before: a member flooding on never holds
// one after its first window, so the seats are left to those that log what they do (a connect and
// stop is some 34 lines), however many members flood. A starter's tunnels take one so too (their
// most: their reserve and OpenVPN's share), so a member cycling its tunnel leaves the seats of its
// first window to the other starters from the next one on. The seats bound what the reserves write
// whatever the number of members; a member (or starter) beyond them is served from the pool (the
// share), and where its lines are left out, the counts name it: every member and every starter
// whose lines were left out, kUidsPerNote uids a count, up to kMaxTracked of each a window (more
// than a machine's service group holds; lines of further ones are counted without their uids).
//
// OpenVPN's alike lines are folded before they meet a budget (admitAlike): lines that differ only
// in their numbers and addresses (shape(): a rejected datagram's sender) are alike, and of one
// shape the first kAlikeLogged of a window in one entry's tunnels are logged, the rest counted.
// So a flood of datagrams at a tunnel costs its starter's reserve a few lines a shape, and never
// makes the starter one that asked for more than its most. The tunnels with a reserve (root's, of
// no known starter, those holding a seat) each count kShapesPerTunnel shapes; a new shape takes
// the place of the one seen longest ago that has not been folded yet, and when every one of them
// has, the line meets the budget as it comes. The tunnels without a seat fold nothing.
//
// The counts (Note) are logged once a window has ended: by the first line charged after it, by
// endWindow() (the message server calls it every kNoteTick while it serves, so a window's counts
// come within a second of its end even on a quiet service) and by endNow() (when the service
// stops); never in the middle of a window, so that a window writes no more counts than the
// arithmetic below counts, whatever the tunnels do. Left-out lines are WARNs on the logger "core":
//     "<n> lines caused by uid <u> were left out of the log (...)"
//     "<n> lines caused by uids 1040, 1041, 1042 were left out of the log (...)"
//     "<n> lines caused by accounts outside the service group (uids 65534, 2) were left out ..."
//     "... (...); <m> of them refused clients that closed their connection before their user
//      could be known (what they sent was not served)"
//     "<n> of OpenVPN's own lines in the tunnels uids 0, 1001 started were left out of the log (...)"
// the bounds in parentheses; folded lines one line a shape and entry on the logger "<openvpn>", at
// the level of the shape's first line:
//     OpenVPN repeated "Incoming packet rejected from [AF_INET]127.0.0.1:40001[2], expec..." 5012
//     more times in 60 seconds in the tunnels uid 0 started (lines that differ only in numbers
//     and addresses count as one)
//
// What the budget keeps: a line logged before stays in the log (the file or its backup) while less
// than kLogRollBytes is written after it (the worst case: it was the last line before a roll-over).
// All lines but root's fill at most kMostBytesPerWindow a window: every seat's and every other
// tunnel entry's reserve, the pool, the outsiders' and OpenVPN's shares, and at most kMostNotes
// counts (the ones naming members or starters kNamingNoteBytes each, the outsiders'
// kOutsidersNoteBytes, the others kNoteBytes). A span of n minutes meets at most n + 1 windows of a
// minute (fewer of a longer one), so a flood of every source at once writes at most (n + 1) x
// kMostBytesPerWindow in n minutes, and a line logged before outlives kMinutesKept minutes of it,
// whatever root's own lines add (checked below). What that comes to with real lines, and what a
// connect and stop costs, is measured by qvServiceFloodBenchmark (bench/daemon); its last figures
// are beside the constants below.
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
        // The refusal of a client that sent something and closed its connection before the kernel
        // could name its user: an outsider of no uid, its left-out lines counted apart too.
        static Source unservedClient() {
            Source source(Kind::Outsiders, std::nullopt);
            source.unserved_ = true;
            return source;
        }

        Kind kind() const { return kind_; }
        // A member's or outsider's uid; OpenVPN's: its tunnels' starter.
        std::optional<uid_t> uid() const { return uid_; }
        bool isRoot() const { return kind_ == Kind::Member && uid_ == uid_t{0}; }
        bool unserved() const { return unserved_; }
        bool operator==(const Source& other) const {
            return kind_ == other.kind_ && uid_ == other.uid_ && unserved_ == other.unserved_;
        }
        bool operator!=(const Source& other) const { return !(*this == other); }

    private:
        Source(Kind kind, std::optional<uid_t> uid) : kind_(kind), uid_(uid) {}
        Kind kind_;
        std::optional<uid_t> uid_;
        bool unserved_ = false;
    };

    struct Share {
        std::size_t lines;
        std::size_t bytes;
    };

    // The window unless configured longer (configuredWindow), and the shortest one.
    static constexpr std::chrono::seconds kWindow{60};
    // Measured with qvServiceFloodBenchmark (root; 8 cores that three other engineers' builds and
    // tests kept at a load of 15 to 19), four runs (the cycling run once):
    //   a member's connect and stop as charged, its connection's lines included: 32 to 34 lines,
    //   4.3 to 4.6 KB; a start with a wrong password 21 lines, 2.9 KB; OpenVPN's lines of those:
    //   39 lines, 5.6 KB, and 23 lines, 3.3 KB;
    //   a member cycling its tunnel 272 to 526 times in 45 s: root's start with a wrong password,
    //   then a connect, in that minute logged every line of its tunnel (AUTH_FAILED, the
    //   completion, both peer lines, the four VERIFY OK);
    //   19 members each sending a refused update request every 0.5 s: a quiet member's connect and
    //   stop logged whole in their first window and in a later one (each run); 34: in their
    //   first window none of its lines logged and its uid named in the count, in the next logged
    //   whole (a run that did not wait for the floods to pass their most first); in the last run
    //   the 34 floods passed their most only after their first window had ended, and the quiet
    //   member's connect and stop was logged whole then and in a later window; every run's counts
    //   named every flooder (19 of 19, 34 of 34);
    //   6 members cycling their tunnels (9222 cycles) beside 34 members sending refused requests,
    //   2 holding 4 connections, 3 outsiders churning and 70 more knocking, for 12 minutes: the
    //   log grew 165.6 KB in the first minute and 34.5 to 35.7 KB in each of the 11 after (the
    //   members flooding hold no seat after their first window); 549 KB in all, so a line
    //   outlives 22 minutes of that at the run's mean, 29 at the steady rate (no roll-over came in
    //   the run; root's line logged as it began was still there).
    static constexpr Share kMemberReserve{40, 5 * 1024};
    static constexpr Share kMemberShare{160, 16 * 1024};
    static constexpr Share kMembersPool{320, 16 * 1024};
    static constexpr Share kOutsidersShare{100, 12 * 1024};
    static constexpr Share kTunnelReserve{80, 10 * 1024};
    static constexpr Share kOpenVPNShare{125, 16 * 1024};
    // A starter's tunnels' most: their reserve and OpenVPN's share.
    static constexpr Share kTunnelsMost{kTunnelReserve.lines + kOpenVPNShare.lines,
                                        kTunnelReserve.bytes + kOpenVPNShare.bytes};
    // Members, and starters other than root, holding a reserve in a window.
    static constexpr std::size_t kMemberSeats = 20;
    static constexpr std::size_t kStarterSeats = 6;
    // Members, and starters, a window names (and tracks); lines of further ones are counted.
    static constexpr std::size_t kMaxTracked = 256;
    // What the log's layout adds to a line's message (time, thread, level, logger).
    static constexpr std::size_t kLineOverhead = 96;
    // Folding OpenVPN's alike lines.
    static constexpr std::size_t kAlikeLogged = 5;
    static constexpr std::size_t kShapesPerTunnel = 4;
    // The head of a folded line its count quotes, once escaped.
    static constexpr std::size_t kQuotedHead = 80;
    // Uids the outsiders' count names; uids a count of members' or starters' lines names.
    static constexpr std::size_t kNamedUids = 8;
    static constexpr std::size_t kUidsPerNote = 32;
    // How often the service ends a window that is over (endWindow).
    static constexpr std::chrono::seconds kNoteTick{1};

    // Tunnel entries with a reserve: root's, those of no known starter, the seats.
    static constexpr std::size_t kTunnelEntries = kStarterSeats + 2;
    // The counts of a window: those naming members, or starters (root among them), every
    // kUidsPerNote of them, and one of further ones each; the outsiders'; the tunnels' of no known
    // starter, and one a shape of each tunnel entry with a reserve.
    static constexpr std::size_t kNamingNotes = (kMaxTracked + 1 + kUidsPerNote - 1) / kUidsPerNote + 1;
    static constexpr std::size_t kOtherNotes = 1 + kTunnelEntries * kShapesPerTunnel;
    static constexpr std::size_t kMostNotes = 2 * kNamingNotes + 1 + kOtherNotes;
    // The longest count's line, its layout's overhead included (a test checks them).
    static constexpr std::size_t kNoteBytes = 384;
    static constexpr std::size_t kOutsidersNoteBytes = 512;
    static constexpr std::size_t kNamingNoteBytes = 896;
    static constexpr std::size_t kMostNoteBytes =
        2 * kNamingNotes * kNamingNoteBytes + kOutsidersNoteBytes + kOtherNotes * kNoteBytes;
    static constexpr std::size_t kMostBytesPerWindow =
        kMemberSeats * kMemberReserve.bytes + kMembersPool.bytes + kOutsidersShare.bytes +
        kTunnelEntries * kTunnelReserve.bytes + kOpenVPNShare.bytes + kMostNoteBytes;
    static constexpr std::size_t kMinutesKept = 3;
    static_assert((kMinutesKept + 1) * kMostBytesPerWindow < kLogRollBytes,
                  "a line logged before outlives kMinutesKept minutes of every source's flood");
    static_assert(kMemberReserve.lines <= kMemberShare.lines && kMemberReserve.bytes <= kMemberShare.bytes,
                  "a member's reserve is part of its share");
    static_assert(kMemberShare.bytes - kMemberReserve.bytes < kMembersPool.bytes,
                  "no one member takes the whole pool");
    static_assert(kMemberSeats > 16 && kStarterSeats > 5,
                  "a quiet member beside 16 others, a sixth starter beside five, holds a seat");

    // Whose lines a count counts.
    struct Note {
        enum class Kind {
            LeftOut,  // lines of `of` over their budget
            Repeated  // OpenVPN's alike lines folded: `first` is the shape's first line, `level` its level
        };
        Kind kind = Kind::LeftOut;
        Source::Kind of = Source::Kind::Member;
        uint64_t count = 0;
        // LeftOut of members, of starters' tunnels: every one of them whose lines this count
        // counts (kUidsPerNote at most); none with `further` (those beyond kMaxTracked), or for
        // OpenVPN's, the tunnels of no known starter. Of the outsiders: the first kNamedUids.
        // Repeated: the starter (none: of no known starter).
        std::vector<uid_t> uids;
        // LeftOut of the outsiders: how many of the lines were refusals of unserved clients
        // (Source::unservedClient).
        uint64_t unserved = 0;
        bool further = false;
        std::string first;
        int level = 0;
        std::chrono::seconds over{0};  // Repeated: from the shape's first line to the count
        std::chrono::seconds window = kWindow;
        bool operator==(const Note& other) const;

        static Note leftOut(Source::Kind of, std::vector<uid_t> uids, uint64_t count, bool further = false);
        static Note repeated(std::optional<uid_t> starter, std::string first, int level, uint64_t count,
                             std::chrono::seconds over);
    };
    struct Verdict {
        bool log = true;          // the line is logged
        std::vector<Note> notes;  // of windows ended before it, to be logged before it
    };

    // `window`: no shorter than kWindow (a shorter one is taken as kWindow).
    explicit LogBudget(Now now = Clock::now, std::chrono::seconds window = kWindow);
    LogBudget(const LogBudget&) = delete;
    LogBudget& operator=(const LogBudget&) = delete;

    // The window the service's setting asks for ("QV_LOG_WINDOW_SECONDS"; kWindow when unset, not
    // a number or shorter): shared() and OpenVPN's relay take it.
    static std::chrono::seconds configuredWindow();
    std::chrono::seconds window() const { return window_; }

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

    // The entries (members, starters, those that flooded the window before) and shapes held.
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
        bool over(std::size_t lines, std::size_t bytes) const { return this->lines > lines || this->bytes > bytes; }
        void take(std::size_t more) {
            ++lines;
            bytes += more;
        }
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
    // A member's lines, or one starter's tunnels', in the window.
    struct Entry {
        bool seat = false;
        Window used;   // logged: from its reserve first (with a seat), then from the pool or share
        Window asked;  // every line it asked for (folded ones not), logged or not
        uint64_t leftOut = 0;
        std::vector<Folded> shapes;  // tunnels with a reserve: kShapesPerTunnel at most
    };
    // Members, or the starters' tunnels: the entries (kMaxTracked at most), the seats taken, those
    // that asked for more than their most in the window before, the lines of further ones.
    struct Table {
        std::map<uid_t, Entry> entries;
        std::size_t seats = 0;
        std::set<uid_t> flooded;
        uint64_t furtherLeftOut = 0;
        // The uid's entry, made with a seat when one of `seats` is free and it did not flood;
        // null beyond kMaxTracked.
        Entry* entry(uid_t uid, std::size_t seats);
    };

    // Under mutex_: begins a window when none runs.
    void begin(Clock::time_point now);
    // Under mutex_: ends the window when it is over by `now` (or `always`), its notes into `notes`.
    void endIfOver(Clock::time_point now, bool always, std::vector<Note>& notes);
    // Under mutex_: whether a line of `charged` bytes fits the source's budget; takes it when
    // `take`, counts it as left out when it does not fit.
    bool charge(const Source& source, std::size_t charged, bool take);
    // Asks for a line from an entry: its reserve first (with a seat), then `shared` while the entry
    // stays within `most`; a line taken or refused counts as asked (one that fits but is not taken
    // yet comes again with its size).
    static bool chargeEntry(Entry& entry, Share reserve, Share most, std::size_t charged, bool take, Window& shared,
                            Share sharedMost);
    bool chargeMember(uid_t uid, std::size_t charged, bool take);
    bool chargeTunnels(const Source& tunnels, std::size_t charged, bool take);
    // The entry of a starter's tunnels (null: beyond kMaxTracked).
    Entry* tunnelEntry(const Source& tunnels);
    // The entry's shape of the message, made when there is room; null when there is none (or the
    // entry has no reserve, so folds nothing).
    Folded* foldedShape(Entry& entry, std::string shape, const std::string& message, int level,
                        Clock::time_point now);
    // Notes naming the uids of the entries whose lines were left out, kUidsPerNote a note.
    void nameLeftOut(Source::Kind of, const std::vector<std::pair<uid_t, const Entry*>>& entries, uint64_t further,
                     std::vector<Note>& notes) const;

    const Now now_;
    const std::chrono::seconds window_;
    mutable std::mutex mutex_;
    // All guarded by mutex_.
    std::optional<Clock::time_point> windowStart_;
    std::optional<Clock::time_point> lastEnd_;  // of the window before
    Table members_;
    Window pool_;
    Entry outsiders_;
    std::set<uid_t> outsiderUids_;  // the first kNamedUids uids left out
    uint64_t unservedLeftOut_ = 0;  // of outsiders_.leftOut, lines of Source::unservedClient
    Entry rootTunnels_;             // a seat always
    Table starters_;                // root not among them
    Entry otherTunnels_;            // of no known starter: a seat always
    Window openVPN_;
    uint64_t linesSeen_ = 0;  // OpenVPN's lines folded or not, for Folded::seen
};

// Logs the notes (see above), directly: through the macros they would be charged again.
void logBudgetNotes(const std::vector<LogBudget::Note>& notes);

}  // namespace qvCOR
