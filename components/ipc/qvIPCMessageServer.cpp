#include "qvIPCMessageServer.h"

#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "qvCORLog.h"
#include "qvIPCClientShares.h"
#include "qvIPCConnectionIntake.h"
#include "qvIPCSession.h"
#include "qvIPCSessionIdPool.h"

namespace qvIPC {
namespace {

// How long stop waits for the io thread to tear the server down (it may stop the VPN first).
constexpr auto kTeardownDeadline = std::chrono::seconds(60);
constexpr auto kClosingWait = MessageServer::kClosingWait;

using Tcp = boost::asio::ip::tcp;
using TcpSession = Session<Tcp>;

}  // namespace

bool clientUserAllowed(uid_t uid, std::string* why) { return ConnectionIntake::userAllowed(uid, why); }

qvCOR::LogBudget::Source clientLogSource(std::optional<uid_t> owner) {
    if (owner && clientUserAllowed(*owner)) return qvCOR::LogBudget::Source::member(*owner);
    return qvCOR::LogBudget::Source::outsider(owner);
}

// The serving side: the session table and id pool, fed by the connection intake with the
// connections of users who may use the service. Lives on the io thread.
class TcpServer : public std::enable_shared_from_this<TcpServer> {
public:
    boost::signals2::signal<void(unsigned int)> clientConnected, clientDisconnected;
    boost::signals2::signal<void(unsigned int, const std::string&)> messageReceived;

    TcpServer(boost::asio::io_context& io, SessionIdPool& pool, qvCOR::LogBudget& logBudget)
        : io_(io), pool_(pool), logBudget_(logBudget), windowClock_(io) {}

    // Binds and listens (throws boost::system::system_error when it cannot), then takes
    // connections on the intake's threads from now on.
    void listen(unsigned short port) {
        intake_ = std::make_unique<ConnectionIntake>(
            port, logBudget_, [weak = weak_from_this(), &io = io_](ConnectionIntake::Admitted admitted) {
                auto handed = std::make_shared<ConnectionIntake::Admitted>(std::move(admitted));
                boost::asio::post(io, [weak, handed] {
                    if (const auto self = weak.lock()) self->take(std::move(*handed));
                });
            });
        intake_->start();
    }

    // The budget's counts of a window come when it ends, not with the next line someone logs.
    void endWindowsInTime() {
        windowClock_.expires_after(qvCOR::LogBudget::kNoteTick);
        windowClock_.async_wait([weak = weak_from_this()](const boost::system::error_code& error) {
            const auto self = weak.lock();
            if (error || !self) return;
            qvCOR::logBudgetNotes(self->logBudget_.endWindow());
            self->noteCrowded(false);
            self->endWindowsInTime();
        });
    }

    // Stops taking connections, reports every remaining client as disconnected, and closes
    // what waits.
    void teardown() {
        if (intake_) intake_->stop();  // nothing more is handed over
        const auto records = std::move(byId_);
        byId_.clear();
        for (const auto& [id, record] : records) {
            record.onMessage.disconnect();
            record.onDisconnect.disconnect();
            try {
                record.session->close();
            } catch (const boost::system::system_error& error) {
                QV_LOG_WARN(kLog, "MessageServer: closing client " << id << ": " << error.what());
            }
            shares_.remove(record.uid);
            pool_.release(id);
            clientDisconnected(id);
        }
        for (const auto& [uid, waiting] : waiting_) {
            waiting.deadline->cancel();
            closeQuietly(waiting.session);
        }
        waiting_.clear();
        noteCrowded(true);
        boost::system::error_code ignored;
        windowClock_.cancel(ignored);
    }

    // Queued at once (on the io thread). A session may end as it queues (its write-queue
    // bound): broadcast goes through the sessions as they were.
    void send(unsigned int id, const std::string& text) {
        const auto found = byId_.find(id);
        if (found != byId_.end()) found->second.session->queue(text);
    }

    void broadcast(const std::string& text) {
        std::vector<TcpSession::Pointer> sessions;
        for (const auto& entry : byId_) sessions.push_back(entry.second.session);
        for (const auto& session : sessions) session->queue(text);
    }

    std::optional<uid_t> uidOf(unsigned int id) const {
        const auto found = byId_.find(id);
        if (found == byId_.end()) return std::nullopt;
        return found->second.uid;
    }

