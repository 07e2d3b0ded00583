/*
 * Starts this same test executable again as a child through posix_spawn, limited by a gtest filter
 * to the named disabled tests, with extra environment variables. The child gets the write end of a
 * pipe, whose number travels in an environment variable. reportToParent writes newline-ended lines
 * on that descriptor, and readLine in the parent splits them out of buffered reads. kill and wait
 * reap the child; the destructor does both and closes the read end.
 */
#include "qvFSSecondProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

extern char** environ;

namespace qvFSTest {
namespace {
const char kReportVariable[] = "QV_TEST_REPORT_FD";
}

SecondProcess::SecondProcess(const std::string& filter, const Environment& environment) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    std::vector<std::string> variables;
    for (char** e = environ; *e != nullptr; ++e) variables.emplace_back(*e);
    for (const auto& v : environment) variables.push_back(v.first + "=" + v.second);
    variables.push_back(std::string(kReportVariable) + "=" + std::to_string(fds[1]));
    std::vector<char*> envp;
    for (auto& v : variables) envp.push_back(&v[0]);
    envp.push_back(nullptr);
    std::string program = "/proc/self/exe", filterArgument = "--gtest_filter=" + filter,
                disabled = "--gtest_also_run_disabled_tests";
    char* argv[] = {&program[0], &filterArgument[0], &disabled[0], nullptr};
    // If the spawn fails, pid_ is -1, so started() is false and wait and kill do nothing.
    if (::posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv, envp.data()) != 0) pid_ = -1;
    ::close(fds[1]);
    report_ = fds[0];
}

SecondProcess::~SecondProcess() {
    kill();
    if (report_ >= 0) ::close(report_);
}

std::string SecondProcess::readLine(int timeoutMs) {
    for (;;) {
        const size_t end = pending_.find('\n');
        if (end != std::string::npos) {
            const std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return line;
        }
        pollfd waiting{report_, POLLIN, 0};
        // A time-out or poll error gives an empty line; partial data stays in pending_ for the
        // next call.
        if (::poll(&waiting, 1, timeoutMs) <= 0) return std::string();
        char buffer[256];
        const ssize_t n = ::read(report_, buffer, sizeof(buffer));
        if (n <= 0) return std::string();
        pending_.append(buffer, static_cast<size_t>(n));
    }
}

int SecondProcess::wait() {
    if (pid_ <= 0) return -1;
    int status = 0;
    const pid_t waited = ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return waited > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void SecondProcess::kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    wait();
}

void reportToParent(const std::string& line) {
    const char* fd = std::getenv(kReportVariable);
    if (fd == nullptr) return;
    const std::string text = line + "\n";
    if (::write(std::atoi(fd), text.data(), text.size()) < 0) {
        // the parent is gone; nothing to tell
    }
}

}  // namespace qvFSTest
