// systemd as the service manager.
//
// Dispatcher: the program runs in the foreground (under systemd, or by hand). SIGTERM and
// SIGINT arrive as the stop control; the service main runs on a thread of its own; the
// dispatcher returns once the service has reported Stopped. Status goes to $NOTIFY_SOCKET
// when systemd set it ("READY=1" on Running, "STOPPING=1" on StopPending, and a STATUS= text).
//
// Management: the service is the unit "/etc/systemd/system/<name>.service", driven with
// systemctl (started by the system layer's launcher, with an argument vector, never a shell).
// Without systemd (no /run/systemd/system) the manager cannot be opened, and the program says so.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>
#include <thread>
#include <vector>

#include "qvOSServiceManager.h"
#include "qvSYSChildProcess.h"
#include "qvSYSFileDescriptor.h"
#include "qvSYSReadWrite.h"

namespace qvOS {
namespace {

constexpr char kUnitFolder[] = "/etc/systemd/system";

std::string unitFile(const std::string& name) { return std::string(kUnitFolder) + "/" + name + ".service"; }

// A value inside double quotes on an ExecStart= line: systemd unescapes \\ and \", and
// expands % specifiers.
std::string quoteForUnit(const std::string& path) {
    std::string quoted = "\"";
    for (char c : path) {
        if (c == '\\' || c == '"') quoted += '\\';
        if (c == '%') quoted += '%';
        quoted += c;
    }
    return quoted + "\"";
}

// Runs a program with arguments (no shell, the name looked up in PATH), waits, and returns its
// exit code (-1 when it could not run or a signal ended it). Standard output is captured when
// asked for. The program stays in the caller's process group, as started by hand.
int runProgram(const std::vector<std::string>& args, std::string* output = nullptr) {
    qvSYS::ChildLaunch launch;
    launch.program = args.front();
    launch.arguments.assign(args.begin() + 1, args.end());
    launch.searchPath = true;
    launch.ownProcessGroup = false;
    qvSYS::FileDescriptor readEnd, writeEnd;
    if (output != nullptr) {
        int pipeFds[2];
        if (::pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
        readEnd.reset(pipeFds[0]);
        writeEnd.reset(pipeFds[1]);
        launch.descriptors = {{STDOUT_FILENO, writeEnd.get()}};
    }
    pid_t pid = -1;
    const int error = qvSYS::launchChild(launch, pid);
    writeEnd.reset();  // the child's copy alone keeps the pipe open
    if (error != 0) return -1;
    if (output != nullptr) qvSYS::readToEnd(readEnd.get(), *output);
    int status = 0;
    qvSYS::waitForChild(pid, status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void notifySystemd(const std::string& message) {
    const char* socketPath = std::getenv("NOTIFY_SOCKET");
    if (socketPath == nullptr || *socketPath == '\0') return;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const size_t length = std::strlen(socketPath);
    if (length >= sizeof address.sun_path) return;
    std::memcpy(address.sun_path, socketPath, length);
    if (address.sun_path[0] == '@') address.sun_path[0] = '\0';  // abstract socket
    const qvSYS::FileDescriptor fd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd.valid()) return;
    ::sendto(fd.get(), message.data(), message.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&address),
             static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + length));
}

const char* stateText(uint32_t state) {
    switch (state) {
        case ServiceState::Stopped: return "stopped";
        case ServiceState::StartPending: return "starting";
        case ServiceState::StopPending: return "stopping";
        case ServiceState::Running: return "running";
        case ServiceState::ContinuePending: return "resuming";
        case ServiceState::PausePending: return "pausing";
        case ServiceState::Paused: return "paused";
        default: return "unknown";
    }
}

class SystemdServiceManager : public ServiceManager {
public:
    bool dispatch(const std::string& name, ServiceMain serviceMain) override {
        // The stop signals are taken here, synchronously; block them in every thread first
        // (threads started later inherit the mask).
        sigset_t stopSignals;
        sigemptyset(&stopSignals);
        sigaddset(&stopSignals, SIGTERM);
        sigaddset(&stopSignals, SIGINT);
        if (::pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr) != 0) return false;

        std::thread mainThread([serviceMain, name] {
            std::vector<char> argument0(name.begin(), name.end());
            argument0.push_back('\0');
            char* argv[] = {argument0.data(), nullptr};
            serviceMain(1, argv);
        });
        const timespec poll{0, 100 * 1000 * 1000};
        while (!stopped()) {
            const int signal = ::sigtimedwait(&stopSignals, nullptr, &poll);
            if (signal == SIGTERM || signal == SIGINT) deliver(ServiceControl::Stop);
        }
        mainThread.join();
        return true;
    }

