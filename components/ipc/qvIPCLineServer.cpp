// The line server is three objects: the public LineServer with its Impl (signals, the
// keep-listening flag, the current listener), a Listener (the acceptor and the current session)
// and a LineSession (one accepted connection: its socket, input buffer and write queue).
//
// Wire format: lines of bytes ended by "\r\n", in both directions. A received line is at most
// LineServer::kMaxLineLength bytes; the input buffer never holds more than that plus the line
// end.
//
// States of the server (transitions in Listener::onAccept and Listener::onSessionClosed):
//   Stopped    no listener                        -> Listening (start)
//   Listening  accept pending                     -> Connected (a client of our user accepted),
//                                                    Listening (a client of another user refused),
//                                                    Idle (accept failed)
//   Connected  one session reading                -> Listening (client closed, keep-listening set),
//                                                    Idle (client closed, keep-listening clear)
//   Idle       nothing pending
// stop leads from any state to Stopped; a connected session lives on until its client closes.
#include "qvIPCLineServer.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio.hpp>
#include <functional>
#include <mutex>

#include "qvCORLog.h"
#include "qvCORLogBudget.h"
#include "qvCORStrings.h"
#include "qvIPCMessageServer.h"
#include "qvIPCPeerUid.h"
#include "qvIPCWriteQueue.h"

namespace qvIPC {
namespace {

using boost::asio::ip::tcp;
using LineHandler = std::function<void(const std::string&)>;

constexpr std::size_t kLineEndLength = sizeof(kLineEnd) - 1;

class LineSession : public std::enable_shared_from_this<LineSession> {
public:
    LineSession(boost::asio::io_context& io, LineHandler handler)
        : io_(io), handler_(std::move(handler)), socket_(io), input_(LineServer::kMaxLineLength + kLineEndLength) {}

    tcp::socket& socket() { return socket_; }
    bool isConnected() const { return connected_; }

    // Raised once when the client has gone (end of stream) or was closed for an over-long line.
    std::function<void()> onClosed;

