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
        if (!updateTask || updateTask->isDone()) {
            const std::weak_ptr<Impl> self = weak_from_this();
            task = std::make_shared<UpdateTask>([self, installer, argument, requester](const qvCOR::AsyncTask& running) {
                if (const std::shared_ptr<Impl> impl = self.lock()) impl->runUpdate(installer, argument, requester, running);
            });
            updateTask = task;
            task->start();
        }
    }
    if (!task) {
        refuseUpdate(installer, requester, "another update is being staged");
    } else if (task->isDone() && !task->began()) {
        refuseUpdate(installer, requester, "the update could not be queued");  // the pool has stopped
    }
}

void Service::Impl::runUpdate(const Path& installer, const Path& argument, const Requester& requester,
                              const qvCOR::AsyncTask& task) {
    const Path folder = installer.parent_path();
    boost::system::error_code error;
    if (!boost::filesystem::exists(folder, error) || error) {
        QV_LOG_ERROR(kLog, "Installer binary dir does not exist: " << folder.string());
        raise("updateError", updateError, requester, std::string(kUpdateFailed));
        return;
    }
    if (!requester.uid) {
        refuseUpdate(installer, requester, "the user who asked cannot be told");
        return;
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
        refuseUpdate(installer, requester, refusal);
        return;
    }
    Path resolved;
    refusal = qvFS::installerRefusal(staged, request.updateFolder, resolved);
    if (refusal.empty() && task.isCancelled()) refusal = "the service is stopping";
    if (!refusal.empty()) {
        UpdateStaging::clear(request.updateFolder);
        refuseUpdate(installer, requester, refusal);
        return;
    }
    // Runs on by itself: the object is dropped, and a helper thread collects the child.
    qvIPC::Process process(resolved, {qvIPC::ProcessArgument::path(stagedArgument)});
    process.setWorkingDirectory(resolved.parent_path());
    if (process.launch()) {
        QV_LOG_INFO(kLog, "VPNService: Running the verified installer " << qvIPC::quotedPath(resolved.string()));
        raise("updateStarted", updateStarted, requester);
        return;
    }
    UpdateStaging::clear(request.updateFolder);
    QV_LOG_ERROR(kLog, "Unable to run Installer binary: " << qvIPC::quotedPath(resolved.string()));
    raise("updateError", updateError, requester, std::string(kUpdateFailed));
}

void Service::Impl::refuseUpdate(const Path& installer, const Requester& requester, const std::string& why) {
    QV_LOG_ERROR(kLog, "Refusing to run the installer " << qvIPC::quotedPath(installer.string()) << ": " << why);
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
}

}  // namespace qvVPN
