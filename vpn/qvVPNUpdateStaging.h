#pragma once
// qvVPN::UpdateStaging: what the service does with a client's perform-update request before it
// runs anything as root. The service trusts nothing the client names; it accepts only the form
//
//     installer  <updater folder>/update/installer/QVUpdInstaller.exe   (absolute, no "." or "..",
//     argument   <updater folder>/IPA                                    folder named "updater")
//
// and then works in its own staging folder, <update folder>/staging (QV_UPDATE_FOLDER, root's):
//   1. the staging folder is made anew (0700);
//   2. the client's "update-package.zip" is copied in: a regular file (a link is not followed),
//      at most kMaxPackageBytes;
//   3. the service asks the update API itself (the client's request, with its TLS verification)
//      for the offered update: it must name a ZIP package newer than the service's version, whose
//      SHA-1 digest (letter case ignored) equals the staged copy's;
//   4. the copy is unpacked and verified in staging with the client's rules
//      (qvUPVPNPackageUnpacker.h);
//   5. the client's IPA is copied in (regular file, at most kMaxParameterFileBytes, also once
//      unpacked), read, and written again as staging's IPA with its kInstallParameterUpdatePackage
//      line pointed at the staged "update" folder (the file must have that line);
//   6. the staged installer, staging/update/installer/QVUpdInstaller.exe, is what may run, with
//      staging/IPA as its argument.
// Any failure stops there with the reason; the caller raises the update error and runs nothing.
//
// Runs on the service's worker thread (performUpdate); blocks on the web request and the
// unpacking. Stateless; logger "vpn" (the unpacking logs on "vpn-updater").
#include <boost/filesystem/path.hpp>
#include <cstdint>
#include <string>

namespace qvVPN {

class UpdateStaging {
public:
    using Path = boost::filesystem::path;

    static constexpr uint64_t kMaxPackageBytes = 512ull * 1024 * 1024;
    static constexpr uint64_t kMaxParameterFileBytes = 1024 * 1024;
    static constexpr char kStagingFolderName[] = "staging";

    // Empty when the staged installer may run (then `installer` and `argument` name the staged
    // installer and parameter file), else the reason.
    static std::string stage(const Path& clientInstaller, const Path& clientArgument, const Path& updateFolder,
                             Path& installer, Path& argument);
    // Empty when the two paths have the accepted form (then `updater` is the client's updater
    // folder), else the reason.
    static std::string formRefusal(const Path& installer, const Path& argument, Path& updater);
};

}  // namespace qvVPN