    void startReading() {
        connected_ = true;
        // Lines are commands written one after another without waiting for replies: each must
        // go out at once, not wait for the peer's delayed ACK of the one before (Nagle).
        const int on = 1;
        ::setsockopt(socket_.native_handle(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        readLine();
    }

    void queueLine(std::string line) {
        if (!connected_) return;
        const WriteQueue::Push pushed = queue_.push(std::move(line));
        if (pushed == WriteQueue::Push::Overflow) {
            QV_LOG_ERROR(kLog, "Session: the client does not read; more than " << LineServer::kMaxQueuedBytes
                                                                              << " bytes wait to be sent, closing the client.");
            closeSocket();  // the write in flight ends as aborted; the queue goes with the session
            closed();
            return;
        }
        if (pushed == WriteQueue::Push::StartWriting) writeNext();
    }

    void closeSocket() {
        boost::system::error_code ignored;
        socket_.close(ignored);
    }

private:
    void readLine() {
        boost::asio::async_read_until(
            socket_, input_, kLineEnd,
            [self = shared_from_this()](const boost::system::error_code& error, std::size_t) {
                self->onReadLineCompleted(error);
            });
    }

    void onReadLineCompleted(const boost::system::error_code& error) {
        if (error == boost::asio::error::eof) {
            closed();
            return;
        }
        if (error == boost::asio::error::not_found) {
            // The buffer is full and holds no line end.
            QV_LOG_WARN(kLog, "Session::onReadLineCompleted line longer than " << LineServer::kMaxLineLength
                                                                               << " bytes, closing the client.");
            closeSocket();
            closed();
            return;
        }
        if (error) {
            QV_LOG_WARN(kLog, "Session::onReadLineCompleted encountered error: " << error.message());
            return;
        }
        rearmQuickAck();

        const char* data = static_cast<const char*>(input_.data().data());
        const std::size_t size = input_.size();
        const char* end = qvCOR::findSubstring(data, kLineEnd, size);
        std::string line;
        if (end != nullptr) {
            line.assign(data, end);
            input_.consume(static_cast<std::size_t>(end - data) + kLineEndLength);
        } else {
            QV_LOG_ERROR(kLog, "Session::onReadLineCompleted could not find NewLine.");
            line.assign(data, size);
            input_.consume(size);
        }
        boost::asio::post(io_, [handler = handler_, line = std::move(line)] { handler(line); });
        readLine();
    }

    // OpenVPN's small replies otherwise meet our delayed ACK and wait about 40 ms each.
    void rearmQuickAck() {
        const int on = 1;
        ::setsockopt(socket_.native_handle(), IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
    }

    void closed() {
        connected_ = false;
        if (onClosed) {
            auto handler = std::move(onClosed);
            onClosed = nullptr;
            handler();
        }
    }

    void writeNext() {
        boost::asio::async_write(socket_, boost::asio::buffer(queue_.head()),
                                 [self = shared_from_this()](const boost::system::error_code& error, std::size_t) {
                                     self->onWriteCompleted(error);
                                 });
    }

    void onWriteCompleted(const boost::system::error_code& error) {
        if (error || queue_.empty()) return;  // a broken connection is reported by the read side
        if (queue_.pop()) writeNext();
    }

    boost::asio::io_context& io_;
    LineHandler handler_;
    tcp::socket socket_;
    boost::asio::streambuf input_;
    WriteQueue queue_{LineServer::kMaxQueuedBytes};  // whole lines; the head is the one being written
    bool connected_ = false;
};

class Listener : public std::enable_shared_from_this<Listener> {
public:
    struct Events {
        std::function<void()> connected;
        std::function<void()> closed;  // the client went; returns after the owner's handling
        std::function<bool()> keepListening;
        LineHandler line;
    };

    Listener(boost::asio::io_context& io, const tcp::endpoint& endpoint, Events events)
        : io_(io), acceptor_(io), events_(std::move(events)) {
        boost::system::error_code error;
        acceptor_.open(endpoint.protocol(), error);
        if (error) throw boost::system::system_error(error, "open");
        acceptor_.set_option(tcp::acceptor::reuse_address(true), error);
        if (error) throw boost::system::system_error(error, "set_option");
        acceptor_.bind(endpoint, error);
        if (error) throw boost::system::system_error(error, "bind");
        acceptor_.listen(boost::asio::socket_base::max_listen_connections, error);
        if (error) throw boost::system::system_error(error, "listen");
        const tcp::endpoint local = acceptor_.local_endpoint(error);
        if (error) throw boost::system::system_error(error, "local_endpoint");
        port_ = local.port();
    }

    uint16_t port() const { return port_; }

    void startAccepting() {
        session_ = std::make_shared<LineSession>(io_, events_.line);
        acceptor_.async_accept(session_->socket(),
                               [self = shared_from_this(), session = session_](const boost::system::error_code& error) {
                                   self->onAccept(session, error);
                               });
    }

    // On the io thread.
    void sendLine(std::string line) {
        if (!session_ || !session_->isConnected()) {
            // Written into a socket that is not connected, the line would fail and stop the
            // session's writing for good, even for the client accepted into it later.
            QV_LOG_WARN(kLog, "LineServer: no client is connected, dropping a line of " << line.size() << " bytes.");
            return;
        }
        session_->queueLine(std::move(line));
    }

    // On the io thread: the pending accept completes with "operation aborted".
    void closeAcceptor() {
        boost::system::error_code ignored;
        acceptor_.close(ignored);
    }

private:
    void onAccept(const std::shared_ptr<LineSession>& session, const boost::system::error_code& error) {
        if (error) {
            QV_LOG_WARN(kLog, "Server::onAccept: " << error.message());
            return;
        }
        if (!peerIsOurUser(*session)) {
            session->closeSocket();
            if (acceptor_.is_open()) startAccepting();
            return;
        }
        std::weak_ptr<Listener> weakSelf = shared_from_this();
        session->onClosed = [weakSelf, closed = events_.closed] {
            if (closed) closed();
            if (auto self = weakSelf.lock()) self->onSessionClosed();
        };
        if (events_.connected) events_.connected();
        session->startReading();
    }

    bool peerIsOurUser(LineSession& session) {
        const uid_t ours = ::geteuid();
        const PeerUid owner = peerUid(session.socket().native_handle());
        if (owner && *owner.uid == ours) return true;
        // Any local user can knock in a loop while the port is open: a member's share of the log,
        // or the outsiders' pool.
        const qvCOR::LogBudget::Scope cause(clientLogSource(owner.uid));
        if (owner) {
            QV_LOG_WARN(kLog, "LineServer: refused a client on port " << port_ << " owned by uid " << *owner.uid
                                                                       << " (this program runs as uid " << ours << ").");
        } else {
            QV_LOG_WARN(kLog, "LineServer: refused a client on port " << port_
                                                                       << " whose owner is unknown: " << owner.error);
        }
        return false;
    }

    void onSessionClosed() {
        if (acceptor_.is_open() && events_.keepListening && events_.keepListening()) startAccepting();
    }

    boost::asio::io_context& io_;
    tcp::acceptor acceptor_;
    Events events_;
    std::shared_ptr<LineSession> session_;
    uint16_t port_ = 0;
};

}  // namespace

struct LineServer::Impl : std::enable_shared_from_this<LineServer::Impl> {
    explicit Impl(boost::asio::io_context& context) : io(context) {}

    VoidSignal connected;
    VoidSignal disconnected;
    LineSignal lineReceived;
    boost::asio::io_context& io;
    std::atomic<bool> keepListening{false};

    mutable std::mutex mutex;  // guards listener and port
    std::shared_ptr<Listener> listener;
    uint16_t port = 0;

    Listener::Events events() {
        std::weak_ptr<Impl> weakSelf = shared_from_this();
        Listener::Events events;
        events.connected = [weakSelf] {
            if (auto self = weakSelf.lock()) self->connected();
        };
        events.closed = [weakSelf] {
            if (auto self = weakSelf.lock()) self->disconnected();
        };
        events.keepListening = [weakSelf] {
            auto self = weakSelf.lock();
            return self && self->keepListening.load();
        };
        events.line = [weakSelf](const std::string& line) {
            if (auto self = weakSelf.lock()) self->lineReceived(line);
        };
        return events;
    }
};

LineServer::LineServer(boost::asio::io_context& io) : impl_(std::make_shared<Impl>(io)) {}

LineServer::~LineServer() { stop(); }

void LineServer::start(uint16_t port) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    if (impl_->listener) return;
    const tcp::endpoint endpoint(boost::asio::ip::address_v4::loopback(), port);
    auto listener = std::make_shared<Listener>(impl_->io, endpoint, impl_->events());
    listener->startAccepting();
    impl_->listener = listener;
    impl_->port = listener->port();
    QV_LOG_INFO(kLog, "Listening on port " << impl_->port);
}

uint16_t LineServer::port() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->port;
}

void LineServer::sendLine(const std::string& text) {
    std::shared_ptr<Listener> listener;
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        listener = impl_->listener;
    }
    if (!listener) return;
    boost::asio::post(impl_->io, [listener, line = text + kLineEnd]() mutable { listener->sendLine(std::move(line)); });
}

void LineServer::setKeepListening(bool keep) { impl_->keepListening = keep; }

bool LineServer::keepListening() const { return impl_->keepListening; }

void LineServer::stop() {
    std::shared_ptr<Listener> listener;
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        listener.swap(impl_->listener);
        impl_->port = 0;
    }
    if (listener) boost::asio::dispatch(impl_->io, [listener] { listener->closeAcceptor(); });
}

LineServer::VoidSignal& LineServer::connected() { return impl_->connected; }
LineServer::VoidSignal& LineServer::disconnected() { return impl_->disconnected; }
LineServer::LineSignal& LineServer::lineReceived() { return impl_->lineReceived; }

}  // namespace qvIPC
