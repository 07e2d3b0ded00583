/*
 * Carries length-framed messages over a pipe pair to and from another process. setPipes installs
 * the handles, an eventfd used only for wake-ups, and a reader thread that reads frames, passes
 * each to messageReceived, and stops at the exit message. sendMessage writes frames from any
 * thread, one at a time, under writeMutex. Shutdown is an exit handshake: each side sends the exit
 * message once. The destructor then waits up to the exit-answer timeout for the reader to see the
 * child's exit message, signals the eventfd so blocked polls return, joins the reader, and closes
 * the handles under the exclusive lock.
 */
#include "qvIPCPipeIOController.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <utility>

#include "qvCORLog.h"
#include "qvCORLogAndContinue.h"
#include "qvIPCFrameLength.h"
#include "qvSYSFileDescriptor.h"
#include "qvSYSReadWrite.h"

namespace qvIPC {

namespace {


// Done means every byte moved; Stopped means the wake eventfd became readable; Failed leaves an
// errno value in the caller's error.
enum class Transfer { Done, Stopped, Failed };

// Moves exactly `size` bytes through `fd`, however the pipe splits them, until done, an error
// or end of file (error set), or a wake-up on `wakeFd` (the controller is being destroyed).
Transfer transfer(int fd, char* data, std::size_t size, bool writing, int wakeFd, int& error) {
    std::size_t done = 0;
    while (done < size) {
        // With no timeout, only the wake eventfd can break a blocked transfer. Nothing ever reads
        // the eventfd, so once written it stays readable and every later poll ends in Stopped.
        pollfd fds[2] = {{fd, static_cast<short>(writing ? POLLOUT : POLLIN), 0}, {wakeFd, POLLIN, 0}};
        if (qvSYS::retryInterrupted([&] { return ::poll(fds, 2, -1); }) < 0) {
            error = errno;
            return Transfer::Failed;
        }
        // The wake check comes before the read or write, so a pending wake-up wins even when the
        // pipe is ready too.
        if (fds[1].revents != 0) return Transfer::Stopped;
        // A partial move only advances done. For example, a 10-byte payload moved as 6 and then 4
        // bytes takes two passes of the loop.
        const ssize_t moved = writing ? ::write(fd, data + done, size - done) : ::read(fd, data + done, size - done);
        if (moved < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            error = errno;
            return Transfer::Failed;
        }
        if (moved == 0) {  // end of file: the child closed its end
            error = EPIPE;
            return Transfer::Failed;
        }
        done += static_cast<std::size_t>(moved);
    }
    return Transfer::Done;
}

std::string describe(Transfer result, int error) {
    // error carries meaning only for Failed, so Stopped gets its own word instead of a strerror
    // text.
    return result == Transfer::Stopped ? std::string("stopped") : std::string(std::strerror(error));
}

// Writing to a pipe whose reader died raises SIGPIPE, whose default ends the program.
void ignoreSigpipe() {
    struct sigaction current {};
    if (::sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
        ::signal(SIGPIPE, SIG_IGN);
        QV_LOG_DEBUG(kLog, "SIGPIPE is now ignored: pipe writes report a closed reader as an error.");
    }
}

}  // namespace

struct PipeIOController::Impl {
    MessageSignal messageReceived;

    // Handles lock: shared while a descriptor is used, exclusive to close them.
    mutable std::shared_mutex handlesMutex;
    PipeHandles handles;
    qvSYS::FileDescriptor wake;  // eventfd; readable once the controller is being destroyed

    // Holds a frame's header and payload together, so frames from different threads never
    // interleave on the pipe.
    std::mutex writeMutex;  // one frame at a time
    // Makes the exit message one-shot across the reader (answering the child), the destructor and
    // other callers.
    std::atomic<bool> exitSent{false};
    // Kept as an atomic count so setExitAnswerTimeout can run while another thread reads the
    // timeout for a wait.
    std::atomic<std::chrono::milliseconds::rep> exitAnswerTimeoutMs{kExitAnswerTimeout.count()};
    std::chrono::milliseconds exitAnswerTimeout() const { return std::chrono::milliseconds(exitAnswerTimeoutMs.load()); }

    mutable std::mutex readerMutex;
    std::condition_variable readerCondition;
    // Set to true before the thread starts, so a waitForReader right after setPipes cannot mistake
    // a reader that has not started yet for one that ended.
    bool readerRunning = false;
    // Lets sendExitMessage skip waiting when a message handler calls it on the reader thread;
    // otherwise the reader would wait for its own end until the timeout.
    std::thread::id readerId;  // set by the reader itself, under readerMutex
    std::thread reader;

