#include "qvVPNClientFolder.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include "qvIPCProcessArgument.h"

namespace qvVPN {
namespace {

using Path = ClientFolder::Path;

// Bounds of the user database's answers (the kernel's own limit of supplementary groups).
constexpr size_t kMaxPasswdBuffer = 1024 * 1024;
constexpr int kMaxGroups = 65536;

// Who the requester is to the file system: its uid, its primary group and every group it is in.
struct Identity {
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups;
};

bool identityOf(uid_t uid, Identity& identity) {
    const long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(hint > 0 ? static_cast<size_t>(hint) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    while (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == ERANGE && buffer.size() < kMaxPasswdBuffer) {
        buffer.resize(buffer.size() * 2);
    }
    if (found == nullptr) return false;
    identity.uid = uid;
    identity.gid = found->pw_gid;
    int count = 32;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    while (::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0) {
        if (count > kMaxGroups) return false;
        groups.resize(static_cast<size_t>(count));
    }
    groups.resize(static_cast<size_t>(count));
    identity.groups = std::move(groups);
    return true;
}

// This thread alone takes the identity (the raw calls change the calling thread only; the
// thread ends after the walk). False when the kernel did not take it.
bool becomeOnThisThread(const Identity& identity) {
    if (::syscall(SYS_setgroups, identity.groups.size(), identity.groups.data()) != 0) return false;
    ::syscall(SYS_setfsgid, identity.gid);
    if (static_cast<gid_t>(::syscall(SYS_setfsgid, static_cast<gid_t>(-1))) != identity.gid) return false;
    ::syscall(SYS_setfsuid, identity.uid);
    return static_cast<uid_t>(::syscall(SYS_setfsuid, static_cast<uid_t>(-1))) == identity.uid;
}

// Whether the open folder is root's or the requester's, and writable by nobody else.
bool ownedSafely(int fd, uid_t requester) {
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISDIR(status.st_mode)) return false;
    if (status.st_uid != 0 && status.st_uid != requester) return false;
    return (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// What the walk found: the folder's descriptor and the files', or where it stopped.
struct Walk {
    qvSYS::FileDescriptor folder;
    std::map<std::string, qvSYS::FileDescriptor> files;
    std::string failedFile;  // empty: the folder (or the identity) failed, when not all are open
    bool identityTaken = false;
    bool done = false;
};

void walk(const Identity& identity, const Path& folder, const std::vector<std::string>& names, Walk& result) {
    if (!becomeOnThisThread(identity)) return;
    result.identityTaken = true;
    qvSYS::FileDescriptor fd(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid() || !ownedSafely(fd.get(), identity.uid)) return;
    const Path relative = folder.relative_path();
    std::vector<Path> elements(relative.begin(), relative.end());
    if (elements.empty()) elements.emplace_back(".");  // "/" itself, opened for reading
    for (size_t i = 0; i < elements.size(); ++i) {
        const int how = (i + 1 == elements.size() ? O_RDONLY : O_PATH) | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        fd.reset(::openat(fd.get(), elements[i].c_str(), how));
        if (!fd.valid() || !ownedSafely(fd.get(), identity.uid)) return;
    }
    for (const std::string& name : names) {
        qvSYS::FileDescriptor file(::openat(fd.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat status {};
        if (!file.valid() || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
            result.failedFile = name;
            return;
        }
        result.files[name] = std::move(file);
    }
    result.folder = std::move(fd);
    result.done = true;
}

}  // namespace

std::string ClientFolder::unreachable(const Path& path, uid_t requester) {
    return qvIPC::quotedPath(path.string()) + " cannot be reached as uid " + std::to_string(requester) +
           " (it is missing, not open to that user, a link, or changeable by a user other than it and root)";
}

std::string ClientFolder::open(const Path& folder, uid_t requester, const std::vector<std::string>& files) {
    files_.clear();
    Identity identity;
    if (!identityOf(requester, identity)) return "uid " + std::to_string(requester) + " is no user of this machine";
    Walk result;
    try {
        std::thread walker(walk, std::cref(identity), std::cref(folder), std::cref(files), std::ref(result));
        walker.join();
    } catch (const std::system_error& error) {
        return std::string("the walk as the requester cannot be started: ") + error.what();
    }
    if (!result.identityTaken) return "the walk cannot take the identity of uid " + std::to_string(requester);
    if (!result.done) return unreachable(result.failedFile.empty() ? folder : folder / result.failedFile, requester);
    files_ = std::move(result.files);
    return {};
}

qvSYS::FileDescriptor ClientFolder::take(const std::string& name) {
    const auto found = files_.find(name);
    if (found == files_.end()) return {};
    qvSYS::FileDescriptor fd = std::move(found->second);
    files_.erase(found);
    return fd;
}

}  // namespace qvVPN
