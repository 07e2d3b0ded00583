/*
 * Runs one update check on a pool thread: Impl holds the arguments and the three result flags,
 * check runs the base updater's check on a fresh Updater and copies its answers, and run wraps it
 * so that a std::exception clears the flags instead of escaping.
 */
#include "qvUPVPNCheckForUpdateTask.h"

#include <atomic>
#include <boost/thread/interruption.hpp>
#include <exception>

#include "qvUPVPNLog.h"
#include "qvUPDatafile.h"
#include "qvUPVPNUpdater.h"

namespace qvUP {
namespace VPN {

class CheckForUpdateTask::Impl {
public:
    explicit Impl(const Datafile& file) : datafile(file) {}

    void check(qvCOR::AsyncTask* task);

    // Atomic because they are written on the pool thread and read through the getters on another.
    std::atomic<bool> available{false};
    std::atomic<bool> downloadComplete{false};
    std::atomic<bool> mandatory{false};
    Datafile datafile;
    std::string currentVersion;
    std::string deviceId;
    std::string channel;
};

void CheckForUpdateTask::Impl::check(qvCOR::AsyncTask* task) {
    Updater updater;
    updater.setDatafile(datafile);
    updater.setRequestTask(task);  // a cancel aborts the request...
    boost::this_thread::interruption_point();
    // The qualified call picks BaseUpdater's three-argument check; the VPN Updater's own
    // two-argument checkForUpdate would start another task instead.
    const bool known = updater.BaseUpdater::checkForUpdate(currentVersion, deviceId, channel);
    boost::this_thread::interruption_point();  // ...and ends the check as interrupted
    if (!known) return;
    available = updater.isUpdateAvailable();
    downloadComplete = updater.isDownloadComplete();
    mandatory = updater.isMandatory();
    // The clean-up runs only when a new package still has to be fetched, so a complete stored
    // download is kept.
    if (available && !downloadComplete) {
        boost::this_thread::interruption_point();
        updater.cleanup();
    }
}

CheckForUpdateTask::CheckForUpdateTask(const Datafile& datafile) : impl_(std::make_shared<Impl>(datafile)) {}

CheckForUpdateTask::~CheckForUpdateTask() = default;

void CheckForUpdateTask::run() {
    try {
        impl_->check(this);
    } catch (const std::exception& error) {
        QV_LOG_ERROR(kLog, "The update check failed: " << error.what());
        impl_->available = false;
        impl_->downloadComplete = false;
        impl_->mandatory = false;
    }
}

void CheckForUpdateTask::setDatafile(const Datafile& datafile) { impl_->datafile = datafile; }

void CheckForUpdateTask::setCheckArguments(const std::string& currentVersion, const std::string& deviceId,
                                           const std::string& channel) {
    impl_->currentVersion = currentVersion;
    impl_->deviceId = deviceId;
    impl_->channel = channel;
}

bool CheckForUpdateTask::isUpdateAvailable() const { return impl_->available; }
bool CheckForUpdateTask::isDownloadComplete() const { return impl_->downloadComplete; }
bool CheckForUpdateTask::isMandatory() const { return impl_->mandatory; }

}  // namespace VPN
}  // namespace qvUP
