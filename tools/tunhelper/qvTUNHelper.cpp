#include "qvTUNHelper.h"

#include <fcntl.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <iterator>

#include "qvSYSChildProcess.h"
#include "qvSYSFileDescriptor.h"

namespace qvTUN {
namespace {

constexpr char kCommand[] = "install";
constexpr char kHardwareId[] = "vortap";
constexpr char kModule[] = "tun";
// modprobe runs with this environment only (pkexec hands over a cleaned one already).
constexpr const char* kEnvironment[] = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "LC_ALL=C"};

}  // namespace

Helper::Path Helper::installedPath() { return QV_TUN_HELPER_PATH; }

int Helper::run(const std::vector<std::string>& arguments, std::ostream& errors) const {
    if (arguments.size() != 3 || arguments[0] != kCommand || arguments[2] != kHardwareId) {
        errors << "usage: tapinstall install <driver description> vortap\n";
        return kUsage;
    }
    if (deviceOpens()) return kInstalled;
    if (!machine_.root) {
        errors << "tapinstall: loading the tun module needs root\n";
        return kNotRoot;
    }
    std::string reason;
    const int code = runModprobe(reason);
    if (code != 0) {
        errors << "tapinstall: \"" << machine_.modprobe.string() << "\" " << kModule << ": "
               << (code < 0 ? reason : "exit code " + std::to_string(code)) << "\n";
        return kLoadFailed;
    }
    if (!deviceOpens()) {
        errors << "tapinstall: \"" << machine_.device.string() << "\" does not open: " << std::strerror(errno) << "\n";
        return kStillMissing;
    }
    return kInstalled;
}

bool Helper::deviceOpens() const {
    return qvSYS::FileDescriptor(::open(machine_.device.c_str(), O_RDWR | O_CLOEXEC)).valid();
}

// modprobe is started by the system layer's launcher (qvSYSChildProcess.h), which the other
// programs share: a library of system calls alone (no logging, no Boost, no Qt), so tapinstall,
// which runs as root from pkexec, stays small enough to audit whole. modprobe gets an environment
// of tapinstall's own (kEnvironment, nothing of the caller's), the caller's process group (pkexec
// waits for it there) and no descriptor but 0, 1 and 2.
int Helper::runModprobe(std::string& reason) const {
    qvSYS::ChildLaunch launch;
    launch.program = machine_.modprobe.string();
    launch.arguments = {kModule};
    launch.inheritEnvironment = false;
    launch.environment.assign(std::begin(kEnvironment), std::end(kEnvironment));
    launch.ownProcessGroup = false;
    pid_t child = -1;
    if (const int error = qvSYS::launchChild(launch, child)) {
        reason = std::strerror(error);
        return -1;
    }
    int status = 0;
    if (qvSYS::waitForChild(child, status) != child) {
        reason = std::strerror(errno);
        return -1;
    }
    if (WIFSIGNALED(status)) {
        reason = "ended by signal " + std::to_string(WTERMSIG(status));
        return -1;
    }
    return WEXITSTATUS(status);
}

}  // namespace qvTUN
