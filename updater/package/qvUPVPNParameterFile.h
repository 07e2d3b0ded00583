#pragma once
// qvUP::VPN::ParameterFile: the installer parameter file "IPA", the one argument of an update's
// installer (QVUpdInstaller.exe, which the service runs as root). A metafile
// (qvUPVPNMetafileWriter.h) of two-field records, key|value, written in this order:
//
//     kInstallParameterOldVersion|<the running version>
//     kInstallParameterNewVersion|<the new version>          only when one is given
//     kInstallParameterUpdatePackage|<the unpacked "update" folder>
//     kInstallParameterRestartUIBinary|<the client program>      only when one is given
//     kInstallParameterServiceBinary|<the service program>
//     <key>|<path>                                           every named path, ascending keys
//     kInstallParameterPortList|<port>,                      only with a monitor port
//
// The installer finds the package and the programs it replaces and restarts through these
// lines. The client writes one for its own unpacked package (qvUPVPNUpdaterInstaller.cpp); the
// service writes its own for the copy it staged and verified, from its own values, and takes
// nothing of the client's file but the monitor port (monitorPort).
//
// Stateless; any thread. Logger "vpn-updater".
#include <boost/filesystem/path.hpp>
#include <cstdint>
#include <optional>
#include <string>

#include "qvAIAppInfo.h"

namespace qvUP {
namespace VPN {

class ParameterFile {
public:
    struct Values {
        std::string oldVersion;
        std::optional<std::string> newVersion;
        boost::filesystem::path updateFolder;
        boost::filesystem::path restartUIBinary;
        boost::filesystem::path serviceBinary;
        qvAI::PathTable paths;
        std::optional<int32_t> port;
    };

    // Writes the file (replacing it); false after the ERROR "Error saving installer parameter
    // metafile." (and the writer's own) when it cannot be written.
    static bool write(const boost::filesystem::path& file, const Values& values);
    // The monitor port a client's parameter file names: its one port list record, whose value
    // is one port (1 to 65535, decimal digits only) followed by ",". Empty when found (`port`
    // set), else why not. No other record of the file is read.
    static std::string monitorPort(const boost::filesystem::path& file, uint16_t& port);
};

}  // namespace VPN
}  // namespace qvUP
