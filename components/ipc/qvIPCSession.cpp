#include "qvIPCSession.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include "qvIPCPeerUid.h"

namespace qvIPC {

template <typename Protocol>
Session<Protocol>::Session(boost::asio::io_context& io, Token) : SessionBase(io), socket_(io) {}

template <typename Protocol>
Session<Protocol>::~Session() = default;

template <typename Protocol>
void Session<Protocol>::start() {
    // Messages are small and often come in pairs (disconnected then stopped): without this the
    // second waits for the peer's delayed acknowledgement of the first (Nagle), about 40 ms.
    boost::system::error_code ignored;
    socket_.set_option(boost::asio::ip::tcp::no_delay(true), ignored);
    readHeader();
    beginWriting();
}

template <typename Protocol>
bool Session<Protocol>::send(const std::string& text) {
    if (text.size() > kMaxPayload) return queueMessage(text);  // refuses and logs, here and now
    boost::asio::post(io_, [self = this->shared_from_this(), framed = frame(text)]() mutable {
        const qvCOR::LogBudget::Scope cause = self->logScope();
        self->queueFrame(std::move(framed));
    });
    return true;
}

template <typename Protocol>
void Session<Protocol>::close() {
    boost::system::error_code error;
    socket_.close(error);
    if (error) throw boost::system::system_error(error, "close");
    notifyDisconnected();
}

template <typename Protocol>
void Session<Protocol>::readHeader() {
    boost::asio::async_read(socket_, boost::asio::buffer(&header_[0], header_.size()),
                            [self = this->shared_from_this()](const boost::system::error_code& error, std::size_t bytes) {
                                const qvCOR::LogBudget::Scope cause = self->logScope();
                                self->onReadHeaderCompleted(error, bytes);
                            });
}

template <typename Protocol>
void Session<Protocol>::enqueueBodyRead(uint32_t size) {
    body_.resize(size);
    boost::asio::async_read(socket_, boost::asio::buffer(&body_[0], body_.size()),
                            [self = this->shared_from_this()](const boost::system::error_code& error, std::size_t bytes) {
                                const qvCOR::LogBudget::Scope cause = self->logScope();
                                self->onReadBodyCompleted(error, bytes);
                            });
}

template <typename Protocol>
void Session<Protocol>::writeNext() {
    const std::string& head = writeQueue_.head();
    boost::asio::async_write(socket_, boost::asio::buffer(head.data(), head.size()),
                             [self = this->shared_from_this()](const boost::system::error_code& error, std::size_t) {
                                 const qvCOR::LogBudget::Scope cause = self->logScope();
                                 self->onWriteCompleted(error);
                             });
}

template <typename Protocol>
void Session<Protocol>::notifyDisconnected() {
    if (markDisconnected()) disconnected(this->shared_from_this());
}

template <typename Protocol>
void Session<Protocol>::notifyMessageReceived() {
    boost::asio::post(io_, [self = this->shared_from_this(), text = body_] {
        const qvCOR::LogBudget::Scope cause = self->logScope();
        self->messageReceived(self, text);
    });
}

template <typename Protocol>
void Session<Protocol>::endAfterQueuedSteps() {
    boost::asio::post(io_, [self = this->shared_from_this()] {
        const qvCOR::LogBudget::Scope cause = self->logScope();
        self->endOnceWritten();
    });
}

template <typename Protocol>
void Session<Protocol>::closeTransport() {
    boost::system::error_code ignored;
    socket_.close(ignored);
}

template class Session<boost::asio::ip::tcp>;

}  // namespace qvIPC
