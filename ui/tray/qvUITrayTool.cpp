#include "qvUITrayTool.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "qvCORLog.h"

extern char** environ;

namespace qvUI {

namespace {

// Waits up to `ms` for the child to end and reaps it; false when it still runs.
bool waitForExit(pid_t pid, int ms) {
    QElapsedTimer clock;
    clock.start();
    // A process descriptor becomes readable when the child ends; without one, poll the child.
    const int descriptor = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR)) break;
        const qint64 left = ms - clock.elapsed();
        if (left <= 0) {
            if (descriptor >= 0) ::close(descriptor);
            return false;
        }
        if (descriptor >= 0) {
            pollfd ended{descriptor, POLLIN, 0};
            ::poll(&ended, 1, static_cast<int>(left));
        } else {
            ::usleep(1000);
        }
    }
    if (descriptor >= 0) ::close(descriptor);
    return true;
}

}  // namespace

TrayToolCommand trayToolCommand(const QString& programFolder, int windowsVersion) {
    const QString tool = windowsVersion < 11 ? "Pindock7" : "Pindock8";
    return {QDir(programFolder).absoluteFilePath(tool), {"Quenvar VPN", "2"}};
}

// posix_spawn rather than a fork of the whole client: the client's address space is large, and
// copying its page tables is most of what starting the tool would cost.
TrayToolRun::TrayToolRun(const TrayToolCommand& command) : program_(command.program.toStdString()) {
    started_.start();
    std::vector<std::string> arguments{program_};
    for (const QString& argument : command.arguments) arguments.push_back(argument.toStdString());
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    const int failure = ::posix_spawn(&pid, program_.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failure != 0) {
        QV_LOG_WARN(kLog, "Tray tool \"" << program_ << "\" did not start: " << std::strerror(failure));
        return;
    }
    pid_ = pid;
}

TrayToolRun::~TrayToolRun() { wait(); }

void TrayToolRun::wait() {
    if (pid_ == 0) return;
    const pid_t pid = pid_;
    pid_ = 0;
    if (!waitForExit(pid, std::max<int>(0, kTrayToolWaitMs - static_cast<int>(started_.elapsed())))) {
        QV_LOG_WARN(kLog, "Tray tool \"" << program_ << "\" still runs after " << kTrayToolWaitMs << " ms; ending it");
        ::kill(pid, SIGKILL);
        waitForExit(pid, 1000);
    }
}

void runTrayTool(const TrayToolCommand& command) { TrayToolRun(command).wait(); }

}  // namespace qvUI
