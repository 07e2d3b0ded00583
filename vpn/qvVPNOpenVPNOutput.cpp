#include "qvVPNOpenVPNOutput.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "qvCORLog.h"
#include "qvCORLogBudget.h"
#include "qvOVPNModelLogLine.h"
#include "qvSYSReadWrite.h"

namespace qvVPN {
namespace {

// One OpenVPN's pipe: its read end and the start of a line not ended yet.
struct Source {
    qvSYS::FileDescriptor pipe;
    std::string pending;
};

}  // namespace

// mutex guards added, stopping and thread; the thread alone touches its sources.
struct OpenVPNOutput::Impl {
    Impl(int destination, qvCOR::LogBudget::Now now)
        : destination(destination), budget(std::move(now), qvCOR::LogBudget::configuredWindow()) {}

    void write(const std::string& line) const {
        qvSYS::writeAll(destination, line + "\n");  // dropped on failure
    }

    void writeNotes(const std::vector<qvCOR::LogBudget::Note>& notes) const {
        for (const qvCOR::LogBudget::Note& note : notes) write(qvCOR::LogBudget::noteText(note));
    }

    void relay(const std::string& line) {
        const std::string masked = qvOVPN::Model::Log::maskCredentialEcho(line);
        qvCOR::LogBudget::Verdict verdict = budget.admitAlike(qvCOR::LogBudget::Source::openVPN(), masked, 0);
        writeNotes(verdict.notes);
        if (verdict.log) write(masked);
    }

    // Relays the ended lines of the source (all of it once the pipe has ended).
    void relayLines(Source& source, bool ended) {
        std::string::size_type start = 0;
        for (;;) {
            const std::string::size_type end = source.pending.find('\n', start);
            if (end == std::string::npos) break;
            relay(source.pending.substr(start, end - start));
            start = end + 1;
        }
        source.pending.erase(0, start);
        while (source.pending.size() >= kMaxLine || (ended && !source.pending.empty())) {
            relay(source.pending.substr(0, kMaxLine));
            source.pending.erase(0, kMaxLine);
        }
    }

    // False once the pipe has ended (or failed).
    bool read(Source& source) {
        char buffer[4096];
        const ssize_t got = qvSYS::retryInterrupted([&] { return ::read(source.pipe.get(), buffer, sizeof buffer); });
        if (got > 0) source.pending.append(buffer, static_cast<size_t>(got));
        relayLines(source, got <= 0);
        return got > 0;
    }

    void run() {
        std::vector<Source> sources;
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (stopping) return;
                for (qvSYS::FileDescriptor& pipe : added) sources.push_back({std::move(pipe), {}});
                added.clear();
            }
            std::vector<pollfd> watched{{wakeRead.get(), POLLIN, 0}};
            for (const Source& source : sources) watched.push_back({source.pipe.get(), POLLIN, 0});
            const int timeout = static_cast<int>(std::chrono::milliseconds(qvCOR::LogBudget::kNoteTick).count());
            if (qvSYS::retryInterrupted([&] { return ::poll(watched.data(), watched.size(), timeout); }) < 0) return;
            writeNotes(budget.endWindow());
            if (watched[0].revents != 0) {
                char drained[64];
                while (::read(wakeRead.get(), drained, sizeof drained) > 0) {
                }
            }
            // Backwards, so that removing a source leaves the indexes of those before it.
            for (size_t i = sources.size(); i > 0; --i) {
                if (watched[i].revents != 0 && !read(sources[i - 1])) sources.erase(sources.begin() + (i - 1));
            }
        }
    }

    void wake() const {
        const char byte = 'w';
        const ssize_t ignored = ::write(wakeWrite.get(), &byte, 1);  // a full pipe wakes it as well
        (void)ignored;
    }

    const int destination;
    // The thread's, and the destructor's once the thread has ended; windows as long as the log's.
    qvCOR::LogBudget budget;
    qvSYS::FileDescriptor wakeRead, wakeWrite;
    std::mutex mutex;
    std::vector<qvSYS::FileDescriptor> added;  // guarded by mutex
    bool stopping = false;                     // guarded by mutex
    std::thread thread;                        // guarded by mutex; made by the first sink()
};

OpenVPNOutput::OpenVPNOutput(int destination, qvCOR::LogBudget::Now now)
    : impl_(std::make_unique<Impl>(destination, std::move(now))) {}

OpenVPNOutput::~OpenVPNOutput() {
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        impl_->stopping = true;
    }
    if (impl_->thread.joinable()) {
        impl_->wake();
        impl_->thread.join();
    }
    impl_->writeNotes(impl_->budget.endNow());
}

qvSYS::FileDescriptor OpenVPNOutput::sink() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        QV_LOG_WARN(kLog, "No pipe for OpenVPN's output: " << std::strerror(errno) << "; it goes unseen.");
        return {};
    }
    qvSYS::FileDescriptor readEnd(ends[0]), writeEnd(ends[1]);
    std::lock_guard<std::mutex> lock(impl_->mutex);
    if (!impl_->thread.joinable()) {
        if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
            QV_LOG_WARN(kLog, "No pipe for OpenVPN's output: " << std::strerror(errno) << "; it goes unseen.");
            return {};
        }
        impl_->wakeRead.reset(ends[0]);
        impl_->wakeWrite.reset(ends[1]);
        try {
            impl_->thread = std::thread([impl = impl_.get()] { impl->run(); });
        } catch (const std::system_error& error) {
            QV_LOG_WARN(kLog, "No thread for OpenVPN's output: " << error.what() << "; it goes unseen.");
            return {};
        }
    }
    impl_->added.push_back(std::move(readEnd));
    impl_->wake();
    return writeEnd;
}

}  // namespace qvVPN