    std::shared_ptr<void> answerDue(unsigned int id) const {
        const auto found = byId_.find(id);
        if (found == byId_.end()) return nullptr;
        return found->second.session->answerDue();
    }

private:
    struct Record {
        TcpSession::Pointer session;
        uid_t uid = 0;  // the kernel's owner of the client's socket
        boost::signals2::connection onMessage, onDisconnect;
    };

    // A connection refused only for others' connections while its user's own are closing (the
    // client closed and connected again before the server read the end): it waits, not
    // served yet and logging nothing, until one of those goes, kClosingWait at most (its
    // deadline). At most one a user; a user's next connection meanwhile is decided at once.
    struct Waiting {
        TcpSession::Pointer session;
        std::string address;
        ClientShares::Clock::time_point since;
        std::shared_ptr<boost::asio::steady_timer> deadline;
    };

    // A connection the intake admitted, in a session of its own, then admitted or refused for
    // its user's share; the intake may hand over the next.
    void take(ConnectionIntake::Admitted admitted) {
        const TcpSession::Pointer session = TcpSession::create(io_);
        boost::system::error_code error;
        session->socket().assign(Tcp::v4(), admitted.socket.get(), error);
        if (error) {
            QV_LOG_WARN(kLog, "MessageServer: could not serve a client of uid " << admitted.owner << ": " << error.message());
        } else {
            admitted.socket.release();  // the session's now
            admit(session, admitted.owner, admitted.address, std::nullopt);
        }
        if (intake_) intake_->taken();
    }

    // A connection of a user who may use the service: served while its user holds less than its
    // share, else closed. One refused only for other users' connections while some of its user's
    // own are closing waits for those to go (waiting_), from `waitingSince` on, kClosingWait at
    // most.
    void admit(const TcpSession::Pointer& session, uid_t owner, const std::string& address,
               std::optional<ClientShares::Clock::time_point> waitingSince) {
        const ClientShares::Refusal refusal = shares_.refusal(owner, shares_.standing(owner));
        if (refusal.cause == ClientShares::Refusal::Cause::Others) {
            const auto now = ClientShares::Clock::now();
            const auto since = waitingSince.value_or(now);
            if (now - since < kClosingWait && closing(owner) && waiting_.count(owner) == 0) {
                wait(owner, Waiting{session, address, since, nullptr});
                return;
            }
            // Not the user's own doing: none of its lines (see ClientShares).
            refuseForOthers(owner, refusal.why);
            closeQuietly(session);
            return;
        }
        // From here on (this client's session too) the lines are its user's, a member's.
        const qvCOR::LogBudget::Source source = qvCOR::LogBudget::Source::member(owner);
        const qvCOR::LogBudget::Scope cause(source, logBudget_);
        QV_LOG_DEBUG(kLog, "Peer IP: " << address << " Trying to Connect to Service (uid " << owner << ")");
        if (refusal) {
            QV_LOG_WARN(kLog, "MessageServer: refused a client of uid " << owner << ": " << refusal.why);
            closeQuietly(session);
            return;
        }
        const unsigned int id = pool_.acquire();
        if (id == 0) {
            QV_LOG_WARN(kLog, "No session IDs available.");
            closeQuietly(session);
            return;
        }
        Record record;
        record.session = session;
        record.uid = owner;
        std::weak_ptr<TcpServer> weak = shared_from_this();
        record.onDisconnect = session->disconnected.connect([weak, id](const TcpSession::Pointer&) {
            if (auto self = weak.lock()) self->onSessionDisconnected(id);
        });
        record.onMessage = session->messageReceived.connect([weak, id](const TcpSession::Pointer&, const std::string& text) {
            if (auto self = weak.lock()) {
                if (self->byId_.count(id) != 0) self->messageReceived(id, text);
            }
        });
        byId_.emplace(id, std::move(record));
        shares_.add(owner);
        session->setLogCause(source, logBudget_);
        session->start();
        clientConnected(id);
    }

    // Whether a connection of the user has been closed by its peer: it goes once its last
    // messages are read. A client closed and opened again at once finds it still there.
    bool closing(uid_t uid) const {
        return std::any_of(byId_.begin(), byId_.end(), [uid](const auto& entry) {
            return entry.second.uid == uid && peerHasClosed(entry.second.session->socket().native_handle());
        });
    }

