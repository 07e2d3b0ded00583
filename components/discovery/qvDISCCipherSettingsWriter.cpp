/*
 * Turns the "config"/"openvpn" object of a discovery reply into the text of the cipher settings
 * file and rewrites that file in place. All four keys must be present before anything is written.
 * Each value is then checked on its own against the allowlist, so a refused one drops only its
 * line. The file is never deleted: "no settings" is a file truncated to zero bytes by empty().
 */
#include "qvDISCCipherSettingsWriter.h"

#include <unistd.h>

#include <boost/filesystem/operations.hpp>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "qvAIAppInfo.h"
#include "qvCORLog.h"
#include "qvFSOperations.h"
#include "qvOVPNCipherAllowlist.h"

namespace qvDISC {
namespace {

constexpr char kServiceFolderName[] = "QuenvarService";
constexpr char kFileName[] = "cipher.ovpn";
constexpr uint32_t kReserveSize = 4096;
// The keys in the order their lines are written.
constexpr const char* kKeys[] = {"cipher", "auth", "tls-cipher", "tls-version-min"};

// "No cipher settings": the file emptied in place (the folder allows no deletion).
void empty(const boost::filesystem::path& file) {
    // truncate() on a missing file fails with ENOENT, which counts as already empty and is not
    // logged.
    if (::truncate(file.c_str(), 0) != 0 && errno != ENOENT) {
        QV_LOG_WARN(kLog, "DiscoveryRequest: Could not empty " << file << ": " << std::strerror(errno));
    }
}

}  // namespace

boost::filesystem::path CipherSettingsWriter::defaultPath() {
    const qvAI::AppInfo* info = qvAI::AppInfo::instance();
    if (info == nullptr) return {};
    return info->path(qvAI::kLocalSystemApplicationSupportPath).parent_path() / kServiceFolderName / kFileName;
}

bool CipherSettingsWriter::extractOVPNCipherConfig(yajl_val data, const boost::filesystem::path& file) {
    const char* configPath[] = {"config", nullptr};
    const yajl_val config = yajl_tree_get(data, configPath, yajl_t_object);
    if (config == nullptr) {
        QV_LOG_WARN(kLog, "DiscoveryRequest: Could not find " << "config");
        empty(file);
        // A reply with no "config" at all is a reply without cipher settings, so the file is
        // emptied and the step still succeeds. A missing "openvpn" below instead fails and leaves
        // the file as it was.
        return true;
    }
    const char* openvpnPath[] = {"openvpn", nullptr};
    const yajl_val openvpn = yajl_tree_get(config, openvpnPath, yajl_t_object);
    if (openvpn == nullptr) {
        QV_LOG_WARN(kLog, "DiscoveryRequest: Could not find " << "openvpn");
        return false;
    }
    // All four are read before any is judged: a missing one leaves the file as it was.
    std::vector<std::string> received;
    for (const char* key : kKeys) {
        const char* path[] = {key, nullptr};
        const yajl_val value = yajl_tree_get(openvpn, path, yajl_t_string);
        if (value == nullptr) {
            QV_LOG_WARN(kLog, "DiscoveryRequest: Could not find " << key);
            return false;
        }
        received.emplace_back(YAJL_GET_STRING(value));
    }
    std::string text;
    for (size_t i = 0; i < received.size(); ++i) {
        // kKeys and received share indexes, since received was filled in kKeys order; an empty
        // reason means the value is allowed.
        const std::string why = qvOVPN::cipherValueRefusal(kKeys[i], received[i]);
        if (why.empty()) {
            text += std::string(kKeys[i]) + " " + received[i] + "\n";
        } else {
            // The value itself stays out of the log: it may hold anything, line breaks too.
            QV_LOG_WARN(kLog, "DiscoveryRequest: Refusing the value of " << kKeys[i] << " (" << received[i].size()
                                                                            << " bytes): " << why);
        }
    }
    // This line is appended whatever was refused, so even with all four values refused the file
    // holds this one line.
    text += "tls-auth ta.key 1\n";

    // A failed reserve ends the step with failure before the file is opened for writing.
    if (!qvFS::Operations::createReserveFile(file, kReserveSize, 0)) return false;
    std::ofstream out(file.string(), std::ios::out | std::ios::trunc | std::ios::binary);
    out << text;
    out.close();
    if (!out) {
        QV_LOG_WARN(kLog, "DiscoveryRequest: Could not write " << file);
        // A failed write still returns true. The file is emptied where possible, so no partly
        // written settings are left behind, and the discovery result is kept.
        empty(file);
    }
    return true;
}

}  // namespace qvDISC
