// A child's own steps on Linux. See qvSYSChildSteps.h.
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <limits>

#include "qvSYSChildSteps.h"

namespace qvSYS {
namespace {

// Closes first through last inclusive, and nothing when first > last; where close_range fails, it
// closes one at a time, stopping below kCloseFallbackLimit.
void closeRange(int first, int last) {
    if (first > last) return;
    if (::close_range(static_cast<unsigned int>(first), static_cast<unsigned int>(last), 0) == 0) return;
    for (int fd = first; fd <= last && fd < kCloseFallbackLimit; ++fd) ::close(fd);  // a kernel without close_range
}

}  // namespace

void defaultSignalDispositions() {
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal) {
        if (signal != SIGKILL && signal != SIGSTOP) ::sigaction(signal, &standard, nullptr);
    }
}

void unblockAllSignals() {
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

void closeDescriptorsExcept(const int* kept, std::size_t count) {
    int next = 3;
    for (std::size_t i = 0; i < count; ++i) {
        // Numbers below 3 and repeats fall below next and are skipped: for kept {5, 7} this closes
        // 3-4, then 6, then 8 upward.
        if (kept[i] < next) continue;
        closeRange(next, kept[i] - 1);
        next = kept[i] + 1;
    }
    closeRange(next, std::numeric_limits<int>::max());
}

bool dieWithParent(pid_t parent) {
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) return false;
    // The request only works while the parent lives, so a changed parent pid means it had already
    // ended.
    return ::getppid() == parent;
}

}  // namespace qvSYS
