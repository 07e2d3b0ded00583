#include "qvDMNInstallationCheck.h"

#include <sys/stat.h>

#include <boost/filesystem/operations.hpp>
#include <cerrno>

#include "qvFSOwnershipCheck.h"
#include "qvIPCProcessArgument.h"

namespace qvDMN {
namespace {

using Path = boost::filesystem::path;

// OpenVPN's files in the configuration folder, with the names a refusal gives them.
constexpr struct {
    const char* file;
    const char* name;
} kConfigurationFiles[] = {
    {"client.ovpn", "OpenVPN's client template"},
    {"ca.crt", "the VPN servers' CA file"},
    {"cipherca.crt", "the VPN servers' CA file for cipher settings"},
    {"ta.key", "the tls-auth key"},
};

// Empty when the entry is missing (nothing there for anyone to change) or root's alone; else why
// not, naming the entry as `name`.
std::string refusal(const Path& path, bool directory, const std::string& name) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 && errno == ENOENT) return {};
    boost::system::error_code error;
    const Path resolved = boost::filesystem::canonical(path, error);
    if (error) return name + " " + qvIPC::quotedPath(path.string()) + " cannot be resolved: " + error.message();
    return qvFS::rootOnlyRefusal(resolved, directory, name);
}

}  // namespace

std::string installationRefusal(const qvAI::AppInfo& info) {
    const Path configuration = info.path(qvAI::kApplicationResourcePath) / "config";
    std::string why = refusal(info.path(qvAI::kApplicationContainerPath), true, "the program folder");
    if (why.empty()) why = refusal(info.path(qvAI::kApplicationBinaryPath), false, "the service program");
    if (why.empty()) why = refusal(configuration, true, "the configuration folder");
    for (const auto& entry : kConfigurationFiles) {
        if (why.empty()) why = refusal(configuration / entry.file, false, entry.name);
    }
    return why;
}

}  // namespace qvDMN
