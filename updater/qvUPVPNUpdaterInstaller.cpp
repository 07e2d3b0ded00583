// The VPN updater's installer parameter file and its own launch of the installer.
#include <boost/filesystem/operations.hpp>

#include "qvAIAppInfo.h"
#include "qvUPVPNLog.h"
#include "qvIPCProcess.h"
#include "qvUPVPNMetafileWriter.h"
#include "qvUPVPNPackageLayout.h"
#include "qvUPVPNUpdaterFolder.h"
#include "qvUPVPNUpdaterImplVPN.h"

namespace qvUP {
namespace VPN {

namespace fs = boost::filesystem;

bool Updater::ImplVPN::writeParameterFile(const fs::path& file, const int32_t* port) {
    const fs::path updater = UpdaterFolder::path();
    static const qvAI::PathTable kNoPaths;
    const qvAI::AppInfo* info = qvAI::AppInfo::instance();
    const qvAI::PathTable& paths = info ? info->paths() : kNoPaths;
    const auto pathOf = [&](const char* key) {
        const auto found = paths.find(key);
        return found == paths.end() ? std::string() : found->second.string();
    };
    MetafileWriter writer(file);
    const auto line = [&writer](const std::string& key, const std::string& value) {
        writer.addField(key).addField(value).endLine();
    };
    line(Layout::kOldVersionKey, info ? info->version() : std::string());
    const Config stored = owner->config();
    if (stored.hasNewVersion()) line(Layout::kNewVersionKey, stored.newVersion());
    line(Layout::kUpdatePackageKey, Layout::updateFolder(updater).string());
    line(Layout::kRestartUIBinaryKey, pathOf(qvAI::kApplicationBinaryPath));
    line(Layout::kServiceBinaryKey, pathOf(qvAI::kServiceBinaryPath));
    for (const auto& entry : paths) line(entry.first, entry.second.string());  // std::map: ascending keys
    if (port != nullptr) line(Layout::kPortListKey, std::to_string(*port) + ",");
    if (!writer.save()) {
        QV_LOG_ERROR(kLog, "Error saving installer parameter metafile.");
        return false;
    }
    return true;
}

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
    if (!fs::exists(folder, error)) {
        QV_LOG_ERROR(kLog, "Installer binary dir does not exist: " << folder.string());
        return false;
    }
    qvIPC::Process process(Layout::installer(updater), {qvIPC::ProcessArgument::path(file)});
    process.setWorkingDirectory(folder);
    process.launch();
    return process.isRunning();
}

}  // namespace VPN
}  // namespace qvUP
