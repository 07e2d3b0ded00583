/*
 * Stages an update in two steps. receive checks the installer path's form and asks the update API
 * for its offer. It then copies the client's parameter file and package, read as the requester,
 * into a folder named by the requester's uid, and checks the package's size and digest against the
 * offer. stageReceived unpacks that copy into a fresh root-only staging folder, writes a parameter
 * file from the service's own values and names the installer to run; every step returns an empty
 * string on success and a refusal text otherwise. release, clear and clearReceived remove the
 * received copy, the staging folder and what an earlier run left.
 */
#include "qvVPNUpdateStaging.h"

#include <sys/stat.h>

#include <boost/filesystem/fstream.hpp>
#include <boost/filesystem/operations.hpp>
#include <boost/iostreams/filter/gzip.hpp>
#include <boost/iostreams/filtering_stream.hpp>
#include <vector>

#include "qvCORLog.h"
#include "qvFSOperations.h"
#include "qvFSOwnershipCheck.h"
#include "qvIPCProcessArgument.h"
#include "qvUPConfig.h"
#include "qvUPUpdateAPI.h"
#include "qvUPVPNPackageLayout.h"
#include "qvUPVPNPackageUnpacker.h"
#include "qvUPVPNParameterFile.h"
#include "qvUPVersion.h"
#include "qvVPNClientFolder.h"

