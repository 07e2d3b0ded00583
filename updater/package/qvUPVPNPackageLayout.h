#pragma once
// The names of an update package and of the folder it is unpacked in. The same layout serves
// the client's updater folder (the application cache folder + "updater") and the service's
// staging folder:
//
//     <updater folder>/update-package.zip         the package as stored, written out as a zip
//     <updater folder>/update/                    the zip's one top folder, unpacked
//     <updater folder>/update/Manifest            name | size | SHA-1 of every file of the package
//     <updater folder>/update/installer/QVUpdInstaller.exe   the installer (run by the service)
//     <updater folder>/update/installer/QVUpdMonitor.exe     the update monitor (run by the client)
//     <updater folder>/IPA                        the installer parameter file (a metafile)
//
// The program names are the package format's own and keep their ".exe" on every system.
#include <boost/filesystem/path.hpp>

namespace qvUP {
namespace VPN {
namespace Layout {

inline constexpr char kUpdaterFolderName[] = "updater";
inline constexpr char kPackageZipName[] = "update-package.zip";
inline constexpr char kUpdateFolderName[] = "update";
inline constexpr char kManifestName[] = "Manifest";
inline constexpr char kInstallerFolderName[] = "installer";
inline constexpr char kInstallerName[] = "QVUpdInstaller.exe";
inline constexpr char kMonitorName[] = "QVUpdMonitor.exe";
inline constexpr char kParameterFileName[] = "IPA";

// Keys of the installer parameter file, in the order they are written.
inline constexpr char kOldVersionKey[] = "kInstallParameterOldVersion";
inline constexpr char kNewVersionKey[] = "kInstallParameterNewVersion";
inline constexpr char kUpdatePackageKey[] = "kInstallParameterUpdatePackage";
inline constexpr char kRestartUIBinaryKey[] = "kInstallParameterRestartUIBinary";
inline constexpr char kServiceBinaryKey[] = "kInstallParameterServiceBinary";
inline constexpr char kPortListKey[] = "kInstallParameterPortList";

inline boost::filesystem::path packageZip(const boost::filesystem::path& updater) { return updater / kPackageZipName; }
inline boost::filesystem::path updateFolder(const boost::filesystem::path& updater) { return updater / kUpdateFolderName; }
inline boost::filesystem::path manifest(const boost::filesystem::path& updater) {
    return updateFolder(updater) / kManifestName;
}
inline boost::filesystem::path installerFolder(const boost::filesystem::path& updater) {
    return updateFolder(updater) / kInstallerFolderName;
}
inline boost::filesystem::path installer(const boost::filesystem::path& updater) {
    return installerFolder(updater) / kInstallerName;
}
inline boost::filesystem::path monitor(const boost::filesystem::path& updater) {
    return installerFolder(updater) / kMonitorName;
}
inline boost::filesystem::path parameterFile(const boost::filesystem::path& updater) {
    return updater / kParameterFileName;
}

}  // namespace Layout
}  // namespace VPN
}  // namespace qvUP
