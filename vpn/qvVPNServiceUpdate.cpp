// The runner's launch of an update installer: only its own staged and verified copy of the
// package the client downloaded (qvVPNUpdateStaging.h) runs. The attempt runs as a task on the
// shared pool, one at a time, so that the copy, the digest and the unpacking hold up no other
// client's command on the daemon's worker; its outcome goes to the requester alone.
#include <boost/filesystem/operations.hpp>
#include <atomic>
#include <functional>

#include "qvCORAsyncTask.h"
#include "qvCORLog.h"
#include "qvCORSettings.h"
#include "qvFSOwnershipCheck.h"
#include "qvIPCProcess.h"
#include "qvVPNServiceImpl.h"
#include "qvVPNUpdateStaging.h"

namespace qvVPN {
namespace {

constexpr char kUpdateFailed[] = "Update process Failed. Unable to start installer binary.";

// One update attempt on a pool thread (Service::Impl::runUpdate).
class UpdateTask : public qvCOR::AsyncTask {
public:
    using Work = std::function<void(const qvCOR::AsyncTask&)>;

    explicit UpdateTask(Work work) : work_(std::move(work)) {}
    void run() override {
        began_ = true;
        work_(*this);
    }
    std::string name() const override { return "UpdateTask"; }
    bool began() const { return began_; }

private:
    Work work_;
    std::atomic<bool> began_{false};
};

}  // namespace

void Service::Impl::performUpdate(const Path& installer, const Path& argument, const Requester& requester) {
    QV_LOG_DEBUG(kLog, "VPNService: Requesting Perform Update...");
    std::shared_ptr<UpdateTask> task;
    {
        Lock lock(mutex);
        if (!updateUnderWay) {
            const std::weak_ptr<Impl> self = weak_from_this();
            task = std::make_shared<UpdateTask>([self, installer, argument, requester](const qvCOR::AsyncTask& running) {
                const std::shared_ptr<Impl> impl = self.lock();
                if (!impl) return;
                const UpdateOutcome outcome = impl->runUpdate(installer, argument, requester, running);
                {
                    Lock over(impl->mutex);
                    impl->updateUnderWay = false;
                }
                if (outcome == UpdateOutcome::Started) {
                    impl->raise("updateStarted", impl->updateStarted, requester);
                } else {
                    impl->raise("updateError", impl->updateError, requester, std::string(kUpdateFailed));
                }
            });
            updateUnderWay = true;
            updateTask = task;
            task->start();
        }
    }
    if (!task) {
        refuseUpdate(installer, requester, "another update is being staged");
    } else if (task->isDone() && !task->began()) {
        {
            Lock lock(mutex);
            updateUnderWay = false;
        }
        refuseUpdate(installer, requester, "the update could not be queued");  // the pool has stopped
    }
}

Service::Impl::UpdateOutcome Service::Impl::runUpdate(const Path& installer, const Path& argument,
                                                      const Requester& requester, const qvCOR::AsyncTask& task) {
    const Path folder = installer.parent_path();
    boost::system::error_code error;
    if (!boost::filesystem::exists(folder, error) || error) {
        QV_LOG_ERROR(kLog, "Installer binary dir does not exist: " << folder.string());
        return UpdateOutcome::Failed;
    }
    if (!requester.uid) {
        logRefusal(installer, "the user who asked cannot be told");
        return UpdateOutcome::Failed;
    }
    // The client's files only tell where its package lies: what runs is the service's own
    // verified copy in its staging folder.
    UpdateStaging::Request request;
    request.installer = installer;
    request.argument = argument;
    request.requester = *requester.uid;
    request.updateFolder = qvCOR::setting(qvCOR::Setting::UpdateFolder);
    request.cancelled = [&task] { return task.isCancelled(); };
    Path staged;
    Path stagedArgument;
    std::string refusal = UpdateStaging::stage(request, staged, stagedArgument);
    if (!refusal.empty()) {
        logRefusal(installer, refusal);
        return UpdateOutcome::Failed;
    }
    Path resolved;
    refusal = qvFS::installerRefusal(staged, request.updateFolder, {"the update folder", "the staged installer"},
                                     resolved);
    if (refusal.empty() && task.isCancelled()) refusal = "the service is stopping";
    if (!refusal.empty()) {
        UpdateStaging::clear(request.updateFolder);
        logRefusal(installer, refusal);
        return UpdateOutcome::Failed;
    }
    // Runs on by itself: the object is dropped, and a helper thread collects the child.
    qvIPC::Process process(resolved, {qvIPC::ProcessArgument::path(stagedArgument)});
    process.setWorkingDirectory(resolved.parent_path());
    if (process.launch()) {
        QV_LOG_INFO(kLog, "VPNService: Running the verified installer " << qvIPC::quotedPath(resolved.string()));
        return UpdateOutcome::Started;
    }
    UpdateStaging::clear(request.updateFolder);
    QV_LOG_ERROR(kLog, "Unable to run Installer binary: " << qvIPC::quotedPath(resolved.string()));
    return UpdateOutcome::Failed;
}

void Service::Impl::logRefusal(const Path& installer, const std::string& why) {
    QV_LOG_ERROR(kLog, "Refusing to run the installer " << qvIPC::quotedPath(installer.string()) << ": " << why);
}

void Service::Impl::refuseUpdate(const Path& installer, const Requester& requester, const std::string& why) {
    logRefusal(installer, why);
    raise("updateError", updateError, requester, std::string(kUpdateFailed));
}

void Service::Impl::endUpdateTask() {
    std::shared_ptr<qvCOR::AsyncTask> task;
    {
        Lock lock(mutex);
        task = std::move(updateTask);
    }
    if (!task) return;
    task->cancel();
    task->waitForCompletion();
    Lock lock(mutex);
    updateUnderWay = false;  // a task cancelled before it began never ends its attempt itself
}

}  // namespace qvVPN
