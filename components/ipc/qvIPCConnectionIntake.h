#pragma once
// qvIPC::ConnectionIntake: the message server's listening socket and the threads that take the
// connections waiting on it, decide whom each one belongs to, and hand the message server only
// those of users who may use the service.
//
// Why threads of their own: any local user can keep the kernel's queue of connections full,
// connecting and closing in a loop as fast as the kernel lets it, or holding hundreds of
// connections and opening a new one for each refused. Taking, screening and dropping those costs
// some microseconds each, tens of thousands a second under such a flood; done on the io thread,
// every request of a client already served waited behind them. Here they cost that thread
// nothing: it sees only the admitted ones, a few at a time (kHandoffs). Two threads take from the
// queue (kThreads): a few accounts churning connections outpace one now and then, and while the
// kernel's queue is full it drops what comes, a member's new connection too (its client's
// kernel sends it again a second later); two drain the queue before that happens, or within a
// few tens of milliseconds when it does (qvServiceMembersBenchmark).
//
// What happens to a connection, in the order the kernel queued them:
//   gone       its peer has closed (or reset) its end and sent nothing still unread: one look
//              (a peek), no line beyond the outsiders' pool, closed
//   refused    the kernel names no owner of its peer socket (a peer that closed its end after
//              sending something, which the kernel no longer attributes to anyone, is refused
//              with a WARN saying what was not served, and counted apart where the outsiders'
//              share leaves that WARN out), or the owner may not use the service
//              (root, the service's own user and members of the service group may:
//              qvIPCServiceUsers.h; decided once per connection): closed, its lines charged to
//              the outsiders' pool
//   admitted   handed to the message server with its owner and address (MessageServer admits
//              it or refuses it for the user's share of the connections, on the io thread)
// A connection that has sent a request and half-closed (shutdown of its sending side, waiting
// for the answer) is not gone: it is screened and, admitted, served like any other.
// Refused and dropped connections close with a reset: the listening socket lingers for no time,
// which every accepted socket inherits, so no socket of ours waits out TIME_WAIT for
// connections refused by the thousand and a refusal costs no handshake. An admitted one lingers
// as usual again, so what the server answers before it closes is delivered.
//
// The user and group databases' state is read with the first connection of each batch (what one
// wake-up of a thread finds waiting, kBatch at most), so a change made before a batch began
// counts for every connection of the batch, and the others cost no look at the files.
//
// Threads: the constructor binds and listens (on the caller's thread); start() starts the intake
// threads, stop() ends and joins them (any thread but theirs; idempotent; the destructor stops).
// The handoff runs on an intake thread and must not block: it posts the connection to the io
// thread, which calls taken() once it has dealt with it. An intake thread waits while kHandoffs
// connections are handed off and not yet taken, so the io thread's queue never holds more than
// that of them, whatever a user does. One mutex guards the count and the stop flag; the
// listening and wake descriptors are only read after the constructor.
#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qvCORLogBudget.h"
#include "qvSYSFileDescriptor.h"

namespace qvIPC {

class ConnectionIntake {
public:
    // Admitted connections handed to the io thread and not yet taken, at most.
    static constexpr std::size_t kHandoffs = 4;
    // The threads that take connections.
    static constexpr std::size_t kThreads = 2;
    // Connections taken between two reads of the user and group databases' state, at most.
    static constexpr std::size_t kBatch = 64;

    // A connection of a user who may use the service.
    struct Admitted {
        qvSYS::FileDescriptor socket;  // connected, blocking, lingering as usual
        uid_t owner = 0;               // the kernel's owner of the peer socket
        std::string address;           // the peer's address, for the log
    };
    using Handoff = std::function<void(Admitted)>;

    // Listens on 127.0.0.1 at the port. Throws boost::system::system_error when it cannot.
    ConnectionIntake(unsigned short port, qvCOR::LogBudget& logBudget, Handoff handoff);
    ~ConnectionIntake();
    ConnectionIntake(const ConnectionIntake&) = delete;
    ConnectionIntake& operator=(const ConnectionIntake&) = delete;

    void start();
    void stop();
    // One connection handed off has been dealt with (io thread).
    void taken();

    // The peer's address of a connected socket ("" when it has gone).
    static std::string peerAddress(int socket);
    // Whether a local user may use the service: root, this process's user, or a member of the
    // service group (its decision read from the databases as they are now, or as the last
    // decision read them). Explains a refusal in *why.
    static bool userAllowed(uid_t uid, std::string* why, bool readDatabases = true);

private:
    enum class Screening { Gone, Refused, Allowed };

    void run();
    // Takes what waits in the kernel's queue, a batch at most. False when the thread should
    // wait before it tries again (the process or the machine is out of descriptors).
    bool takeBatch();
    Screening screen(int socket, uid_t& owner, bool readDatabases);
    void handOff(qvSYS::FileDescriptor socket, uid_t owner);
    // Waits until the wake descriptor is signalled or the time is over; false once stopping.
    bool pause(int milliseconds);

    qvCOR::LogBudget& logBudget_;
    Handoff handoff_;
    qvSYS::FileDescriptor listening_;
    qvSYS::FileDescriptor wake_;  // an eventfd: stop() wakes the thread's poll with it
    std::vector<std::thread> threads_;

    std::mutex mutex_;
    std::condition_variable changed_;
    // guarded by mutex_:
    std::size_t handedOff_ = 0;  // handed off, not yet taken
    bool stopping_ = false;

    std::atomic<bool> starved_{false};  // an accept fails for want of descriptors (logged once a spell)
};

}  // namespace qvIPC