    // A connection of the user waits, decided again when one of the user's connections goes or
    // when it has waited kClosingWait, whichever comes first.
    void wait(uid_t uid, Waiting waiting) {
        waiting.deadline = std::make_shared<boost::asio::steady_timer>(io_, waiting.since + kClosingWait);
        waiting.deadline->async_wait([weak = weak_from_this(), uid, session = waiting.session](
                                         const boost::system::error_code& error) {
            const auto self = weak.lock();
            if (error || !self) return;
            const auto found = self->waiting_.find(uid);
            if (found != self->waiting_.end() && found->second.session == session) self->decideWaiting(uid);
        });
        waiting_.emplace(uid, std::move(waiting));
    }

    // The user's waiting connection, decided again: one of the user's connections went, or it
    // has waited long enough.
    void decideWaiting(uid_t uid) {
        const auto found = waiting_.find(uid);
        if (found == waiting_.end()) return;
        Waiting waiting = std::move(found->second);
        waiting_.erase(found);
        waiting.deadline->cancel();
        admit(waiting.session, uid, waiting.address, waiting.since);
    }

    // The server's own lines, a refusal for other users' connections and the count of such
    // refusals: written as root's (never left out), so that they spend no user's lines.
    qvCOR::LogBudget::Scope ownLines() const {
        return qvCOR::LogBudget::Scope(qvCOR::LogBudget::Source::member(0), logBudget_);
    }

    void refuseForOthers(uid_t uid, const std::string& why) {
        if (!shares_.crowded(uid, ClientShares::Clock::now())) return;
        const qvCOR::LogBudget::Scope own = ownLines();
        QV_LOG_WARN(kLog, "MessageServer: refused a client of uid " << uid << ": " << why << "; such refusals are counted for "
                                                                     << ClientShares::kCrowdedSpell.count() << " s");
    }

    // The count of a spell of such refusals once it is over (`always`: the server stops).
    void noteCrowded(bool always) {
        const std::string count = shares_.crowdedCount(ClientShares::Clock::now(), always);
        if (count.empty()) return;
        const qvCOR::LogBudget::Scope own = ownLines();
        QV_LOG_WARN(kLog, "MessageServer: " << count);
    }

    // The kernel's state of our end: CLOSE_WAIT once the peer's FIN arrived (it may still be
    // waiting for the answers to what it sent), CLOSE once it reset the connection.
    static bool peerHasClosed(int fd) {
        tcp_info info{};
        socklen_t length = sizeof info;
        if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) return false;
        return info.tcpi_state == TCP_CLOSE_WAIT || info.tcpi_state == TCP_CLOSE;
    }

