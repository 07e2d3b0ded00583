#include "qvUITunDriverSystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "qvFSOwnershipCheck.h"
#include "qvIPCProcessArgument.h"
#include "qvSYSChildProcess.h"
#include "qvSYSFileDescriptor.h"

namespace qvUI {
namespace {

// pkexec's results for a prompt the user dismissed and for a refused authorisation.
constexpr int kPkexecDismissed = 126;
constexpr int kPkexecNotAuthorized = 127;

// The tun device's numbers (the kernel's misc major and TUN_MINOR): /dev/net/tun is this node.
constexpr unsigned kTunMajor = 10;
constexpr unsigned kTunMinor = 200;

// How the ownership check's refusals name the tool and its folder in the log.
const qvFS::InstallerNames kToolNames{"the tunnel helper's folder", "the tunnel helper"};

class LinuxTunDriverSystem : public TunDriverSystem {
public:
    LinuxTunDriverSystem(Path device, Path pkexec) : device_(std::move(device)), pkexec_(std::move(pkexec)) {}

    // The service opens the device as root: whether this user may open it does not matter (a
    // node that is root's alone, 0600, is common in containers). The node must be the tun device;
    // where this user may open it, an open that finds no driver behind the node (the kernel has
    // no tun, and cannot load it) answers that it is not there.
    bool isDriverPresent() const override {
        struct stat node {};
        if (::stat(device_.c_str(), &node) != 0 || !S_ISCHR(node.st_mode)) return false;
        if (major(node.st_rdev) != kTunMajor || minor(node.st_rdev) != kTunMinor) return false;
        const int opened = ::open(device_.c_str(), O_RDWR | O_CLOEXEC);
        const int error = errno;
        const qvSYS::FileDescriptor device(opened);
        return device.valid() || (error != ENODEV && error != ENXIO);
    }

    Run runElevated(const Path& tool, const std::vector<std::string>& arguments,
                    const std::function<void()>& started) override {
        Run run;
        Path resolved;
        // The check walks every folder from the tool's own up to "/"; a link leading out of that
        // folder is refused.
        run.reason = qvFS::installerRefusal(tool, tool.parent_path(), kToolNames, resolved);
        if (!run.reason.empty()) return run;
        qvSYS::ChildLaunch launch;
        launch.program = pkexec_.string();
        launch.arguments.push_back(resolved.string());
        launch.arguments.insert(launch.arguments.end(), arguments.begin(), arguments.end());
        // pkexec may ask for the password on the terminal the client runs from: it stays in the
        // client's process group, the terminal's foreground. It reads nothing from the client.
        launch.ownProcessGroup = false;
        launch.inputFromNull = true;
        pid_t pid = -1;
        const int error = qvSYS::launchChild(launch, pid);
        if (error != 0) {
            run.reason = qvIPC::quotedPath(pkexec_.string()) + ": " + std::strerror(error);
            return run;
        }
        if (started) started();
        int status = 0;
        if (qvSYS::waitForChild(pid, status) != pid) {
            run.started = true;
            run.reason = std::strerror(errno);
            return run;
        }
        if (!WIFEXITED(status)) {
            run.started = true;
            run.reason = "Process crashed";
            return run;
        }
        const int code = WEXITSTATUS(status);
        if (code == kPkexecDismissed || code == kPkexecNotAuthorized) {
            run.reason = code == kPkexecDismissed ? "the authentication prompt was dismissed"
                                                  : "the authorization was refused";
            return run;
        }
        run.started = run.exitCodeRead = true;
        run.exitCode = code;
        return run;
    }

private:
    Path device_;
    Path pkexec_;
};

}  // namespace

std::shared_ptr<TunDriverSystem> TunDriverSystem::linuxSystem(const Path& device, const Path& pkexec) {
    return std::make_shared<LinuxTunDriverSystem>(device, pkexec);
}

}  // namespace qvUI
