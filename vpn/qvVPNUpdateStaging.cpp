#include "qvVPNUpdateStaging.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/filesystem/fstream.hpp>
#include <boost/filesystem/operations.hpp>
#include <boost/iostreams/filter/gzip.hpp>
#include <boost/iostreams/filtering_stream.hpp>
#include <cerrno>
#include <cstring>
#include <vector>

#include "qvAIAppInfo.h"
#include "qvCORLog.h"
#include "qvFSOperations.h"
#include "qvIPCProcessArgument.h"
#include "qvUPConfig.h"
#include "qvUPUpdateAPI.h"
#include "qvUPVPNMetafileParser.h"
#include "qvUPVPNMetafileWriter.h"
#include "qvUPVPNPackageLayout.h"
#include "qvUPVPNPackageUnpacker.h"
#include "qvUPVersion.h"

namespace qvVPN {

namespace fs = boost::filesystem;
namespace Layout = qvUP::VPN::Layout;

namespace {

using Path = fs::path;

std::string quoted(const Path& path) { return qvIPC::quotedPath(path.string()); }

struct Descriptor {
    explicit Descriptor(int value) : fd(value) {}
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
    int fd;
};

// Copies a file the client names into staging: a regular file (the last element not a link),
// at most `cap` bytes, into a new file of root's.
std::string copyClientFile(const Path& source, const Path& target, uint64_t cap) {
    const Descriptor in(::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (in.fd < 0) return quoted(source) + " cannot be opened: " + std::strerror(errno);
    struct stat status {};
    if (::fstat(in.fd, &status) != 0 || !S_ISREG(status.st_mode)) return quoted(source) + " is not a regular file";
    if (static_cast<uint64_t>(status.st_size) > cap) {
        return quoted(source) + " is larger than " + std::to_string(cap) + " bytes";
    }
    const Descriptor out(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (out.fd < 0) return quoted(target) + " cannot be created: " + std::strerror(errno);
    std::vector<char> buffer(64 * 1024);
    uint64_t total = 0;
    for (;;) {
        const ssize_t read = ::read(in.fd, buffer.data(), buffer.size());
        if (read < 0 && errno == EINTR) continue;
        if (read < 0) return quoted(source) + " cannot be read: " + std::strerror(errno);
        if (read == 0) return {};
        total += static_cast<uint64_t>(read);
        if (total > cap) return quoted(source) + " is larger than " + std::to_string(cap) + " bytes";
        if (::write(out.fd, buffer.data(), static_cast<size_t>(read)) != read) {
            return quoted(target) + " cannot be written: " + std::strerror(errno);
        }
    }
}

std::string makeStagingFolder(const Path& staging) {
    boost::system::error_code error;
    fs::create_directories(staging.parent_path(), error);
    if (!error) fs::remove_all(staging, error);  // a link in its place is removed, not followed
    if (!error) fs::create_directory(staging, error);
    if (error) return "the staging folder " + quoted(staging) + " cannot be made: " + error.message();
    if (::chmod(staging.c_str(), 0700) != 0) return "the staging folder " + quoted(staging) + " cannot be restricted";
    return {};
}

// The update the update API offers this installation, checked against the staged package.
std::string offeredUpdateRefusal(const Path& package) {
    const qvAI::AppInfo* info = qvAI::AppInfo::instance();
    const std::string current = info ? info->version() : std::string();
    qvUP::UpdateAPI request(current, "", "");
    QV_LOG_INFO(kLog, "VPNService: Asking " << request.endpointUrl() << " for the offered update.");
    request.perform();
    if (!request.isUpdateAvailable()) {
        return "the update API offers no update (status " + std::to_string(request.statusCode()) + ")";
    }
    if (qvUP::Version(current) >= qvUP::Version(request.newVersion())) {
        return "the update API offers version " + request.newVersion() + ", not newer than " + current;
    }
    if (request.fileFormat() != qvUP::Config::ZIP) return "the offered update is not a zip package";
    const std::string digest = qvFS::Operations::sha1(package);
    if (!qvUP::VPN::PackageUnpacker::sameDigest(digest, request.hashValue())) {
        return "the package's digest " + digest + " is not the offered update's " + request.hashValue();
    }
    return {};
}

// Whether the gzip file unpacks to at most `cap` bytes (a small file may unpack to gigabytes).
bool unpacksWithin(const Path& file, uint64_t cap) {
    try {
        fs::ifstream in(file, std::ios::binary);
        boost::iostreams::filtering_istream text;
        text.push(boost::iostreams::gzip_decompressor());
        text.push(in);
        std::vector<char> buffer(64 * 1024);
        uint64_t total = 0;
        while (text.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || text.gcount() > 0) {
            total += static_cast<uint64_t>(text.gcount());
            if (total > cap) return false;
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Reads the client's parameter file (a staged copy) and writes staging's, its package line
// pointed at the staged update folder.
std::string rewriteParameterFile(const Path& clientCopy, const Path& target, const Path& stagedUpdate) {
    using Parser = qvUP::VPN::MetafileParser;
    if (!unpacksWithin(clientCopy, UpdateStaging::kMaxParameterFileBytes)) {
        return "the parameter file does not read within " + std::to_string(UpdateStaging::kMaxParameterFileBytes) +
               " bytes";
    }
    std::vector<std::vector<std::string>> records;
    Parser parser(clientCopy);
    parser.connectFields([&records](const std::vector<std::string>& fields) {
        records.push_back(fields);
        return Parser::ParseOk;
    });
    if ((parser.parse() & Parser::ParseError) != 0) return "the parameter file does not read";
    qvUP::VPN::MetafileWriter writer(target);
    bool pointed = false;
    for (std::vector<std::string>& fields : records) {
        if (fields.size() == 2 && fields[0] == Layout::kUpdatePackageKey) {
            fields[1] = stagedUpdate.string();
            pointed = true;
        }
        for (const std::string& field : fields) writer.addField(field);
        writer.endLine();
    }
    if (!pointed) return std::string("the parameter file has no ") + Layout::kUpdatePackageKey + " line";
    if (!writer.save()) return "the staged parameter file cannot be written";
    return {};
}

}  // namespace

std::string UpdateStaging::formRefusal(const Path& installer, const Path& argument, Path& updater) {
    const std::string form = " has not the form <updater folder>/update/installer/QVUpdInstaller.exe";
    if (!installer.is_absolute()) return quoted(installer) + form;
    for (const Path& element : installer.relative_path()) {
        if (element.empty() || element == "." || element == "..") return quoted(installer) + form;
    }
    const Path folder = installer.parent_path();
    updater = folder.parent_path().parent_path();
    if (installer.filename() != Layout::kInstallerName || folder.filename() != Layout::kInstallerFolderName ||
        folder.parent_path().filename() != Layout::kUpdateFolderName ||
        updater.filename() != Layout::kUpdaterFolderName) {
        return quoted(installer) + form;
    }
    if (argument.string() != Layout::parameterFile(updater).string()) {
        return "the installer argument " + quoted(argument) + " is not " + quoted(Layout::parameterFile(updater));
    }
    return {};
}

std::string UpdateStaging::stage(const Path& clientInstaller, const Path& clientArgument, const Path& updateFolder,
                                 Path& installer, Path& argument) {
    Path updater;
    std::string refusal = formRefusal(clientInstaller, clientArgument, updater);
    if (!refusal.empty()) return refusal;
    if (updateFolder.empty() || !updateFolder.is_absolute()) return "the update folder is not an absolute path";
    const Path staging = updateFolder / kStagingFolderName;
    refusal = makeStagingFolder(staging);
    if (!refusal.empty()) return refusal;
    const Path package = Layout::packageZip(staging);
    refusal = copyClientFile(Layout::packageZip(updater), package, kMaxPackageBytes);
    if (!refusal.empty()) return refusal;
    refusal = offeredUpdateRefusal(package);
    if (!refusal.empty()) return refusal;
    if (qvUP::VPN::PackageUnpacker::unpack(package, staging) != qvUP::VPN::Signals::UnarchiveSucceeded) {
        return "the package does not unpack and verify in " + quoted(staging);
    }
    const Path clientCopy = staging / "IPA.client";
    refusal = copyClientFile(clientArgument, clientCopy, kMaxParameterFileBytes);
    if (!refusal.empty()) return refusal;
    refusal = rewriteParameterFile(clientCopy, Layout::parameterFile(staging), Layout::updateFolder(staging));
    if (!refusal.empty()) return refusal;
    boost::system::error_code error;
    if (fs::symlink_status(Layout::installer(staging), error).type() != fs::regular_file) {
        return "the package holds no installer " + quoted(Layout::installer(staging));
    }
    installer = Layout::installer(staging);
    argument = Layout::parameterFile(staging);
    return {};
}

}  // namespace qvVPN
