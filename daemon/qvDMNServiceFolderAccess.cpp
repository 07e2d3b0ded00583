#include "qvDMNServiceFolderAccess.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "qvCORLog.h"
#include "qvSYSFileDescriptor.h"

namespace qvDMN {
namespace {

constexpr mode_t kFolderMode = 0710;
constexpr mode_t kCipherFileMode = 0660;

bool fail(const std::string& what, const boost::filesystem::path& path) {
    QV_LOG_ERROR(kLog, what << " \"" << path.string() << "\": " << std::strerror(errno));
    return false;
}

}  // namespace

gid_t ServiceFolderAccess::group(const std::string& groupName) {
    const ::group* entry = ::getgrnam(groupName.c_str());
    if (entry != nullptr) return entry->gr_gid;
    QV_LOG_WARN(kLog, "The service group \"" << groupName << "\" does not exist: the cipher settings file \""
                                                << kCipherFileName << "\" and the client's lock file can be opened "
                                                << "by the service's user alone");
    return 0;
}

bool ServiceFolderAccess::prepare(const boost::filesystem::path& folder, gid_t group) {
    const qvSYS::FileDescriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!directory.valid()) return fail("Cannot open the settings directory", folder);

    const boost::filesystem::path cipherPath = folder / kCipherFileName;
    // No O_TRUNC yet: what is there is checked before anything is changed.
    const qvSYS::FileDescriptor file(::openat(directory.get(), kCipherFileName,
                                   O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, kCipherFileMode));
    if (!file.valid()) return fail("Cannot create the cipher settings file", cipherPath);
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) return fail("Cannot inspect the cipher settings file", cipherPath);
    if (!S_ISREG(status.st_mode) || status.st_nlink != 1) {
        QV_LOG_ERROR(kLog, "The cipher settings file \"" << cipherPath.string()
                                                            << "\" is not a plain file with one link; left alone");
        return false;
    }
    if (::ftruncate(file.get(), 0) != 0) return fail("Cannot empty the cipher settings file", cipherPath);
    if (::fchown(file.get(), ::geteuid(), group) != 0 || ::fchmod(file.get(), kCipherFileMode) != 0) {
        return fail("Cannot share the cipher settings file", cipherPath);
    }
    if (::fchown(directory.get(), ::geteuid(), group) != 0 || ::fchmod(directory.get(), kFolderMode) != 0) {
        return fail("Cannot share the settings directory", folder);
    }
    return true;
}

}  // namespace qvDMN
