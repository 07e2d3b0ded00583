#include "qvIPCSession.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include "qvIPCPeerUid.h"

namespace qvIPC {

// One answer due: holds the session's end from its making (on the io thread) to its end, whose
// release goes to the io thread behind what its holder posted there before.
template <typename Protocol>
class Session<Protocol>::AnswerDue {
public:
    AnswerDue(const Pointer& session, std::shared_ptr<EndHolds> holds) : session_(session), holds_(std::move(holds)) {
        session->holdEnd();
    }
    ~AnswerDue() {
        std::lock_guard<std::mutex> lock(holds_->mutex);
        if (holds_->io == nullptr) return;  // the session is gone
        boost::asio::post(*holds_->io, [session = session_] {
            if (const Pointer self = session.lock()) {
                const qvCOR::LogBudget::Scope cause = self->logScope();
                self->releaseEnd();
            }
        });
    }
    AnswerDue(const AnswerDue&) = delete;
    AnswerDue& operator=(const AnswerDue&) = delete;

private:
    std::weak_ptr<Session> session_;
    std::shared_ptr<EndHolds> holds_;
};

template <typename Protocol>
Session<Protocol>::Session(boost::asio::io_context& io, Token)
    : SessionBase(io), socket_(io), endHolds_(std::make_shared<EndHolds>()) {
    endHolds_->io = &io;
}

template <typename Protocol>
Session<Protocol>::~Session() {
    std::lock_guard<std::mutex> lock(endHolds_->mutex);
    endHolds_->io = nullptr;
}

template <typename Protocol>
std::shared_ptr<void> Session<Protocol>::answerDue() {
    return std::make_shared<AnswerDue>(this->shared_from_this(), endHolds_);
}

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

// The message holds the end until its handler has run: what the handler hands to the io thread
// (an answer sent through the owner) comes before the release.
template <typename Protocol>
void Session<Protocol>::notifyMessageReceived() {
    boost::asio::post(io_, [self = this->shared_from_this(), text = body_, due = answerDue()] {
        const qvCOR::LogBudget::Scope cause = self->logScope();
        self->messageReceived(self, text);
    });
}

template <typename Protocol>
void Session<Protocol>::closeTransport() {
    boost::system::error_code ignored;
    socket_.close(ignored);
}

template class Session<boost::asio::ip::tcp>;

}  // namespace qvIPC
