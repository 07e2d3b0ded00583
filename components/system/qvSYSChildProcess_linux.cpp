// Child processes on Linux: vfork and execve, waitpid, pidfd. See qvSYSChildProcess.h.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "qvSYSChildProcess.h"
#include "qvSYSChildSteps.h"
#include "qvSYSFileDescriptor.h"
#include "qvSYSReadWrite.h"

extern char** environ;

namespace qvSYS {
namespace {

// The caller's descriptors are first copied to numbers at or above this (and above every number
// asked for), so that placing them never dup2()s a descriptor onto itself, which would keep its
// close-on-exec flag, and never onto another one still to be placed.
constexpr int kFirstHighFd = 10;

// The umask every child starts with.
constexpr mode_t kChildUmask = 022;

// Used when PATH is unset, as the C library does.
constexpr char kDefaultSearchPath[] = "/bin:/usr/bin";

// Everything the child does between its vfork and its exec, prepared by the caller: the child
// shares the caller's memory until then, so it only reads this.
struct ChildSetup {
    const char* program = nullptr;
    char* const* argv = nullptr;
    char* const* envp = nullptr;
    const std::pair<int, int>* placed = nullptr;  // {number, high copy}: dup2(copy, number)
    std::size_t placedCount = 0;
    const int* kept = nullptr;  // ascending: the descriptors from 3 up left open (the placed ones, reportFd)
    std::size_t keptCount = 0;
    const char* workingDirectory = nullptr;
    bool ownProcessGroup = true;
    int reportFd = -1;  // close-on-exec: why the exec failed
};

// In the child: returns (an errno) only when the program could not be started.
int runChild(const ChildSetup& setup) {
    // Its own copies of the signal dispositions and the file-system state (vfork shares neither).
    defaultSignalDispositions();
    ::umask(kChildUmask);
    if (setup.ownProcessGroup && ::setpgid(0, 0) != 0) return errno;
    for (std::size_t i = 0; i < setup.placedCount; ++i) {
        if (::dup2(setup.placed[i].second, setup.placed[i].first) < 0) return errno;
    }
    closeDescriptorsExcept(setup.kept, setup.keptCount);
    if (setup.workingDirectory != nullptr && ::chdir(setup.workingDirectory) != 0) return errno;
    unblockAllSignals();
    ::execve(setup.program, setup.argv, setup.envp);
    return errno;
}

// Starts the prepared child; 0 and its pid, or the errno why it did not start. `kept` (ascending)
// gains the report descriptor.
int spawn(ChildSetup& setup, std::vector<int>& kept, int floor, pid_t& child) {
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return errno;
    const FileDescriptor reportRead(report[0]);
    FileDescriptor reportWrite(::fcntl(report[1], F_DUPFD_CLOEXEC, floor));
    const int dupError = errno;
    ::close(report[1]);
    if (!reportWrite.valid()) return dupError;
    setup.reportFd = reportWrite.get();
    kept.insert(std::upper_bound(kept.begin(), kept.end(), setup.reportFd), setup.reportFd);
    setup.kept = kept.data();
    setup.keptCount = kept.size();

    sigset_t all, previous;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    const pid_t forked = ::vfork();
    if (forked == 0) {
        const int failure = runChild(setup);
        ssize_t ignored = ::write(setup.reportFd, &failure, sizeof failure);
        (void)ignored;
        ::_exit(127);
    }
    const int forkError = errno;
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    reportWrite.reset();
    if (forked < 0) return forkError;

    int failure = 0;
    if (readAll(reportRead.get(), &failure, sizeof failure)) {
        int status = 0;
        waitForChild(forked, status);
        return failure != 0 ? failure : ECHILD;
    }
    child = forked;
    return 0;
}

// The file to execute: the name itself, or the first executable file of that name in PATH.
int resolveProgram(const ChildLaunch& launch, std::string& path) {
    if (launch.program.empty()) return ENOENT;
    if (!launch.searchPath || launch.program.find('/') != std::string::npos) {
        path = launch.program;
        return 0;
    }
    const char* value = std::getenv("PATH");
    const std::string folders = value != nullptr && *value != '\0' ? value : kDefaultSearchPath;
    int error = ENOENT;
    for (std::string::size_type begin = 0; begin <= folders.size();) {
        const auto colon = folders.find(':', begin);
        const std::string folder = folders.substr(begin, colon == std::string::npos ? std::string::npos : colon - begin);
        const std::string candidate = (folder.empty() ? "." : folder) + "/" + launch.program;
        struct stat status {};
        if (::stat(candidate.c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
            if (::access(candidate.c_str(), X_OK) == 0) {
                path = candidate;
                return 0;
            }
            error = EACCES;  // as execvp: remembered, and the search goes on
        }
        if (colon == std::string::npos) break;
        begin = colon + 1;
    }
    return error;
}

std::string nameOf(const std::string& variable) { return variable.substr(0, variable.find('=')); }

// The caller's environment (or none) with the launch's changes (pointers into `environ` and `launch`).
std::vector<char*> environmentFor(const ChildLaunch& launch) {
    std::vector<std::string> left = launch.removedVariables;
    for (const std::string& variable : launch.environment) left.push_back(nameOf(variable));
    std::vector<char*> envp;
    for (char** entry = launch.inheritEnvironment ? environ : nullptr; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string name = nameOf(*entry);
        if (std::find(left.begin(), left.end(), name) == left.end()) envp.push_back(*entry);
    }
    for (const std::string& variable : launch.environment) envp.push_back(const_cast<char*>(variable.c_str()));
    envp.push_back(nullptr);
    return envp;
}

}  // namespace

int launchChild(const ChildLaunch& launch, pid_t& pid) {
    pid = -1;
    std::string program;
    if (const int error = resolveProgram(launch, program)) return error;

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(launch.program.c_str()));
    for (const std::string& argument : launch.arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const std::vector<char*> envp = environmentFor(launch);

    FileDescriptor nothing;
    std::vector<std::pair<int, int>> wanted;
    if (launch.inputFromNull) {
        nothing.reset(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        if (!nothing.valid()) return errno;
        wanted.emplace_back(STDIN_FILENO, nothing.get());
    }
    wanted.insert(wanted.end(), launch.descriptors.begin(), launch.descriptors.end());
    int floor = kFirstHighFd;
    for (const auto& [number, fd] : wanted) {
        if (number < 0 || fd < 0) return EBADF;
        floor = std::max(floor, number + 1);
    }
    std::vector<FileDescriptor> copies;
    std::vector<std::pair<int, int>> placed;
    std::vector<int> kept;
    for (const auto& [number, fd] : wanted) {
        copies.emplace_back(::fcntl(fd, F_DUPFD_CLOEXEC, floor));
        if (!copies.back().valid()) return errno;
        placed.emplace_back(number, copies.back().get());
        if (number >= 3) kept.push_back(number);
    }

    ChildSetup setup;
    setup.program = program.c_str();
    setup.argv = argv.data();
    setup.envp = envp.data();
    setup.placed = placed.data();
    setup.placedCount = placed.size();
    if (!launch.workingDirectory.empty()) setup.workingDirectory = launch.workingDirectory.c_str();
    setup.ownProcessGroup = launch.ownProcessGroup;
    std::sort(kept.begin(), kept.end());
    kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
    return spawn(setup, kept, floor, pid);
}

pid_t waitForChild(pid_t pid, int& status, int options) {
    return retryInterrupted([&] { return ::waitpid(pid, &status, options); });
}

int exitCodeOf(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

FileDescriptor processDescriptor(pid_t pid) {
    return FileDescriptor(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
}

bool awaitChildExit(pid_t pid, std::chrono::steady_clock::time_point deadline) {
    const FileDescriptor process = processDescriptor(pid);
    if (!process.valid()) return false;
    retryInterrupted([&] {
        // Rounded up, so that a time-out never ends the wait before the deadline.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        pollfd ended{process.get(), POLLIN, 0};
        return ::poll(&ended, 1, static_cast<int>(std::max<long long>(0, left)));
    });
    return true;
}

}  // namespace qvSYS
