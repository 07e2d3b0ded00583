// Child processes on Linux: started by the system layer's launcher (qvSYSChildProcess.h), then
// waited for and killed here. See qvIPCProcess.h for the contract.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/filesystem/operations.hpp>
#include <cstring>
#include <thread>

#include "qvCORLog.h"
#include "qvIPCPipeIOController.h"
#include "qvIPCProcess.h"
#include "qvSYSChildProcess.h"
#include "qvSYSFileDescriptor.h"

namespace qvIPC {

namespace {

// The two pipes of the channel: the child reads `toChild`, writes `fromChild`. Every end closes
// with the pair but the parent's, once the pipe controller has taken them.
struct PipePair {
    qvSYS::FileDescriptor childRead, childWrite, parentRead, parentWrite;

    // Fills the four ends from two pipe2 calls; when the second call fails, the first pipe's ends
    // are already held and close with the pair.
    bool create() {
        int toChild[2], fromChild[2];
        // O_CLOEXEC keeps every end from crossing an exec on its own; the child gets its two ends
        // only through the launch's descriptor list, at 3 and 4.
        if (::pipe2(toChild, O_CLOEXEC) != 0) return false;
        childRead.reset(toChild[0]);
        parentWrite.reset(toChild[1]);
        if (::pipe2(fromChild, O_CLOEXEC) != 0) return false;
        parentRead.reset(fromChild[0]);
        childWrite.reset(fromChild[1]);
        return true;
    }
};

}  // namespace

struct Process::Impl {
    boost::filesystem::path executable;
    ProcessArguments arguments;
    boost::filesystem::path workingDirectory;
    pid_t pid = -1;
    int exitCode = -1;
    // Lets wait() tell a child already collected, whose exitCode holds, from no launch at all,
    // where pid is -1 as well.
    bool collected = false;  // a child has been collected at least once
    bool usePipes = false;
    int output = -1;  // the child's standard output and error; -1: the caller's
    // Made with the object and idle until spawn hands it the parent's pipe ends.
    std::shared_ptr<PipeIOController> pipeController = PipeIOController::create();

    // A WNOHANG wait that returns nonzero has either collected an ended child or failed; zero
    // means the child still runs, so a detached thread blocks on it, holding the pid by value
    // because this Impl is gone by then.
    ~Impl() {
        if (pid <= 0) return;
        int status = 0;
        if (qvSYS::waitForChild(pid, status, WNOHANG) != 0) return;  // collected now, or not ours
        // Still running: it keeps running, and someone must collect it when it ends.
        try {
            std::thread([child = pid] {
                int childStatus = 0;
                qvSYS::waitForChild(child, childStatus);
            }).detach();
        } catch (const std::system_error& error) {
            QV_LOG_WARN(kLog, "Cannot watch process " << pid << " after its owner released it: " << error.what());
        }
    }

    void collect(int status) {
        QV_LOG_TRACE(kLog, "wait for process " << pid << " complete with raw status code " << status);
        // exitCodeOf maps the raw status: a child exiting with 3 gives 3, and one ended by signal
        // 15 gives 143.
        exitCode = qvSYS::exitCodeOf(status);
        collected = true;
        // With pid -1, isRunning and wait treat the object as having no child, and launch may
        // start a new one.
        pid = -1;
    }

    // For /usr/sbin/openvpn with the text "--config" and the path /etc/a b.conf, this gives
    // "/usr/sbin/openvpn" --config "/etc/a b.conf" with a blank after each part.
    std::string commandLine() const {
        std::string line = quotedPath(executable.string()) + " ";
        for (const auto& argument : arguments) line += argument.logForm() + " ";
        return line;
    }

    bool preparePipes(PipePair& pipes, qvSYS::ChildLaunch& launch) {
        if (!pipes.create()) {
            QV_LOG_ERROR(kLog, "Error creating the child's pipes: " << std::strerror(errno));
            return false;
        }
        QV_LOG_INFO(kLog, "Parent pipe handles -- Read: " << pipes.parentRead.get()
                                                          << ", Write: " << pipes.parentWrite.get());
        QV_LOG_INFO(kLog, "Child pipe handles -- Read: " << kChildReadFd << ", Write: " << kChildWriteFd);
        // Assigned, not appended: spawn adds the output descriptors only after this call, so this
        // assignment cannot drop them.
        launch.descriptors = {{kChildReadFd, pipes.childRead.get()}, {kChildWriteFd, pipes.childWrite.get()}};
        launch.environment = {std::string(kPipeFdsVariable) + "=" + std::to_string(kChildReadFd) + "," +
                              std::to_string(kChildWriteFd)};
        return true;
    }

