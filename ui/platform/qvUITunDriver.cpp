/*
 * Chooses and runs the driver installer. installerFor turns a container folder, a version code and
 * an architecture into the helper's fixed path plus its argument list. installTAPDriver asks the
 * system layer whether the driver is present, and only otherwise runs that installer elevated,
 * logging each failure stage. showInstallFailure is the separate ending path: a modal error box,
 * then the quit callback.
 */
#include "qvUITunDriver.h"

#include <QCoreApplication>
#include <QMessageBox>

#include "qvAIAppInfo.h"
#include "qvCORLog.h"
#include "qvTUNHelper.h"
#include "qvUITunDriverSystem.h"

namespace qvUI {
namespace {

// The driver folder by the first version code it serves (the last row that applies wins).
struct DriverFolder {
    int fromVersion;
    const char* folder;
};
// Rows must stay in ascending fromVersion order, since driverFolder keeps the last row that
// applies.
constexpr DriverFolder kDriverFolders[] = {
    {0, "driver"},    // before Windows 10
    {13, "driver6"},  // Windows 10 on
};

// The architecture folder by the application's architecture; others take the last row.
struct ArchitectureFolder {
    const char* architecture;  // null: any other
    const char* folder;
};
constexpr ArchitectureFolder kArchitectureFolders[] = {
    {"64", "win64"},
    {nullptr, "win32"},
};

// Version 12 stays at "driver" and 13 or more moves to "driver6"; a code below 0 keeps the first
// row's folder.
const char* driverFolder(int windowsVersion) {
    const char* folder = kDriverFolders[0].folder;
    for (const DriverFolder& row : kDriverFolders) {
        if (windowsVersion >= row.fromVersion) folder = row.folder;
    }
    return folder;
}

const char* architectureFolder(const std::string& architecture) {
    // The null row matches any architecture, so "64" gives win64 and every other value, including
    // empty, gives win32. The empty return is reached only without such a row.
    for (const ArchitectureFolder& row : kArchitectureFolders) {
        if (row.architecture == nullptr || architecture == row.architecture) return row.folder;
    }
    return "";
}

}  // namespace

TunDriver::Installer TunDriver::installerFor(const Path& container, int windowsVersion, const std::string& architecture) {
    // Container /opt, version 13 and architecture "64" give /opt/Quenvar
    // VPN/driver6/win64/VorTAP.inf.
    const Path folder = container / "Quenvar VPN" / driverFolder(windowsVersion) / architectureFolder(architecture);
    const std::string description = (folder / "VorTAP.inf").string();
    return {qvTUN::Helper::installedPath(), {"install", description, "vortap"}, "install \"" + description + "\" vortap"};
}

TunDriver::TunDriver(const qvAI::AppInfo& info, std::shared_ptr<TunDriverSystem> system,
                     std::function<void()> hideMainWindow)
    : info_(info), system_(std::move(system)), hideMainWindow_(std::move(hideMainWindow)) {}

bool TunDriver::isDriverPresent() const { return system_->isDriverPresent(); }

bool TunDriver::installTAPDriver() {
    const Path& base = info_.path(qvAI::kApplicationBundleContainerPath);
    QV_LOG_INFO(kLog, "PATH: " << base.string());
    // A driver already there returns before any elevated run, so the installer runs only when the
    // presence check fails.
    if (isDriverPresent()) return true;
    QV_LOG_INFO(kLog, "Installing TAP driver...");
    const Installer installer = installerFor(base, info_.windowsVersion(), info_.architecture());
    QV_LOG_DEBUG(kLog, "TAP PATH: " << installer.tool.string());
    QV_LOG_DEBUG(kLog, "FULL PATH: " << installer.parameters);
    // The hide callback is passed as the start notice, so the window is hidden only once the
    // installer process runs.
    const TunDriverSystem::Run run = system_->runElevated(installer.tool, installer.arguments, hideMainWindow_);
    if (!run.started) {
        QV_LOG_INFO(kLog, "tapinstall process failed to launch (reason: " << run.reason << ")");
        return false;
    }
    if (!run.exitCodeRead) {
        QV_LOG_INFO(kLog, "failed to get tapinstall exit code (reason: " << run.reason << ")");
        return false;
    }
    if (run.exitCode != 0) {
        QV_LOG_INFO(kLog, "tapinstall process failed to install TAP driver (reason: " << run.exitCode << ")");
        return false;
    }
    QV_LOG_INFO(kLog, "TAP driver installed successfully.");
    return true;
}

void TunDriver::quitApplication() { QCoreApplication::quit(); }

void TunDriver::showInstallFailure(const std::function<void()>& quit) {
    QMessageBox box(QMessageBox::Critical, "TAP driver install error",
                    "TAP driver installation failed, closing Quenvar now. Please reopen Quenvar and try again.",
                    QMessageBox::Ok);
    box.setWindowModality(Qt::ApplicationModal);
    // exec blocks until the box is dismissed, so quit runs only after the user has seen the
    // message.
    box.exec();
    quit();
}

}  // namespace qvUI
