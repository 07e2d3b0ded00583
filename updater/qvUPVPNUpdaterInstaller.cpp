// The VPN updater's installer parameter file and its own launch of the installer.
#include <boost/filesystem/operations.hpp>

#include "qvAIAppInfo.h"
#include "qvUPVPNLog.h"
#include "qvIPCProcess.h"
#include "qvUPVPNPackageLayout.h"
#include "qvUPVPNParameterFile.h"
#include "qvUPVPNUpdaterFolder.h"
#include "qvUPVPNUpdaterImplVPN.h"

namespace qvUP {
namespace VPN {

namespace fs = boost::filesystem;

// Fills the values from the program's application information when it has some; otherwise those
// values stay at their defaults. The new version is set only if the stored config records one.
bool Updater::ImplVPN::writeParameterFile(const fs::path& file, const int32_t* port) {
    ParameterFile::Values values;
    if (const qvAI::AppInfo* info = qvAI::AppInfo::instance()) {
        values.oldVersion = info->version();
        values.paths = info->paths();
        values.restartUIBinary = info->path(qvAI::kApplicationBinaryPath);
        values.serviceBinary = info->path(qvAI::kServiceBinaryPath);
    }
    const Config stored = owner->config();
    if (stored.hasNewVersion()) values.newVersion = stored.newVersion();
    values.updateFolder = Layout::updateFolder(UpdaterFolder::path());
    // A null port, as from the installer launch, leaves the port unset, so no port list line is
    // written.
    if (port != nullptr) values.port = *port;
    return ParameterFile::write(file, values);
}

// The caller's path is set only after the file was written, so on false it keeps what it held.
bool Updater::ImplVPN::saveInstallerConfigFile(fs::path& path, int32_t port) {
    const fs::path file = Layout::parameterFile(UpdaterFolder::path());
    if (!writeParameterFile(file, &port)) return false;
    path = file;
    return true;
}

bool Updater::ImplVPN::applyUpdateImpl() {
    const fs::path updater = UpdaterFolder::path();
    const fs::path file = Layout::parameterFile(updater);
    if (!writeParameterFile(file, nullptr)) return false;
    const fs::path folder = Layout::installerFolder(updater);
    boost::system::error_code error;
    // The error_code overload reports a failed check as "does not exist" instead of throwing, so
    // in either case nothing is launched.
    if (!fs::exists(folder, error)) {
        QV_LOG_ERROR(kLog, "Installer binary dir does not exist: " << folder.string());
        return false;
    }
    qvIPC::Process process(Layout::installer(updater), {qvIPC::ProcessArgument::path(file)});
    process.setWorkingDirectory(folder);
    process.launch();
    // True only if the installer is running right after launch; its outcome is not awaited.
    return process.isRunning();
}

}  // namespace VPN
}  // namespace qvUP