    void readFromPipe(PipeIOController& owner);
    bool readFrame(int readFd, std::string& payload);
    std::size_t writeToPipe(const std::string& text);
    void endReader();
    bool onReaderThread() const;
    bool waitForReader(std::chrono::milliseconds timeout);
};

std::shared_ptr<PipeIOController> PipeIOController::create() { return std::make_shared<PipeIOController>(); }

PipeIOController::PipeIOController() : impl_(std::make_unique<Impl>()) {}

PipeIOController::~PipeIOController() {
    // Only after a successful setPipes is there a reader to stop; otherwise the destructor just
    // closes what it holds.
    bool active;
    {
        std::shared_lock<std::shared_mutex> lock(impl_->handlesMutex);
        active = impl_->handles.isValid();
    }
    if (active) {
        // The wait is done here, not through sendExitMessage(true), so it also happens when the
        // exit message was already sent earlier.
        sendExitMessage(false);
        if (!impl_->waitForReader(impl_->exitAnswerTimeout())) {
            QV_LOG_WARN(kLog, "No exit message from the child within " << impl_->exitAnswerTimeout().count()
                                                                           << " ms; stopping the pipe reader.");
        }
        // Wakes any transfer blocked in the reader or a writer, so the join below cannot hang on a
        // silent child.
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(impl_->wake.get(), &one, sizeof one);
    }
    if (impl_->reader.joinable()) impl_->reader.join();
    std::unique_lock<std::shared_mutex> lock(impl_->handlesMutex);
    impl_->handles.close();
    impl_->wake.reset();
}

void PipeIOController::setPipes(PipeHandles&& handles) {
    std::unique_lock<std::shared_mutex> lock(impl_->handlesMutex);
    // A second call while any end is held does nothing; the argument's handles stay with the
    // caller.
    if (impl_->handles.readHandle() >= 0 || impl_->handles.writeHandle() >= 0) return;
    qvSYS::FileDescriptor wake(::eventfd(0, EFD_CLOEXEC));
    // If the eventfd fails, no handles are installed and no reader starts, so isActive stays
    // false.
    if (!wake.valid()) {
        QV_LOG_ERROR(kLog, "Error setting up the pipe controller: " << std::strerror(errno));
        return;
    }
    // SIGPIPE is ignored before any write can reach the pipe.
    ignoreSigpipe();
    impl_->handles = std::move(handles);
    impl_->wake = std::move(wake);
    {
        std::lock_guard<std::mutex> readerLock(impl_->readerMutex);
        impl_->readerRunning = true;
    }
    // The thread uses this; the destructor joins it before impl_ is destroyed.
    impl_->reader = std::thread([this] { impl_->readFromPipe(*this); });
}

bool PipeIOController::isActive() const {
    std::shared_lock<std::shared_mutex> lock(impl_->handlesMutex);
    return impl_->handles.isValid();
}

bool PipeIOController::readerEnded() const {
    std::lock_guard<std::mutex> lock(impl_->readerMutex);
    // Also true before setPipes, since readerRunning starts false.
    return !impl_->readerRunning;
}

void PipeIOController::setExitAnswerTimeout(std::chrono::milliseconds timeout) {
    impl_->exitAnswerTimeoutMs = timeout.count();
}

PipeIOController::MessageSignal& PipeIOController::messageReceived() { return impl_->messageReceived; }

bool PipeIOController::sendMessage(const Message& message) {
    const std::string text = message.toString();
    // A frame of length zero is what the reader treats as an end, so empty text must never be
    // framed.
    if (text.empty()) {
        QV_LOG_ERROR(kLog, "Message data is empty and was not sent.");
        return false;
    }
    // Refused before writing, so the peer never receives a frame that its reader would reject.
    if (text.size() > kMaxPayloadLength) {
        QV_LOG_ERROR(kLog, "Message of " << text.size() << " bytes exceeds the limit of " << kMaxPayloadLength
                                            << " bytes and was not sent.");
        return false;
    }
    // writeToPipe returns the payload size only when header and payload both went through, and 0
    // otherwise.
    if (impl_->writeToPipe(text) == text.size()) return true;
    QV_LOG_ERROR(kLog, "Error writing message to pipe. | Message: " << text << " | Size: " << text.size());
    return false;
}

void PipeIOController::sendExitMessage(bool waitForReader) {
    // Only the first caller sends; later calls, including the reader's answer to the child, return
    // at once without waiting.
    if (impl_->exitSent.exchange(true)) return;
    QV_LOG_INFO(kLog, "Sending exit message.");
    sendMessage(Message::exitMessage());
    if (waitForReader && !impl_->onReaderThread()) {
        if (!impl_->waitForReader(impl_->exitAnswerTimeout())) {
            QV_LOG_WARN(kLog, "No exit message from the child within " << impl_->exitAnswerTimeout().count()
                                                                           << " ms.");
        }
    }
}

std::size_t PipeIOController::Impl::writeToPipe(const std::string& text) {
    std::shared_lock<std::shared_mutex> lock(handlesMutex);
    const int fd = handles.writeHandle();
    if (fd < 0) {
        QV_LOG_ERROR(kLog, "Error writing to pipe. Write handle has been closed.");
        return 0;
    }
    std::lock_guard<std::mutex> frameLock(writeMutex);
    FrameHeader header = encodeFrameLength(static_cast<std::uint32_t>(text.size()));
    int error = 0;
    Transfer result = transfer(fd, header.data(), header.size(), true, wake.get(), error);
    if (result != Transfer::Done) {
        QV_LOG_ERROR(kLog, "Error writing header to pipe: " << describe(result, error));
        return 0;
    }
    // Copied because transfer needs a writable buffer.
    std::string payload = text;
    result = transfer(fd, payload.data(), payload.size(), true, wake.get(), error);
    if (result != Transfer::Done) {
        QV_LOG_ERROR(kLog, "Error writing payload to pipe: " << describe(result, error));
        return 0;
    }
    return payload.size();
}

// One frame into `payload`. False when the reader must end (logged where it is a failure).
bool PipeIOController::Impl::readFrame(int readFd, std::string& payload) {
    FrameHeader header;
    int error = 0;
    Transfer result = transfer(readFd, header.data(), header.size(), false, wake.get(), error);
    if (result == Transfer::Stopped) return false;
    if (result == Transfer::Failed) {
        QV_LOG_ERROR(kLog, "Error reading from pipe: " << error << " (" << std::strerror(error) << ")");
        return false;
    }
    const std::uint32_t length = decodeFrameLength(header.data());
    // Ends the reader quietly; sendMessage never frames an empty message.
    if (length == 0) return false;
    // Checked before assign, so a corrupt header cannot size the buffer beyond kMaxPayloadLength.
    if (length > kMaxPayloadLength) {
        QV_LOG_ERROR(kLog, "Error reading from pipe: a message of " << length << " bytes exceeds the limit of "
                                                                        << kMaxPayloadLength << " bytes.");
        return false;
    }
    payload.assign(length, '\0');
    result = transfer(readFd, payload.data(), length, false, wake.get(), error);
    if (result == Transfer::Stopped) return false;
    if (result == Transfer::Failed) {
        QV_LOG_ERROR(kLog, "Error reading from pipe: " << error << " (" << std::strerror(error) << ")");
        return false;
    }
    return true;
}

void PipeIOController::Impl::readFromPipe(PipeIOController& owner) {
    {
        std::lock_guard<std::mutex> lock(readerMutex);
        // Recorded first, so onReaderThread is already correct when the first handler runs.
        readerId = std::this_thread::get_id();
    }
    {
        std::shared_lock<std::shared_mutex> lock(handlesMutex);
        if (handles.readHandle() < 0) {
            QV_LOG_ERROR(kLog, "Error reading from pipe. Read handle has been closed.");
            endReader();
            return;
        }
    }
    while (true) {
        std::string payload;
        {
            // The lock covers only the frame read; decoding and handlers run without it.
            std::shared_lock<std::shared_mutex> lock(handlesMutex);
            const int fd = handles.readHandle();
            if (fd < 0 || !readFrame(fd, payload)) break;
        }
        const Message message = Message::fromString(payload);
        // The child's exit message is answered with ours, once, and ends the loop; no handler sees
        // it.
        if (message == Message::exitMessage()) {
            QV_LOG_INFO(kLog, "Exit message received.");
            owner.sendExitMessage(false);
            break;
        }
        // A throwing handler is logged and the next frame is still read.
        qvCOR::logAndContinue(kLog, "A pipe message handler failed", [&] { messageReceived(message); });
    }
    // Reached on every path out of the loop, so waiters in waitForReader always wake.
    endReader();
}

void PipeIOController::Impl::endReader() {
    {
        std::lock_guard<std::mutex> lock(readerMutex);
        readerRunning = false;
    }
    readerCondition.notify_all();
}

bool PipeIOController::Impl::onReaderThread() const {
    std::lock_guard<std::mutex> lock(readerMutex);
    return readerId == std::this_thread::get_id();
}

bool PipeIOController::Impl::waitForReader(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(readerMutex);
    // Returns true at once if the reader has already ended or never started. Returns false only
    // when the timeout passes while the reader still runs.
    return readerCondition.wait_for(lock, timeout, [this] { return !readerRunning; });
}

}  // namespace qvIPC