    bool spawn() {
        qvSYS::ChildLaunch launch;
        launch.program = executable.string();
        for (const auto& argument : arguments) launch.arguments.push_back(argument.text());
        launch.workingDirectory = workingDirectory.string();
        launch.removedVariables = {kPipeFdsVariable};  // only a child with the channel is told of one
        // Local, so the child's ends, and the parent's when the controller does not take them,
        // close as spawn returns, after the launcher has run; a failed launch closes all four.
        PipePair pipes;
        if (usePipes && !preparePipes(pipes, launch)) return false;
        if (output >= 0) {
            launch.descriptors.emplace_back(STDOUT_FILENO, output);
            launch.descriptors.emplace_back(STDERR_FILENO, output);
        }

        QV_LOG_INFO(kLog, "Launching process: " << commandLine());
        pid_t child = -1;
        // launchChild returns the error number itself, which strerror reads, rather than -1 with
        // errno set.
        const int result = qvSYS::launchChild(launch, child);
        if (result != 0) {
            QV_LOG_ERROR(kLog, "An error occurred while starting the process: " << std::strerror(result));
            return false;
        }
        pid = child;
        if (usePipes) {
            // Only a controller that is still idle takes the parent's ends; otherwise they close
            // with pipes as spawn returns.
            if (pipeController->isActive()) {
                // One channel per process object: a relaunched child gets pipes nobody reads.
                QV_LOG_WARN(kLog, "The pipe channel of this process is already in use by an earlier child.");
            } else {
                pipeController->setPipes(PipeHandles(std::move(pipes.parentRead), std::move(pipes.parentWrite)));
            }
        }
        return true;
    }
};

Process::Process(const boost::filesystem::path& executable, ProcessArguments arguments)
    : impl_(std::make_shared<Impl>()) {
    impl_->arguments = std::move(arguments);
    // A path that is missing or is not a regular file leaves executable empty, so launch() later
    // refuses with its own ERROR.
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
    // isRunning also collects a child that has ended, which is what lets an Ended object launch
    // again.
    if (isRunning()) {
        QV_LOG_WARN(kLog, "Trying to launch a process that is already running.");
        return false;
    }
    return impl_->spawn();
}

bool Process::isRunning() {
    if (impl_->pid <= 0) return false;
    int status = 0;
    // 0 means still running, the pid means ended and collected now, and anything else is a failure
    // whose cause is in errno.
    const pid_t result = qvSYS::waitForChild(impl_->pid, status, WNOHANG);
    if (result == 0) return true;
    if (result == impl_->pid) {
        impl_->collect(status);
        return false;
    }
    // Taken before the log call, which may change errno.
    const int error = errno;
    QV_LOG_ERROR(kLog, "Error retrieving the process's exit code: " << error);
    if (error == ECHILD) {  // not our child any more: it cannot be running as ours
        impl_->pid = -1;
        return false;
    }
    // Any other failure leaves pid set and reports the child as running, so a later call tries
    // again.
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
    if (qvSYS::waitForChild(impl_->pid, status) != impl_->pid) {
        const int error = errno;
        QV_LOG_ERROR(kLog, "Error waiting for process " << impl_->pid << " exit code: " << error);
        // Only ECHILD forgets the child; after any other error pid stays, so wait can be called
        // again.
        if (error == ECHILD) impl_->pid = -1;
        return -1;
    }
    impl_->collect(status);
    return impl_->exitCode;
}

int Process::launchAndWait() { return launch() ? wait() : -1; }

void Process::terminate() {
    // isRunning collects a child that ended in the meantime, so SIGKILL goes only to one not yet
    // collected.
    if (!isRunning()) {
        QV_LOG_WARN(kLog, "Trying to terminate a process that is not running.");
        return;
    }
    if (::kill(impl_->pid, SIGKILL) != 0) {
        QV_LOG_ERROR(kLog, "Process could not be terminated. Error code: " << errno);
        return;
    }
    int status = 0;
    // A blocking wait whose status is dropped, so exitCode and collected keep what the last
    // collect set.
    qvSYS::waitForChild(impl_->pid, status);
    impl_->pid = -1;
}

pid_t Process::pid() const { return impl_->pid; }

int Process::exitCode() const { return impl_->exitCode; }

std::string Process::commandLine() const { return impl_->commandLine(); }

// Read only when spawn builds the next launch; a value set while a child runs does not affect that
// child.
void Process::setOutputDescriptor(int fd) { impl_->output = fd; }

void Process::setUsePipes(bool usePipes) { impl_->usePipes = usePipes; }

std::shared_ptr<PipeIOController> Process::pipeController() const { return impl_->pipeController; }

}  // namespace qvIPC
