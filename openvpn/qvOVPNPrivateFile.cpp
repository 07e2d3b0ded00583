#include "qvOVPNPrivateFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/filesystem/operations.hpp>
#include <cerrno>
#include <cstring>
#include <vector>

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

bool writeAll(int fd, const std::string& content) {
    const char* data = content.data();
    size_t left = content.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        data += written;
        left -= static_cast<size_t>(written);
    }
    return true;
}

// The file is already there as it would be written: ours alone (a regular file of this user,
// 0600, one link) with exactly this content. Opened without following a link.
bool alreadyInPlace(const boost::filesystem::path& file, const std::string& content) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat status {};
    bool same = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == ::geteuid() &&
                (status.st_mode & 07777) == 0600 && status.st_nlink == 1 &&
                static_cast<size_t>(status.st_size) == content.size();
    if (same) {
        std::string existing(content.size(), '\0');
        size_t done = 0;
        while (done < existing.size()) {
            const ssize_t got = ::read(fd, &existing[done], existing.size() - done);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            done += static_cast<size_t>(got);
        }
        same = done == existing.size() && existing == content;
    }
    ::close(fd);
    return same;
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

    std::string pattern = (folder / ("." + file.filename().string() + ".XXXXXX")).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);  // mode 0600
    if (fd < 0) {
        error = "cannot create a temporary file in " + quoted(folder) + ": " + std::strerror(errno);
        return false;
    }
    // No fsync: the file is written anew before every OpenVPN start, so what a crash leaves is
    // never read, and the rename alone keeps a reader from half a file. (An fsync cost about
    // 1 ms of every connection attempt on ext4.)
    const bool written = writeAll(fd, content) && ::fchmod(fd, 0600) == 0;
    const int writeErrno = errno;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) {
        error = "cannot write " + quoted(name.data()) + ": " + std::strerror(written ? errno : writeErrno);
        ::unlink(name.data());
        return false;
    }
    if (::rename(name.data(), file.c_str()) != 0) {
        error = "cannot rename " + quoted(name.data()) + " to " + quoted(file) + ": " + std::strerror(errno);
        ::unlink(name.data());
        return false;
    }
    return true;
}

}  // namespace qvOVPN