namespace qvVPN {

namespace fs = boost::filesystem;
namespace Layout = qvUP::VPN::Layout;

namespace {

using Path = fs::path;

constexpr char kClientParameterCopyName[] = "IPA.client";

std::string quoted(const Path& path) { return qvIPC::quotedPath(path.string()); }

// A request without a cancelled callback is never taken as cancelled.
bool isCancelled(const UpdateStaging::Request& request) { return request.cancelled && request.cancelled(); }

// The update the update API offers this installation.
struct Offer {
    std::string digest;
    uint64_t size = 0;
};

// Gives an empty string and fills `offer` only when every check passes, so the digest and size
// used later always come from an accepted offer.
std::string offeredUpdate(const UpdateStaging::Request& staging, Offer& offer) {
    const std::string& current = staging.version;
    qvUP::UpdateAPI request(current, "", "");
    // The stop sign is cancelled by the slot's abandon, so a stop does not wait on this transfer.
    request.setTask(staging.stopSign);  // the transfer ends once the service goes
    QV_LOG_INFO(kLog, "VPNService: Asking " << request.endpointUrl() << " for the offered update.");
    request.perform();
    if (!request.isUpdateAvailable()) {
        return "the update API offers no update (status " + std::to_string(request.statusCode()) + ")";
    }
    // An equal version is refused as well: an offer of the running version would reinstall it.
    if (qvUP::Version(current) >= qvUP::Version(request.newVersion())) {
        return "the update API offers version " + request.newVersion() + ", not newer than " + current;
    }
    if (request.fileFormat() != qvUP::Config::ZIP) return "the offered update is not a zip package";
    // The sign is checked before the cast, so a negative size is refused rather than wrapping to a
    // huge unsigned value; a size of 0 fails the same test.
    if (request.fileSize() <= 0 || static_cast<uint64_t>(request.fileSize()) > UpdateStaging::kMaxPackageBytes) {
        return "the offered update's size " + std::to_string(request.fileSize()) + " is not 1 to " +
               std::to_string(UpdateStaging::kMaxPackageBytes) + " bytes";
    }
    offer.digest = request.hashValue();
    offer.size = static_cast<uint64_t>(request.fileSize());
    return {};
}

// A folder of root's alone (0700), made anew; `what` names it in the refusal.
std::string makeOwnFolder(const Path& folder, const std::string& what) {
    boost::system::error_code error;
    // The parent may not exist yet on a first run; only the folder itself is removed and made
    // anew.
    fs::create_directories(folder.parent_path(), error);
    if (!error) fs::remove_all(folder, error);  // a link in its place is removed, not followed
    if (!error) fs::create_directory(folder, error);
    if (error) return what + " " + quoted(folder) + " cannot be made: " + error.message();
    // The mode is set explicitly so the process umask cannot leave the folder open to others.
    if (::chmod(folder.c_str(), 0700) != 0) return what + " " + quoted(folder) + " cannot be restricted";
    return {};
}

// Whether the gzip file unpacks to at most `cap` bytes (a small file may unpack to gigabytes).
bool unpacksWithin(const Path& file, uint64_t cap) {
    try {
        fs::ifstream in(file, std::ios::binary);
        boost::iostreams::filtering_istream text;
        text.push(boost::iostreams::gzip_decompressor());
        text.push(in);
        // The stream is read in 64 KiB blocks and counted, so a file whose unpacked size exceeds
        // `cap` is refused after reading at most one block past it, without holding the whole
        // text.
        std::vector<char> buffer(64 * 1024);
        uint64_t total = 0;
        // The last read may fill the buffer only partly: read() then fails but gcount() is still
        // above 0, so those bytes are counted before the loop ends.
        while (text.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || text.gcount() > 0) {
            total += static_cast<uint64_t>(text.gcount());
            if (total > cap) return false;
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// The client's two files, copied into the requester's folder as the requester could read them
// (the package only when it has the offered size); then the monitor port of the parameter
// file's copy, and the package copy's digest compared with the offered one.
std::string copyClientFiles(const Path& updater, const Path& received, const Offer& offer,
                            const UpdateStaging::Request& request, uint16_t& port) {
    const Path parameters = received / kClientParameterCopyName;
    const Path package = Layout::packageZip(received);
    // The parameter file is capped at kMaxParameterFileBytes with no size required, while the
    // package must be exactly the offered size (cap and required size both offer.size).
    std::string refusal = ClientFolder::copy(
        updater, request.requester,
        {{Layout::kParameterFileName, parameters, UpdateStaging::kMaxParameterFileBytes, std::nullopt},
         {Layout::kPackageZipName, package, offer.size, offer.size}},
        request.copyDeadline, request.cancelled, request.readerAlive);
    if (!refusal.empty()) return refusal;
    // The copy is gzip text: its unpacked size is bounded before the parser reads it for the
    // monitor port.
    if (!unpacksWithin(parameters, UpdateStaging::kMaxParameterFileBytes)) {
        return "the parameter file does not read within " + std::to_string(UpdateStaging::kMaxParameterFileBytes) +
               " bytes";
    }
    refusal = qvUP::VPN::ParameterFile::monitorPort(parameters, port);
    if (!refusal.empty()) return refusal;
    // Hashing reads the whole package, so a stop is checked first.
    if (isCancelled(request)) return "the service is stopping";
    const std::string digest = qvFS::Operations::sha1(package);
    if (!qvUP::VPN::PackageUnpacker::sameDigest(digest, offer.digest)) {
        return "the package's digest " + digest + " is not the offered update's " + offer.digest;
    }
    return {};
}

// The client the installer restarts: where the build installs it, when nobody but root can
// change it or a folder above it (the installer runs as root); else none, and why.
Path restartClient(const UpdateStaging::Request& request) {
    // An empty path means the build installs no client, so the installer is not told to restart
    // one.
    if (request.restartClient.empty()) return {};
    const std::string refusal = qvFS::rootOnlyRefusal(request.restartClient, false, "the client");
    if (refusal.empty()) return request.restartClient;
    QV_LOG_WARN(kLog, "VPNService: the installer is not told to restart the client: " << refusal);
    return {};
}

// Staging's parameter file, from the service's own values and the client's monitor port.
std::string writeParameterFile(const Path& staging, const UpdateStaging::Request& request, uint16_t port) {
    qvUP::VPN::ParameterFile::Values values;
    values.oldVersion = request.version;
    values.paths = request.paths;
    values.restartUIBinary = restartClient(request);
    values.serviceBinary = request.serviceBinary;
    values.updateFolder = Layout::updateFolder(staging);
    values.port = port;
    if (!qvUP::VPN::ParameterFile::write(Layout::parameterFile(staging), values)) {
        return "the staged parameter file cannot be written";
    }
    return {};
}

// When staging fails: everything staged is removed (the caller runs nothing).
struct StagingCleaner {
    explicit StagingCleaner(const Path& folder) : staging(folder) {}
    ~StagingCleaner() {
        // `staging` is the update folder joined with kStagingFolderName, and clear takes the
        // update folder, hence parent_path().
        if (!staged) UpdateStaging::clear(staging.parent_path());
    }
    StagingCleaner(const StagingCleaner&) = delete;
    StagingCleaner& operator=(const StagingCleaner&) = delete;
    Path staging;
    bool staged = false;
};

}  // namespace

std::string UpdateStaging::formRefusal(const Path& installer, const Path& argument, Path& updater) {
    const std::string form = " has not the form <updater folder>/update/installer/QVUpdInstaller.exe";
    if (!installer.is_absolute()) return quoted(installer) + form;
    // Each element is checked, so a path such as /a/../b/update/installer/QVUpdInstaller.exe is
    // refused before its names are compared.
    for (const Path& element : installer.relative_path()) {
        if (element.empty() || element == "." || element == "..") return quoted(installer) + form;
    }
    const Path folder = installer.parent_path();
    // The updater folder is three levels above the installer: for <updater
    // folder>/update/installer/QVUpdInstaller.exe it is <updater folder>.
    updater = folder.parent_path().parent_path();
    if (installer.filename() != Layout::kInstallerName || folder.filename() != Layout::kInstallerFolderName ||
        folder.parent_path().filename() != Layout::kUpdateFolderName ||
        updater.filename() != Layout::kUpdaterFolderName) {
        return quoted(installer) + form;
    }
    // The comparison is on the strings, so an argument naming the same file another way (with "./"
    // or a doubled slash) is refused.
    if (argument.string() != Layout::parameterFile(updater).string()) {
        return "the installer argument " + quoted(argument) + " is not " + quoted(Layout::parameterFile(updater));
    }
    return {};
}

std::string UpdateStaging::receive(const Request& request, Received& received) {
    Path updater;
    std::string refusal = formRefusal(request.installer, request.argument, updater);
    if (!refusal.empty()) return refusal;
    if (request.updateFolder.empty() || !request.updateFolder.is_absolute()) {
        return "the update folder is not an absolute path";
    }
    Offer offer;
    // The offer is asked for before anything of the requester's is read, so no copy is made
    // without an update on offer.
    refusal = offeredUpdate(request, offer);
    if (!refusal.empty()) return refusal;
    if (isCancelled(request)) return "the service is stopping";
    // One folder for each uid: attempts of different users never share a copy.
    const Path folder = request.updateFolder / kReceivedFolderName / std::to_string(request.requester);
    // Set before the folder is made, so release removes whatever part of it was created.
    received.folder = folder;
    refusal = makeOwnFolder(folder, "the requester's folder");
    // The parent holding all users' folders is restricted on each attempt, not only when it is
    // first made.
    if (refusal.empty() && ::chmod(folder.parent_path().c_str(), 0700) != 0) {
        refusal = "the folder " + quoted(folder.parent_path()) + " cannot be restricted";
    }
    if (!refusal.empty()) return refusal;
    return copyClientFiles(updater, folder, offer, request, received.port);
}

std::string UpdateStaging::stageReceived(const Request& request, const Received& received, Path& installer,
                                         Path& argument) {
    if (isCancelled(request)) return "the service is stopping";
    const Path staging = request.updateFolder / kStagingFolderName;
    std::string refusal = makeOwnFolder(staging, "the staging folder");
    if (!refusal.empty()) return refusal;
    // Made only after makeOwnFolder succeeds, so a folder that could not be made is not cleared
    // here.
    StagingCleaner cleaner(staging);
    const auto stopped = [&request] { return isCancelled(request); };
    if (qvUP::VPN::PackageUnpacker::unpack(Layout::packageZip(received.folder), staging, stopped) !=
        qvUP::VPN::Signals::UnarchiveSucceeded) {
        // A failed unpack during a stop is reported as the stop, not as a bad package.
        if (isCancelled(request)) return "the service is stopping";
        return "the package does not unpack and verify in " + quoted(staging);
    }
    refusal = writeParameterFile(staging, request, received.port);
    if (!refusal.empty()) return refusal;
    boost::system::error_code error;
    // symlink_status does not follow links, so a link in the installer's place is refused rather
    // than resolved.
    if (fs::symlink_status(Layout::installer(staging), error).type() != fs::regular_file) {
        return "the package holds no installer " + quoted(Layout::installer(staging));
    }
    installer = Layout::installer(staging);
    argument = Layout::parameterFile(staging);
    cleaner.staged = true;
    return {};
}

void UpdateStaging::release(const Received& received) {
    // An empty folder means receive refused before choosing one, and there is nothing to remove.
    if (received.folder.empty()) return;
    boost::system::error_code error;
    fs::remove_all(received.folder, error);
    // A failure is logged, not returned: the attempt's outcome is already decided by then.
    if (error) {
        QV_LOG_WARN(kLog, "VPNService: the folder " << quoted(received.folder)
                                                    << " cannot be removed: " << error.message());
    }
}

std::string UpdateStaging::stage(const Request& request, Path& installer, Path& argument) {
    Received received;
    std::string refusal = receive(request, received);
    // The received copy is released on both success and refusal; only the staging folder stays for
    // the installer.
    if (refusal.empty()) refusal = stageReceived(request, received, installer, argument);
    release(received);
    return refusal;
}

UpdateStaging::Path UpdateStaging::installedClient() { return QV_INSTALLED_CLIENT_PATH; }

void UpdateStaging::clear(const Path& updateFolder) {
    // An empty or relative folder would make remove_all act relative to the working directory, so
    // it is ignored.
    if (updateFolder.empty() || !updateFolder.is_absolute()) return;
    boost::system::error_code error;
    fs::remove_all(updateFolder / kStagingFolderName, error);
    if (error) {
        QV_LOG_WARN(kLog, "VPNService: the staging folder " << quoted(updateFolder / kStagingFolderName)
                                                            << " cannot be removed: " << error.message());
    }
}

void UpdateStaging::clearReceived(const Path& updateFolder) {
    if (updateFolder.empty() || !updateFolder.is_absolute()) return;
    boost::system::error_code error;
    // Resolving links first means the checks below and the removal act on the real folder.
    const Path folder = fs::canonical(updateFolder, error);
    if (error) return;  // no update folder, nothing in it
    const Path received = folder / kReceivedFolderName;
    if (fs::symlink_status(received, error).type() == fs::file_not_found) return;
    // Nothing is removed from an update folder that anyone but root could change.
    const std::string refusal = qvFS::rootOnlyRefusal(folder, true, "the update folder");
    if (!refusal.empty()) {
        QV_LOG_WARN(kLog, "VPNService: what an earlier run left in " << quoted(received)
                                                                      << " stays there: " << refusal);
        return;
    }
    std::size_t copies = 0;
    if (fs::symlink_status(received, error).type() == fs::directory_file) {
        // Each entry is one user's folder, counted only for the log line that follows the removal.
        for (fs::directory_iterator it(received, error), end; !error && it != end; it.increment(error)) ++copies;
    }
    fs::remove_all(received, error);
    if (error) {
        QV_LOG_WARN(kLog, "VPNService: the folder " << quoted(received) << " cannot be removed: " << error.message());
        return;
    }
    QV_LOG_INFO(kLog, "VPNService: removed what an earlier run left in " << quoted(received)
                                                                          << " (users' update copies: " << copies << ")");
}

}  // namespace qvVPN
