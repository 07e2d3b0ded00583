#include "qvVPNClientFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "qvIPCProcessArgument.h"

namespace qvVPN {
namespace {

using Path = boost::filesystem::path;

std::string quoted(const Path& path) { return qvIPC::quotedPath(path.string()); }

// Empty when the open folder may be used for the requester, else why not.
std::string folderRefusal(int fd, const Path& path, uid_t requester) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) return quoted(path) + " cannot be examined: " + std::strerror(errno);
    if (status.st_uid != 0 && status.st_uid != requester) {
        return quoted(path) + " is owned by uid " + std::to_string(status.st_uid) + ", neither root nor uid " +
               std::to_string(requester);
    }
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) return quoted(path) + " is writable by its group or by others";
    return {};
}

}  // namespace

std::string ClientFolder::open(const Path& folder, uid_t requester) {
    if (!folder.is_absolute()) return quoted(folder) + " is not an absolute path";
    qvSYS::FileDescriptor fd(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid()) return std::string("\"/\" cannot be opened: ") + std::strerror(errno);
    Path walked = folder.root_path();
    std::string refusal = folderRefusal(fd.get(), walked, requester);
    for (const Path& element : folder.relative_path()) {
        if (!refusal.empty()) break;
        walked /= element;
        if (element.empty() || element == "." || element == "..") {
            refusal = quoted(folder) + " has a \".\" or \"..\" element";
            break;
        }
        const int next = ::openat(fd.get(), element.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int error = errno;
        fd.reset(next);
        if (!fd.valid()) {
            refusal = quoted(walked) + (error == ELOOP || error == ENOTDIR ? " is a link or not a folder"
                                                                           : " cannot be opened: " + std::string(std::strerror(error)));
            break;
        }
        refusal = folderRefusal(fd.get(), walked, requester);
    }
    if (!refusal.empty()) return refusal;
    fd_ = std::move(fd);
    path_ = folder;
    return {};
}

qvSYS::FileDescriptor ClientFolder::openFile(const std::string& name, std::string& why) const {
    const Path path = path_ / name;
    if (!fd_.valid()) {
        why = quoted(path) + " is in no open folder";
        return {};
    }
    qvSYS::FileDescriptor fd(::openat(fd_.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) {
        why = quoted(path) + " cannot be opened: " + std::strerror(errno);
        return fd;
    }
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        why = quoted(path) + " is not a regular file";
        return {};
    }
    return fd;
}

}  // namespace qvVPN
