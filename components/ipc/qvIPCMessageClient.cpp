/*
 * Carries the message client's single connection attempt. connect creates a session and starts an
 * asynchronous connect to loopback; onConnect checks the socket's owner against the configured
 * service user before wiring the session's signals to the client's and starting it; fail drops the
 * attempt and reports why. The mutex-guarded session pointer is shared between send, which may run
 * on any thread, and the io-thread completions. Only fail clears it, so after a successful
 * connect, later connect calls do nothing.
 */
#include "qvIPCMessageClient.h"

#include <mutex>

#include "qvCORLog.h"
#include "qvCORSettings.h"
#include "qvIPCPeerUid.h"
#include "qvIPCSession.h"

namespace qvIPC {

using TcpSession = Session<boost::asio::ip::tcp>;

struct MessageClient::Impl : std::enable_shared_from_this<MessageClient::Impl> {
    explicit Impl(boost::asio::io_context& context) : io(context) {}

    TextSignal connectionFailed;
    VoidSignal connected;
    VoidSignal disconnected;
    TextSignal messageReceived;
    boost::asio::io_context& io;

    std::mutex mutex;  // guards session: send runs on any thread, the completions on the io thread
    TcpSession::Pointer session;

    void connect(uint16_t port) {
        std::lock_guard<std::mutex> lock(mutex);
        if (session) return;
        session = TcpSession::create(io);
        const boost::asio::ip::tcp::endpoint endpoint(boost::asio::ip::address_v4::loopback(), port);
        // The handler holds the attempt itself but only a weak pointer to the Impl, so a
        // completion after the MessageClient is gone does nothing; passing the attempt lets fail
        // compare it with the current session.
        std::weak_ptr<Impl> weakSelf = shared_from_this();
        session->socket().async_connect(endpoint, [weakSelf, attempt = session, port](const boost::system::error_code& error) {
            if (auto self = weakSelf.lock()) self->onConnect(attempt, port, error);
        });
    }

    void onConnect(const TcpSession::Pointer& attempt, uint16_t port, const boost::system::error_code& error) {
        if (error) {
            fail(attempt, error.message());
            return;
        }
        // The owner check comes before attempt->start and the connected signal, so a session only
        // starts once its port's owner has been accepted.
        const std::string refusal = checkServiceOwner(*attempt, port);
        if (!refusal.empty()) {
            boost::system::error_code ignored;
            attempt->socket().close(ignored);
            fail(attempt, refusal);
            return;
        }
        std::weak_ptr<Impl> weakSelf = shared_from_this();
        attempt->disconnected.connect([weakSelf](const TcpSession::Pointer&) {
            if (auto self = weakSelf.lock()) self->disconnected();
        });
        attempt->messageReceived.connect([weakSelf](const TcpSession::Pointer&, const std::string& text) {
            if (auto self = weakSelf.lock()) self->messageReceived(text);
        });
        attempt->start();
        connected();
    }

    // Empty when the service's end belongs to the service user, else why the link is refused.
    static std::string checkServiceOwner(TcpSession& attempt, uint16_t port) {
        const std::string user = qvCOR::setting(qvCOR::Setting::ServiceUser);
        std::string failure;
        const std::optional<uid_t> expected = uidOfUser(user, &failure);
        // uidOfUser reports a lookup error through failure; no uid with an empty failure means the
        // user does not exist.
        if (!expected && !failure.empty()) return "could not look up the service user \"" + user + "\": " + failure;
        if (!expected) return "the service user \"" + user + "\" does not exist";
        const PeerUid owner = peerUid(attempt.socket().native_handle());
        if (!owner) return "cannot tell who owns port " + std::to_string(port) + ": " + owner.error;
        if (*owner.uid != *expected) {
            return "port " + std::to_string(port) + " belongs to uid " + std::to_string(*owner.uid) +
                   ", not to the service user \"" + user + "\" (uid " + std::to_string(*expected) + ")";
        }
        return "";
    }

    void fail(const TcpSession::Pointer& attempt, const std::string& reason) {
        QV_LOG_WARN(kLog, "Connection failed: " << reason);
        {
            std::lock_guard<std::mutex> lock(mutex);
            // Only this attempt's session is cleared, so a late failure cannot drop a newer
            // session; clearing it lets a later connect try again.
            if (session == attempt) session.reset();
        }
        connectionFailed(reason);
    }

    bool send(const std::string& text) {
        TcpSession::Pointer current;
        {
            std::lock_guard<std::mutex> lock(mutex);
            // The pointer is copied under the lock and used after releasing it, so the session's
            // send never runs while the mutex is held.
            current = session;
        }
        return current && current->send(text);
    }
};

MessageClient::MessageClient(boost::asio::io_context& io) : impl_(std::make_shared<Impl>(io)) {}

MessageClient::~MessageClient() = default;

void MessageClient::connect(uint16_t port) { impl_->connect(port); }

bool MessageClient::send(const std::string& text) { return impl_->send(text); }

MessageClient::TextSignal& MessageClient::connectionFailed() { return impl_->connectionFailed; }
MessageClient::VoidSignal& MessageClient::connected() { return impl_->connected; }
MessageClient::VoidSignal& MessageClient::disconnected() { return impl_->disconnected; }
MessageClient::TextSignal& MessageClient::messageReceived() { return impl_->messageReceived; }

}  // namespace qvIPC
