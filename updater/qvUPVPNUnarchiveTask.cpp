/*
 * Runs one unpacking on a pool thread: Impl::run checks the stored record, re-hashes the stored
 * package, writes it as the zip and hands it to PackageUnpacker, and the outer run turns its
 * result or an exception into exactly one status. Impl holds an UpdaterFolder claim from
 * construction, which keeps UpdaterFolder::remove from deleting the folder until the run ends or
 * is interrupted.
 */
#include "qvUPVPNUnarchiveTask.h"

#include <boost/filesystem/operations.hpp>
#include <boost/thread/interruption.hpp>
#include <cstdio>
#include <cstring>
#include <exception>

#include "qvUPVPNLog.h"
#include "qvCORSha1.h"
#include "qvUPConfig.h"
#include "qvUPDatafile.h"
#include "qvUPVPNPackageLayout.h"
#include "qvUPVPNPackageUnpacker.h"
#include "qvUPVPNUpdaterFolder.h"

namespace qvUP {
namespace VPN {

namespace fs = boost::filesystem;

class UnarchiveTask::Impl {
public:
    explicit Impl(const Datafile& file) : datafile(file), claim(std::make_unique<UpdaterFolder::Claim>()) {}

    Signals::UnarchiveStatusTypes run();

    StatusSignal status;
    Datafile datafile;
    std::unique_ptr<UpdaterFolder::Claim> claim;  // released when the run ends
};

Signals::UnarchiveStatusTypes UnarchiveTask::Impl::run() {
    const fs::path updater = UpdaterFolder::path();
    const fs::path zip = Layout::packageZip(updater);
    Config config;
    if (!datafile.readConfig(config) || !config.isDownloadComplete() || config.fileFormat() != Config::ZIP) {
        QV_LOG_ERROR(kLog, "No complete zip update package is stored.");
        return Signals::UnarchiveFailed;
    }
    boost::this_thread::interruption_point();
    std::vector<uint8_t> bytes;
    if (!datafile.readPackage(bytes)) return Signals::PackageWriteFailed;
    qvCOR::Sha1::Encoder encoder;
    encoder.update(bytes);
    const std::string digest = encoder.hexDigest();
    // The digest is checked before the zip is written, so bytes that do not match the record never
    // land in the updater folder.
    if (!PackageUnpacker::sameDigest(digest, config.hashValue())) {
        QV_LOG_ERROR(kLog, "The stored update package has a mismatched cryptographic digest. Expected "
                               << config.hashValue() << " got " << digest << ". Failing verify.");
        return Signals::VerifyFailed;
    }
    if (!writeZipFile(zip, bytes)) return Signals::PackageWriteFailed;
    return PackageUnpacker::unpack(zip, updater);
}

UnarchiveTask::UnarchiveTask(const Datafile& datafile) : impl_(std::make_shared<Impl>(datafile)) {}

UnarchiveTask::~UnarchiveTask() = default;

void UnarchiveTask::run() {
    Signals::UnarchiveStatusTypes result = Signals::UnarchiveFailed;
    try {
        result = impl_->run();
    } catch (const std::exception& error) {
        QV_LOG_ERROR(kLog, "Unpacking the update package failed: " << error.what());
        impl_->claim.reset();
        reportFailure();
        return;
    }
    // The claim is dropped before the status is raised, so a handler that cleans up through
    // UpdaterFolder::remove is not refused by this task's own claim.
    impl_->claim.reset();
    impl_->status(result);
}

void UnarchiveTask::onInterrupted() {
    // With every handler disconnected, a status raised later on this task reaches no one, which is
    // how an interrupted unpacking reports nothing.
    impl_->status.disconnect_all_slots();
    impl_->claim.reset();
}

void UnarchiveTask::reportFailure() { impl_->status(Signals::UnarchiveFailed); }

void UnarchiveTask::setDatafile(const Datafile& datafile) { impl_->datafile = datafile; }

boost::signals2::connection UnarchiveTask::connectStatus(const StatusSignal::slot_type& slot) {
    return impl_->status.connect(slot);
}

bool UnarchiveTask::writeZipFile(const fs::path& zip, const std::vector<uint8_t>& bytes) {
    boost::system::error_code error;
    fs::create_directories(zip.parent_path(), error);
    if (error) {
        QV_LOG_ERROR(kLog, "Error trying to create " << zip.parent_path() << ": " << error.message());
        return false;
    }
    boost::this_thread::interruption_point();
    std::FILE* file = std::fopen(zip.c_str(), "wb");
    if (file == nullptr) {
        QV_LOG_ERROR(kLog, "Error creating " << zip << ": could not create file.");
        return false;
    }
    // An empty package skips fwrite; 0 then equals its size, so it counts as fully written and
    // leaves an empty file.
    const size_t written = bytes.empty() ? 0 : std::fwrite(bytes.data(), 1, bytes.size(), file);
    const bool closed = std::fclose(file) == 0;
    // A failing fclose also fails the write, since buffered bytes may reach the file only when it
    // is closed.
    if (written != bytes.size() || !closed) {
        QV_LOG_ERROR(kLog, "Error writing " << zip << ".");
        return false;
    }
    return true;
}

}  // namespace VPN
}  // namespace qvUP
