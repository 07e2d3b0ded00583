/*
 * Starts and reaps child processes with posix_spawnp. spawn gives the child /dev/null as standard
 * input, one descriptor for output and error, an empty signal mask and default dispositions. start
 * sends that output to a file, and the reap-based methods track the child through pid_ (-1 once
 * nothing is left to reap) and exitCode_. The destructor ends and reaps whatever still runs, while
 * run reads a pipe up to a deadline before waiting for the end.
 */
#include "qvTESTChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

// The current environment, passed to every child unchanged.
extern char** environ;

namespace qvTEST {
namespace {

using Clock = std::chrono::steady_clock;

// The pointers point into argv's strings and stay valid only while argv lives; the trailing null
// ends the list as posix_spawnp requires.
std::vector<char*> argumentPointers(const std::vector<std::string>& argv) {
    std::vector<char*> pointers;
    for (const std::string& argument : argv) pointers.push_back(const_cast<char*>(argument.c_str()));
    pointers.push_back(nullptr);
    return pointers;
}

int decodeStatus(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // Shell convention: a child killed by SIGKILL (9) reports 137; any other status, such as a
    // stopped child, gives -1.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// Spawns with standard output and error on fd (standard input from /dev/null).
bool spawn(const std::vector<std::string>& argv, int fd, pid_t& pid, std::string& error) {
    if (argv.empty()) {
        error = "no program";
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fd, 1);
    posix_spawn_file_actions_adddup2(&actions, fd, 2);
    // The child starts with the default signal mask and dispositions (the test main ignores
    // SIGPIPE; OpenVPN must not inherit that).
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::vector<char*> pointers = argumentPointers(argv);
    // posix_spawnp returns an error number instead of setting errno, which is why strerror takes
    // result.
    const int result = ::posix_spawnp(&pid, pointers[0], &actions, &attributes, pointers.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (result != 0) {
        error = "cannot start " + argv[0] + ": " + std::strerror(result);
        return false;
    }
    return true;
}

}  // namespace

ChildProcess::~ChildProcess() { terminate(); }

bool ChildProcess::start(const std::vector<std::string>& argv, const std::string& outputFile) {
    error_.clear();
    exitCode_ = -1;
    const std::string target = outputFile.empty() ? "/dev/null" : outputFile;
    // O_CLOEXEC keeps this descriptor out of later children; dup2 clears that flag on the copies
    // at 1 and 2, so this child still writes there.
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) {
        error_ = "cannot open \"" + target + "\": " + std::strerror(errno);
        return false;
    }
    const bool started = spawn(argv, fd, pid_, error_);
    ::close(fd);
    if (!started) pid_ = -1;
    return started;
}

bool ChildProcess::reap(bool block) {
    if (pid_ <= 0) return true;
    int status = 0;
    pid_t result;
    // Retries when a signal interrupts waitpid; a result of 0 with WNOHANG means the child still
    // runs.
    do {
        result = ::waitpid(pid_, &status, block ? 0 : WNOHANG);
    } while (result < 0 && errno == EINTR);
    if (result == 0) return false;
    // Any other result, such as an error because the child was already collected, leaves exit code
    // -1 but still counts as ended.
    exitCode_ = result == pid_ ? decodeStatus(status) : -1;
    pid_ = -1;
    return true;
}

bool ChildProcess::running() { return !reap(false); }

bool ChildProcess::wait(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (!reap(false)) {
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

void ChildProcess::signal(int number) {
    // Checking first avoids signalling a pid that was already reaped and may since belong to
    // another process.
    if (pid_ > 0 && !reap(false)) ::kill(pid_, number);
}

void ChildProcess::terminate(std::chrono::milliseconds grace) {
    if (pid_ <= 0 || reap(false)) return;
    ::kill(pid_, SIGTERM);
    if (wait(grace)) return;
    ::kill(pid_, SIGKILL);
    reap(true);
}

int ChildProcess::run(const std::vector<std::string>& argv, std::string* output, std::chrono::milliseconds timeout) {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
    ChildProcess child;
    const bool started = spawn(argv, pipeFds[1], child.pid_, child.error_);
    ::close(pipeFds[1]);
    if (!started) {
        child.pid_ = -1;
        ::close(pipeFds[0]);
        if (output != nullptr) *output = child.error_;
        return -1;
    }
    std::string text;
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) break;
        pollfd readable{pipeFds[0], POLLIN, 0};
        const int ready = ::poll(&readable, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        char buffer[4096];
        const ssize_t got = ::read(pipeFds[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;  // end of output: the program is ending
        text.append(buffer, static_cast<size_t>(got));
    }
    ::close(pipeFds[0]);
    if (output != nullptr) *output = text;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // Waits whatever remains of the time-out, but at least 100 ms: with 30 s given and output
    // ending after 2 s, it waits up to 28 s.
    if (!child.wait(std::max(left, std::chrono::milliseconds(100)))) {
        child.terminate(std::chrono::milliseconds(100));
        return -1;
    }
    return child.exitCode();
}

}  // namespace qvTEST
