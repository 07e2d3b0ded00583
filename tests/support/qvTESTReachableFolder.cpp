/*
 * Finds a temporary base that every user can search, makes the test's folder below it and opens it
 * to 0755. The folder's methods then copy files there and make sub-folders with modes that another
 * user can use. Every method after the constructor goes through path(), which dereferences
 * folder_, so call them only when made() is true.
 */
#include "qvTESTReachableFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <boost/filesystem/operations.hpp>
#include <cstdlib>
#include <stdexcept>

#include "qvTESTEnvironment.h"

namespace qvTEST {
namespace {

namespace fs = boost::filesystem;

constexpr mode_t kOpenToAll = 0755;

// Empty when every user may search `folder` and each folder above it, else the first that not.
std::string closedOnTheWay(const fs::path& folder) {
    // Walks from the folder up towards "/", so "/tmp" checks "/tmp" and then "/"; a relative start
    // would run out at an empty path instead.
    for (fs::path p = folder; !p.empty(); p = p.parent_path()) {
        struct stat status {};
        // S_IXOTH is the search bit for other users; a path that is missing, is not a folder, or
        // lacks that bit stops the walk with its reason.
        if (::stat(p.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || (status.st_mode & S_IXOTH) == 0) {
            return "\"" + p.string() + "\" cannot be searched by other users";
        }
        // The root's parent_path is empty, but the loop stops here explicitly once "/" has passed.
        if (p == p.root_path()) break;
    }
    return {};
}

// Makes `relative` below `top` and every folder between them, each open to every user.
fs::path makeOpenFolders(const fs::path& top, const fs::path& relative) {
    fs::path folder = top;
    for (const fs::path& part : relative) {
        folder /= part;
        fs::create_directory(folder);
        if (::chmod(folder.c_str(), kOpenToAll) != 0) throw std::runtime_error("chmod failed for " + folder.string());
    }
    return folder;
}

}  // namespace

fs::path reachableBase(std::string& why) {
    const char* tmp = std::getenv("TMPDIR");
    for (const char* candidate : {tmp != nullptr ? tmp : "", "/tmp", "/var/tmp"}) {
        if (candidate[0] != '/') continue;  // unset, empty or relative
        const std::string reason = closedOnTheWay(candidate);
        if (reason.empty()) return candidate;
        // Reasons pile up, joined by "; ", so the final message names each absolute candidate that
        // failed, in the order tried.
        why += (why.empty() ? "" : "; ") + reason;
    }
    why = "no temporary folder here can be reached by other users: " + why;
    return {};
}

ReachableFolder::ReachableFolder() {
    const fs::path base = reachableBase(why_);
    if (base.empty()) return;
    // reachableBase may have recorded earlier candidates' reasons before one passed; they are
    // cleared so why() is empty once the folder is made.
    why_.clear();
    folder_ = std::make_unique<TempFolder>(base);
    // Opened to 0755 here because other users must be able to search into it; a failure throws
    // rather than leaving a folder they cannot reach.
    if (::chmod(folder_->path().c_str(), kOpenToAll) != 0) throw std::runtime_error("chmod failed for " + path().string());
}

fs::path ReachableFolder::copy(const fs::path& file, const std::string& relative) const {
    const fs::path target = path() / relative;
    // Parents are made first, since copy_file needs the target's folder to exist.
    makeOpenFolders(path(), fs::path(relative).parent_path());
    fs::copy_file(file, target, fs::copy_option::overwrite_if_exists);
    // The mode follows whether this process may run the source: 0755 for a program, 0644 for
    // anything else.
    const bool program = ::access(file.c_str(), X_OK) == 0;
    if (::chmod(target.c_str(), program ? 0755 : 0644) != 0) throw std::runtime_error("chmod failed for " + target.string());
    return target;
}

fs::path ReachableFolder::copyFromBuild(const std::string& relative) const {
    return copy(fs::path(binaryDir()) / relative, relative);
}

fs::path ReachableFolder::makeOwnedBy(const std::string& relative, uid_t uid, gid_t gid) const {
    const fs::path folder = makeOpenFolders(path(), relative);
    // Parents stay 0755 while the last folder is handed over; chown needs privilege, and a failure
    // of either call throws.
    if (::chown(folder.c_str(), uid, gid) != 0 || ::chmod(folder.c_str(), 0700) != 0) {
        throw std::runtime_error("could not give " + folder.string() + " to uid " + std::to_string(uid));
    }
    return folder;
}

fs::path ReachableFolder::makeFolder(const std::string& relative) const { return makeOpenFolders(path(), relative); }

}  // namespace qvTEST
