#include "qvIPCSessionBase.h"

#include <boost/asio/error.hpp>

#include "qvCORLog.h"

namespace qvIPC {
namespace detail {

std::string SessionBase::frame(const std::string& text) {
    const auto length = static_cast<uint32_t>(text.size());
    std::string framed;
    framed.reserve(kHeaderSize + text.size());
    framed.push_back(static_cast<char>((length >> 24) & 0xff));
    framed.push_back(static_cast<char>((length >> 16) & 0xff));
    framed.push_back(static_cast<char>((length >> 8) & 0xff));
    framed.push_back(static_cast<char>(length & 0xff));
    framed.append(text);
    return framed;
}

SessionBase::SessionBase(boost::asio::io_context& io) : io_(io), header_(kHeaderSize, '\0') {}

bool SessionBase::queueMessage(const std::string& text) {
    if (text.size() > kMaxPayload) {
        QV_LOG_ERROR("ipc", "Session: refused to send a message of " << text.size() << " bytes (at most " << kMaxPayload
                                                                     << " bytes fit in a frame).");
        return false;
    }
    queueFrame(frame(text));
    return true;
}

void SessionBase::queueFrame(std::string frame) {
    if (closedForQueue_) {
        QV_LOG_DEBUG("ipc", "Session: dropping a message for a session closed for its write queue.");
        return;
    }
    if (queuedBytes_ + frame.size() > kMaxQueuedBytes) {
        QV_LOG_ERROR("ipc", "Session: the peer does not read; more than " << kMaxQueuedBytes
                                                                          << " bytes wait to be sent, closing the session.");
        closedForQueue_ = true;
        closeTransport();  // the write in flight ends as aborted; the queue goes with the session
        notifyDisconnected();
        return;
    }
    const bool idle = writeQueue_.empty();
    queuedBytes_ += frame.size();
    writeQueue_.push_back(std::move(frame));
    if (idle && writing_) writeNext();
}

void SessionBase::beginWriting() {
    if (writing_) return;
    writing_ = true;
    if (!writeQueue_.empty()) writeNext();
}

void SessionBase::onReadHeaderCompleted(const boost::system::error_code& error, std::size_t) {
    if (error) {
        handleReadError(error);
        return;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(header_.data());
    const uint32_t size = (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | bytes[3];
    if (size > kMaxPayload) {
        QV_LOG_DEBUG("ipc",
                     "SessionBase::onReadHeaderCompleted bodySize is too large discarding command while disconnecting client");
        notifyDisconnected();
        return;
    }
    enqueueBodyRead(size);
}

void SessionBase::onReadBodyCompleted(const boost::system::error_code& error, std::size_t) {
    if (error) {
        handleReadError(error);
        return;
    }
    notifyMessageReceived();
    readHeader();
}

void SessionBase::onWriteCompleted(const boost::system::error_code& error) {
    // On an error the frame stays at the head and writing stops for good; the read side
    // reports a broken connection.
    if (error || writeQueue_.empty()) return;
    queuedBytes_ -= writeQueue_.front().size();
    writeQueue_.pop_front();
    if (!writeQueue_.empty()) writeNext();
}

void SessionBase::handleReadError(const boost::system::error_code& error) {
    if (error == boost::asio::error::eof) {
        QV_LOG_INFO("ipc", "Session: Connection cleanly shutdown.");
        notifyDisconnected();
    } else if (error == boost::asio::error::connection_reset) {
        QV_LOG_INFO("ipc", "Session: Connection reset by peer.");
        notifyDisconnected();
    } else if (error == boost::asio::error::operation_aborted) {
        QV_LOG_INFO("ipc", "SessionBase::onReadHeaderCompleted detected socket closed.");
    } else {
        QV_LOG_WARN("ipc", "SessionBase::onReadBodyCompleted encountered error: " << error.message());
    }
}

bool SessionBase::markDisconnected() {
    if (disconnected_) return false;
    disconnected_ = true;
    return true;
}

}  // namespace detail
}  // namespace qvIPC
