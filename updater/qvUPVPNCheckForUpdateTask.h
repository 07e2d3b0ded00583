#pragma once
// qvUP::VPN::CheckForUpdateTask: the update check of the VPN updater, in the background. Its run
// makes a temporary updater on the task's data file, runs the framework's check with the stored
// arguments and keeps three flags:
//
//     available         an update is known and its package still has to be downloaded
//     downloadComplete  the stored package is complete
//     mandatory         the stored update is not of normal priority
//
// A check that returns false leaves all three false. When an update is available and not yet
// downloaded, the updater folder (an earlier unpacking's files) is deleted before the new
// download (unless an unpacking is outstanding, qvUPVPNUpdaterFolder.h). An exception inside the
// check is logged and leaves the three flags false, so the run still completes. A cancel
// aborts the update request; interruption points come before and right after the check and
// before the clean-up, so a cancelled check ends as interrupted.
//
// Owned by shared pointers (the updater's and the pool's); set up on the caller's thread before
// start, run on one pool thread; the flags are read after completion. Logger "vpn-updater".
#include <memory>
#include <string>

#include "qvCORAsyncTask.h"

namespace qvUP {

class Datafile;

namespace VPN {

class CheckForUpdateTask : public qvCOR::AsyncTask {
public:
    explicit CheckForUpdateTask(const Datafile& datafile);
    ~CheckForUpdateTask() override;

    void run() override;
    std::string name() const override { return "CheckForUpdateTask"; }

    void setDatafile(const Datafile& datafile);
    void setCheckArguments(const std::string& currentVersion, const std::string& deviceId, const std::string& channel);

    bool isUpdateAvailable() const;
    bool isDownloadComplete() const;
    bool isMandatory() const;

    class Impl;

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace VPN
}  // namespace qvUP
