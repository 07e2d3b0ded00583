#pragma once
// qvIPC::Process: one child program (executable, arguments, working folder) that can be
// launched, asked whether it still runs, waited for, or terminated. The service starts
// OpenVPN and the update installer with it; the client starts its updater's helpers.
//
// How a child starts: through the system layer's launcher (qvSYSChildProcess.h), with an
// argument vector and no shell, so every argument reaches the child exactly as given (see
// qvIPCProcessArgument.h); in a new process group; in the working folder when one is set; with
// the current environment; with every signal at its default disposition and none blocked; with
// only descriptors 0, 1 and 2 open (and the pipe channel's, below); and with the usual umask 022.
// Its standard output and error are the caller's, or a descriptor given (setOutputDescriptor).
//
// States:
//   Configured -- launch() ok --> Running
//   Running    -- the child ends; isRunning() or wait() collects it --> Ended (exit code kept)
//   Running    -- terminate(): SIGKILL and collect --> Ended (exit code not changed)
//   Ended      -- launch() --> Running (the object may launch again)
// A child is always collected (no zombie): by isRunning() or wait() once it ended, by
// terminate(), or, when the object is destroyed while the child still runs, by a small reaper
// thread that waits for that one child. Destroying the object never ends the child.
//
// Exit code: the child's exit status; 128 + the signal number when a signal ended it; -1 before
// any child was collected.
//
// Threads: no lock; one user drives an object from one thread at a time. wait() and
// launchAndWait() block the calling thread until the child ends. Copies share one child.
//
// The pipe channel (setUsePipes, off unless set; nothing in the programs sets it): two pipes,
// the child's ends at its descriptors 3 (read) and 4 (write), named to it by the environment
// variable "QV_PIPE_FDS" ("3,4"); the parent's ends go to pipeController().
#include <sys/types.h>

#include <boost/filesystem/path.hpp>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "qvIPCProcessArgument.h"

namespace qvIPC {

class PipeIOController;

class Process {
public:
    static constexpr const char* kPipeFdsVariable = "QV_PIPE_FDS";
    static constexpr int kChildReadFd = 3;
    static constexpr int kChildWriteFd = 4;

    explicit Process(const boost::filesystem::path& executable, ProcessArguments arguments = {});
    // From a list of plain texts (each passed unchanged). A template, so that a braced list
    // ({"-o", "-qq"}) picks the constructor above without ambiguity.
    template <typename Texts, std::enable_if_t<std::is_same_v<Texts, std::vector<std::string>>, int> = 0>
    Process(const boost::filesystem::path& executable, const Texts& arguments)
        : Process(executable, ProcessArguments(arguments.begin(), arguments.end())) {}
    ~Process();

    // Takes the path when it names a regular file; otherwise logs a WARN and keeps the previous
    // path. An empty path changes nothing.
    void setExecutablePath(const boost::filesystem::path& path);
    const boost::filesystem::path& executablePath() const;
    void setWorkingDirectory(const boost::filesystem::path& folder);
    const ProcessArguments& arguments() const;

    // Starts the child without waiting for it; false (and a log line) when it did not start.
    bool launch();
    // Collects the child when it has ended.
    bool isRunning();
    // Blocks until the child ends; its exit code.
    int wait();
    // launch() then wait(); -1 when the launch failed.
    int launchAndWait();
    // Kills the running child (SIGKILL) and collects it.
    void terminate();

    // The running child's process id, -1 when none.
    pid_t pid() const;
    // The exit code of the last child collected, -1 before any.
    int exitCode() const;
    // The command line as the "Launching process: " log line shows it: the executable in
    // quoted form, a blank, then each argument (paths quoted) followed by a blank.
    std::string commandLine() const;

    // The next launched child writes its standard output and error to a copy of this
    // descriptor (the caller keeps its own and may close it once launch() returned); -1, as
    // at construction: to the caller's.
    void setOutputDescriptor(int fd);

    void setUsePipes(bool usePipes);
    std::shared_ptr<PipeIOController> pipeController() const;

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace qvIPC
