#pragma once
// qvUP::VPN::Updater: the client's updater: the framework's BaseUpdater plus the background
// check (updateChecked), the unpacking of a downloaded package (unarchiveStatus), the installer
// parameter file "IPA" and the clean-up of the updater folder.
//
//     checkForUpdate    ignored while a check is outstanding; else a CheckForUpdateTask on the
//                       pool. Its end, completed or interrupted (the pool's cancel-all on VPN
//                       events), raises updateChecked(downloadComplete, available, mandatory)
//                       -- (false, false, false) for an interrupted check -- and then clears
//                       the task, so a handler that asks for a check again is ignored.
//     unarchiveUpdate   ignored while an unpacking is outstanding; else an UnarchiveTask. Its
//                       status raises unarchiveStatus and then clears the task; an interrupted
//                       unpacking reports nothing and clears the task.
//     cleanupImpl       deletes the updater folder (qvUPVPNUpdaterFolder.h), returns true.
//
// The updater folder's IPA (installer parameter file), a metafile of key|value records:
//     kInstallParameterOldVersion       the program's version
//     kInstallParameterNewVersion       the stored record's new version (when it has one)
//     kInstallParameterUpdatePackage    the unpacked "update" folder
//     kInstallParameterRestartUIBinary  the kApplicationBinaryPath path
//     kInstallParameterServiceBinary    the kServiceBinaryPath path
//     <each named path's key>           its path, keys in ascending byte order
//     kInstallParameterPortList         "<port>," (saveInstallerConfigFile only)
//
// Threads: the update controller owns it and calls it on the GUI thread; both signals are
// raised on the pool thread that ran the task, with no lock held: handlers that touch widgets
// post their work. A mutex of the implementation guards the two task references. The
// destructor cancels and waits for both tasks; an interrupted check raises nothing then.
// Logger "vpn-updater".
#include <boost/filesystem/path.hpp>
#include <boost/signals2/signal.hpp>
#include <cstdint>
#include <memory>
#include <string>

#include "qvUPBaseUpdater.h"
#include "qvUPVPNSignals.h"

namespace qvUP {
namespace VPN {

class Updater : public BaseUpdater {
public:
    using CheckedSignal = boost::signals2::signal<void(bool downloadComplete, bool available, bool mandatory)>;
    using UnarchiveSignal = boost::signals2::signal<void(Signals::UnarchiveStatusTypes)>;

    Updater();
    ~Updater() override;

    void checkForUpdate(const std::string& currentVersion, const std::string& deviceId);
    void unarchiveUpdate();
    CheckedSignal& updateCheckedSignal();
    UnarchiveSignal& unarchiveStatusSignal();
    // Writes the IPA with the port list; on success `path` is the file's path.
    bool saveInstallerConfigFile(boost::filesystem::path& path, int32_t port);

    class ImplVPN;

protected:
    bool applyUpdateImpl() override;
    bool cleanupImpl() override;

private:
    std::shared_ptr<ImplVPN> implVPN_;
};

}  // namespace VPN
}  // namespace qvUP
