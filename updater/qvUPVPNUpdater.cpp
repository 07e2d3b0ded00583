/*
 * Runs at most one check and one unpacking at a time: each start reserves its task slot under the
 * mutex, wires the task's end signals to onCheckEnded or onUnarchiveEnded and starts it, and each
 * end handler clears the slot only while it still holds that task, then raises the public signal.
 * close sets closing so no new task starts, then cancels and waits for both tasks.
 */
#include "qvUPVPNUpdater.h"

#include "qvUPVPNLog.h"
#include "qvUPDatafile.h"
#include "qvUPVPNUpdaterFolder.h"
#include "qvUPVPNUpdaterImplVPN.h"

namespace qvUP {
namespace VPN {

void Updater::ImplVPN::checkForUpdate(const std::string& currentVersion, const std::string& deviceId) {
    std::shared_ptr<CheckForUpdateTask> task;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (checkTask || closing) return;
        task = std::make_shared<CheckForUpdateTask>(owner->datafile());
        checkTask = task;
    }
    task->setDatafile(owner->datafile());
    task->setCheckArguments(currentVersion, deviceId, "");
    const std::weak_ptr<ImplVPN> weak = shared_from_this();
    const std::weak_ptr<CheckForUpdateTask> weakTask = task;
    // The lambdas hold the task only weakly, so the task's own signal does not keep the task
    // alive. track_foreign on the ImplVPN makes signals2 skip the slot once ImplVPN is gone, which
    // keeps the captured this usable whenever the slot runs.
    task->completed.connect(qvCOR::AsyncTask::Signal::slot_type([this, weakTask](std::weak_ptr<qvCOR::AsyncTask>) {
                                onCheckEnded(weakTask.lock(), true);
                            }).track_foreign(weak));
    task->interrupted.connect(qvCOR::AsyncTask::Signal::slot_type([this, weakTask](std::weak_ptr<qvCOR::AsyncTask>) {
                                  onCheckEnded(weakTask.lock(), false);
                              }).track_foreign(weak));
    task->start();
}

void Updater::ImplVPN::onCheckEnded(const std::shared_ptr<CheckForUpdateTask>& task, bool completed) {
    bool quiet;
    {
        // The check is over before it is reported, so a check asked for on hearing the answer runs.
        std::lock_guard<std::mutex> lock(mutex);
        // Only an interrupted check during close is silenced; a check that completed during close
        // still raises updateChecked.
        quiet = closing && !completed;
        if (checkTask == task) checkTask.reset();
    }
    // A null task means the weak pointer no longer resolved, so there are no flags to read.
    if (quiet || !task) return;
    if (completed) {
        updateChecked(task->isDownloadComplete(), task->isUpdateAvailable(), task->isMandatory());
    } else {
        QV_LOG_INFO(kLog, "The update check was interrupted.");
        updateChecked(false, false, false);
    }
}

void Updater::ImplVPN::unarchiveUpdate() {
    std::shared_ptr<UnarchiveTask> task;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (closing) return;
        if (unarchiveTask) {
            QV_LOG_INFO(kLog, "An update package is being unpacked already.");
            return;
        }
        task = std::make_shared<UnarchiveTask>(owner->datafile());
        unarchiveTask = task;
    }
    const std::weak_ptr<ImplVPN> weak = shared_from_this();
    const std::weak_ptr<UnarchiveTask> weakTask = task;
    task->connectStatus(UnarchiveTask::StatusSignal::slot_type([this, weakTask](Signals::UnarchiveStatusTypes status) {
                            onUnarchiveEnded(weakTask.lock(), &status);
                        }).track_foreign(weak));
    task->interrupted.connect(qvCOR::AsyncTask::Signal::slot_type([this, weakTask](std::weak_ptr<qvCOR::AsyncTask>) {
                                  onUnarchiveEnded(weakTask.lock(), nullptr);
                              }).track_foreign(weak));
    task->setDatafile(owner->datafile());
    task->start();
}

void Updater::ImplVPN::onUnarchiveEnded(const std::shared_ptr<UnarchiveTask>& task,
                                        const Signals::UnarchiveStatusTypes* status) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        // The comparison keeps the handler of an older task from clearing the slot of a newer one.
        if (unarchiveTask == task) unarchiveTask.reset();
    }
    // A null status comes from the interrupted signal, which clears the slot but raises nothing.
    if (status != nullptr) unarchiveStatus(*status);
}

void Updater::ImplVPN::close() {
    std::shared_ptr<CheckForUpdateTask> check;
    std::shared_ptr<UnarchiveTask> unarchive;
    {
        std::lock_guard<std::mutex> lock(mutex);
        closing = true;
        check = checkTask;
        unarchive = unarchiveTask;
    }
    // A task skipped while queued, or dropped by a stopped pool, is done as well.
    for (const std::shared_ptr<qvCOR::AsyncTask>& task : {std::shared_ptr<qvCOR::AsyncTask>(check),
                                                           std::shared_ptr<qvCOR::AsyncTask>(unarchive)}) {
        if (!task) continue;
        // Cancelling and waiting happen outside the lock because the end handlers take the same
        // mutex and may run while close waits; holding it here would block them.
        task->cancel();
        task->waitForCompletion();
    }
    // The slots are cleared even when no end handler ran for a task, so close leaves no task
    // referenced.
    std::lock_guard<std::mutex> lock(mutex);
    checkTask.reset();
    unarchiveTask.reset();
}

Updater::Updater() : implVPN_(std::make_shared<ImplVPN>(this)) {}

Updater::~Updater() { implVPN_->close(); }

void Updater::checkForUpdate(const std::string& currentVersion, const std::string& deviceId) {
    implVPN_->checkForUpdate(currentVersion, deviceId);
}

void Updater::unarchiveUpdate() { implVPN_->unarchiveUpdate(); }

Updater::CheckedSignal& Updater::updateCheckedSignal() { return implVPN_->updateChecked; }

Updater::UnarchiveSignal& Updater::unarchiveStatusSignal() { return implVPN_->unarchiveStatus; }

bool Updater::saveInstallerConfigFile(boost::filesystem::path& path, int32_t port) {
    return implVPN_->saveInstallerConfigFile(path, port);
}

bool Updater::applyUpdateImpl() { return implVPN_->applyUpdateImpl(); }

bool Updater::cleanupImpl() {
    // The return is true even when remove keeps the folder, because an unpacking is outstanding or
    // the deletion failed.
    UpdaterFolder::remove();
    return true;
}

}  // namespace VPN
}  // namespace qvUP
