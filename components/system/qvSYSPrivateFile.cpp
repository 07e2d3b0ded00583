/*
 * Writes the content to a mode-0600 temporary file beside the target and renames it over the
 * target. createTemporary chooses either the fixed name or a name from mkostemp, and puts the path
 * in failure.temporary, so every later unlink and the rename work from that one field. The steps
 * run in order: create; chmod, write and optional fsync; close; rename; folder fsync. Each failing
 * step records its step and errno through fail and removes the temporary file.
 */
#include "qvSYSPrivateFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "qvSYSFileDescriptor.h"
#include "qvSYSReadWrite.h"

namespace qvSYS {
namespace {

constexpr mode_t kPrivateMode = 0600;

// Examples: "a/b" gives "a", "/x" gives "/", and a bare "x" gives ".".
std::string folderOf(const std::string& file) {
    const auto slash = file.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : file.substr(0, slash);
}

std::string nameOf(const std::string& file) {
    const auto slash = file.rfind('/');
    return slash == std::string::npos ? file : file.substr(slash + 1);
}

// Makes the temporary file: its descriptor, and its path in `path`.
FileDescriptor createTemporary(const std::string& file, const std::string& fixed, std::string& path) {
    if (!fixed.empty()) {
        path = fixed;
        ::unlink(fixed.c_str());  // a stale one (or anything planted there) is replaced, never followed
        return FileDescriptor(::open(fixed.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kPrivateMode));
    }
    const std::string folder = folderOf(file);
    // For "/etc/app.conf" the pattern is "/etc/.app.conf.XXXXXX"; a folder of "/" adds no prefix,
    // so no "//" appears, and a bare "x" gives "./.x.XXXXXX".
    const std::string pattern = (folder == "/" ? "" : folder) + "/." + nameOf(file) + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    FileDescriptor fd(::mkostemp(name.data(), O_CLOEXEC));  // mode 0600
    // mkostemp replaces the X's inside `name`, so the real path is read back from the buffer; on
    // failure the pattern is reported instead.
    path = fd.valid() ? name.data() : pattern;
    return fd;
}

bool fail(PrivateFileFailure& failure, PrivateFileFailure::Step step, int error) {
    failure.step = step;
    failure.error = error;
    return false;
}

}  // namespace

bool writePrivateFileAtomically(const std::string& file, const std::string& content, const PrivateFileWrite& how,
                                PrivateFileFailure& failure) {
    const bool flush = how.durability == Durability::FlushedToDisk;
    FileDescriptor fd = createTemporary(file, how.temporary, failure.temporary);
    if (!fd.valid()) return fail(failure, PrivateFileFailure::Step::CreateTemporary, errno);

    // fchmod sets exactly 0600, whatever the umask took away from the mode given at creation.
    bool written = ::fchmod(fd.get(), kPrivateMode) == 0 && writeAll(fd.get(), content) &&
                   (!flush || ::fsync(fd.get()) == 0);
    // errno is saved before close, which may change it; if only close failed, close's errno is
    // reported instead.
    int error = errno;
    const bool closed = fd.close();
    if (written && !closed) error = errno;
    if (!written || !closed) {
        ::unlink(failure.temporary.c_str());
        return fail(failure, PrivateFileFailure::Step::Write, error);
    }
    if (std::rename(failure.temporary.c_str(), file.c_str()) != 0) {
        error = errno;
        ::unlink(failure.temporary.c_str());
        return fail(failure, PrivateFileFailure::Step::Rename, error);
    }
    if (flush) {
        const FileDescriptor folder(::open(folderOf(file).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (folder.valid()) ::fsync(folder.get());  // the rename itself, on disk
    }
    return true;
}

}  // namespace qvSYS
