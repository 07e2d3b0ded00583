#include "qvVPNUpdateSlot.h"

#include <boost/filesystem/operations.hpp>
#include <cctype>
#include <system_error>
#include <thread>

#include "qvCORAsyncTask.h"
#include "qvCORLog.h"
#include "qvIPCProcess.h"
#include "qvIPCProcessArgument.h"
#include "qvVPNUpdateStaging.h"

namespace qvVPN {
namespace {

namespace fs = boost::filesystem;

bool below(const fs::path& path, const fs::path& folder) {
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
        if (p == path.end() || *p != *f) return false;
    }
    return true;
}

// Whether a process runs a program from the staging folder or works in it. The folder is root's
// alone (0700), so only root's processes can: an installer and what it started.
bool stagingInUse(const fs::path& updateFolder) {
    boost::system::error_code error;
    const fs::path staging = fs::canonical(updateFolder / UpdateStaging::kStagingFolderName, error);
    if (error) return false;
    for (fs::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
        for (const char* link : {"exe", "cwd"}) {
            boost::system::error_code unreadable;
            const fs::path target = fs::read_symlink(it->path() / link, unreadable);
            if (!unreadable && below(target, staging)) return true;
        }
    }
    return false;
}

// A task that is never run: its cancelled flag is the slot's stop sign.
class StopSign : public qvCOR::AsyncTask {
public:
    void run() override {}
    std::string name() const override { return "UpdateStopSign"; }
};

}  // namespace

UpdateSlot::UpdateSlot() : stopSign_(std::make_shared<StopSign>()) {}

UpdateSlot::Admission UpdateSlot::take(uid_t requester, const fs::path& updateFolder, Clock::time_point now) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (abandoned_) return Admission::Stopped;
    if (installerRunning_) return Admission::InstallerRunning;
    if (underWay_.count(requester) != 0) return Admission::UnderWay;
    if (readers_.count(requester) != 0) return Admission::ReaderAlive;
    // Only the users seen within the spacing are kept: the map stays as small as the number of
    // users that asked in the last second.
    for (auto it = lastTaken_.begin(); it != lastTaken_.end();) {
        it = now - it->second >= kRequesterSpacing ? lastTaken_.erase(it) : std::next(it);
    }
    if (lastTaken_.count(requester) != 0) return Admission::TooSoon;
    if (stagingInUse(updateFolder)) return Admission::InstallerRunning;
    lastTaken_[requester] = now;
    underWay_.insert(requester);
    return Admission::Taken;
}

UpdateSlot::Admission UpdateSlot::stage(const fs::path& updateFolder) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (abandoned_) return Admission::Stopped;
    if (installerRunning_) return Admission::InstallerRunning;
    if (staging_) return Admission::Staging;
    // Since the attempt was taken, an installer of a previous run may have begun its work.
    if (stagingInUse(updateFolder)) return Admission::InstallerRunning;
    staging_ = true;
    return Admission::Taken;
}

void UpdateSlot::staged() {
    std::lock_guard<std::mutex> lock(mutex_);
    staging_ = false;
}

void UpdateSlot::readerAlive(uid_t requester, bool alive) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (alive) {
        ++readers_[requester];
    } else if (--readers_[requester] <= 0) {
        readers_.erase(requester);
    }
}

bool UpdateSlot::finish(uid_t requester) {
    std::lock_guard<std::mutex> lock(mutex_);
    underWay_.erase(requester);
    changed_.notify_all();
    if (abandoned_) return false;
    ++reporting_;
    return true;
}

void UpdateSlot::reported() {
    std::lock_guard<std::mutex> lock(mutex_);
    --reporting_;
    changed_.notify_all();
}

bool UpdateSlot::abandoned() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return abandoned_;
}

bool UpdateSlot::watchInstaller(const std::shared_ptr<qvIPC::Process>& installer,
                                const boost::filesystem::path& updateFolder) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        installerRunning_ = true;
    }
    try {
        // Detached: the installer may outlive the service (it may be what stops it); the thread
        // holds the child and this slot, nothing of the runner.
        std::thread([self = shared_from_this(), installer, updateFolder] {
            const int status = installer->wait();
            self->installerEnded(updateFolder, status);
        }).detach();
        return true;
    } catch (const std::system_error&) {
        std::lock_guard<std::mutex> lock(mutex_);
        installerRunning_ = false;
        return false;
    }
}

void UpdateSlot::installerEnded(const boost::filesystem::path& updateFolder, int status) {
    // Removed before the slot opens, so that no new attempt's staging meets the old one.
    UpdateStaging::clear(updateFolder);
    std::lock_guard<std::mutex> lock(mutex_);
    installerRunning_ = false;
    changed_.notify_all();
    // Said with the slot open (whoever reads it may ask again), and only while the service has
    // not stopped: its logging may be gone after, and the stop takes this lock first.
    if (abandoned_) return;
    QV_LOG_INFO(kLog, "VPNService: the installer launched from "
                          << qvIPC::quotedPath((updateFolder / UpdateStaging::kStagingFolderName).string())
                          << " has exited with status " << status << "; its staging folder is removed");
}

bool UpdateSlot::abandon(std::chrono::milliseconds deadline) {
    stopSign_->cancel();
    std::unique_lock<std::mutex> lock(mutex_);
    abandoned_ = true;
    return changed_.wait_for(lock, deadline, [this] { return underWay_.empty() && reporting_ == 0; });
}

}  // namespace qvVPN
