#pragma once
// qvOVPN::Options: everything the service tells OpenVPN for one connection attempt, turned
// into OpenVPN's argument vector and the configuration file that "--config" names.
//
// The connect task fills one Options, calls arguments() (which writes the configuration
// file) and starts OpenVPN with the list. Absent values write nothing: an empty path, -1 for
// a number, false for a flag, a management endpoint with port 0.
//
// Arguments (each option and each value its own element, passed to OpenVPN as an argument
// vector, so values are never quoted), in this order and each only when present:
//     --cd <cd>  --config <configFile>  --log <logFile>  --writepid <pidFile>
//     --management <address> <port>  --management-query-passwords  --management-client
//     --single-session  --ping <n>  --ping-restart <n>  --ping-exit <n>  --mute <n>
//
// The configuration file (lines end in "\n"):
//     <the template, copied byte for byte>
//     <the cipher settings file, when present and accepted,   \  see qvOVPNCipherSettings.h;
//      without the lines the allowlist refuses>                |  "ca ca.crt" without an
//     <empty line, or the end of the cipher file's last line>  |  accepted cipher file, or
//     ca cipherca.crt                                          /  without "cipherca.crt" in
//                                                                 the "--cd" folder (one WARN
//                                                                 says so); each dropped line
//                                                                 is a WARN
//     data-ciphers <OpenVPN's own>:<the file's>    (when the accepted file names a cipher:
//                                                   OpenVPN 2.6 negotiates only data-ciphers;
//                                                   unsupported names are left out, see
//                                                   qvOVPNDataCiphers.h)
//     tls-exit                                     (when set)
//     hand-window <n>                              (when set)
//     ignore-unknown-option block-outside-dns      (Linux: OpenVPN refuses the Windows-only
//     block-outside-dns                             option unless told to ignore it)
//     script-security 2, down "<path>", up "<path>" (when a script is set)
//     connect-retry-max <n>                        (when set and there are endpoints: OpenVPN
//                                                   ignores it inside a connection block, and
//                                                   without it a failing attempt never ends)
//     then per endpoint, in list order:
//     <empty line>
//     <connection>
//     remote <address>
//     port <port>
//     proto tcp-client  + connect-retry <n>, connect-timeout <n>, connect-retry-max <n> (TCP)
//     proto udp                                                                        (UDP)
//     (no proto line for any other protocol)
//     </connection>
//
// The object holds a shared pointer to its values: copies share them. Not thread-safe; the
// connect task fills and uses it on one thread.
#include <boost/filesystem/path.hpp>
#include <memory>
#include <string>
#include <vector>

#include "qvNETEndpoint.h"

namespace qvOVPN {

class Options {
public:
    using Path = boost::filesystem::path;

    Options();

    void setCd(const Path& folder);
    void setTemplateFile(const Path& file);
    void setConfigFile(const Path& file);
    void setCipherConfigFile(const Path& file);
    void setLogFile(const Path& file);
    void setPidFile(const Path& file);
    void setDownScript(const Path& file);
    void setUpScript(const Path& file);
    void setManagementEndpoint(const qvNET::Endpoint& endpoint);
    void setManagementClient(bool on);
    void setManagementQueryPasswords(bool on);
    void setTlsExit(bool on);
    void setSingleSession(bool on);
    void setPing(int seconds);
    void setPingExit(int seconds);
    void setPingRestart(int seconds);
    // OpenVPN logs at most this many messages of one category in a row (its own bound on a
    // flood of one kind, such as a datagram rejected from every sender; each run it cuts short
    // ends in one line that counts it).
    void setMute(int count);
    void setHandWindow(int seconds);
    void setConnectRetry(int seconds);
    void setConnectTimeout(int seconds);
    void setConnectRetryMax(int count);
    void setEndpoints(const std::vector<qvNET::Endpoint>& endpoints);

    // Writes the configuration file, then returns the argument list. When the file could
    // not be written (logged at ERROR on "openvpn") the list is empty: OpenVPN must not run
    // with whatever file happens to be at that path.
    std::vector<std::string> arguments() const;

    // The two halves of arguments(), for callers and tests that need one of them.
    bool writeConfigFile() const;
    std::vector<std::string> commandLine() const;
    // What follows the template in the configuration file (reads the cipher settings file;
    // a refused one is logged at WARN and treated as absent).
    std::string generatedText() const;

    struct Values;

private:
    std::shared_ptr<Values> values_;
};

}  // namespace qvOVPN
