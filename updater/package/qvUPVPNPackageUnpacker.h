#pragma once
// qvUP::VPN::PackageUnpacker: unpacks an update package's zip into an updater folder and checks
// every file against the package's manifest. The client's unpack task and the service's staging
// both use it, so a package passes the same rules on both sides:
//
//     step                                                   failure
//     the folder's "update" folder is removed (no leftovers)  UnzipFailed
//     the zip unpacks (qvUPVPNZipExtractor.h's rules)         UnzipFailed
//     "update/Manifest" loads (qvUPVPNManifest.h)             ManifestReadFailed
//     each entry, in order: a name that stays in "update"     VerifyFailed (the first failing
//     ("/" or "\" between its elements), a regular file (no   entry is logged)
//     link), its size, its SHA-1 (letter case ignored)
//                                                             UnarchiveSucceeded
//
// A manifest without entries passes. Interruption points (boost threads) come before the
// unpacking, the manifest and each digest; a `stopped` that answers true (asked at the same
// points and inside the unpacking) ends the work at once, UnzipFailed, with nothing logged: its
// caller has given up on it. Any thread; logger "vpn-updater".
#include <boost/filesystem/path.hpp>
#include <string>

#include "qvUPVPNManifest.h"
#include "qvUPVPNSignals.h"
#include "qvUPVPNZipExtractor.h"

namespace qvUP {
namespace VPN {

class PackageUnpacker {
public:
    static Signals::UnarchiveStatusTypes unpack(const boost::filesystem::path& zip,
                                                const boost::filesystem::path& updaterFolder,
                                                const ZipExtractor::Stopped& stopped = {});
    // One entry against the file below the update folder; the failure is logged at ERROR.
    static bool verifyEntry(const Manifest::FileEntry& entry, const boost::filesystem::path& updateFolder);
    // Two hexadecimal digests are the same, whatever their letter case (empty is never the same).
    static bool sameDigest(const std::string& left, const std::string& right);
};

}  // namespace VPN
}  // namespace qvUP
