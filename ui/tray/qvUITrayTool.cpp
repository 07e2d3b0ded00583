#include "qvUITrayTool.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "qvCORLog.h"
#include "qvSYSChildProcess.h"

namespace qvUI {

namespace {

// Waits up to `ms` for the child to end and reaps it; false when it still runs.
bool waitForExit(pid_t pid, int ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        int status = 0;
        const pid_t done = qvSYS::waitForChild(pid, status, WNOHANG);
        if (done == pid || done < 0) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        // Without a process descriptor, poll the child.
        if (!qvSYS::awaitChildExit(pid, deadline)) ::usleep(1000);
    }
}

}  // namespace

TrayToolCommand trayToolCommand(const QString& programFolder, int windowsVersion) {
    const QString tool = windowsVersion < 11 ? "Pindock7" : "Pindock8";
    return {QDir(programFolder).absoluteFilePath(tool), {"Quenvar VPN", "2"}};
}

// Started by the system layer's launcher (vfork: no copy of the large client's page tables), in
// the client's own process group, with standard input from /dev/null.
TrayToolRun::TrayToolRun(const TrayToolCommand& command) : program_(command.program.toStdString()) {
    started_.start();
    qvSYS::ChildLaunch launch;
    launch.program = program_;
    for (const QString& argument : command.arguments) launch.arguments.push_back(argument.toStdString());
    launch.ownProcessGroup = false;
    launch.inputFromNull = true;
    pid_t pid = 0;
    const int failure = qvSYS::launchChild(launch, pid);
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
