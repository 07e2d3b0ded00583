// Child processes on Linux: vfork and execve, waitpid, kill. See qvIPCProcess.h for the contract.
#include <errno.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/filesystem/operations.hpp>
#include <cstring>
#include <limits>
#include <thread>

#include "qvCORLog.h"
#include "qvIPCPipeIOController.h"
#include "qvIPCProcess.h"

extern char** environ;

namespace qvIPC {

namespace {


// Pipe ends are first moved to descriptors at or above this, so that placing the child's ends
// at 3 and 4 never dup2()s a descriptor onto itself (which would keep its close-on-exec flag).
constexpr int kFirstHighFd = 10;

// The umask every child starts with.
constexpr mode_t kChildUmask = 022;

int decodeStatus(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

pid_t waitpidRetrying(pid_t pid, int* status, int options) {
    pid_t result;
    do {
        result = ::waitpid(pid, status, options);
    } while (result < 0 && errno == EINTR);
    return result;
}

// Everything the child does between its fork and its exec, prepared by the parent: the child
// shares the parent's memory until then, so it only reads this, calls the system and never
// allocates, locks or throws.
struct ChildSetup {
    const char* program = nullptr;
    char* const* argv = nullptr;
    char* const* envp = nullptr;
    int pipeRead = -1;   // placed at kChildReadFd when set
    int pipeWrite = -1;  // placed at kChildWriteFd when set
    int closeFrom = 3;   // every descriptor from here up is closed (but reportFd, until the exec)
    const char* workingDirectory = nullptr;
    int reportFd = -1;   // close-on-exec, above every other the child keeps: why the exec failed
};

// In the child: returns (an errno) only when the program could not be started.
int runChild(const ChildSetup& setup) {
    // Its own copies of the signal dispositions and the file-system state (vfork shares neither).
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal) {
        if (signal != SIGKILL && signal != SIGSTOP) ::sigaction(signal, &standard, nullptr);
    }
    ::umask(kChildUmask);
    if (::setpgid(0, 0) != 0) return errno;
    if (setup.pipeRead >= 0 && ::dup2(setup.pipeRead, Process::kChildReadFd) < 0) return errno;
    if (setup.pipeWrite >= 0 && ::dup2(setup.pipeWrite, Process::kChildWriteFd) < 0) return errno;
    const auto closeRange = [](int first, int last) {
        if (first > last) return;
        if (::close_range(static_cast<unsigned int>(first), static_cast<unsigned int>(last), 0) == 0) return;
        for (int fd = first; fd <= last && fd < 65536; ++fd) ::close(fd);  // a kernel without close_range
    };
    closeRange(setup.closeFrom, setup.reportFd - 1);
    closeRange(setup.reportFd + 1, std::numeric_limits<int>::max());
    if (setup.workingDirectory != nullptr && ::chdir(setup.workingDirectory) != 0) return errno;
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(setup.program, setup.argv, setup.envp);
    return errno;
}

// Starts the child on the calling thread with vfork: the child gets the usual umask 022 in its
// own copy of the file-system state, whatever the program's own umask (the service keeps 077
// for its files; an installer or OpenVPN must not make owner-only files), and the caller
// resumes as soon as the child has begun the program (or failed to). posix_spawn cannot set a
// child's umask; a thread of its own for the spawns cost two thread hand-offs of every launch.
// No handler of ours may run in the child while it shares our memory: every signal is blocked
// around the fork, and the child restores the default dispositions before it unblocks them.
// A child that cannot exec writes why to a close-on-exec pipe (an exec closes it unwritten),
// which also holds where vfork is a plain fork (under a thread sanitizer).
int spawnWithUsualUmask(pid_t& child, ChildSetup& setup) {
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return errno;
    const int reportWrite = ::fcntl(report[1], F_DUPFD_CLOEXEC, kFirstHighFd);
    const int dupError = errno;
    ::close(report[1]);
    if (reportWrite < 0) {
        ::close(report[0]);
        return dupError;
    }
    setup.reportFd = reportWrite;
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
    ::close(reportWrite);
    if (forked < 0) {
        ::close(report[0]);
        return forkError;
    }
    int failure = 0;
    ssize_t got = 0;
    do {
        got = ::read(report[0], &failure, sizeof failure);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    if (got == static_cast<ssize_t>(sizeof failure)) {
        int status = 0;
        waitpidRetrying(forked, &status, 0);
        return failure != 0 ? failure : ECHILD;
    }
    child = forked;
    return 0;
}

// The two pipes of the channel: the child reads `toChild`, writes `fromChild`.
struct PipePair {
    int childRead = -1, childWrite = -1, parentRead = -1, parentWrite = -1;

    bool create() {
        int toChild[2], fromChild[2];
        if (::pipe2(toChild, O_CLOEXEC) != 0) return false;
        if (::pipe2(fromChild, O_CLOEXEC) != 0) {
            ::close(toChild[0]);
            ::close(toChild[1]);
            return false;
        }
        childRead = high(toChild[0]);
        parentWrite = toChild[1];
        parentRead = fromChild[0];
        childWrite = high(fromChild[1]);
        return childRead >= 0 && childWrite >= 0;
    }
    void closeChildEnds() {
        if (childRead >= 0) ::close(childRead);
        if (childWrite >= 0) ::close(childWrite);
        childRead = childWrite = -1;
    }
    void closeAll() {
        closeChildEnds();
        if (parentRead >= 0) ::close(parentRead);
        if (parentWrite >= 0) ::close(parentWrite);
        parentRead = parentWrite = -1;
    }

private:
    static int high(int fd) {
        const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, kFirstHighFd);
        ::close(fd);
        return moved;
    }
};

}  // namespace

struct Process::Impl {
    boost::filesystem::path executable;
    ProcessArguments arguments;
    boost::filesystem::path workingDirectory;
    pid_t pid = -1;
    int exitCode = -1;
    bool collected = false;  // a child has been collected at least once
    bool usePipes = false;
    std::shared_ptr<PipeIOController> pipeController = PipeIOController::create();

