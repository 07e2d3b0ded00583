#pragma once
// qvCOR::UidLogLimit: how many log lines one local user, OpenVPN, and all of them together can
// make the service write. The service's log rolls over at 1 MB into one backup, and any local
// user can make the service log a line at will (connect and close, send a malformed frame,
// repeat a refused request), as can anyone who reaches the port of a tunnel's OpenVPN (each
// datagram it rejects is a line of its log, which the service copies into its own); without a
// limit a loop of those would push everything before it out of both files within seconds. So
// the lines such a source causes are logged within a bounded budget, and the count of what was
// left out is logged in their place:
//
//   - a line is charged to its source: the uid whose action caused it (the kernel's owner of
//     the client's connection, or kUnknownUid when the kernel could not tell, a client gone
//     before it was looked up), or kOpenVPN for what OpenVPN says of itself (its log lines,
//     relayed by the management interface, whoever started the tunnel: anyone who reaches its
//     port can make it talk). Root's lines are never left out: root could write the log itself;
//   - each source has windows of kWindow, the first beginning with its first line, the next with
//     its first line after the window has ended. A line is logged while its window holds fewer
//     than kLinesPerWindow lines and kBytesPerWindow bytes (OpenVPN: kOpenVPNLinesPerWindow,
//     kOpenVPNBytesPerWindow), a line counting its message and kLineOverhead for what the
//     layout adds (time, thread, level, logger); the first line of a burst is logged at once;
//   - beside these shares, all lines that are not root's (every uid's and OpenVPN's together)
//     share one ceiling: kAllLinesPerWindow lines and kAllBytesPerWindow bytes a window, so
//     that many sources at once, each within its share, cannot flood the log either. A line
//     its source's share admits but the ceiling does not is left out and counted there;
//   - once a window with lines left out has ended, the next line charged to anyone (root too,
//     logged or left out itself) brings one WARN before it, on its own logger (see noteText):
//         "<n> lines caused by uid <u> were left out of the log (at most 300 lines or 64 KB of
//          one user's lines are logged in 60 seconds)"
//         "<n> of OpenVPN's own lines were left out of the log (at most 1000 lines or 128 KB of
//          them are logged in 60 seconds)"
//         "<n> lines caused by users other than root or by OpenVPN were left out of the log (at
//          most 2000 lines or 192 KB of all of them together are logged in 60 seconds)"
//     so a source that keeps flooding gets that line before its next logged one, once a window;
//   - the table holds the windows of at most kMaxUids uids; the lines of any further uid share
//     one more window ("other users"). A uid's entry goes once its window has ended and its
//     count has been logged, so a flood of many uids cannot grow it without bound.
//
// What the budgets keep: a line logged before stays in the log (in the file or its backup)
// as long as less than 1 MB is written after it (the worst case: it was the last line before a
// roll-over). The lines of all sources but root fill at most kAllBytesPerWindow = 192 KB a
// window; the WARNs with counts add at most kMaxUids + 3 lines a window (every uid, "other
// users", OpenVPN, the ceiling) of at most 256 bytes each, some 17 KB: 209 KB in all. Any span
// of kWindow meets at most two windows (the next begins only after one has ended), so a flood
// of every source together writes at most 418 KB in any minute, less than half of what rolls a
// line out of both files, and at most (n + 1) x 209 KB in n minutes: a line logged before
// outlives three minutes of such a flood (4 x 209 KB < 1 MB), whatever root's own lines add.
// A user's share (300 lines, 64 KB) is more than a client's busiest minute: a connection
// attempt that goes through its servers one after the other (some fifty lines), its accounts
// restored and the VPN stopped and started again. OpenVPN's (1000 lines, 128 KB) holds a dozen
// connections at its verbosity; a flood of one of its lines is folded into a count
// (qvOVPNLogRepeats.h). The ceiling holds a user's and OpenVPN's shares at once.
//
// Lines are charged through a Scope: while one lives on a thread, every line that thread logs
// through the QV_LOG macros (qvCORLog.h) is charged to its source, lines of lower layers that
// never see a uid (the document reader's refusals, a session's end) included. Whoever runs work
// on a client's behalf opens one: the message server for a connection once the kernel has told
// its owner, and for every step of that connection's session; an update attempt on its own
// thread; the management interface for OpenVPN's lines. Scopes nest (the innermost counts) and
// end with their block. Work handed to another thread goes on in its cause's scope: a pool task
// (qvCORAsyncTask.h) in the scope it was started in, the VPN's management conversation in the
// scope of the start that asked for it.
//
// Threads: any. One mutex guards the table; no line is logged while it is held. A Scope belongs
// to the thread that made it. shared() is the program's one limit, made on first use.
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qvCOR {

class UidLogLimit {
public:
    using Clock = std::chrono::steady_clock;
    using Now = std::function<Clock::time_point()>;
    // Whom a line is charged to: a uid (every uid_t value), or one of the sources below.
    using Source = uint64_t;

    static constexpr std::chrono::seconds kWindow{60};
    // One user's share of a window.
    static constexpr std::size_t kLinesPerWindow = 300;
    static constexpr std::size_t kBytesPerWindow = 64 * 1024;
    // OpenVPN's share of a window.
    static constexpr std::size_t kOpenVPNLinesPerWindow = 1000;
    static constexpr std::size_t kOpenVPNBytesPerWindow = 128 * 1024;
    // The ceiling of all lines but root's together in a window.
    static constexpr std::size_t kAllLinesPerWindow = 2000;
    static constexpr std::size_t kAllBytesPerWindow = 192 * 1024;
    // What the log's layout adds to a line's message, counted against the bytes of a window.
    static constexpr std::size_t kLineOverhead = 96;
    // Users whose windows are counted one by one; a machine has far fewer local users at work.
    static constexpr std::size_t kMaxUids = 64;
    // The owner of a line's cause when the kernel could not tell it (no user has this uid).
    static constexpr Source kUnknownUid = static_cast<uid_t>(-1);
    // OpenVPN's own lines, whoever started it (no uid: above every uid_t value).
    static constexpr Source kOpenVPN = Source{1} << 32;
    // Only in a Note: the ceiling of all lines but root's.
    static constexpr Source kAll = kOpenVPN + 1;

    // The count of a window that has ended with lines left out; source is empty for the window
    // the users beyond kMaxUids share.
    struct Note {
        std::optional<Source> source;
        uint64_t leftOut = 0;
        bool operator==(const Note& other) const { return source == other.source && leftOut == other.leftOut; }
    };
    struct Verdict {
        bool log = true;          // the line is logged
        std::vector<Note> notes;  // to be logged before it, whether it is or not
    };

    explicit UidLogLimit(Now now = Clock::now);
    UidLogLimit(const UidLogLimit&) = delete;
    UidLogLimit& operator=(const UidLogLimit&) = delete;

    // A line of `bytes` (its message) caused by `source` comes now.
    Verdict admit(Source source, std::size_t bytes = 0);
    // The uids (and "other users", OpenVPN) whose windows are counted now.
    std::size_t tracked() const;

    static std::string noteText(const Note& note);
    static UidLogLimit& shared();

    // Whom a thread's lines are charged to, to hand to work that continues on another thread.
    struct Cause {
        std::optional<Source> uid;  // a uid, or kOpenVPN; empty: nobody's
        UidLogLimit* limit = nullptr;
    };

    // While it lives, the lines this thread logs are charged to `source` in `limit`. An empty
    // source charges nothing (the lines of an outer scope stay charged to its source).
    class Scope {
    public:
        explicit Scope(std::optional<Source> source, UidLogLimit& limit = shared());
        // Goes on charging a cause taken on another thread.
        explicit Scope(const Cause& cause);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

        // Whom this thread's lines are charged to now.
        static Cause current();
        // The innermost scope on this thread that charges a source, if any, and its verdict on a
        // line of `bytes`.
        static const Scope* innermost();
        Verdict admit(std::size_t bytes) const { return limit_->admit(*source_, bytes); }
        // The limit of the innermost scope, or shared() outside any.
        static UidLogLimit& currentLimit();

    private:
        std::optional<Source> source_;
        UidLogLimit* limit_;
        const Scope* outer_;
    };

private:
    struct Window {
        Clock::time_point start;
        std::size_t lines = 0;
        std::size_t bytes = 0;
        uint64_t leftOut = 0;
    };
    struct Bound {
        std::size_t lines;
        std::size_t bytes;
    };
    // Under mutex_: the notes of ended windows, whose entries go.
    void endWindows(Clock::time_point now, std::vector<Note>& notes);
    // Under mutex_: the window that a line of `source` is charged to, begun now if none runs.
    Window& windowOf(Source source, Clock::time_point now, Bound& bound);
    Window& begin(std::optional<Window>& window, Clock::time_point now);
    static bool fits(const Window& window, const Bound& bound, std::size_t bytes);
    static void take(Window& window, std::size_t bytes);

    const Now now_;
    mutable std::mutex mutex_;
    std::map<Source, Window> windows_;  // guarded by mutex_: at most kMaxUids uids
    std::optional<Window> others_;      // guarded by mutex_
    std::optional<Window> openVPN_;     // guarded by mutex_
    std::optional<Window> all_;         // guarded by mutex_: the ceiling
    Clock::time_point firstEnd_ = Clock::time_point::max();  // guarded by mutex_: no window ends before
};

}  // namespace qvCOR
