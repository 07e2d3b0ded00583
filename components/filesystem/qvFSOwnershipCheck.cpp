#include "qvFSOwnershipCheck.h"

#include <sys/stat.h>

#include <boost/filesystem/operations.hpp>
#include <cerrno>
#include <cstring>

#include "qvIPCProcessArgument.h"

namespace qvFS {
namespace {

using Path = boost::filesystem::path;

// Empty when the entry is root's and nobody else may write it, else why not.
std::string ownershipRefusal(const Path& path, bool directory) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        return qvIPC::quotedPath(path.string()) + " cannot be examined: " + std::strerror(errno);
    }
    if (directory ? !S_ISDIR(status.st_mode) : !S_ISREG(status.st_mode)) {
        return qvIPC::quotedPath(path.string()) + (directory ? " is not a folder" : " is not a regular file");
    }
    if (status.st_uid != 0) return qvIPC::quotedPath(path.string()) + " is not owned by root";
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return qvIPC::quotedPath(path.string()) + " is writable by its group or by others";
    }
    return {};
}

// Whether `path` lies strictly below `folder` (both canonical).
bool isBelow(const Path& path, const Path& folder) {
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
        if (p == path.end() || *p != *f) return false;
    }
    return p != path.end();
}

}  // namespace

std::string installerRefusal(const Path& installer, const Path& updateFolder, Path& resolved) {
    if (updateFolder.empty() || !updateFolder.is_absolute()) return "the update folder is not an absolute path";
    if (installer.empty() || !installer.is_absolute()) return "the installer path is not absolute";
    boost::system::error_code error;
    const Path folder = boost::filesystem::canonical(updateFolder, error);
    if (error) return "the update folder " + qvIPC::quotedPath(updateFolder.string()) + " cannot be resolved";
    resolved = boost::filesystem::canonical(installer, error);
    if (error) return qvIPC::quotedPath(installer.string()) + " cannot be resolved";
    if (!isBelow(resolved, folder)) {
        return qvIPC::quotedPath(resolved.string()) + " is not below the update folder " +
               qvIPC::quotedPath(folder.string());
    }
    return rootOnlyRefusal(resolved, false);
}

std::string rootOnlyRefusal(const Path& path, bool directory) {
    std::string refusal = ownershipRefusal(path, directory);
    for (Path above = path.parent_path(); refusal.empty() && !above.empty(); above = above.parent_path()) {
        refusal = ownershipRefusal(above, true);
        if (above == above.root_path()) break;
    }
    return refusal;
}

}  // namespace qvFS
