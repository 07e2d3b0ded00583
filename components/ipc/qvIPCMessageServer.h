#pragma once
// qvIPC::MessageServer: the service's end of the client connection. Listens on 127.0.0.1,
// gives each accepted client an id (qvIPCSessionIdPool.h), delivers every message a client
// sends as (id, text), and sends serialized commands to one client or to all.
//
// Who may connect: the kernel names the user that owns each connecting socket; the server
// serves root, its own user and members of the group of the setting QV_SERVICE_GROUP
// (default "quenvar"). Anyone else is closed at once with a WARN naming the uid, before an id
// is given. A client that stops reading is closed by its session's write-queue bound.
//
// How many: the connections are shared out among the users who may use the service
// (qvIPCClientShares.h): root has places of its own, every other user a place for its first
// connection (a client needs one), and a few further connections are shared. So no user, nor
// any number of users together, keeps root or a user who holds no connection from the service.
// A connection over its user's share is closed at once, but for one case: a client closed and
// connected again before the server has read the old connection's end finds that one still
// counted, so when only others' connections would refuse it, it waits for its own closing one
// to go, kClosingWait at most (its own timer decides it then).
//
// What a connection costs: the kernel queues connections in the order they come, and any local
// user can keep hundreds of them waiting (connecting and closing, or holding connections and
// opening a new one for each the server refuses). They are taken, screened and dropped on a
// threads of their own (qvIPCConnectionIntake.h): a connection whose peer has already gone costs
// one look, any other the kernel's owner of its peer socket and whether that user may use the
// service, decided once per connection and remembered while the user and group databases stay as
// they are (qvIPCServiceUsers.h). A refused connection gets no session and is closed with a reset
// (no socket of ours waits out TIME_WAIT), so a refusal costs less than an answer. The io thread
// sees only the connections of users who may use the service, a few at a time, so the requests
// of clients already served wait behind none of the others. A new connection takes its place in
// the kernel's queue like any other, behind what others keep waiting there.
//
// A client may send its requests and shut down its sending side, waiting for the answers: they
// are answered before its session ends (qvIPCSession.h), those a handler of messageReceived
// sends as it runs, and those made later (on another thread, or in further steps of the io
// thread) while the handler's answerDue token lives. One that closed its connection before the
// kernel named its owner cannot be served (the kernel keeps no owner of a closed socket): it is
// refused with a WARN saying so, and where the outsiders' share of the log leaves that out, its
// count of what it left out says how many were so refused.
//
// What a user makes the server log: any local user can connect and close in a loop, so the
// connection's first line ("Peer IP: <address> Trying to Connect to Service (uid <uid>)") comes
// once the kernel has named the owner, and from then on every line of that connection, its
// refusal, its session's steps and the handlers of the three signals included, is charged to
// its source in the log's budget (qvCORLogBudget.h): a member's own share, or the one pool of all
// outsiders (clientLogSource); the lines before, of a client that left before its owner was
// known, to the outsiders. A member refused for other users' connections is not its own cause:
// that refusal is the server's line, the first of a spell logged and the rest counted
// (ClientShares), and nothing of it is charged to the member. While it listens, the server also
// ends the budget's windows on time (every LogBudget::kNoteTick), so the counts of what was left
// out come when a window ends.
//
// Threads: one thread runs the io_context (the daemon's worker); every session handler, the
// admission of a screened connection and all three signals run there; the intake's threads
// screen. broadcast and send may be called from any thread:
// they are posted to the io thread. stop may be called from any thread: on the io thread it
// tears down at once; elsewhere it has the io thread do it and waits (the io_context must be
// running, or not running at all, in which case the caller tears down itself). Teardown
// reports every remaining client through clientDisconnected. A teardown holds the teardown
// lock from its start to its end, and the destructor takes that lock after its own stop: a
// server stopped on the io thread is never destroyed under a teardown still running there,
// whichever thread destroys it.
#include <sys/types.h>

#include <boost/signals2/signal.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "qvCORLogBudget.h"
#include "qvIPCAsioForward.h"
#include "qvIPCResponder.h"

namespace qvIPC {

class MessageServer {
public:
    // The longest a client connected again waits for its user's closing connection to go.
    static constexpr std::chrono::seconds kClosingWait{1};

    // `logBudget`: the log's budget the clients' lines are charged to (the program's one unless a
    // test brings its own).
    explicit MessageServer(boost::asio::io_context& io, qvCOR::LogBudget& logBudget = qvCOR::LogBudget::shared());
    ~MessageServer();
    MessageServer(const MessageServer&) = delete;
    MessageServer& operator=(const MessageServer&) = delete;

    // Listens on 127.0.0.1 at the port; a second call while listening does nothing. Throws
    // boost::system::system_error when the port cannot be bound. Call on the io thread or
    // before the io_context runs.
    void startTCP(unsigned short port);
    void broadcast(const std::string& text);
    void send(unsigned int id, const std::string& text);
    void stop();
    // The kernel's owner of a served client's socket, as it was admitted; empty for an id not
    // served. Call on the io thread (a handler of messageReceived is).
    std::optional<uid_t> clientUid(unsigned int id) const;
    // An answer due to a served client, made later: its connection does not end at the client's
    // end while the token (or a copy) lives (Session::answerDue). Take it on the io thread, in
    // the handler of the message it answers; let it go, on any thread, once that answer has been
    // handed to send. Empty for an id not served.
    std::shared_ptr<void> answerDue(unsigned int id) const;

    boost::signals2::signal<void(unsigned int)>& clientConnected();
    boost::signals2::signal<void(unsigned int)>& clientDisconnected();
    boost::signals2::signal<void(unsigned int, const std::string&)>& messageReceived();

    class Impl;

private:
    std::shared_ptr<Impl> impl_;
};

// Whether a local user may use the service: root, this process's user, or a member of the
// service group. Explains a refusal in *why.
bool clientUserAllowed(uid_t uid, std::string* why = nullptr);

// Whom the lines a client of this owner causes are charged to: a member's own share when the
// user may use the service (root's lines are never left out), else the outsiders' pool (also
// when the kernel could not name the owner).
qvCOR::LogBudget::Source clientLogSource(std::optional<uid_t> owner);

// The reply channel of a command from one client: send answers that client, broadcast
// reaches every client.
class MessageServerResponder : public Responder {
public:
    MessageServerResponder(MessageServer& server, unsigned int clientId, CommandWriteFunction writer);
    void send(const std::string& text) override;
    void broadcast(const std::string& text) override;

private:
    MessageServer& server_;
    unsigned int clientId_;
};

}  // namespace qvIPC