    ~Impl() {
        if (pid <= 0) return;
        int status = 0;
        if (waitpidRetrying(pid, &status, WNOHANG) != 0) return;  // collected now, or not ours
        // Still running: it keeps running, and someone must collect it when it ends.
        try {
            std::thread([child = pid] {
                int childStatus = 0;
                waitpidRetrying(child, &childStatus, 0);
            }).detach();
        } catch (const std::system_error& error) {
            QV_LOG_WARN(kLog, "Cannot watch process " << pid << " after its owner released it: " << error.what());
        }
    }

    void collect(int status) {
        QV_LOG_TRACE(kLog, "wait for process " << pid << " complete with raw status code " << status);
        exitCode = decodeStatus(status);
        collected = true;
        pid = -1;
    }

    std::string commandLine() const {
        std::string line = quotedPath(executable.string()) + " ";
        for (const auto& argument : arguments) line += argument.logForm() + " ";
        return line;
    }

    bool preparePipes(PipePair& pipes, ChildSetup& setup) {
        if (!pipes.create()) {
            QV_LOG_ERROR(kLog, "Error creating the child's pipes: " << std::strerror(errno));
            pipes.closeAll();
            return false;
        }
        QV_LOG_INFO(kLog, "Parent pipe handles -- Read: " << pipes.parentRead << ", Write: " << pipes.parentWrite);
        QV_LOG_INFO(kLog, "Child pipe handles -- Read: " << kChildReadFd << ", Write: " << kChildWriteFd);
        setup.pipeRead = pipes.childRead;
        setup.pipeWrite = pipes.childWrite;
        return true;
    }

    bool spawn() {
        ChildSetup setup;
        PipePair pipes;
        if (usePipes && !preparePipes(pipes, setup)) return false;
        setup.closeFrom = usePipes ? kChildWriteFd + 1 : 3;
        if (!workingDirectory.empty()) setup.workingDirectory = workingDirectory.c_str();

        const std::string program = executable.string();
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.text().c_str()));
        argv.push_back(nullptr);

