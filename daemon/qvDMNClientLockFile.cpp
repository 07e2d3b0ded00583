/*
 * Makes the client's folder under the machine-wide data folder and the lock file in it, then gives
 * the file to the service user and the given group. Each failing step logs why and returns false;
 * only a plain file with one link that got its owner and mode gives true.
 */
#include "qvDMNClientLockFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/filesystem/operations.hpp>
#include <cerrno>
#include <cstring>

#include "qvCORConstants.h"
#include "qvCORLog.h"
#include "qvSYSFileDescriptor.h"

namespace qvDMN {

namespace {
constexpr mode_t kFolderMode = 0755;
constexpr mode_t kFileMode = 0640;
}  // namespace

bool ClientLockFile::prepare(const boost::filesystem::path& systemDataFolder, gid_t group) {
    const boost::filesystem::path folder = systemDataFolder / qvCOR::kClientName;
    const std::string file = (folder / qvCOR::kLockFileName).string();
    // EEXIST is accepted so a folder from an earlier start is reused; the lstat below then rejects
    // a link or non-folder at that name.
    if (::mkdir(folder.c_str(), kFolderMode) != 0 && errno != EEXIST) {
        QV_LOG_ERROR(kLog, "Could not create the client's folder \"" << folder.string() << "\": " << std::strerror(errno));
        return false;
    }
    struct stat folderStatus {};
    if (::lstat(folder.c_str(), &folderStatus) != 0 || !S_ISDIR(folderStatus.st_mode)) {
        QV_LOG_ERROR(kLog, "The client's folder \"" << folder.string() << "\" is not a folder; no lock file made");
        return false;
    }
    ::chmod(folder.c_str(), kFolderMode);
    // O_NONBLOCK: a FIFO at the file's place must not hold the service up.
    qvSYS::FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, kFileMode));
    if (!fd.valid()) {
        QV_LOG_ERROR(kLog, "Could not make the client's lock file \"" << file << "\": " << std::strerror(errno));
        return false;
    }
    struct stat fileStatus {};
    // Only a regular file with exactly one link is given to the group, so a hard link to some
    // other file never gets its owner changed.
    const bool plain = ::fstat(fd.get(), &fileStatus) == 0 && S_ISREG(fileStatus.st_mode) && fileStatus.st_nlink == 1;
    bool shared = false;
    if (plain) shared = ::fchown(fd.get(), ::geteuid(), group) == 0 && ::fchmod(fd.get(), kFileMode) == 0;
    // errno is kept before fd.reset() so the log below reports the fchown or fchmod failure.
    const int shareError = errno;
    fd.reset();
    if (!plain) {
        QV_LOG_ERROR(kLog, "The client's lock file \"" << file << "\" is not a plain file with one link; left alone");
    } else if (!shared) {
        QV_LOG_ERROR(kLog, "Could not share the client's lock file \"" << file << "\": " << std::strerror(shareError));
    }
    return shared;
}

}  // namespace qvDMN