    // Closes a connection nothing was said on, with a reset: nothing of it stays behind (no
    // socket of ours waits out TIME_WAIT for a connection refused by the thousand).
    static void closeQuietly(const TcpSession::Pointer& session) {
        const linger abort{1, 0};
        ::setsockopt(session->socket().native_handle(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        boost::system::error_code ignored;
        session->socket().close(ignored);
    }
    void onSessionDisconnected(unsigned int id) {
        const auto found = byId_.find(id);
        if (found == byId_.end()) return;
        Record record = std::move(found->second);
        byId_.erase(found);
        shares_.remove(record.uid);
        pool_.release(id);
        clientDisconnected(id);
        record.onMessage.disconnect();
        record.onDisconnect.disconnect();
        decideWaiting(record.uid);
    }

    boost::asio::io_context& io_;
    SessionIdPool& pool_;
    qvCOR::LogBudget& logBudget_;
    boost::asio::steady_timer windowClock_;
    std::unique_ptr<ConnectionIntake> intake_;
    std::map<unsigned int, Record> byId_;
    ClientShares shares_;  // the uids of byId_'s records
    std::map<uid_t, Waiting> waiting_;  // at most one a user
};

class MessageServer::Impl {
public:
    Impl(boost::asio::io_context& io, qvCOR::LogBudget& logBudget) : io(io), logBudget(logBudget) {}

    // Runs on the io thread, or where no thread runs the io_context. `listening` goes false
    // only once the server is torn down and dropped, under the lock: whoever sees it false
    // and then takes the lock finds nothing of the teardown still running. A handler of
    // clientDisconnected may stop the server again on this thread (the lock is recursive).
    void teardown() {
        std::lock_guard<std::recursive_mutex> guard(teardownLock);
        if (server) {
            std::shared_ptr<TcpServer> dropped = std::move(server);
            server.reset();
            dropped->teardown();
        }
        listening = false;
    }

    boost::signals2::signal<void(unsigned int)> clientConnected, clientDisconnected;
    boost::signals2::signal<void(unsigned int, const std::string&)> messageReceived;
    boost::asio::io_context& io;
    qvCOR::LogBudget& logBudget;
    SessionIdPool pool;
    std::shared_ptr<TcpServer> server;  // touched on the io thread only, or under teardownLock
    std::atomic<bool> listening{false};  // from startTCP to the end of teardown; read from any thread
    std::recursive_mutex teardownLock;   // held through a teardown
};

MessageServer::MessageServer(boost::asio::io_context& io, qvCOR::LogBudget& logBudget)
    : impl_(std::make_shared<Impl>(io, logBudget)) {}

MessageServer::~MessageServer() {
    stop();
    // A stop run on the io thread may still be tearing down: the Impl outlives it.
    std::lock_guard<std::recursive_mutex> settled(impl_->teardownLock);
}

void MessageServer::startTCP(unsigned short port) {
    if (impl_->server) return;
    auto server = std::make_shared<TcpServer>(impl_->io, impl_->pool, impl_->logBudget);
    server->listen(port);
    server->clientConnected.connect([impl = impl_.get()](unsigned int id) { impl->clientConnected(id); });
    server->clientDisconnected.connect([impl = impl_.get()](unsigned int id) { impl->clientDisconnected(id); });
    server->messageReceived.connect(
        [impl = impl_.get()](unsigned int id, const std::string& text) { impl->messageReceived(id, text); });
    impl_->server = server;
    impl_->listening = true;
    server->endWindowsInTime();
    QV_LOG_INFO(kLog, "Started TCP Message Server on port " << port << ".");
}

void MessageServer::broadcast(const std::string& text) {
    boost::asio::post(impl_->io, [weak = std::weak_ptr<Impl>(impl_), text] {
        if (auto impl = weak.lock(); impl && impl->server) impl->server->broadcast(text);
    });
}

void MessageServer::send(unsigned int id, const std::string& text) {
    boost::asio::post(impl_->io, [weak = std::weak_ptr<Impl>(impl_), id, text] {
        if (auto impl = weak.lock(); impl && impl->server) impl->server->send(id, text);
    });
}

std::optional<uid_t> MessageServer::clientUid(unsigned int id) const {
    return impl_->server ? impl_->server->uidOf(id) : std::nullopt;
}

std::shared_ptr<void> MessageServer::answerDue(unsigned int id) const {
    return impl_->server ? impl_->server->answerDue(id) : nullptr;
}

void MessageServer::stop() {
    if (!impl_->listening) return;  // never started, or already torn down
    boost::asio::io_context& io = impl_->io;
    if (io.get_executor().running_in_this_thread() || io.stopped()) {
        impl_->teardown();
        return;
    }
    // Another thread runs the io_context: it tears down, we wait.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    boost::asio::post(io, [impl = impl_, done] {
        impl->teardown();
        done->set_value();
    });
    if (finished.wait_for(kTeardownDeadline) != std::future_status::ready) {
        QV_LOG_ERROR(kLog, "MessageServer: the io thread did not tear the server down within "
                                  << kTeardownDeadline.count() << " s.");
    }
}

boost::signals2::signal<void(unsigned int)>& MessageServer::clientConnected() { return impl_->clientConnected; }
boost::signals2::signal<void(unsigned int)>& MessageServer::clientDisconnected() { return impl_->clientDisconnected; }
boost::signals2::signal<void(unsigned int, const std::string&)>& MessageServer::messageReceived() {
    return impl_->messageReceived;
}

MessageServerResponder::MessageServerResponder(MessageServer& server, unsigned int clientId, CommandWriteFunction writer)
    : Responder(std::move(writer)), server_(server), clientId_(clientId) {}

void MessageServerResponder::send(const std::string& text) { server_.send(clientId_, text); }
void MessageServerResponder::broadcast(const std::string& text) { server_.broadcast(text); }

}  // namespace qvIPC
