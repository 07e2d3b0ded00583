/*
 * Unpacks an update zip and checks every file the manifest names. unpack clears the old update
 * folder, extracts through ZipExtractor, loads the Manifest and then calls verifyEntry on each
 * entry in order, stopping at the first failure. verifyEntry checks the name, the file's type and
 * size and finally its SHA-1, compared through sameDigest. All functions are static and share no
 * state.
 */
#include "qvUPVPNPackageUnpacker.h"

#include <boost/filesystem/operations.hpp>
#include <algorithm>
#include <boost/thread/interruption.hpp>
#include <cctype>

#include "qvUPVPNLog.h"
#include "qvFSOperations.h"
#include "qvUPVPNPackageLayout.h"
#include "qvUPVPNZipExtractor.h"

namespace qvUP {
namespace VPN {

namespace fs = boost::filesystem;

namespace {

const char kFailing[] = ". Failing verify.";

}  // namespace

// Lengths must match, and an empty left side never matches, even an empty right side; "0a4d" and
// "0A4D" are the same. The cast to unsigned char keeps toupper from getting a negative value.
bool PackageUnpacker::sameDigest(const std::string& left, const std::string& right) {
    if (left.empty() || left.size() != right.size()) return false;
    for (size_t i = 0; i < left.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(left[i])) != std::toupper(static_cast<unsigned char>(right[i]))) {
            return false;
        }
    }
    return true;
}

bool PackageUnpacker::verifyEntry(const Manifest::FileEntry& entry, const fs::path& updateFolder) {
    const std::string& name = entry.name;
    if (name.empty()) {
        QV_LOG_ERROR(kLog, "Empty filename in manifest. Failing verify.");
        return false;
    }
    // A non-empty answer is the reason the name is refused and goes into the log line.
    const std::string refusal = ZipExtractor::nameRefusal(name);
    if (!refusal.empty()) {
        QV_LOG_ERROR(kLog, "File " << name << " in manifest names a file outside " << updateFolder << ": " << refusal
                                   << kFailing);
        return false;
    }
    // A package may put "/" or "\" between a name's elements; only "/" separates them here.
    std::string relative = name;
    // "installer\QVUpdInstaller.exe" becomes "installer/QVUpdInstaller.exe".
    std::replace(relative.begin(), relative.end(), '\\', '/');
    const fs::path file = updateFolder / relative;
    boost::system::error_code error;
    // symlink_status does not follow links, so a link reports its own type and fails the
    // regular-file check below.
    const fs::file_status status = fs::symlink_status(file, error);
    if (status.type() == fs::file_not_found || (error && status.type() == fs::status_error)) {
        QV_LOG_ERROR(kLog, "File " << name << " listed in Manifest does not exist at " << updateFolder << kFailing);
        return false;
    }
    if (status.type() == fs::directory_file) {
        QV_LOG_ERROR(kLog, "File " << name << " in manifest refers to a directory at " << updateFolder
                                   << ". Failing verify. The Manifest must only contain file names.");
        return false;
    }
    if (status.type() != fs::regular_file) {
        QV_LOG_ERROR(kLog, "File " << name << " in manifest is not a regular file at " << updateFolder << kFailing);
        return false;
    }
    // The file size is compared with the manifest's 64-bit size in bytes.
    const uintmax_t size = fs::file_size(file, error);
    if (error) {
        QV_LOG_ERROR(kLog, "Error getting file size for " << file << ": " << error.message());
        return false;
    }
    if (size != entry.size) {
        QV_LOG_ERROR(kLog, "File " << name << " has a mismatched file size. Expected " << entry.size << " got " << size
                                   << kFailing);
        return false;
    }
    // Placed just before hashing, which reads the whole file; an interruption throws out of
    // verifyEntry and unpack.
    boost::this_thread::interruption_point();
    const std::string digest = qvFS::Operations::sha1(file);
    // An empty digest means the file could not be hashed, so it is checked before the comparison.
    if (digest.empty()) {
        QV_LOG_ERROR(kLog, "File " << name << " could not be read for a cryptographic digest. Failing verify.");
        return false;
    }
    if (!sameDigest(digest, entry.digest)) {
        QV_LOG_ERROR(kLog, "File " << name << " has a mismatched cryptographic digest. Expected " << entry.digest
                                   << " got " << digest << kFailing);
        return false;
    }
    return true;
}

Signals::UnarchiveStatusTypes PackageUnpacker::unpack(const fs::path& zip, const fs::path& updaterFolder,
                                                     const ZipExtractor::Stopped& stopped) {
    // An empty `stopped` function never asks to stop.
    const auto stop = [&stopped] { return stopped && stopped(); };
    const fs::path updateFolder = Layout::updateFolder(updaterFolder);
    boost::this_thread::interruption_point();
    boost::system::error_code error;
    // Removing a folder that does not exist is not an error here, so a first unpack passes this
    // step.
    fs::remove_all(updateFolder, error);
    if (error) {
        QV_LOG_ERROR(kLog, "Error removing " << updateFolder << ": " << error.message());
        return Signals::UnzipFailed;
    }
    std::string why;
    if (!ZipExtractor::extract(zip, updaterFolder, why, stopped)) {
        // When the caller asked to stop, the failure is returned without a log line.
        if (stop()) return Signals::UnzipFailed;
        QV_LOG_ERROR(kLog, "Error unpacking " << zip << ": " << why);
        return Signals::UnzipFailed;
    }
    Manifest manifest(Layout::manifest(updaterFolder));
    boost::this_thread::interruption_point();
    if (!manifest.load()) {
        QV_LOG_ERROR(kLog, "Error reading the manifest " << Layout::manifest(updaterFolder));
        return Signals::ManifestReadFailed;
    }
    for (const Manifest::FileEntry& entry : manifest.entries()) {
        // Asked before each entry, so a stop request is noticed between digests.
        if (stop()) return Signals::UnzipFailed;
        if (!verifyEntry(entry, updateFolder)) return Signals::VerifyFailed;
    }
    // A manifest without entries reaches this line too.
    return Signals::UnarchiveSucceeded;
}

}  // namespace VPN
}  // namespace qvUP
