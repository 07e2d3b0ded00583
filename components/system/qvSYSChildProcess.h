#pragma once
// Starting a child process: the one way the programs of the product start another program (the
// service, the client, the service-manager layer, the update hand-off and the tunnel helper
// "tapinstall"). A function run in a forked child without a program of its own is the forked
// call's (qvSYSForkedCall.h); the steps both children take for themselves are in
// qvSYSChildSteps.h.
//
// How a child starts: vfork and execve on the calling thread, with an argument vector and no
// shell, so every argument reaches the child exactly as given (argv[0] is the program as the
// caller named it). Between the two, the child
//   - puts every signal at its default disposition and blocks none (the client and the service
//     ignore SIGPIPE and their threads may block signals: a child must inherit neither);
//   - takes the usual umask 022, whatever the caller's own (the service keeps 077 for its
//     files; an installer or OpenVPN must not make owner-only files);
//   - moves into a process group of its own when asked (ownProcessGroup), so the caller can
//     end it and its children together; otherwise it stays in the caller's (a program that may
//     ask on the caller's terminal, such as pkexec's text prompt, must stay in its foreground);
//   - finds the caller's descriptors it was given at the numbers asked (descriptors; standard
//     input may read "/dev/null" instead), keeps 0, 1 and 2 otherwise as the caller has them, and
//     closes every other one, so no socket of the caller (the client port, a management
//     connection) leaks into it;
//   - changes to the working folder when one is set;
//   - gets the caller's environment (or none, when asked) with the changes asked for.
// The caller resumes as soon as the child has begun the program or failed to. A failure on the
// way (setpgid, dup2, chdir, execve) comes back as its errno through a close-on-exec pipe (an
// exec closes it unwritten, which also holds where vfork is a plain fork, under a thread
// sanitizer); such a child has been collected already.
//
// Why vfork: posix_spawn cannot set a child's umask, a fork copies the page tables of the whole
// (large) client, and a thread of its own for the spawns cost two thread hand-offs of every
// launch. The caller's signals are all blocked around the vfork, so no handler of ours runs in
// the child while it shares our memory; the child only reads what the caller prepared, calls the
// system, and never allocates, locks or throws.
//
// The caller owns a started child and collects it (waitForChild), or it stays a zombie.
// Threads: any thread may launch; each call prepares its own child.
#include <sys/types.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "qvSYSFileDescriptor.h"

namespace qvSYS {

struct ChildLaunch {
    std::string program;                  // the file run
    std::vector<std::string> arguments;   // argv[1] onwards
    // A program named without "/" is looked up in the caller's PATH ("/bin:/usr/bin" when it is
    // unset), as a shell would; otherwise the name is the path.
    bool searchPath = false;
    std::string workingDirectory;         // empty: the caller's
    std::vector<std::string> environment;      // "NAME=value": set, replacing the caller's value
    bool inheritEnvironment = true;             // false: `environment` is the child's whole environment
    std::vector<std::string> removedVariables;  // names left out of the child's environment
    // {the child's number, the caller's descriptor}: the child finds a copy of the caller's
    // descriptor at that number. The caller keeps (and closes) its own.
    std::vector<std::pair<int, int>> descriptors;
    bool inputFromNull = false;  // standard input reads "/dev/null" instead of the caller's
    bool ownProcessGroup = true;
};

// Starts the child: 0 and its process id, or the errno why it did not start (pid -1).
int launchChild(const ChildLaunch& launch, pid_t& pid);

// waitpid, restarted when a signal interrupts it: the pid collected, 0 (WNOHANG, still
// running), or -1 with errno.
pid_t waitForChild(pid_t pid, int& status, int options = 0);

// A collected child's exit code: its exit status, or 128 + the number of the signal that ended
// it; -1 for any other status.
int exitCodeOf(int status);

// Waits until the child has ended (it is not collected) or the deadline has passed, woken by the
// exit itself through a process descriptor. False when the kernel gives no process descriptor
// (the caller then polls).
bool awaitChildExit(pid_t pid, std::chrono::steady_clock::time_point deadline);

// A process descriptor of the child (pidfd): it becomes readable once the child has ended, so an
// event loop can watch for the exit. Invalid when the kernel gives none.
FileDescriptor processDescriptor(pid_t pid);

}  // namespace qvSYS
