#pragma once
// qvCOR::UidLogLimit: how many log lines one local user can make the service write. The service's
// log rolls over at a fixed size into one backup, and any local user can make the service log a
// line at will (connect and close, send a malformed frame, repeat a refused request); without a
// limit a loop of those would push everything before it out of both files within seconds. So
// the lines a user causes are logged at a bounded rate, and the count of what was left out is
// logged in their place:
//
//   - a line is charged to the uid whose action caused it: the kernel's owner of the client's
//     connection, or kUnknownUid when the kernel could not tell (a client gone before it was
//     looked up). Root's lines are never left out: root could write the log itself;
//   - each uid has windows of kWindow, the first beginning with its first line, the next with its
//     first line after the window has ended. The first kLinesPerWindow lines of a window are
//     logged (the first line of a burst at once); the rest are left out and counted;
//   - once a window with lines left out has ended, the next line charged to anyone (root too,
//     logged or left out itself) brings one WARN before it, on its own logger (see noteText):
//         "<n> lines caused by uid <u> were left out of the log (at most <k> of one user's lines
//          are logged in <w> seconds)"
//     so a user that keeps flooding gets that line before its next logged one, once a window;
//   - the table holds the windows of at most kMaxUids uids; the lines of any further uid share
//     one more window ("other users"). A uid's entry goes once its window has ended and its
//     count has been logged, so a flood of many uids cannot grow it without bound.
//
// Lines are charged through a Scope: while one lives on a thread, every line that thread logs
// through the QV_LOG macros (qvCORLog.h) is charged to its uid, lines of lower layers that never
// see a uid (the document reader's refusals, a session's end) included. Whoever runs work on a
// client's behalf opens one: the message server for a connection once the kernel has told its
// owner, and for every step of that connection's session; an update attempt on its own thread.
// Scopes nest (the innermost counts) and end with their block. Work handed to another thread
// goes on in its cause's scope: a pool task (qvCORAsyncTask.h) in the scope it was started in,
// the VPN's management conversation in the scope of the start that asked for it.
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

    // A minute of a user's lines is more than a client's busiest minute: a connection attempt
    // that goes through its servers one after the other (some fifty lines of the service and
    // OpenVPN a server tried), with its accounts restored and the VPN stopped and started again.
    // A flood gets no more than that: some 50 KB a minute, where the log keeps 2 MB.
    static constexpr std::size_t kLinesPerWindow = 300;
    static constexpr std::chrono::seconds kWindow{60};
    // Users whose windows are counted one by one; a machine has far fewer local users at work.
    static constexpr std::size_t kMaxUids = 64;
    // The owner of a line's cause when the kernel could not tell it (no user has this uid).
    static constexpr uid_t kUnknownUid = static_cast<uid_t>(-1);

    // The count of a window that has ended with lines left out; uid is empty for the window the
    // users beyond kMaxUids share.
    struct Note {
        std::optional<uid_t> uid;
        uint64_t leftOut = 0;
        bool operator==(const Note& other) const { return uid == other.uid && leftOut == other.leftOut; }
    };
    struct Verdict {
        bool log = true;          // the line is logged
        std::vector<Note> notes;  // to be logged before it, whether it is or not
    };

    explicit UidLogLimit(Now now = Clock::now);
    UidLogLimit(const UidLogLimit&) = delete;
    UidLogLimit& operator=(const UidLogLimit&) = delete;

    // A line caused by `uid` comes now.
    Verdict admit(uid_t uid);
    // The uids (and "other users") whose windows are counted now.
    std::size_t tracked() const;

    static std::string noteText(const Note& note);
    static UidLogLimit& shared();

    // Whom a thread's lines are charged to, to hand to work that continues on another thread.
    struct Cause {
        std::optional<uid_t> uid;  // empty: nobody's
        UidLogLimit* limit = nullptr;
    };

    // While it lives, the lines this thread logs are charged to `uid` in `limit`. An empty uid
    // charges nothing (the lines of an outer scope stay charged to its uid).
    class Scope {
    public:
        explicit Scope(std::optional<uid_t> uid, UidLogLimit& limit = shared());
        // Goes on charging a cause taken on another thread.
        explicit Scope(const Cause& cause);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

        // Whom this thread's lines are charged to now.
        static Cause current();
        // The innermost scope on this thread that charges a uid, if any, and its verdict on a line.
        static const Scope* innermost();
        Verdict admit() const { return limit_->admit(*uid_); }

    private:
        std::optional<uid_t> uid_;
        UidLogLimit* limit_;
        const Scope* outer_;
    };

private:
    struct Window {
        Clock::time_point start;
        std::size_t logged = 0;
        uint64_t leftOut = 0;
    };
    // Under mutex_: the notes of ended windows, whose entries go.
    void endWindows(Clock::time_point now, std::vector<Note>& notes);
    static bool charge(Window& window);

    const Now now_;
    mutable std::mutex mutex_;
    std::map<uid_t, Window> windows_;  // guarded by mutex_; at most kMaxUids
    std::optional<Window> others_;     // guarded by mutex_
    Clock::time_point firstEnd_ = Clock::time_point::max();  // guarded by mutex_: no window ends before
};

}  // namespace qvCOR
