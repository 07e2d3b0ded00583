#pragma once
// qvUI::TunDriver: before the first connection after each applied region list, the client
// makes sure the virtual network driver that the service's OpenVPN needs is there, and when it
// is not, runs the driver installer shipped with the program, elevated, and waits for it. A
// failed installation ends the client (showInstallFailure, posted by the caller).
//
// The installer is "tapinstall" (tools/tunhelper), which loads the tun module; it is run
// through pkexec from its one fixed, root-owned place (qvTUN::Helper::installedPath()), never
// from a folder of the program that a user could have written. It is called with the command
// line of the driver package's installer, `tapinstall install "<folder>/VorTAP.inf" vortap`
// (the command, the driver description, the hardware id), where the package folder is
//
//     <container>/Quenvar VPN/<driver folder>/<architecture folder>
//         container:            the program's container folder (kApplicationBundleContainerPath)
//         driver folder:        "driver" below version code 13, "driver6" from 13 on
//         architecture folder:  "win64" for architecture "64", else "win32"
//
// The two folder rules are the tables in the .cpp; the Linux helper reads no package.
//
// Owned by the application object; GUI thread only, which is blocked while the installer runs.
// The main window is hidden (the callback) once the installer has started.
#include <boost/filesystem/path.hpp>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qvAI {
class AppInfo;
}

namespace qvUI {

class TunDriverSystem;

class TunDriver {
public:
    using Path = boost::filesystem::path;

    // Which installer runs and how it is called.
    struct Installer {
        Path tool;                           // the helper's fixed path
        std::vector<std::string> arguments;  // "install", the driver description, "vortap"
        std::string parameters;              // the same as one line, as logged
    };
    static Installer installerFor(const Path& container, int windowsVersion, const std::string& architecture);

    TunDriver(const qvAI::AppInfo& info, std::shared_ptr<TunDriverSystem> system, std::function<void()> hideMainWindow);

    bool isDriverPresent() const;
    // True when the driver is present or was installed; false when the installer could not be
    // started or reported a failure (at most one run per call, no retry).
    bool installTAPDriver();

    // The message box of a failed installation, then the end of the Qt application (`quit`;
    // tests hand in their own, since a quit outside the main loop ends every later modal loop).
    static void showInstallFailure(const std::function<void()>& quit = &TunDriver::quitApplication);
    static void quitApplication();

private:
    const qvAI::AppInfo& info_;
    std::shared_ptr<TunDriverSystem> system_;
    std::function<void()> hideMainWindow_;
};

}  // namespace qvUI
