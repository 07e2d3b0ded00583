#pragma once
// qvUP::VPN::UnarchiveTask: takes the downloaded package out of the update data file, checks it
// once more against the stored record's digest, writes it as "update-package.zip" into the
// updater folder, unpacks and verifies it there (qvUPVPNPackageUnpacker.h) and reports exactly
// one status when it runs to its end:
//
//     step                                                      status on failure
//     stored record complete, format ZIP                        UnarchiveFailed
//     package read from the data file                           PackageWriteFailed
//     its SHA-1 equals the record's digest (case ignored)       VerifyFailed
//     written as the zip (folders made, one write)              PackageWriteFailed
//     unpacked and verified                                     UnzipFailed, ManifestReadFailed,
//                                                               VerifyFailed
//                                                               UnarchiveSucceeded
//
// Nothing is cleaned up on failure (the update controller removes the updater folder). An
// exception inside the run is logged and reported as UnarchiveFailed. An interruption (the
// updater's destructor, or the pool's cancel-all on VPN events) disconnects every status
// handler first, so it reports nothing. While the task exists, the update check's clean-up
// leaves the updater folder alone (qvUPVPNUpdaterFolder.h).
//
// Owned by shared pointers (the updater's and the pool's); run once on one pool thread, where
// the status and its handlers also run. Logger "vpn-updater".
#include <boost/filesystem/path.hpp>
#include <boost/signals2/signal.hpp>
#include <memory>
#include <vector>

#include "qvCORAsyncTask.h"
#include "qvUPVPNSignals.h"

namespace qvUP {

class Datafile;

namespace VPN {

class UnarchiveTask : public qvCOR::AsyncTask {
public:
    using StatusSignal = boost::signals2::signal<void(Signals::UnarchiveStatusTypes)>;

    explicit UnarchiveTask(const Datafile& datafile);
    ~UnarchiveTask() override;

    void run() override;
    std::string name() const override { return "UnarchiveTask"; }
    void onInterrupted() override;
    // Reports UnarchiveFailed.
    virtual void reportFailure();

    void setDatafile(const Datafile& datafile);
    boost::signals2::connection connectStatus(const StatusSignal::slot_type& slot);

    // Writes the bytes as the zip file (its folder made first); false after an ERROR line.
    static bool writeZipFile(const boost::filesystem::path& zip, const std::vector<uint8_t>& bytes);

    class Impl;

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace VPN
}  // namespace qvUP
