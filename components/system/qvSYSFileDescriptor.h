#pragma once
// qvSYS::FileDescriptor: the owner of one open file descriptor, which it closes when it goes.
// -1 means none. Move-only, so exactly one owner closes a descriptor; get() lends it out,
// release() gives it up unclosed.
//
// Threads: one owner uses an object from one thread at a time.
namespace qvSYS {

class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) noexcept : fd_(fd) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const noexcept { return fd_; }
    bool valid() const noexcept { return fd_ >= 0; }
    // The descriptor, no longer owned (the caller closes it); -1 here from now on.
    int release() noexcept;
    // Closes the descriptor held (if any) and takes this one.
    void reset(int fd = -1) noexcept;
    // Closes now and tells how it went: false (errno set) when close reported an error, which
    // for a file just written can mean its last bytes were not stored. True when none was held.
    bool close() noexcept;

private:
    int fd_ = -1;
};

}  // namespace qvSYS
