// The runner's launch of an update installer.
#include <boost/filesystem/operations.hpp>

#include "qvCORLog.h"
#include "qvCORSettings.h"
#include "qvIPCProcess.h"
#include "qvVPNInstallerCheck.h"
#include "qvVPNServiceImpl.h"

namespace qvVPN {
namespace {

constexpr char kUpdateFailed[] = "Update process Failed. Unable to start installer binary.";

}  // namespace

void Service::Impl::performUpdate(const Path& installer, const Path& argument) {
    QV_LOG_DEBUG(kLog, "VPNService: Requesting Perform Update...");
    const Path folder = installer.parent_path();
    boost::system::error_code error;
    if (!boost::filesystem::exists(folder, error) || error) {
        QV_LOG_ERROR(kLog, "Installer binary dir does not exist: " << folder.string());
        return;
    }
    Path resolved;
    const std::string refusal =
        installerRefusal(installer, Path(qvCOR::setting(qvCOR::Setting::UpdateFolder)), resolved);
    if (!refusal.empty()) {
        QV_LOG_ERROR(kLog, "Refusing to run the installer " << qvIPC::quotedPath(installer.string()) << ": "
                                                               << refusal);
        raise("updateError", updateError, std::string(kUpdateFailed));
        return;
    }
    // Runs on by itself: the object is dropped, and a helper thread collects the child.
    qvIPC::Process process(resolved, {qvIPC::ProcessArgument::path(argument)});
    process.setWorkingDirectory(resolved.parent_path());
    if (process.launch()) {
        raise("updateStarted", updateStarted);
        return;
    }
    QV_LOG_ERROR(kLog, "Unable to run Installer binary: " << qvIPC::quotedPath(installer.string()));
    raise("updateError", updateError, std::string(kUpdateFailed));
}

}  // namespace qvVPN
