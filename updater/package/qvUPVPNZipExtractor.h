#pragma once
// qvUP::VPN::ZipExtractor: unpacks an update package's zip in-process (minizip), below a target
// folder, refusing anything that could land outside it or be anything but a plain file or folder.
//
// Every entry is examined before the first byte is written; the zip is refused as a whole when
// one entry
//   - has an empty name, a name with a NUL byte, or an absolute one ("/" or "\" first, or a drive such as "C:"),
//   - has a ".." element (with "/" or "\" as the separator),
//   - is a symbolic link or another special file (the Unix mode in its external attributes,
//     for archives made on Unix), or is encrypted.
// Entry names take "/" for "\". A file is created without following a link already in its
// place, gets the Unix permissions stored for it without group and other write (0644 when none
// are stored), and fails the unpacking when its CRC does not match. Existing files are replaced.
//
// `stopped`, when given, is asked before every entry and every chunk: once it answers true the
// unpacking ends (false, why "stopped"), so a caller that gives up on it does not wait for a large
// package.
//
// Stateless; any thread. Nothing is logged: the reason comes back to the caller.
#include <boost/filesystem/path.hpp>
#include <functional>
#include <string>

namespace qvUP {
namespace VPN {

class ZipExtractor {
public:
    using Stopped = std::function<bool()>;

    // True when every entry was unpacked below target; else false and the reason in why.
    static bool extract(const boost::filesystem::path& zip, const boost::filesystem::path& target, std::string& why,
                        const Stopped& stopped = {});
    // The reason an entry name is refused, or empty when it may be unpacked.
    static std::string nameRefusal(const std::string& name);
};

}  // namespace VPN
}  // namespace qvUP
