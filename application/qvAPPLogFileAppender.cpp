#include "qvAPPLogFileAppender.h"

#include <fcntl.h>
#include <log4cxx/helpers/loglog.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "qvSYSFileDescriptor.h"

namespace qvAPP {

namespace {

// Gives the file the group and the shared mode; false (errno set) when it cannot.
bool share(const std::string& path, gid_t group) {
    qvSYS::FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) return false;
    struct stat status {};
    bool ok = ::fstat(fd.get(), &status) == 0;
    if (ok && !S_ISREG(status.st_mode)) {
        errno = EINVAL;
        ok = false;
    }
    ok = ok && ::fchown(fd.get(), static_cast<uid_t>(-1), group) == 0 &&
         ::fchmod(fd.get(), LogFileAppender::kSharedMode) == 0;
    const int error = errno;
    fd.reset();
    errno = error;
    return ok;
}

}  // namespace

// Called whenever the appender has opened a log file for writing, before anything is written.
log4cxx::helpers::WriterPtr LogFileAppender::createWriter(log4cxx::helpers::OutputStreamPtr& os) {
    log4cxx::helpers::WriterPtr writer = RollingFileAppender::createWriter(os);
    if (group_ != kNoGroup && !share(getFile(), group_)) {
        log4cxx::helpers::LogLog::error("Cannot share the log file \"" + getFile() + "\" with its group: " +
                                        std::strerror(errno));
    }
    return writer;
}

}  // namespace qvAPP
