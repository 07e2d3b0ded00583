#include "qvDMNInstallationCheck.h"

#include <sys/stat.h>

#include <boost/filesystem/operations.hpp>
#include <cerrno>

#include "qvFSOwnershipCheck.h"
#include "qvIPCProcessArgument.h"

namespace qvDMN {
namespace {

using Path = boost::filesystem::path;

constexpr const char* kConfigurationFiles[] = {"client.ovpn", "ca.crt", "cipherca.crt", "ta.key"};

// Empty when the entry is missing (nothing there for anyone to change) or root's alone.
std::string refusal(const Path& path, bool directory) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 && errno == ENOENT) return {};
    boost::system::error_code error;
    const Path resolved = boost::filesystem::canonical(path, error);
    if (error) return qvIPC::quotedPath(path.string()) + " cannot be resolved: " + error.message();
    return qvFS::rootOnlyRefusal(resolved, directory);
}

}  // namespace

std::string installationRefusal(const qvAI::AppInfo& info) {
    const Path configuration = info.path(qvAI::kApplicationResourcePath) / "config";
    std::string why = refusal(info.path(qvAI::kApplicationContainerPath), true);
    if (why.empty()) why = refusal(info.path(qvAI::kApplicationBinaryPath), false);
    if (why.empty()) why = refusal(configuration, true);
    for (const char* name : kConfigurationFiles) {
        if (why.empty()) why = refusal(configuration / name, false);
    }
    return why;
}

}  // namespace qvDMN
