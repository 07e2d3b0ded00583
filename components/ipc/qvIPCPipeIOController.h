#pragma once
// qvIPC::PipeIOController: named messages (qvIPC::Message) with one child process over a pair
// of pipes, one for each direction. Every qvIPC::Process owns one; it stays idle (no
// descriptors, no thread) unless the process was told to use pipes, which nothing in the
// delivered programs does.
//
// Frame, the same on both pipes:
//
//     +--------------------------------+------------------------------+
//     | length: uint32, big-endian     | payload: the message's text  |
//     +--------------------------------+------------------------------+
//       4 bytes                          length bytes, 1..kMaxPayloadLength
//
// Empty texts are never sent; a received length of 0 ends the reader. A length above
// kMaxPayloadLength cannot be a message of this protocol (they are short), so the reader logs
// it and ends rather than allocate what a broken peer announces. Pipes deliver a frame in as
// many chunks as they like: the reader loops until the whole header and payload are there.
//
// Exit handshake: the side that ends first sends the exit message and waits for its reader;
// the other side's reader logs "Exit message received.", answers with its own exit message
// (once per controller) and ends; the first side's reader receives the answer and ends. The
// wait for the answer is bounded (kExitAnswerTimeout by default), after which the reader is stopped.
//
// Threads: the reader thread raises messageReceived (handlers run there; they must not block
// for long, nor destroy the controller). sendMessage may be called from any thread; whole
// frames are written under a write lock, so frames of concurrent senders never interleave.
// The descriptors are used under a shared lock and closed only under the exclusive lock after
// the reader has ended.
//
// The controller makes the process ignore SIGPIPE when it goes active, so that writing to a
// child that died gives an error instead of ending the program.
#include <boost/signals2/signal.hpp>
#include <chrono>
#include <cstddef>
#include <memory>

#include "qvIPCMessage.h"
#include "qvIPCPipeHandles.h"

namespace qvIPC {

class PipeIOController {
public:
    using MessageSignal = boost::signals2::signal<void(const Message&)>;

    static constexpr std::size_t kMaxPayloadLength = 64 * 1024;
    static constexpr std::chrono::milliseconds kExitAnswerTimeout{5000};

    static std::shared_ptr<PipeIOController> create();
    PipeIOController();
    // Ends the exchange: when active, sends the exit message, waits (bounded) for the reader,
    // stops it, and closes both descriptors.
    ~PipeIOController();
    PipeIOController(const PipeIOController&) = delete;
    PipeIOController& operator=(const PipeIOController&) = delete;

    // Takes both descriptors over and starts the reader thread; does nothing when descriptors
    // are already held or the reader cannot be set up (the given ones then stay with the
    // caller's object, which closes them when it goes).
    void setPipes(PipeHandles&& handles);
    bool isActive() const;

    // True when the whole text went out; false (and an ERROR line) otherwise.
    bool sendMessage(const Message& message);
    // Sends the exit message once per controller; with waitForReader, then waits (at most
    // the exit-answer timeout) for the reader to end on the answer.
    void sendExitMessage(bool waitForReader);
    // True once the reader thread has ended (or was never started).
    bool readerEnded() const;
    // The bound on waiting for the child's exit answer (kExitAnswerTimeout unless changed).
    void setExitAnswerTimeout(std::chrono::milliseconds timeout);

    MessageSignal& messageReceived();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace qvIPC
