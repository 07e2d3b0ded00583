#pragma once
// qvTUN::Helper: what "tapinstall", the tunnel driver installer, does. The client runs it
// through pkexec, as root, by its fixed path (installed root-owned, see CMakeLists.txt) when
// the tun device does not open, with the installer's command line:
//
//     tapinstall install <driver description> vortap
//
// On Linux the driver is the kernel's tun module and needs no package: the description is
// accepted and not read. The helper
//   1. checks the command line: exactly "install", a description, the hardware id "vortap";
//   2. succeeds at once when the device already opens (nothing to load);
//   3. needs root from here on;
//   4. runs modprobe by its absolute path with the one argument "tun", a fixed environment
//      and no shell (the system layer's launcher, qvSYSChildProcess.h), and waits for it;
//   5. succeeds when the device opens afterwards.
// It reports by exit code only (and one line on standard error when it fails). The codes
// stay clear of pkexec's own 126 and 127, which the client reads as a refused elevation.
//
// Single-threaded; the machine's paths come in as data so tests can point them elsewhere.
#include <boost/filesystem/path.hpp>
#include <ostream>
#include <string>
#include <vector>

namespace qvTUN {

enum ExitCode : int {
    kInstalled = 0,       // the device opens (it already did, or the module was loaded)
    kUsage = 2,           // the command line is not the installer's
    kLoadFailed = 3,      // modprobe could not run, or reported a failure
    kNotRoot = 4,         // the device is missing and only root may load the module
    kStillMissing = 5,    // modprobe succeeded but the device still does not open
};

class Helper {
public:
    using Path = boost::filesystem::path;

    struct Machine {
        Path device = "/dev/net/tun";
        Path modprobe = "/sbin/modprobe";  // kmod's; /sbin is /usr/sbin on a merged /usr
        bool root = false;                 // the effective user is root
    };

    // Where the installation puts the program (root's, and only root may change it).
    static Path installedPath();

    explicit Helper(Machine machine) : machine_(std::move(machine)) {}

    // `arguments` without the program name. Writes the reason of a failure to `errors`.
    int run(const std::vector<std::string>& arguments, std::ostream& errors) const;

private:
    bool deviceOpens() const;
    // modprobe's exit code, or -1 with `reason` set when it did not run to an exit.
    int runModprobe(std::string& reason) const;

    Machine machine_;
};

}  // namespace qvTUN
