#pragma once
// qvUI::TunDriverSystem: the narrow platform layer under the tunnel driver check. Two
// questions: is the virtual network driver usable, and run the driver installer elevated.
//
// On Linux (qvUITunDriverSystem_linux.cpp) the driver is present when the tun device
// ("/dev/net/tun") is there: a character device with the tun device's numbers (10, 200). The
// service opens it, as root, so whether the desktop's user may open it does not count (where
// the node is root's alone, 0600, as in many containers, the user may not); only where the user
// may, an open that finds no driver behind the node (ENODEV, ENXIO) says it is not. The
// installer is run through pkexec ("/usr/bin/pkexec") by its absolute path with an argument
// vector (no shell), and only when it and every folder above it are root's and writable by
// nobody else, so no other account can plant the program that the administrator's password then
// runs as root. pkexec's own results 126 (the authentication prompt was dismissed) and 127 (not
// authorised) are failures to launch, as a refused elevation is. The run is waited for without
// limit.
//
// Tests hand the driver check a fake; the Linux layer takes other device and pkexec paths.
// Called on the GUI thread only.
#include <boost/filesystem/path.hpp>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qvUI {

class TunDriverSystem {
public:
    using Path = boost::filesystem::path;

    struct Run {
        bool started = false;       // false: not launched (refused, dismissed, not trusted)
        bool exitCodeRead = false;  // false: the process ended without an exit code (a signal)
        int exitCode = 0;
        std::string reason;         // why it did not start or has no exit code (for the log)
    };

    virtual ~TunDriverSystem() = default;
    virtual bool isDriverPresent() const = 0;
    // `started` (when set) is called once the process runs, before the wait.
    virtual Run runElevated(const Path& tool, const std::vector<std::string>& arguments,
                            const std::function<void()>& started) = 0;

    // The machine's own layer.
    static std::shared_ptr<TunDriverSystem> linuxSystem(const Path& device = "/dev/net/tun",
                                                        const Path& pkexec = "/usr/bin/pkexec");
};

}  // namespace qvUI
