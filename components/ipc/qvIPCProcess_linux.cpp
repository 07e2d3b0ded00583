// Child processes on Linux: posix_spawn, waitpid, kill. See qvIPCProcess.h for the contract.
#include <errno.h>
#include <sched.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/filesystem/operations.hpp>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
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

// Owns the spawn attributes and file actions for one launch.
struct SpawnSetup {
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_t actions;
    SpawnSetup() {
        posix_spawnattr_init(&attributes);
        posix_spawn_file_actions_init(&actions);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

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

// posix_spawn with the usual umask 022 in the child, whatever the program's own umask (the
// service keeps 077 for its files; an installer or OpenVPN must not make owner-only files). The
// umask belongs to the file-system state every thread shares, so the spawns run on one thread
// that first takes a copy of that state of its own (unshare CLONE_FS) with umask 022: no other
// thread ever sees the changed umask, and the child inherits the spawning thread's copy. The
// thread is made at the first spawn and kept until the program ends (a thread made and joined
// for each spawn cost about 1 ms of every launch on a busy machine); its copy is taken then, so
// the program must not change its working folder afterwards (it never does).
class Spawner {
public:
    using Job = std::function<int()>;

    // Never destroyed: its thread runs until the program ends.
    static Spawner& instance() {
        static Spawner* spawner = new Spawner();
        return *spawner;
    }

    // Runs the job on the spawning thread and gives its result; an errno when the thread could
    // not take its own file-system state. A child process of the program made by fork (which
    // has no spawning thread), or a program that could not make the thread, uses a short thread.
    int run(const Job& job) {
        // Both are fixed once made; a fork may even have copied the lock held.
        if (!running_ || owner_ != ::getpid()) return runOnShortThread(job);
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return job_ == nullptr; });  // one job at a time
        job_ = &job;
        done_ = false;
        changed_.notify_all();
        changed_.wait(lock, [this] { return done_; });
        job_ = nullptr;
        changed_.notify_all();
        return result_;
    }

private:
    static int runOnShortThread(const Job& job) {
        int result = EAGAIN;
        try {
            std::thread spawner([&] { result = ::unshare(CLONE_FS) != 0 ? errno : (::umask(kChildUmask), job()); });
            spawner.join();
        } catch (const std::system_error& error) {
            QV_LOG_ERROR(kLog, "No thread to start the process from: " << error.what());
        }
        return result;
    }

    Spawner() : owner_(::getpid()) {
        try {
            std::thread thread([this] { serve(); });
            thread.detach();
            running_ = true;
        } catch (const std::system_error& error) {
            QV_LOG_WARN(kLog, "No thread to start processes from (" << error.what() << "); each launch makes one.");
        }
    }

    void serve() {
        const int unshared = ::unshare(CLONE_FS) == 0 ? 0 : errno;
        if (unshared == 0) ::umask(kChildUmask);
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return job_ != nullptr && !done_; });
            result_ = unshared != 0 ? unshared : (*job_)();
            done_ = true;
            changed_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    const pid_t owner_;  // the process whose thread it is
    bool running_ = false;
    const Job* job_ = nullptr;  // the job being run, or waiting to be
    bool done_ = false;
    int result_ = 0;
};

int spawnWithUsualUmask(pid_t& child, const std::string& program, SpawnSetup& setup, std::vector<char*>& argv,
                        std::vector<char*>& envp) {
    return Spawner::instance().run([&] {
        return ::posix_spawn(&child, program.c_str(), &setup.actions, &setup.attributes, argv.data(), envp.data());
    });
}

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

    bool preparePipes(PipePair& pipes, SpawnSetup& setup) {
        if (!pipes.create()) {
            QV_LOG_ERROR(kLog, "Error creating the child's pipes: " << std::strerror(errno));
            pipes.closeAll();
            return false;
        }
        QV_LOG_INFO(kLog, "Parent pipe handles -- Read: " << pipes.parentRead << ", Write: " << pipes.parentWrite);
        QV_LOG_INFO(kLog, "Child pipe handles -- Read: " << kChildReadFd << ", Write: " << kChildWriteFd);
        posix_spawn_file_actions_adddup2(&setup.actions, pipes.childRead, kChildReadFd);
        posix_spawn_file_actions_adddup2(&setup.actions, pipes.childWrite, kChildWriteFd);
        return true;
    }

    bool spawn() {
        SpawnSetup setup;
        sigset_t signals;
        sigemptyset(&signals);
        posix_spawnattr_setsigmask(&setup.attributes, &signals);
        sigfillset(&signals);
        posix_spawnattr_setsigdefault(&setup.attributes, &signals);
        posix_spawnattr_setpgroup(&setup.attributes, 0);
        posix_spawnattr_setflags(&setup.attributes,
                                 POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

        PipePair pipes;
        if (usePipes && !preparePipes(pipes, setup)) return false;
        posix_spawn_file_actions_addclosefrom_np(&setup.actions, usePipes ? kChildWriteFd + 1 : 3);
        if (!workingDirectory.empty()) {
            posix_spawn_file_actions_addchdir_np(&setup.actions, workingDirectory.c_str());
        }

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
        const int result = spawnWithUsualUmask(child, program, setup, argv, envp);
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
