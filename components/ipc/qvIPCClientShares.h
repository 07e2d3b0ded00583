#pragma once
// qvIPC::ClientShares: how the message server shares its connections out among the local users
// who may use the service (root, its own user, members of the service group), and what becomes
// of the refusals one user's connections cause another.
//
// Any such user can open connections and leave them idle, or keep a few busy with requests, so
// no user's connections may keep another from the service. A client needs one connection (the
// client program never holds more), so the table gives:
//
//   root          up to kRootClients connections of its own, whatever anyone else holds;
//   each user     a place of its own for its first connection: a user who holds none is served
//                 whatever the others hold, as long as fewer than kMaxUsers users other than
//                 root hold one (the machine's users who may use the service are far fewer);
//   further       a user's second to kClientsPerUser-th connection, from kFurtherClients that
//                 all users share (first come).
//
// So the table never holds more than kMaxClients, and what its clients can make the service hold
// (each session queues at most its write bound for a client that does not read) is bounded
// with it. A refusal is either the user's own doing (it holds its most already) or caused by
// other users' connections (every further connection is taken, or kMaxUsers users hold one).
// The first are logged as the user's own lines. The second are not the refused user's lines:
// the first of a spell is logged at once, the rest are counted and their count logged when the
// spell ends (kCrowdedSpell after its first, or when the server stops), so a user refused a
// thousand times for others' connections spends none of its lines in the log's budget, and
// nobody's (qvCORLogBudget.h).
//
// Threads: none of its own; the message server uses it on its io thread only. No lock.
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qvIPC {

class ClientShares {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr std::size_t kRootClients = 16;
    static constexpr std::size_t kMaxUsers = 64;
    static constexpr std::size_t kClientsPerUser = 4;
    static constexpr std::size_t kFurtherClients = 12;
    static constexpr std::size_t kMaxClients = kRootClients + kMaxUsers + kFurtherClients;
    // A spell of refusals for others' connections: its first logged, the rest counted for this long.
    static constexpr std::chrono::seconds kCrowdedSpell{60};
    // The refused users a spell's count names.
    static constexpr std::size_t kNamedCrowded = 8;

    // Where the table stands for one more connection of a user.
    struct Standing {
        std::size_t held = 0;     // the user's own connections
        std::size_t users = 0;    // users other than root who hold one or more
        std::size_t further = 0;  // their connections beyond each one's first, together
    };

    struct Refusal {
        enum class Cause {
            None,    // admitted
            Own,     // the user holds its most already
            Others   // other users' connections took what the user may still have
        };
        Cause cause = Cause::None;
        std::string why;  // for the refusal's line; empty when admitted
        explicit operator bool() const { return cause != Cause::None; }
    };

    // The rules above, for a user of the service standing so.
    static Refusal refusal(uid_t uid, const Standing& standing);

    // The table's standing for one more connection of the user; a connection admitted, and gone.
    Standing standing(uid_t uid) const;
    void add(uid_t uid);
    void remove(uid_t uid);
    std::size_t served() const { return served_; }

    // A refusal of the user for others' connections, at `now`: true when it is the first of a
    // spell (log it), false when it is counted.
    bool crowded(uid_t uid, Clock::time_point now);
    // The line of the count of a spell that has ended by `now` (or now, `always`: the server
    // stops); empty when none is due or nothing was counted. The spell is over then.
    std::string crowdedCount(Clock::time_point now, bool always = false);

private:
    std::map<uid_t, std::size_t> held_;  // users holding one or more, by uid
    std::size_t served_ = 0;
    std::optional<Clock::time_point> spell_;  // the first refusal of the spell under way
    uint64_t counted_ = 0;                    // the spell's refusals after its first
    std::vector<uid_t> countedUids_;          // the first kNamedCrowded uids among them
    bool otherUids_ = false;                  // and more uids than those
};

}  // namespace qvIPC
