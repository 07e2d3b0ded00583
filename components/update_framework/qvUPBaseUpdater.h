#pragma once
// qvUP::BaseUpdater: keeps an update record in step with the update data file, asks the update
// service for a newer version (checkForUpdate), answers whether an update is available,
// downloaded and mandatory, and starts the package download. The client's VPN updater derives
// from it; every updater works on the process-wide data file, so the stored record is what
// connects them.
//
// Reload rule (config, reloadConfig, isDownloadComplete, isMandatory and the check): the stored
// record replaces the updater's when it reads and is valid; otherwise the updater keeps its own.
//
// The check's decision (C current version, S stored record after the reload, A the service's
// answer; versions compare as qvUP::Version):
//
//     service names an update   S valid and S >= A:  C >= S -> false, not available
//                                                    else   -> true, available = S incomplete
//                               otherwise:           C >= A -> false, not available
//                                                    else   -> true, available; S := A, stored
//     service error 1900        record emptied and stored -> false (available unchanged)
//     any other failure         S invalid -> false; C >= S -> false; else true, available =
//                               S incomplete (available is false on every false here)
//
// Threads: checkForUpdate blocks on a web request and runs on a pool thread (the VPN
// updater's check task, with an updater of its own). The download runs as a DownloadTask on
// the pool; its end (completed, interrupted or after an exception) drops the held task and
// raises downloadFinished on the task's thread, so a cancel-all of the pool never leaves an
// updater unable to download again. A mutex of the implementation guards the record and the
// held task; the available flag is atomic. The destructor cancels a held download and waits
// for it (a task skipped while queued counts as done). Logger "updater".
#include <boost/signals2/signal.hpp>
#include <memory>
#include <string>

#include "qvUPConfig.h"

namespace qvCOR {
class AsyncTask;
}

namespace qvUP {

class Datafile;

class BaseUpdater {
public:
    using FinishedSignal = boost::signals2::signal<void()>;

    BaseUpdater();
    virtual ~BaseUpdater();
    BaseUpdater(const BaseUpdater&) = delete;
    BaseUpdater& operator=(const BaseUpdater&) = delete;

    // True when a version newer than currentVersion is known (from the service or the stored
    // record) and the updater's record describes it.
    bool checkForUpdate(const std::string& currentVersion, const std::string& deviceId, const std::string& channel);
    // The known update's package still has to be downloaded (as the last check left it).
    bool isUpdateAvailable() const;
    bool isDownloadComplete();
    bool isMandatory();
    // A copy of the record after the reload rule.
    Config config();
    void reloadConfig();
    // An empty record, also written to the data file.
    void resetConfig();
    // Starts the package download of the updater's record unless one is held.
    void startDownload();
    FinishedSignal& downloadFinishedSignal();
    Datafile& datafile();
    // Makes the updater's data file object (the process-wide one) share the given file.
    void setDatafile(const Datafile& datafile);
    bool cleanup();

    // The task whose cancellation aborts this updater's update request (none by default); the
    // VPN updater's check task names itself.
    void setRequestTask(qvCOR::AsyncTask* task);

    // The body limit of the downloads this updater starts (DownloadTask::kMaxPackageBytes).
    void setDownloadBodyLimit(uint64_t bytes);

    class Impl;

protected:
    virtual bool applyUpdateImpl() { return true; }
    virtual bool cleanupImpl() { return true; }

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace qvUP
