// The collector of children left behind, on Linux: process descriptors (pidfd) polled on one
// thread. See qvSYSChildReaper.h.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "qvSYSChildProcess.h"
#include "qvSYSChildReaper.h"
#include "qvSYSFileDescriptor.h"
#include "qvSYSReadWrite.h"

namespace qvSYS {
namespace {

// Made once and never destroyed: its thread outlives every static object of the program.
// mutex_ guards children_ and running_; the thread alone removes children and calls their
// `collected`, outside the lock.
class Reaper {
public:
    Reaper() {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
            wakeRead_.reset(ends[0]);
            wakeWrite_.reset(ends[1]);
        }
    }

    void add(pid_t pid, std::function<void()> collected) {
        Child child{pid, FileDescriptor(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))), std::move(collected)};
        std::lock_guard<std::mutex> lock(mutex_);
        children_.push_back(std::move(child));
        if (!running_) {
            try {
                std::thread([this] { run(); }).detach();
                running_ = true;
            } catch (const std::system_error&) {
                // No thread now: the child stays listed until a later hand-over starts one.
            }
        }
        if (wakeWrite_.valid()) {
            const char wake = 'w';
            const ssize_t ignored = ::write(wakeWrite_.get(), &wake, 1);  // a full pipe wakes it as well
            (void)ignored;
        }
    }

private:
    struct Child {
        pid_t pid;
        FileDescriptor process;  // -1 where the kernel gives none
        std::function<void()> collected;
    };

    void run() {
        pthread_setname_np(pthread_self(), "qv-reaper");
        for (;;) {
            waitForAnEnd();
            for (const std::function<void()>& collected : collectEnded()) {
                if (collected) collected();
            }
        }
    }

    // Until a child may have ended or another was handed over.
    void waitForAnEnd() {
        std::vector<pollfd> watched;
        bool blind = !wakeRead_.valid();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (wakeRead_.valid()) watched.push_back({wakeRead_.get(), POLLIN, 0});
            for (const Child& child : children_) {
                if (child.process.valid()) {
                    watched.push_back({child.process.get(), POLLIN, 0});
                } else {
                    blind = true;
                }
            }
        }
        const int timeout = blind ? static_cast<int>(kReaperPollInterval.count()) : -1;
        retryInterrupted([&] { return ::poll(watched.data(), watched.size(), timeout); });
        char drained[64];
        while (wakeRead_.valid() && ::read(wakeRead_.get(), drained, sizeof drained) > 0) {
        }
    }

    // Collects every child that has ended; what to call for them.
    std::vector<std::function<void()>> collectEnded() {
        std::vector<std::function<void()>> calls;
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = children_.begin(); it != children_.end();) {
            int status = 0;
            // 0: still running. The pid, or an error (ECHILD: not a child of ours to wait for), ends
            // the watch.
            if (waitForChild(it->pid, status, WNOHANG) == 0) {
                ++it;
                continue;
            }
            calls.push_back(std::move(it->collected));
            it = children_.erase(it);
        }
        return calls;
    }

    std::mutex mutex_;
    std::vector<Child> children_;
    bool running_ = false;
    FileDescriptor wakeRead_;
    FileDescriptor wakeWrite_;
};

Reaper& reaper() {
    static Reaper* const made = new Reaper;
    return *made;
}

}  // namespace

void collectLater(pid_t pid, std::function<void()> collected) { reaper().add(pid, std::move(collected)); }

}  // namespace qvSYS
