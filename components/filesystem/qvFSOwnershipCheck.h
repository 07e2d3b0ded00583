#pragma once
// Whether root may run a program that sits below a folder: the service's update installers,
// which it runs as root on a request any local client can send, and the client's tunnel driver
// installer, which pkexec runs as root. It may when, after every symbolic link is resolved:
//   - it lies below the folder (for the service the update folder, setting QV_UPDATE_FOLDER),
//     not the folder itself;
//   - it is a regular file owned by root and writable neither by its group nor by others;
//   - every folder above it, up to "/", is owned by root and writable neither by its group
//     nor by others, so that nobody but root can swap the file or a folder on the way between
//     this check and the launch.
// (Below the service's update folder lies its own staged and verified copy, qvVPNUpdateStaging.h.)
//
// A refusal names what it checks with the caller's words for it ("the update folder", "the
// tunnel helper") and the path in double quotes, so that the log line of each caller says which
// of its paths failed; a folder above is named as lying above it.
#include <boost/filesystem/path.hpp>
#include <string>

namespace qvFS {

// The caller's names for what the installer check examines.
struct InstallerNames {
    std::string folder;     // the folder the program must lie below, e.g. "the update folder"
    std::string installer;  // the program, e.g. "the installer"
};

// Empty when the installer may run, else why not (for the log). `resolved` receives the
// installer's canonical path, which is what must be launched.
std::string installerRefusal(const boost::filesystem::path& installer, const boost::filesystem::path& folder,
                             const InstallerNames& names, boost::filesystem::path& resolved);

// The ownership half of that test, for anything root runs or reads: empty when the canonical
// `path` (a folder when `directory`, else a regular file) and every folder above it, up to "/",
// are owned by root and writable neither by their group nor by others; else why not, naming
// the path as `name` ("the program folder").
std::string rootOnlyRefusal(const boost::filesystem::path& path, bool directory, const std::string& name);

}  // namespace qvFS
