/*
 * BaseUpdater forwards to a shared Impl, which holds the cached update record (Config) mirrored in
 * a Datafile, the availability flag and at most one DownloadTask. check asks the Update API and
 * compares the current, stored and answered versions, storing the answer only when it is newer
 * than both. If the request fails, check falls back on the stored record. startDownload makes a
 * task whose completed or interrupted signal clears the slot and raises downloadFinished. The
 * destructor cancels and waits for a running task. Every read of the record goes through reloaded,
 * which first refreshes config from the datafile.
 */
#include "qvUPBaseUpdater.h"

#include <atomic>
#include <mutex>

#include "qvCORLog.h"
#include "qvUPDatafile.h"
#include "qvUPDownloadTask.h"
#include "qvUPUpdateAPI.h"
#include "qvUPVersion.h"

namespace qvUP {

namespace {

const char kLogger[] = "updater";
// An API error with this code means no update; the stored record is then reset to an empty Config.
const int32_t kNoUpdateError = 1900;

void logCurrentIsNewer(const std::string& current, const std::string& update) {
    QV_LOG_DEBUG(kLogger, "Current version (" << current << ") >= update " << "version (" << update << ")");
}

}  // namespace

class BaseUpdater::Impl : public std::enable_shared_from_this<BaseUpdater::Impl> {
public:
    Impl() : datafile(Datafile::ApplicationCache()) {}

    // An unreadable datafile or an invalid stored record leaves the cached config as it was.
    void reload() {
        Config stored;
        if (datafile.readConfig(stored) && stored.isValid()) {
            std::lock_guard<std::mutex> lock(mutex);
            config = stored;
        }
    }

    Config reloaded() {
        reload();
        std::lock_guard<std::mutex> lock(mutex);
        return config;
    }

    // Memory is updated under the lock, and the datafile is written after the lock is released.
    void store(const Config& record) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            config = record;
        }
        datafile.writeConfig(record);
    }

    bool check(const std::string& current, const std::string& deviceId, const std::string& channel);
    bool fallBackOnStoredRecord(const std::string& current);
    void onDownloadEnded();

    FinishedSignal downloadFinished;
    std::atomic<bool> updateAvailable{false};
    // Handed to each request through setTask; setRequestTask may change it from another thread.
    std::atomic<qvCOR::AsyncTask*> requestTask{nullptr};
    // A reference: setDatafile assigns to the object ApplicationCache returned and does not rebind
    // this member.
    Datafile& datafile;
    std::mutex mutex;  // config, downloadTask, bodyLimit
    Config config;
    std::shared_ptr<DownloadTask> downloadTask;
    uint64_t bodyLimit = DownloadTask::kMaxPackageBytes;
};

bool BaseUpdater::Impl::check(const std::string& current, const std::string& deviceId, const std::string& channel) {
    UpdateAPI request(current, deviceId, channel);
    request.setTask(requestTask);
    QV_LOG_INFO(kLogger, "Checking " << request.endpointUrl() << " for update from version " << current << ".");
    request.perform();

    if (request.isUpdateAvailable()) {
        QV_LOG_DEBUG(kLogger, "Update API reports an available update.");
        const Config stored = reloaded();
        const Config answer(request);
        const Version currentVersion(current);
        const Version storedVersion(stored.newVersion());
        const Version answerVersion(answer.newVersion());
        // Example: stored 2.1, answer 2.0. With current 1.9 the stored record is kept and the
        // answer is not stored; with current 2.1 the result is false.
        if (stored.isValid() && storedVersion >= answerVersion) {
            if (currentVersion >= storedVersion) {
                logCurrentIsNewer(current, stored.newVersion());
                updateAvailable = false;
                return false;
            }
            QV_LOG_DEBUG(kLogger, "Stored version (" << stored.newVersion() << ") >= API version ("
                                                     << answer.newVersion() << ")");
            // Returns true even when the download is complete; then only updateAvailable is false.
            updateAvailable = !stored.isDownloadComplete();
            QV_LOG_DEBUG(kLogger, (stored.isDownloadComplete() ? "Download is already complete."
                                                               : "Restarting the stored version download."));
            return true;
        }
        // Reached when no valid record is stored or the answer is newer than it. If current equals
        // the answer (2.0 and 2.0), nothing is stored and the result is false.
        if (currentVersion >= answerVersion) {
            logCurrentIsNewer(current, answer.newVersion());
            updateAvailable = false;
            return false;
        }
        QV_LOG_DEBUG(kLogger, "API version (" << answer.newVersion() << ") ready for download.");
        updateAvailable = true;
        store(answer);
        return true;
    }

    switch (request.statusCode()) {
        case qvAPI::kStatusAPIError:
            // The first error with the no-update code wins; any errors listed before it are logged
            // first.
            for (const qvAPI::Error& error : request.errors()) {
                if (error.code == kNoUpdateError) {
                    QV_LOG_INFO(kLogger, "Update API reports that no update is available.");
                    store(Config());
                    return false;
                }
                QV_LOG_ERROR(kLogger, "Update API error (#" << error.code << ") checking for update: " << error.message);
            }
            break;
        case qvAPI::kStatusBadReply: QV_LOG_ERROR(kLogger, "Response parsing error with Update API."); break;
        case qvAPI::kStatusHttpError:
            QV_LOG_ERROR(kLogger, "HTTP Error checking Update API: " << request.httpStatus());
            break;
        case qvAPI::kStatusNetworkError:
            QV_LOG_ERROR(kLogger, "Network Error checking Update API: " << request.networkCode());
            break;
        default: break;
    }
    // Every outcome except "no update" ends here, including statuses the switch does not name.
    return fallBackOnStoredRecord(current);
}

