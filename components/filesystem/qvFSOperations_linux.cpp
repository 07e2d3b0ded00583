// Read-only state on this system: the owner-write permission bit (see qvFSOperations.h).
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "qvCORLog.h"
#include "qvFSOperations.h"

namespace qvFS {
namespace {


// Sets the owner-write bit and keeps every other bit.
bool setPermissions(const Operations::Path& path) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0 || ::chmod(path.c_str(), (info.st_mode & 07777) | S_IWUSR) != 0) {
        QV_LOG_ERROR(kLog, "File permissions could not be set: " << std::strerror(errno));
        return false;
    }
    return true;
}

}  // namespace

bool Operations::doIsReadOnly(const Path& path) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) {
        QV_LOG_ERROR(kLog, "File permissions could not be read: " << std::strerror(errno));
        return false;
    }
    return (info.st_mode & S_IWUSR) == 0;
}

bool Operations::doMakeWritable(const Path& path, bool ignoreFailure) {
    return setPermissions(path) || ignoreFailure;
}

}  // namespace qvFS
