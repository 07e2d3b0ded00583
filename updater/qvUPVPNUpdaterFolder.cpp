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
    const boost::filesystem::path folder = path();
    if (boost::filesystem::exists(folder)) qvFS::Operations::deleteAllRecursive(folder, true);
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
