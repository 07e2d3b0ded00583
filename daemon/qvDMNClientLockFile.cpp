#include "qvDMNClientLockFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/filesystem/operations.hpp>
#include <cerrno>
#include <cstring>

#include "qvCORConstants.h"
#include "qvCORLog.h"

namespace qvDMN {

namespace {
constexpr mode_t kFolderMode = 0755;
constexpr mode_t kFileMode = 0644;
}  // namespace

bool ClientLockFile::prepare(const boost::filesystem::path& systemDataFolder) {
    const boost::filesystem::path folder = systemDataFolder / qvCOR::kClientName;
    const std::string file = (folder / qvCOR::kLockFileName).string();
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
    const int fd = ::open(file.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, kFileMode);
    if (fd < 0) {
        QV_LOG_ERROR(kLog, "Could not make the client's lock file \"" << file << "\": " << std::strerror(errno));
        return false;
    }
    struct stat fileStatus {};
    const bool plain = ::fstat(fd, &fileStatus) == 0 && S_ISREG(fileStatus.st_mode);
    if (plain) ::fchmod(fd, kFileMode);
    ::close(fd);
    if (!plain) QV_LOG_ERROR(kLog, "The client's lock file \"" << file << "\" is not a plain file; left alone");
    return plain;
}

}  // namespace qvDMN
