/*
 * Drives a framed session through its reads, writes and end, all on the io thread. Each completed
 * header is checked against kMaxPayload before its body is read. Each completed body is posted for
 * delivery and the next header read. Each completed write pops the queue and writes the next
 * frame. Every path to the end goes through notifyDisconnected, which markDisconnected keeps to
 * one raise, and a clean end from the peer waits for answersDue_ to reach zero and the queue to
 * drain.
 */
#include "qvIPCSessionBase.h"

#include <boost/asio/error.hpp>

#include "qvCORLog.h"

namespace qvIPC {
namespace detail {

// header_ is sized to kHeaderSize so that the header read fills exactly the length prefix.
SessionBase::SessionBase(boost::asio::io_context& io) : io_(io), header_(kHeaderSize, '\0') {}

bool SessionBase::queueMessage(const std::string& text) {
    if (text.size() > kMaxPayload) {
        QV_LOG_ERROR(kLog, "Session: refused to send a message of " << text.size() << " bytes (at most " << kMaxPayload
                                                                     << " bytes fit in a frame).");
        return false;
    }
    queueFrame(frame(text));
    return true;
}

void SessionBase::queueFrame(std::string frame) {
    if (closedForQueue_) {
        QV_LOG_DEBUG(kLog, "Session: dropping a message for a session closed for its write queue.");
        return;
    }
    const WriteQueue::Push pushed = writeQueue_.push(std::move(frame));
    if (pushed == WriteQueue::Push::Overflow) {
        QV_LOG_ERROR(kLog, "Session: the peer does not read; more than " << kMaxQueuedBytes
                                                                          << " bytes wait to be sent, closing the session.");
        // This is set before closing, so frames queued by handlers of disconnected are dropped
        // instead of growing the queue again.
        closedForQueue_ = true;
        closeTransport();  // the write in flight ends as aborted; the queue goes with the session
        notifyDisconnected();
        return;
    }
    // Otherwise the write already in flight reaches this frame through onWriteCompleted, or
    // beginWriting sends it once writing is allowed.
    if (pushed == WriteQueue::Push::StartWriting && writing_) writeNext();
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
    const uint32_t size = decodeFrameLength(header_.data());
    // For example, a length of 8193 ends the session without reading its body, while a length of
    // 8192 is read.
    if (size > kMaxPayload) {
        QV_LOG_DEBUG(kLog,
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
    // The posted step copies body_, so the next read may reuse the buffers before the handler
    // runs.
    readHeader();
}

void SessionBase::onWriteCompleted(const boost::system::error_code& error) {
    // On an error the frame stays at the head and writing stops for good; the read side
    // reports a broken connection, or has read the peer's end already.
    if (error) {
        writeFailed_ = true;
        if (peerEnded_) notifyDisconnected();
        return;
    }
    if (writeQueue_.empty()) return;
    // A true result means another frame now heads the queue. With the queue drained and the peer's
    // end read, the session may end.
    if (writeQueue_.pop()) {
        writeNext();
    } else if (peerEnded_) {
        endOnceAnswered();
    }
}

void SessionBase::releaseEnd() {
    // The guard keeps the counter from wrapping below zero.
    if (answersDue_ > 0) --answersDue_;
    if (peerEnded_) endOnceAnswered();
}

void SessionBase::endOnceAnswered() {
    peerEnded_ = true;
    // A write that failed (it took the reset the read would have reported) waits for nothing:
    // nothing more can be written.
    if (writeFailed_) {
        notifyDisconnected();
        return;
    }
    // For example, when the peer ends while one answer is due, nothing happens here; the
    // releaseEnd that brings answersDue_ to zero ends the session once the queue is empty. Frames
    // queued before writing was allowed cannot leave, so they do not hold the end.
    if (answersDue_ == 0 && (writeQueue_.empty() || !writing_)) notifyDisconnected();
}

void SessionBase::handleReadError(const boost::system::error_code& error) {
    if (error == boost::asio::error::eof) {
        QV_LOG_INFO(kLog, "Session: Connection cleanly shutdown.");
        endOnceAnswered();
    } else if (error == boost::asio::error::connection_reset) {
        QV_LOG_INFO(kLog, "Session: Connection reset by peer.");
        notifyDisconnected();
    } else if (error == boost::asio::error::operation_aborted) {
        // This error comes from a close on our side, whose caller raises disconnected itself.
        QV_LOG_INFO(kLog, "SessionBase::onReadHeaderCompleted detected socket closed.");
    } else {
        QV_LOG_WARN(kLog, "SessionBase::onReadBodyCompleted encountered error: " << error.message());
    }
}

qvCOR::LogBudget::Scope SessionBase::logScope() const {
    // When the owner named no budget, the shared one is charged, and logCause_ may be empty.
    return qvCOR::LogBudget::Scope(logCause_, logBudget_ != nullptr ? *logBudget_ : qvCOR::LogBudget::shared());
}

bool SessionBase::markDisconnected() {
    if (disconnected_) return false;
    disconnected_ = true;
    return true;
}

}  // namespace detail
}  // namespace qvIPC
