// The runner's launch of an update installer: only its own staged and verified copy of the
// package the client downloaded (qvVPNUpdateStaging.h) runs.
#include <boost/filesystem/operations.hpp>

#include "qvCORLog.h"
#include "qvCORSettings.h"
#include "qvIPCProcess.h"
#include "qvVPNInstallerCheck.h"
#include "qvVPNServiceImpl.h"
#include "qvVPNUpdateStaging.h"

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
        raise("updateError", updateError, std::string(kUpdateFailed));
        return;
    }
    // The client's files only tell where its package lies: what runs is the service's own
    // verified copy in its staging folder.
    const Path updateFolder(qvCOR::setting(qvCOR::Setting::UpdateFolder));
    Path staged;
    Path stagedArgument;
    std::string refusal = UpdateStaging::stage(installer, argument, updateFolder, staged, stagedArgument);
    Path resolved;
    if (refusal.empty()) refusal = installerRefusal(staged, updateFolder, resolved);
    if (!refusal.empty()) {
        QV_LOG_ERROR(kLog, "Refusing to run the installer " << qvIPC::quotedPath(installer.string()) << ": "
                                                               << refusal);
        raise("updateError", updateError, std::string(kUpdateFailed));
        return;
    }
    // Runs on by itself: the object is dropped, and a helper thread collects the child.
    qvIPC::Process process(resolved, {qvIPC::ProcessArgument::path(stagedArgument)});
    process.setWorkingDirectory(resolved.parent_path());
    if (process.launch()) {
        QV_LOG_INFO(kLog, "VPNService: Running the verified installer " << qvIPC::quotedPath(resolved.string()));
        raise("updateStarted", updateStarted);
        return;
    }
    QV_LOG_ERROR(kLog, "Unable to run Installer binary: " << qvIPC::quotedPath(resolved.string()));
    raise("updateError", updateError, std::string(kUpdateFailed));
}

}  // namespace qvVPN
