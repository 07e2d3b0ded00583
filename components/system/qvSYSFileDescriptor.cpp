#include "qvSYSFileDescriptor.h"

#include <unistd.h>

namespace qvSYS {

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
}

int FileDescriptor::release() noexcept {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

void FileDescriptor::reset(int fd) noexcept {
    if (fd_ >= 0 && fd_ != fd) ::close(fd_);
    fd_ = fd;
}

bool FileDescriptor::close() noexcept {
    const int fd = release();
    // Never retried on EINTR: Linux has released the descriptor by then, and a retry could close
    // one another thread has just been given.
    return fd < 0 || ::close(fd) == 0;
}

}  // namespace qvSYS
