// The runner's launch of an update installer: only its own staged and verified copy of the
// package the client downloaded (qvVPNUpdateStaging.h) runs. A request whose paths have not the
// accepted form is refused at once, on the worker. An attempt runs on a thread of its own, one
// at a time for each user and spaced (qvVPNUpdateSlot.h), so that the copy, the digest and the
// unpacking hold up no other client's command on the daemon's worker; the copy of the user's
// files is the user's own, and only a package that is the offered update takes the one staging
// folder, so no user's attempt keeps another's from being staged. Its outcome goes to the
// requester alone.
//
// The attempt's thread is detached: it holds its own copy of the request (the service's values
// copied when it was taken) and the shared update slot, and reaches the runner only through a
// weak reference, to report. A stop waits kUpdateStopDeadline for it and then goes on; an
// attempt abandoned so gives up at its next step and reports and logs nothing.
#include <pthread.h>

#include <boost/filesystem/operations.hpp>
#include <system_error>
#include <thread>

#include "qvCORLog.h"
#include "qvCORSettings.h"
#include "qvCORLogBudget.h"
#include "qvFSOwnershipCheck.h"
#include "qvIPCProcess.h"
#include "qvVPNDeadlines.h"
#include "qvVPNServiceImpl.h"
#include "qvVPNUpdateStaging.h"

