#include "qvDMNServiceFolderAccess.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "qvCORLog.h"
#include "qvSYSFileDescriptor.h"
#include "qvSYSNameService.h"

namespace qvDMN {
namespace {

constexpr mode_t kFolderMode = 0710;
constexpr mode_t kCipherFileMode = 0660;

bool fail(const std::string& what, const boost::filesystem::path& path) {
    QV_LOG_ERROR(kLog, what << " \"" << path.string() << "\": " << std::strerror(errno));
    return false;
}

// Why an entry at the file's name is not what this start leaves there (empty: it is).
std::string oddity(const struct stat& status) {
    if (S_ISLNK(status.st_mode)) return "is a link";
    if (!S_ISREG(status.st_mode)) return "is not a plain file";
    if (status.st_nlink != 1) return "has " + std::to_string(status.st_nlink) + " links";
    if (status.st_uid != ::geteuid()) return "is owned by uid " + std::to_string(status.st_uid);
    if ((status.st_mode & 07777) != kCipherFileMode) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
        return std::string("has mode ") + mode;
    }
    return "";
}

// Whatever is at the name goes, and a new file is made: a member's hard link elsewhere, or a
// descriptor a member kept open, then names the old file, never the service's, and nothing
// written before this start survives it. The replaced entry is inspected, never opened.
bool makeCipherFile(int directory, const boost::filesystem::path& path, gid_t group) {
    const char* const name = ServiceFolderAccess::kCipherFileName;
    struct stat status {};
    if (::fstatat(directory, name, &status, AT_SYMLINK_NOFOLLOW) == 0) {
        const std::string odd = oddity(status);
        if (!odd.empty()) {
            QV_LOG_WARN(kLog, "The cipher settings file \"" << path.string() << "\" " << odd
                                                            << "; replaced by a fresh one");
        }
        if (::unlinkat(directory, name, S_ISDIR(status.st_mode) ? AT_REMOVEDIR : 0) != 0) {
            return fail("Cannot remove the cipher settings file", path);
        }
    } else if (errno != ENOENT) {
        return fail("Cannot inspect the cipher settings file", path);
    }
    // O_EXCL with O_NOFOLLOW: made here, now, or not at all (a link planted since is refused).
    const qvSYS::FileDescriptor file(
        ::openat(directory, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, kCipherFileMode));
    if (!file.valid()) return fail("Cannot create the cipher settings file", path);
    if (::fchown(file.get(), ::geteuid(), group) != 0 || ::fchmod(file.get(), kCipherFileMode) != 0) {
        return fail("Cannot share the cipher settings file", path);
    }
    return true;
}

}  // namespace

gid_t ServiceFolderAccess::group(const std::string& groupName) {
    const qvSYS::GroupAnswer entry = qvSYS::groupByName(groupName);
    if (entry.found()) return entry->gid;
    const std::string what = entry.none() ? "The service group \"" + groupName + "\" does not exist"
                                          : "Could not look up the service group \"" + groupName + "\": " + entry.failure();
    QV_LOG_WARN(kLog, what << ": the cipher settings file \"" << kCipherFileName << "\" and the client's lock file "
                           << "can be opened by the service's user alone");
    return 0;
}

bool ServiceFolderAccess::prepare(const boost::filesystem::path& folder, gid_t group) {
    const qvSYS::FileDescriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!directory.valid()) return fail("Cannot open the settings directory", folder);
    // The folder first: once it is the service user's and 0710, nobody else can add, remove or
    // rename a name in it, so the file made below is the one that stays.
    if (::fchown(directory.get(), ::geteuid(), group) != 0 || ::fchmod(directory.get(), kFolderMode) != 0) {
        return fail("Cannot share the settings directory", folder);
    }
    return makeCipherFile(directory.get(), folder / kCipherFileName, group);
}

}  // namespace qvDMN
