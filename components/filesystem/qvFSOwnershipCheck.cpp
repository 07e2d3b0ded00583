/*
 * Decides whether root may run or read a path. installerRefusal checks that both paths are
 * absolute and canonicalizes them. It requires the installer to lie strictly below the folder,
 * then hands the resolved path to rootOnlyRefusal. rootOnlyRefusal walks from the path up to the
 * root, checking each entry's type, root ownership and missing group or other write bits. The
 * first failing check's text is returned.
 */
#include "qvFSOwnershipCheck.h"

#include <sys/stat.h>

#include <boost/filesystem/operations.hpp>
#include <cerrno>
#include <cstring>

#include "qvIPCProcessArgument.h"

namespace qvFS {
namespace {

using Path = boost::filesystem::path;

// Empty when the entry is root's and nobody else may write it, else why not; `named` is how the
// refusal names it.
std::string ownershipRefusal(const Path& path, bool directory, const std::string& named) {
    struct stat status {};
    // lstat judges a link itself, so a link fails the type test rather than being followed.
    if (::lstat(path.c_str(), &status) != 0) return named + " cannot be examined: " + std::strerror(errno);
    if (directory ? !S_ISDIR(status.st_mode) : !S_ISREG(status.st_mode)) {
        return named + (directory ? " is not a folder" : " is not a regular file");
    }
    if (status.st_uid != 0) return named + " is not owned by root";
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) return named + " is writable by its group or by others";
    return {};
}

// Whether `path` lies strictly below `folder` (both canonical).
bool isBelow(const Path& path, const Path& folder) {
    // Components are compared pairwise: /a/b/c below /a/b is true; /a/b below /a/b is false,
    // because the path runs out; /a/bc below /a/b is false, because bc differs from b.
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
        if (p == path.end() || *p != *f) return false;
    }
    return p != path.end();
}

std::string quoted(const Path& path) { return qvIPC::quotedPath(path.string()); }

}  // namespace

std::string installerRefusal(const Path& installer, const Path& folder, const InstallerNames& names, Path& resolved) {
    if (folder.empty() || !folder.is_absolute()) return names.folder + " is not an absolute path";
    if (installer.empty() || !installer.is_absolute()) {
        return names.installer + " " + quoted(installer) + " is not an absolute path";
    }
    boost::system::error_code error;
    const Path canonicalFolder = boost::filesystem::canonical(folder, error);
    if (error) return names.folder + " " + quoted(folder) + " cannot be resolved";
    resolved = boost::filesystem::canonical(installer, error);
    if (error) return names.installer + " " + quoted(installer) + " cannot be resolved";
    if (!isBelow(resolved, canonicalFolder)) {
        return names.installer + " " + quoted(resolved) + " is not below " + names.folder + " " +
               quoted(canonicalFolder);
    }
    return rootOnlyRefusal(resolved, false, names.installer);
}

std::string rootOnlyRefusal(const Path& path, bool directory, const std::string& name) {
    std::string refusal = ownershipRefusal(path, directory, name + " " + quoted(path));
    // The walk stops at the first refusal; the break at the root path ends it at "/" for absolute
    // paths, and an empty parent ends it otherwise.
    for (Path above = path.parent_path(); refusal.empty() && !above.empty(); above = above.parent_path()) {
        refusal = ownershipRefusal(above, true, quoted(above) + ", a folder above " + name + ",");
        if (above == above.root_path()) break;
    }
    return refusal;
}

}  // namespace qvFS