    bool registerControlHandler(const std::string&, ControlHandler handler) override {
        std::lock_guard<std::mutex> lock(mutex_);
        handler_ = std::move(handler);
        return true;
    }

    void reportStatus(const ServiceStatus& status) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            state_ = status.currentState;
        }
        std::string message = std::string("STATUS=") + stateText(status.currentState) + "\n";
        if (status.currentState == ServiceState::Running) message += "READY=1\n";
        if (status.currentState == ServiceState::StopPending) message += "STOPPING=1\n";
        notifySystemd(message);
    }

    bool openManager() override {
        struct stat st{};
        if (::stat("/run/systemd/system", &st) == 0 && S_ISDIR(st.st_mode)) return true;
        if (!refusalTold_) {  // install asks twice (its own step, then the start): say it once
            std::cerr << "QuenvarService: no service manager (systemd) runs on this machine; "
                         "run QuenvarService in the foreground as root instead (see README.md)."
                      << std::endl;
            refusalTold_ = true;
        }
        lastError_ = ENOENT;
        return false;
    }

    std::string programPath() override {
        char buffer[4096];
        const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
        return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
    }

    bool createService(const std::string& name, const std::string& displayName, const std::string& path) override {
        const std::string file = unitFile(name);
        struct stat st{};
        if (::stat(file.c_str(), &st) == 0) {
            lastError_ = EEXIST;
            return false;
        }
        {
            std::ofstream out(file, std::ios::trunc);
            out << "[Unit]\n"
                << "Description=" << displayName << "\n"
                << "After=network-online.target\n\n"
                << "[Service]\n"
                << "Type=notify\n"
                << "ExecStart=" << quoteForUnit(path) << "\n"
                << "EnvironmentFile=-/etc/quenvar/service.env\n"
                << "UMask=0077\n"
                << "Restart=on-failure\n\n"
                << "[Install]\n"
                << "WantedBy=multi-user.target\n";
            if (!out) {
                lastError_ = errno;
                return false;
            }
        }
        ::chmod(file.c_str(), 0644);
        return systemctl({"daemon-reload"}) && systemctl({"enable", name + ".service"});
    }

    bool openService(const std::string& name) override {
        struct stat st{};
        if (::stat(unitFile(name).c_str(), &st) == 0) return true;
        lastError_ = ENOENT;
        return false;
    }

    bool startService(const std::string& name) override { return systemctl({"start", "--no-block", name + ".service"}); }

    bool stopService(const std::string& name) override {
        if (queryState(name) != ServiceState::Running) return false;
        return systemctl({"stop", "--no-block", name + ".service"});
    }

    uint32_t queryState(const std::string& name) override {
        std::string output;
        if (runProgram({"systemctl", "show", "-p", "ActiveState", "--value", name + ".service"}, &output) != 0) return 0;
        if (output.rfind("active", 0) == 0) return ServiceState::Running;
        if (output.rfind("deactivating", 0) == 0) return ServiceState::StopPending;
        if (output.rfind("activating", 0) == 0) return ServiceState::StartPending;
        return ServiceState::Stopped;  // inactive, failed
    }

    bool deleteService(const std::string& name) override {
        systemctl({"disable", name + ".service"});
        if (::unlink(unitFile(name).c_str()) != 0) {
            lastError_ = errno;
            return false;
        }
        return systemctl({"daemon-reload"});
    }

    int lastError() const override { return lastError_; }

    void sleepMilliseconds(unsigned milliseconds) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }

private:
    bool systemctl(std::vector<std::string> args) {
        args.insert(args.begin(), "systemctl");
        const int code = runProgram(args);
        if (code != 0) lastError_ = code;
        return code == 0;
    }

    bool stopped() {
        std::lock_guard<std::mutex> lock(mutex_);
        return state_ == ServiceState::Stopped;
    }

    void deliver(uint32_t control) {
        ControlHandler handler;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            handler = handler_;
        }
        if (handler) handler(control);
    }

    std::mutex mutex_;  // guards handler_ and state_
    ControlHandler handler_;
    uint32_t state_ = ServiceState::StartPending;
    int lastError_ = 0;
    bool refusalTold_ = false;  // the program was told there is no systemd
};

}  // namespace

std::shared_ptr<ServiceManager> systemServiceManager() { return std::make_shared<SystemdServiceManager>(); }

}  // namespace qvOS