bool BaseUpdater::Impl::fallBackOnStoredRecord(const std::string& current) {
    // Cleared first, so each early return below leaves it false.
    updateAvailable = false;
    QV_LOG_INFO(kLogger, "API call failed; checking previous cached result.");
    const Config stored = reloaded();
    if (!stored.isValid()) return false;
    if (Version(current) >= Version(stored.newVersion())) {
        logCurrentIsNewer(current, stored.newVersion());
        return false;
    }
    updateAvailable = !stored.isDownloadComplete();
    if (stored.isDownloadComplete()) {
        QV_LOG_INFO(kLogger, "Latest known updated is ready for install.");
    } else {
        QV_LOG_INFO(kLogger, "Update to version " << stored.newVersion() << " is available from " << stored.url());
    }
    return true;
}

void BaseUpdater::Impl::onDownloadEnded() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        downloadTask.reset();
    }
    // The slot is cleared before the signal, so a handler may call startDownload again.
    downloadFinished();
}

BaseUpdater::BaseUpdater() : impl_(std::make_shared<Impl>()) {}

BaseUpdater::~BaseUpdater() {
    // The task is copied under the lock, and cancel and wait run outside it, because the task's
    // end runs onDownloadEnded, which takes the same mutex.
    std::shared_ptr<DownloadTask> task;
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        task = impl_->downloadTask;
    }
    if (task) {
        task->cancel();
        task->waitForCompletion();
    }
}

bool BaseUpdater::checkForUpdate(const std::string& currentVersion, const std::string& deviceId,
                                 const std::string& channel) {
    return impl_->check(currentVersion, deviceId, channel);
}

bool BaseUpdater::isUpdateAvailable() const { return impl_->updateAvailable; }

// Each call rereads the datafile.
bool BaseUpdater::isDownloadComplete() { return impl_->reloaded().isDownloadComplete(); }

bool BaseUpdater::isMandatory() { return impl_->reloaded().isMandatory(); }

Config BaseUpdater::config() { return impl_->reloaded(); }

void BaseUpdater::reloadConfig() { impl_->reload(); }

void BaseUpdater::resetConfig() { impl_->store(Config()); }

void BaseUpdater::startDownload() {
    std::shared_ptr<DownloadTask> task;
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        // While a download runs, another call returns without starting a second one.
        if (impl_->downloadTask) return;
        task = std::make_shared<DownloadTask>(impl_->datafile);
        // Completed, interrupted (a cancel-all of the pool) or ended by an exception (then the
        // task still completes): each drops the task, so a later download can start.
        const auto slot = qvCOR::AsyncTask::Signal::slot_type([impl = impl_.get()](std::weak_ptr<qvCOR::AsyncTask>) {
                              impl->onDownloadEnded();
                          }).track_foreign(std::weak_ptr<Impl>(impl_));
        task->completed.connect(slot);
        task->interrupted.connect(slot);
        // The task gets config and bodyLimit as they stand at this call, read under the lock.
        task->setConfig(impl_->config);
        task->setDatafile(impl_->datafile);
        task->setBodyLimit(impl_->bodyLimit);
        impl_->downloadTask = task;
    }
    // Started after the lock is released, since the task's end takes the same mutex in
    // onDownloadEnded.
    task->start();
}

BaseUpdater::FinishedSignal& BaseUpdater::downloadFinishedSignal() { return impl_->downloadFinished; }

Datafile& BaseUpdater::datafile() { return impl_->datafile; }

void BaseUpdater::setDatafile(const Datafile& datafile) { impl_->datafile = datafile; }

bool BaseUpdater::cleanup() { return cleanupImpl(); }

void BaseUpdater::setRequestTask(qvCOR::AsyncTask* task) { impl_->requestTask = task; }

void BaseUpdater::setDownloadBodyLimit(uint64_t bytes) {
    // Applies only to downloads started after this call.
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->bodyLimit = bytes;
}

}  // namespace qvUP