namespace qvVPN {
namespace {

using Path = Runner::Path;

constexpr char kUpdateFailed[] = "Update process Failed. Unable to start installer binary.";

enum class Outcome { Started, Failed };

// The requester's received files, released however the attempt ends.
struct ReceivedFiles {
    UpdateStaging::Received files;
    ReceivedFiles() = default;
    ~ReceivedFiles() { UpdateStaging::release(files); }
    ReceivedFiles(const ReceivedFiles&) = delete;
    ReceivedFiles& operator=(const ReceivedFiles&) = delete;
};

// The staging folder, taken for one staging and given back however it ends.
class StagingTaken {
public:
    explicit StagingTaken(UpdateSlot& slot) : slot_(slot) {}
    ~StagingTaken() { slot_.staged(); }
    StagingTaken(const StagingTaken&) = delete;
    StagingTaken& operator=(const StagingTaken&) = delete;

private:
    UpdateSlot& slot_;
};

// Why the staging folder is not to be had now (empty: it was taken).
std::string stagingRefusal(UpdateSlot::Admission admission) {
    switch (admission) {
        case UpdateSlot::Admission::Taken: return {};
        case UpdateSlot::Admission::InstallerRunning:
            return "an installer is running; its files stay until it has exited";
        case UpdateSlot::Admission::Staging: return "another update is being staged";
        default: return "the service is stopping";
    }
}

// U: receives the request's files, stages them and launches what was staged. The staging folder
// is the slot's to remove once a launched installer has exited.
Outcome runUpdate(const UpdateStaging::Request& request, UpdateSlot& slot) {
    // Once the service has gone, nothing more is said: the logging may be gone with it.
    const auto refuse = [&](const std::string& why) {
        if (!slot.abandoned()) Service::Impl::logRefusal(request.installer, why);
        return Outcome::Failed;
    };
    ReceivedFiles received;
    std::string refusal = UpdateStaging::receive(request, received.files);
    if (!refusal.empty()) return refuse(refusal);
    refusal = stagingRefusal(slot.stage(request.updateFolder));
    if (!refusal.empty()) return refuse(refusal);
    const StagingTaken taken(slot);
    Path staged;
    Path stagedArgument;
    refusal = UpdateStaging::stageReceived(request, received.files, staged, stagedArgument);
    if (!refusal.empty()) return refuse(refusal);
    Path resolved;
    refusal = qvFS::installerRefusal(staged, request.updateFolder, {"the update folder", "the staged installer"},
                                     resolved);
    if (refusal.empty() && slot.abandoned()) refusal = "the service is stopping";
    if (!refusal.empty()) {
        UpdateStaging::clear(request.updateFolder);
        return refuse(refusal);
    }
    const auto process =
        std::make_shared<qvIPC::Process>(resolved, qvIPC::ProcessArguments{qvIPC::ProcessArgument::path(stagedArgument)});
    process->setWorkingDirectory(resolved.parent_path());
    if (!process->launch()) {
        UpdateStaging::clear(request.updateFolder);
        QV_LOG_ERROR(kLog, "Unable to run Installer binary: " << qvIPC::quotedPath(resolved.string()));
        return Outcome::Failed;
    }
    QV_LOG_INFO(kLog, "VPNService: Running the verified installer " << qvIPC::quotedPath(resolved.string()));
    if (!slot.watchInstaller(process, request.updateFolder)) {
        QV_LOG_WARN(kLog, "VPNService: the installer's end cannot be watched; its staging folder stays");
    }
    return Outcome::Started;
}

// The request as the attempt needs it, with the service's own values copied now: an abandoned
// attempt may outlive the objects they come from.
UpdateStaging::Request makeRequest(const Path& installer, const Path& argument, uid_t requester,
                                   const std::shared_ptr<UpdateSlot>& slot) {
    UpdateStaging::Request request;
    request.installer = installer;
    request.argument = argument;
    request.requester = requester;
    request.updateFolder = qvCOR::setting(qvCOR::Setting::UpdateFolder);
    if (const qvAI::AppInfo* info = qvAI::AppInfo::instance()) {
        request.version = info->version();
        request.paths = info->paths();
        request.serviceBinary = info->path(qvAI::kServiceBinaryPath);
    }
    request.restartClient = UpdateStaging::installedClient();
    request.copyDeadline = settingMilliseconds(qvCOR::Setting::UpdateCopyTimeout);
    request.cancelled = [slot] { return slot->abandoned(); };
    request.readerAlive = [slot, requester](bool alive) { slot->readerAlive(requester, alive); };
    request.stopSign = slot->stopSign();
    return request;
}

}  // namespace

void Service::Impl::performUpdate(const Path& installer, const Path& argument, const Requester& requester) {
    QV_LOG_DEBUG(kLog, "VPNService: Requesting Perform Update...");
    if (!requester.uid) return refuseUpdate(installer, requester, "the user who asked cannot be told");
    // The form first, before anything the request names is looked at: a request refused so costs
    // no attempt.
    Path updater;
    if (const std::string form = UpdateStaging::formRefusal(installer, argument, updater); !form.empty()) {
        return refuseUpdate(installer, requester, form);
    }
    switch (updateSlot->take(*requester.uid, qvCOR::setting(qvCOR::Setting::UpdateFolder))) {
        case UpdateSlot::Admission::Taken: break;
        case UpdateSlot::Admission::InstallerRunning:
            return refuseUpdate(installer, requester, "an installer is running; its files stay until it has exited");
        case UpdateSlot::Admission::UnderWay:
        case UpdateSlot::Admission::Staging:
            return refuseUpdate(installer, requester,
                                "an earlier update attempt of uid " + std::to_string(*requester.uid) + " is under way");
        case UpdateSlot::Admission::ReaderAlive:
            return refuseUpdate(installer, requester,
                                "the reading of uid " + std::to_string(*requester.uid) +
                                    "'s files for an earlier update has not ended: a read there never returned (the "
                                    "reader, killed, ends when that file system answers or goes)");
        case UpdateSlot::Admission::TooSoon:
            return refuseUpdate(installer, requester,
                                "uid " + std::to_string(*requester.uid) + " asked for an update less than " +
                                    std::to_string(UpdateSlot::kRequesterSpacing.count()) + " milliseconds ago");
        case UpdateSlot::Admission::Stopped: return refuseUpdate(installer, requester, "the service is stopping");
    }
    const std::shared_ptr<UpdateSlot> slot = updateSlot;
    const std::weak_ptr<Impl> self = weak_from_this();
    UpdateStaging::Request request = makeRequest(installer, argument, *requester.uid, slot);
    try {
        std::thread([self, slot, request = std::move(request), requester] {
            pthread_setname_np(pthread_self(), "vpn-update");
            // The attempt's lines are the requester's, a member (only members are served).
            const qvCOR::LogBudget::Scope cause(qvCOR::LogBudget::Source::member(*requester.uid));
            const Outcome outcome = runUpdate(request, *slot);
            // Over before it is announced, so a requester told of it may ask again at once.
            if (!slot->finish(*requester.uid)) return;  // abandoned: the runner may be gone
            if (const std::shared_ptr<Impl> impl = self.lock()) {
                if (outcome == Outcome::Started) {
                    impl->raise("updateStarted", impl->updateStarted, requester);
                } else {
                    impl->raise("updateError", impl->updateError, requester, std::string(kUpdateFailed));
                }
            }
            slot->reported();
        }).detach();
    } catch (const std::system_error& error) {
        if (slot->finish(*requester.uid)) slot->reported();
        refuseUpdate(installer, requester, std::string("the update attempt could not be started: ") + error.what());
    }
}

void Service::Impl::logRefusal(const Path& installer, const std::string& why) {
    QV_LOG_ERROR(kLog, "Refusing to run the installer " << qvIPC::quotedPath(installer.string()) << ": " << why);
}

void Service::Impl::refuseUpdate(const Path& installer, const Requester& requester, const std::string& why) {
    logRefusal(installer, why);
    raise("updateError", updateError, requester, std::string(kUpdateFailed));
}

void Service::Impl::endUpdateTask() {
    if (updateSlot->abandon(kUpdateStopDeadline)) return;
    QV_LOG_WARN(kLog, "VPNService: the update attempt did not end within " << kUpdateStopDeadline.count()
                                                                           << " milliseconds; it is left behind");
}

}  // namespace qvVPN
