#pragma once
// qvDISC::CipherSettingsWriter: the last step of server discovery, writing the reply's
// OpenVPN cipher settings to "cipher.ovpn" in the service's folder
// ("<parent of kLocalSystemApplicationSupportPath>/QuenvarService/cipher.ovpn"), which the
// service pastes into the configuration OpenVPN runs as root.
//
//     "data": { ..., "config": { "openvpn": { "cipher": "AES-256-CBC", "auth": "SHA256",
//                                             "tls-cipher": "...", "tls-version-min": "1.2" } } }
//
// becomes, each line ended by "\n":
//
//     cipher AES-256-CBC
//     auth SHA256
//     tls-cipher ...
//     tls-version-min 1.2
//     tls-auth ta.key 1
//
// A value is written only when it is 1 to 256 characters of letters, digits and ":_+.!@=-"
// ("tls-version-min" may end in " or-highest"): a line break in a value would add any
// directive. The service checks the file again with the same rule (qvOVPNCipherSettings.h).
//
// The service makes the file at its start, empty, writable by the service group, in a
// folder where the group may open known names but never create or delete; so the client
// rewrites the file in place, and "no cipher settings" is an empty file, never a deletion.
//
// Outcomes (logger "discovery"):
//   no "config"                          WARN, file emptied, success
//   no "openvpn", or a value missing     WARN, file unchanged, failure
//   a value refused                      WARN, file unchanged, failure
//   the file cannot be reserved          the file operation's ERROR, failure
//   the file cannot be written           WARN, file emptied where possible, success
#include <yajl/yajl_tree.h>

#include <boost/filesystem/path.hpp>

namespace qvDISC {

class CipherSettingsWriter {
public:
    // The file's path from the process-wide application information (empty without one).
    static boost::filesystem::path defaultPath();
    // Runs the step on the reply's "data" object; true when it succeeded.
    static bool extractOVPNCipherConfig(yajl_val data, const boost::filesystem::path& file);
    // The allowlist of one value (the key tells whether " or-highest" may follow).
    static bool acceptedValue(const char* key, const std::string& value);
};

}  // namespace qvDISC
