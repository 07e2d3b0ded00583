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
// A line is written only when its value is on the allowlist of the cipher settings
// (qvOVPNCipherAllowlist.h), which the service applies again to every line of the file: a
// value that would weaken the tunnel or stop OpenVPN, or a line break that would add any
// directive, leaves its line out with a WARN, and the other lines are written, so a bad value
// never keeps the rest from the next connection.
//
// The service makes the file at its start, empty, writable by the service group, in a
// folder where the group may open known names but never create or delete; so the client
// rewrites the file in place, and "no cipher settings" is an empty file, never a deletion.
//
// Outcomes (logger "discovery"):
//   no "config"                          WARN, file emptied, success
//   no "openvpn", or a value missing     WARN, file unchanged, failure
//   a value refused                      WARN naming the key and why; its line left out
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
};

}  // namespace qvDISC
