#pragma once
// The VPN updater's implementation (qvUPVPNUpdater.h), internal to qv_updater: the task
// handling in qvUPVPNUpdater.cpp, the installer parameter file and launch in
// qvUPVPNUpdaterInstaller.cpp.
#include <mutex>

#include "qvUPVPNCheckForUpdateTask.h"
#include "qvUPVPNUnarchiveTask.h"
#include "qvUPVPNUpdater.h"

namespace qvUP {
namespace VPN {

class Updater::ImplVPN : public std::enable_shared_from_this<Updater::ImplVPN> {
public:
    explicit ImplVPN(Updater* updater) : owner(updater) {}

    void checkForUpdate(const std::string& currentVersion, const std::string& deviceId);
    void onCheckEnded(const std::shared_ptr<CheckForUpdateTask>& task, bool completed);
    void unarchiveUpdate();
    void onUnarchiveEnded(const std::shared_ptr<UnarchiveTask>& task, const Signals::UnarchiveStatusTypes* status);
    void close();

    bool saveInstallerConfigFile(boost::filesystem::path& path, int32_t port);
    bool applyUpdateImpl();
    // Writes the IPA; with a port, the port list line too.
    bool writeParameterFile(const boost::filesystem::path& file, const int32_t* port);

    CheckedSignal updateChecked;
    UnarchiveSignal unarchiveStatus;
    Updater* owner;
    std::mutex mutex;  // guards the three members below
    std::shared_ptr<CheckForUpdateTask> checkTask;
    std::shared_ptr<UnarchiveTask> unarchiveTask;
    bool closing = false;
};

}  // namespace VPN
}  // namespace qvUP
