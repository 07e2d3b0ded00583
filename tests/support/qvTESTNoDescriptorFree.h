#pragma once
// Holds every descriptor the process may still open, so whatever opens a file meanwhile (the name
// service reading /etc/group) fails as it does in a process out of descriptors (EMFILE). The
// process's limit is lowered for the while, so few are taken; both come back at the end of the
// scope. For a process that runs one test alone (a private-mounts child): other threads of the
// process meet the same shortage.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace qvTEST {

class NoDescriptorFree {
public:
    NoDescriptorFree() {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit lowered = saved_;
        lowered.rlim_cur = std::min<rlim_t>(saved_.rlim_cur, kLowered);
        ::setrlimit(RLIMIT_NOFILE, &lowered);
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) held_.push_back(fd);
    }
    ~NoDescriptorFree() {
        for (const int fd : held_) ::close(fd);
        ::setrlimit(RLIMIT_NOFILE, &saved_);
    }
    NoDescriptorFree(const NoDescriptorFree&) = delete;
    NoDescriptorFree& operator=(const NoDescriptorFree&) = delete;

private:
    static constexpr rlim_t kLowered = 1024;
    rlimit saved_{};
    std::vector<int> held_;
};

}  // namespace qvTEST