        std::vector<char*> envp;
        for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
            if (std::strncmp(*entry, "QV_PIPE_FDS=", 12) != 0) envp.push_back(*entry);
        }
        const std::string pipeVariable = std::string(kPipeFdsVariable) + "=" + std::to_string(kChildReadFd) + "," +
                                         std::to_string(kChildWriteFd);
        if (usePipes) envp.push_back(const_cast<char*>(pipeVariable.c_str()));
        envp.push_back(nullptr);

        QV_LOG_INFO(kLog, "Launching process: " << commandLine());
        pid_t child = -1;
        setup.program = program.c_str();
        setup.argv = argv.data();
        setup.envp = envp.data();
        const int result = spawnWithUsualUmask(child, setup);
        if (result != 0) {
            QV_LOG_ERROR(kLog, "An error occurred while starting the process: " << std::strerror(result));
            pipes.closeAll();
            return false;
        }
        pid = child;
        if (usePipes) {
            pipes.closeChildEnds();
            if (pipeController->isActive()) {
                // One channel per process object: a relaunched child gets pipes nobody reads.
                QV_LOG_WARN(kLog, "The pipe channel of this process is already in use by an earlier child.");
                pipes.closeAll();
            } else {
                pipeController->setPipes(PipeHandles(pipes.parentRead, pipes.parentWrite));
            }
        }
        return true;
    }
};

Process::Process(const boost::filesystem::path& executable, ProcessArguments arguments)
    : impl_(std::make_shared<Impl>()) {
    impl_->arguments = std::move(arguments);
    setExecutablePath(executable);
}

Process::~Process() = default;

void Process::setExecutablePath(const boost::filesystem::path& path) {
    if (path.empty()) return;
    boost::system::error_code error;
    const auto status = boost::filesystem::status(path, error);
    if (error || !boost::filesystem::exists(status)) {
        QV_LOG_WARN(kLog, "Process executable path " << quotedPath(path.string()) << " does not exist.");
        return;
    }
    if (!boost::filesystem::is_regular_file(status)) {
        QV_LOG_WARN(kLog, "Process executable path " << quotedPath(path.string()) << " is not a regular file.");
        return;
    }
    impl_->executable = path;
}

const boost::filesystem::path& Process::executablePath() const { return impl_->executable; }

void Process::setWorkingDirectory(const boost::filesystem::path& folder) { impl_->workingDirectory = folder; }

const ProcessArguments& Process::arguments() const { return impl_->arguments; }

bool Process::launch() {
    if (impl_->executable.empty()) {
        QV_LOG_ERROR(kLog, "Error launching process. Executable path is empty.");
        return false;
    }
    if (isRunning()) {
        QV_LOG_WARN(kLog, "Trying to launch a process that is already running.");
        return false;
    }
    return impl_->spawn();
}

bool Process::isRunning() {
    if (impl_->pid <= 0) return false;
    int status = 0;
    const pid_t result = waitpidRetrying(impl_->pid, &status, WNOHANG);
    if (result == 0) return true;
    if (result == impl_->pid) {
        impl_->collect(status);
        return false;
    }
    const int error = errno;
    QV_LOG_ERROR(kLog, "Error retrieving the process's exit code: " << error);
    if (error == ECHILD) {  // not our child any more: it cannot be running as ours
        impl_->pid = -1;
        return false;
    }
    return true;
}

int Process::wait() {
    if (impl_->pid <= 0) {
        // Collected already (by isRunning): its exit code. Never launched: the error.
        if (!impl_->collected) {
            QV_LOG_ERROR(kLog, "Error waiting for process " << impl_->pid << " exit code: " << ECHILD);
        }
        return impl_->exitCode;
    }
    int status = 0;
    if (waitpidRetrying(impl_->pid, &status, 0) != impl_->pid) {
        const int error = errno;
        QV_LOG_ERROR(kLog, "Error waiting for process " << impl_->pid << " exit code: " << error);
        if (error == ECHILD) impl_->pid = -1;
        return -1;
    }
    impl_->collect(status);
    return impl_->exitCode;
}

int Process::launchAndWait() { return launch() ? wait() : -1; }

void Process::terminate() {
    if (!isRunning()) {
        QV_LOG_WARN(kLog, "Trying to terminate a process that is not running.");
        return;
    }
    if (::kill(impl_->pid, SIGKILL) != 0) {
        QV_LOG_ERROR(kLog, "Process could not be terminated. Error code: " << errno);
        return;
    }
    int status = 0;
    waitpidRetrying(impl_->pid, &status, 0);
    impl_->pid = -1;
}

pid_t Process::pid() const { return impl_->pid; }

int Process::exitCode() const { return impl_->exitCode; }

std::string Process::commandLine() const { return impl_->commandLine(); }

void Process::setUsePipes(bool usePipes) { impl_->usePipes = usePipes; }

std::shared_ptr<PipeIOController> Process::pipeController() const { return impl_->pipeController; }

}  // namespace qvIPC
