#pragma once
// The transport-independent half of a framed session: buffers, the write queue, and what to do
// when a header, a body or a write has completed. qvIPC::Session adds the socket and the asio
// operations (qvIPCSession.h); nothing outside the IPC layer uses this class directly.
//
// Wire frame, both directions, nothing else on the connection:
//
//   offset 0  4 bytes   payload length, unsigned 32-bit, big-endian (qvIPCFrameLength.h)
//   offset 4  length    payload: the message text as raw bytes, no terminator
//
// A receiver takes payloads of 0 to kMaxPayload bytes; a larger length ends the connection,
// since the stream cannot be resynchronised and the length bounds what a peer can make us
// allocate. A sender therefore refuses to queue a larger payload. The write queue holds whole
// frames; a peer that stops reading may make it hold at most kMaxQueuedBytes, then the
// session is closed.
//
// The peer's end: a peer may send its requests and shut down its sending side, waiting for the
// answers. Every answer due holds the session's end (answersDue_): each message read holds it
// until its handler has run and what the handler handed to the io thread has gone before, and
// the owner holds it for an answer it makes later, elsewhere (Session::answerDue), until it has
// handed that answer over. Once the session has read the end, it ends when no answer is due any
// more and every frame queued has been written; a reset or a failed write ends it at once.
//
// Threads: every member runs on the thread that runs the io_context (one thread); Session::send
// brings callers from other threads there. No lock.
//
// A session of the service's is one local user's: its owner names that user's source in the
// log's budget (setLogCause: a member, or the outsiders), and every step of the session runs
// charged to it (qvCORLogBudget.h), the owner's handlers of its signals included, so that what a
// client makes us log, its end and its messages', stays within that source's budget.
#include <sys/types.h>

#include <boost/system/error_code.hpp>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "qvCORLogBudget.h"
#include "qvIPCAsioForward.h"
#include "qvIPCFrameLength.h"
#include "qvIPCWriteQueue.h"

namespace qvIPC {
namespace detail {

class SessionBase {
public:
    static constexpr uint32_t kHeaderSize = kFrameHeaderSize;
    static constexpr uint32_t kMaxPayload = 8192;
    static constexpr std::size_t kMaxQueuedBytes = 1024 * 1024;

    // The frame of a text: its length in network order followed by the text. The caller has
    // made sure the text is at most kMaxPayload bytes.
    static std::string frame(const std::string& text) { return frameOf(text); }

    // The source whose client this is: the lines of every later step are charged to it, in
    // `budget`. Set before start, on the io thread.
    void setLogCause(const qvCOR::LogBudget::Source& source, qvCOR::LogBudget& budget) {
        logCause_ = source;
        logBudget_ = &budget;
    }

protected:
    explicit SessionBase(boost::asio::io_context& io);
    // Not virtual: sessions are always owned through a shared pointer to the concrete type.
    ~SessionBase() = default;

    // The steps the transport provides, in this order.
    virtual void readHeader() = 0;
    virtual void enqueueBodyRead(uint32_t size) = 0;
    virtual void writeNext() = 0;  // writes the frame at the head of the queue
    virtual void notifyDisconnected() = 0;
    virtual void notifyMessageReceived() = 0;
    // Closes the transport without raising anything (the write-queue bound ends a session).
    virtual void closeTransport() = 0;

    // Appends the frame of the text to the write queue and starts writing when the queue was
    // idle and writing is allowed. Refuses (false, ERROR logged) a text over kMaxPayload bytes;
    // closes the session when the queue would grow over kMaxQueuedBytes.
    bool queueMessage(const std::string& text);
    void queueFrame(std::string frame);
    // Allows writing: frames queued before the connection was up leave now.
    void beginWriting();

    void onReadHeaderCompleted(const boost::system::error_code& error, std::size_t bytes);
    void onReadBodyCompleted(const boost::system::error_code& error, std::size_t bytes);
    void onWriteCompleted(const boost::system::error_code& error);
    void handleReadError(const boost::system::error_code& error);
    // An answer is due: the session does not end at its peer's end until it is released.
    void holdEnd() { ++answersDue_; }
    // The answer is out (handed to the io thread before this release came).
    void releaseEnd();

    // True once; later calls false. notifyDisconnected raises its signal at most once.
    bool markDisconnected();

    boost::asio::io_context& io_;
    std::string header_;
    std::string body_;
    WriteQueue writeQueue_{kMaxQueuedBytes};  // whole frames; the head is the one being written
    // The scope each step runs in: the client's user, when its owner named one.
    qvCOR::LogBudget::Scope logScope() const;

private:
    bool writing_ = false;   // allowed to write (connected)
    bool closedForQueue_ = false;  // closed for the queue bound: later frames are dropped
    bool disconnected_ = false;
    // The peer has ended its sending side: the session ends once no answer is due and what is
    // queued is written.
    void endOnceAnswered();

    bool peerEnded_ = false;  // the peer's end was read: disconnected once answered and written
    bool writeFailed_ = false;  // a write failed: writing has stopped for good
    std::size_t answersDue_ = 0;  // holds on the end not released yet
    std::optional<qvCOR::LogBudget::Source> logCause_;
    qvCOR::LogBudget* logBudget_ = nullptr;
};

}  // namespace detail
}  // namespace qvIPC
