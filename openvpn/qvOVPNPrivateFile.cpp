#include "qvOVPNPrivateFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/filesystem/operations.hpp>
#include <cerrno>
#include <cstring>

#include "qvSYSFileDescriptor.h"
#include "qvSYSPrivateFile.h"
#include "qvSYSReadWrite.h"

namespace qvOVPN {
namespace {

std::string quoted(const boost::filesystem::path& path) { return "\"" + path.string() + "\""; }

bool prepareFolder(const boost::filesystem::path& folder, std::string& error) {
    struct stat status {};
    if (::lstat(folder.c_str(), &status) != 0) {
        if (errno != ENOENT) {
            error = "cannot inspect folder " + quoted(folder) + ": " + std::strerror(errno);
            return false;
        }
        boost::system::error_code ignored;
        if (folder.has_parent_path()) boost::filesystem::create_directories(folder.parent_path(), ignored);
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
            error = "cannot create folder " + quoted(folder) + ": " + std::strerror(errno);
            return false;
        }
        if (::lstat(folder.c_str(), &status) != 0) {
            error = "cannot inspect folder " + quoted(folder) + ": " + std::strerror(errno);
            return false;
        }
    }
    if (!S_ISDIR(status.st_mode)) {
        error = "folder " + quoted(folder) + " is not a folder";
        return false;
    }
    if (status.st_uid != ::geteuid() || (status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        error = "folder " + quoted(folder) + " does not belong to this user alone";
        return false;
    }
    return true;
}

// The file is already there as it would be written: ours alone (a regular file of this user,
// 0600, one link) with exactly this content. Opened without following a link.
bool alreadyInPlace(const boost::filesystem::path& file, const std::string& content) {
    const qvSYS::FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) return false;
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != ::geteuid() ||
        (status.st_mode & 07777) != 0600 || status.st_nlink != 1 || static_cast<size_t>(status.st_size) != content.size()) {
        return false;
    }
    std::string existing(content.size(), '\0');
    return qvSYS::readAll(fd.get(), existing.data(), existing.size()) && existing == content;
}

}  // namespace

bool writePrivateFile(const boost::filesystem::path& file, const std::string& content, std::string& error) {
    if (file.empty() || !file.has_filename()) {
        error = "no file name";
        return false;
    }
    const boost::filesystem::path folder = file.has_parent_path() ? file.parent_path() : boost::filesystem::path(".");
    if (!prepareFolder(folder, error)) return false;
    if (alreadyInPlace(file, content)) return true;  // the usual case: the same connection again

    // No fsync: the file is written anew before every OpenVPN start, so what a crash leaves is
    // never read, and the rename alone keeps a reader from half a file. (An fsync cost about
    // 1 ms of every connection attempt on ext4.) The temporary file gets a unique name.
    const qvSYS::PrivateFileWrite how{qvSYS::Durability::RenamedOnly, {}};
    qvSYS::PrivateFileFailure failure;
    if (qvSYS::writePrivateFileAtomically(file.string(), content, how, failure)) return true;
    const std::string reason = std::strerror(failure.error);
    switch (failure.step) {
        case qvSYS::PrivateFileFailure::Step::CreateTemporary:
            error = "cannot create a temporary file in " + quoted(folder) + ": " + reason;
            break;
        case qvSYS::PrivateFileFailure::Step::Write:
            error = "cannot write " + quoted(failure.temporary) + ": " + reason;
            break;
        case qvSYS::PrivateFileFailure::Step::Rename:
            error = "cannot rename " + quoted(failure.temporary) + " to " + quoted(file) + ": " + reason;
            break;
    }
    return false;
}

}  // namespace qvOVPN
