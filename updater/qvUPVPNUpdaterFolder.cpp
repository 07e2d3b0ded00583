#include "qvUPVPNUpdaterFolder.h"

#include <boost/filesystem/operations.hpp>
#include <mutex>

#include "qvAIAppInfo.h"
#include "qvUPVPNLog.h"
#include "qvFSOperations.h"
#include "qvUPVPNPackageLayout.h"

namespace qvUP {
namespace VPN {

namespace {

struct Guard {
    std::mutex mutex;
    int outstanding = 0;  // guarded by mutex
};

Guard& guard() {
    static Guard* made = new Guard;  // never destroyed: tasks may end during exit
    return *made;
}

}  // namespace

boost::filesystem::path UpdaterFolder::path() {
    const qvAI::AppInfo* info = qvAI::AppInfo::instance();
    const boost::filesystem::path cache = info ? info->path(qvAI::kApplicationCachePath) : boost::filesystem::path();
    return cache / Layout::kUpdaterFolderName;
}

void UpdaterFolder::remove() {
    std::lock_guard<std::mutex> lock(guard().mutex);
    if (guard().outstanding > 0) {
        QV_LOG_INFO(kLog, "An update package is being unpacked: the updater folder stays.");
        return;
    }
    // The error_code forms: an entry the user may not read (an installer's, left as root) is
    // logged, never thrown at the caller (the update controller, the update check).
    const boost::filesystem::path folder = path();
    boost::system::error_code error;
    const boost::filesystem::file_status status = boost::filesystem::status(folder, error);
    if (error) {
        QV_LOG_ERROR(kLog, "The updater folder " << folder << " cannot be inspected: " << error.message());
        return;
    }
    if (!boost::filesystem::exists(status)) return;
    qvFS::Operations::deleteAllRecursive(folder, true, error);
    if (error) QV_LOG_WARN(kLog, "The updater folder " << folder << " was not cleared completely: " << error.message());
}

UpdaterFolder::Claim::Claim() {
    std::lock_guard<std::mutex> lock(guard().mutex);
    ++guard().outstanding;
}

UpdaterFolder::Claim::~Claim() {
    std::lock_guard<std::mutex> lock(guard().mutex);
    --guard().outstanding;
}

}  // namespace VPN
}  // namespace qvUP
