/*
 * Takes the single-instance lock at construction: Impl opens or creates the file, then tries a
 * non-blocking exclusive flock, recording success in failed and a refusal text. LockFile copies
 * share one Impl, whose destructor unlocks only when the lock was taken.
 */
#include "qvFSLockFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "qvCORLog.h"
#include "qvSYSFileDescriptor.h"

namespace qvFS {
namespace {

const char kAlreadyRunning[] = "The Quenvar application is already running.";
constexpr mode_t kLockFileMode = 0640;
constexpr int kOpenFlags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC;

// Opens the file, creating it with kLockFileMode when missing; -1 with errno set on failure.
int openLockFile(const std::string& path) {
    // With O_CREAT, O_EXCL fails with EEXIST when the file exists, so the fchmod runs only on a
    // file this call made; O_NOFOLLOW refuses a link as the last component.
    const int created = ::open(path.c_str(), kOpenFlags | O_CREAT | O_EXCL, kLockFileMode);
    if (created >= 0) {
        ::fchmod(created, kLockFileMode);  // the umask may have taken the group's read bit away
        return created;
    }
    if (errno != EEXIST) return -1;
    return ::open(path.c_str(), kOpenFlags);
}

}  // namespace

struct LockFile::Impl {
    qvSYS::FileDescriptor fd;
    std::string path;
    bool failed = true;  // true until the lock is held
    std::string failureText;

    explicit Impl(const std::string& lockPath) : path(lockPath) { tryLock(); }

    ~Impl() {
        if (fd.valid() && !failed) ::flock(fd.get(), LOCK_UN);
    }

    void tryLock() {
        failed = true;
        fd.reset(openLockFile(path));
        if (!fd.valid()) {
            QV_LOG_ERROR(kLog, "Error in creating file error code: " << errno);
            return;
        }
        QV_LOG_DEBUG(kLog, "File opened");
        // LOCK_NB returns an error at once instead of waiting while another open file holds the
        // lock; failureText is set only here, not when opening failed.
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) {
            QV_LOG_DEBUG(kLog, "Acquired lock");
            failed = false;
            return;
        }
        QV_LOG_ERROR(kLog, "lock error code: " << errno);
        failureText = kAlreadyRunning;
    }
};

LockFile::LockFile(const std::string& path) : impl_(std::make_shared<Impl>(path)) {}

bool LockFile::lockFailed() const { return impl_->failed; }

const std::string& LockFile::failureText() const { return impl_->failureText; }

const std::string& LockFile::path() const { return impl_->path; }

}  // namespace qvFS
