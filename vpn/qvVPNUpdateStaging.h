#pragma once
// qvVPN::UpdateStaging: what the service does with a client's perform-update request before it
// runs anything as root. The service trusts nothing the client names; it accepts only the form
//
//     installer  <updater folder>/update/installer/QVUpdInstaller.exe   (absolute, no "." or "..",
//     argument   <updater folder>/IPA                                    folder named "updater")
//
// and then works in its own staging folder, <update folder>/staging (QV_UPDATE_FOLDER, root's):
//   1. the service asks the update API itself (the client's request, with its TLS verification)
//      for the offered update: a ZIP package newer than the service's version, of at most
//      kMaxPackageBytes ("file_size");
//   2. the client's updater folder is opened for the requesting user (qvVPNClientFolder.h: no
//      link followed, every folder on the way root's or the requester's and writable by nobody
//      else); everything below is read through it, never through a link;
//   3. the staging folder is made anew (0700);
//   4. the client's "IPA" (a regular file of at most kMaxParameterFileBytes, also once
//      unpacked) is copied in and read for its monitor port alone (qvUPVPNParameterFile.h);
//   5. the client's "update-package.zip" (a regular file) must have the offered size; only then
//      is it copied in, and the copy's SHA-1 digest (letter case ignored) must be the offered one;
//   6. the copy is unpacked and verified in staging with the client's rules
//      (qvUPVPNPackageUnpacker.h);
//   7. staging's own "IPA" is written from the service's values: its version, the staged
//      "update" folder, its own programs and named paths, and the monitor port;
//   8. the staged installer, staging/update/installer/QVUpdInstaller.exe, is what may run, with
//      staging/IPA as its argument.
// The copies of the client's two files are removed when staging ends, whatever the outcome, and
// everything staged when staging fails; the caller removes the staging folder (clear) when it
// does not launch what was staged. Any failure stops there with the reason; the caller raises
// the update error and runs nothing.
//
// Runs on a pool thread of the runner's update task (qvVPNServiceUpdate.cpp); blocks on the web
// request, the copy and the unpacking, and gives up at its next step once `cancelled` answers
// true. Stateless; logger "vpn" (the unpacking logs on "vpn-updater").
#include <sys/types.h>

#include <boost/filesystem/path.hpp>
#include <cstdint>
#include <functional>
#include <string>

namespace qvVPN {

class UpdateStaging {
public:
    using Path = boost::filesystem::path;

    static constexpr uint64_t kMaxPackageBytes = 512ull * 1024 * 1024;
    static constexpr uint64_t kMaxParameterFileBytes = 1024 * 1024;
    static constexpr char kStagingFolderName[] = "staging";

    struct Request {
        Path installer;      // as the client named them
        Path argument;
        uid_t requester = 0;  // the kernel's owner of the requesting connection
        Path updateFolder;   // QV_UPDATE_FOLDER
        std::function<bool()> cancelled;  // may be empty
    };

    // Empty when the staged installer may run (then `installer` and `argument` name the staged
    // installer and parameter file), else the reason.
    static std::string stage(const Request& request, Path& installer, Path& argument);
    // Empty when the two paths have the accepted form (then `updater` is the client's updater
    // folder), else the reason.
    static std::string formRefusal(const Path& installer, const Path& argument, Path& updater);
    // Removes the staging folder of the update folder, and with it whatever an attempt left.
    static void clear(const Path& updateFolder);
};

}  // namespace qvVPN
