#include "qvTUNHelper.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qvTUN {
namespace {

constexpr char kCommand[] = "install";
constexpr char kHardwareId[] = "vortap";
constexpr char kModule[] = "tun";
// modprobe runs with this environment only (pkexec hands over a cleaned one already).
constexpr const char* kEnvironment[] = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "LC_ALL=C", nullptr};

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

// Its own open and close, not the system layer's descriptor owner: tapinstall links nothing of
// the project (see runModprobe below), and the descriptor lives for these three lines.
bool Helper::deviceOpens() const {
    const int fd = ::open(machine_.device.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

// modprobe is started here with posix_spawn, not through the system layer's launcher
// (qvSYSChildProcess.h) that the other programs share: tapinstall runs as root from pkexec, links
// nothing of the project, and stays small enough to audit whole. It has one thread, installs no
// signal handler, opens no descriptor that outlives a call (so none can leak), hands modprobe an
// environment of its own (kEnvironment), and modprobe makes no file, so its one fixed child needs
// none of the launcher's clean-up.
int Helper::runModprobe(std::string& reason) const {
    const std::string program = machine_.modprobe.string();
    std::string module = kModule;
    char* const argv[] = {const_cast<char*>(program.c_str()), module.data(), nullptr};
    pid_t child = 0;
    const int error = ::posix_spawn(&child, program.c_str(), nullptr, nullptr, argv,
                                    const_cast<char* const*>(kEnvironment));
    if (error != 0) {
        reason = std::strerror(error);
        return -1;
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            reason = std::strerror(errno);
            return -1;
        }
    }
    if (WIFSIGNALED(status)) {
        reason = "ended by signal " + std::to_string(WTERMSIG(status));
        return -1;
    }
    return WEXITSTATUS(status);
}

}  // namespace qvTUN
