/*
 * Every whole-buffer call here is transferAll given a lambda around one system call. The offset is
 * passed through and advanced, but only pread and pwrite use it; plain read and write ignore it.
 * readToEnd has its own loop, which appends in 4096-byte chunks.
 */
#include "qvSYSReadWrite.h"

#include <unistd.h>

namespace qvSYS {
namespace {

// Runs `transfer(pointer, left, offset)` until `size` bytes have moved; false on an error or a
// transfer of nothing.
template <class Byte, class Transfer>
bool transferAll(Byte* data, std::size_t size, std::uint64_t offset, Transfer transfer) {
    // A size of 0 returns true without making any system call.
    while (size > 0) {
        const ssize_t moved = retryInterrupted([&] { return transfer(data, size, offset); });
        // A return of 0 (end of file, or a write of nothing) fails just as -1 does, but errno is
        // left as the last call set it.
        if (moved <= 0) return false;
        // If 10 bytes are asked for and 4 move, data and offset advance by 4 and the next call
        // asks for the remaining 6.
        data += moved;
        size -= static_cast<std::size_t>(moved);
        offset += static_cast<std::uint64_t>(moved);
    }
    return true;
}

}  // namespace

bool writeAll(int fd, const void* data, std::size_t size) {
    return transferAll(static_cast<const char*>(data), size, 0,
                       [fd](const char* bytes, std::size_t left, std::uint64_t) { return ::write(fd, bytes, left); });
}

bool writeAll(int fd, const std::string& bytes) { return writeAll(fd, bytes.data(), bytes.size()); }

bool readAll(int fd, void* data, std::size_t size) {
    return transferAll(static_cast<char*>(data), size, 0,
                       [fd](char* bytes, std::size_t left, std::uint64_t) { return ::read(fd, bytes, left); });
}

bool writeAllAt(int fd, const void* data, std::size_t size, std::uint64_t offset) {
    return transferAll(static_cast<const char*>(data), size, offset,
                       [fd](const char* bytes, std::size_t left, std::uint64_t at) {
                           return ::pwrite(fd, bytes, left, static_cast<off_t>(at));
                       });
}

bool readAllAt(int fd, void* data, std::size_t size, std::uint64_t offset) {
    return transferAll(static_cast<char*>(data), size, offset, [fd](char* bytes, std::size_t left, std::uint64_t at) {
        return ::pread(fd, bytes, left, static_cast<off_t>(at));
    });
}

bool readToEnd(int fd, std::string& text) {
    char buffer[4096];
    for (;;) {
        const ssize_t got = retryInterrupted([&] { return ::read(fd, buffer, sizeof buffer); });
        if (got < 0) return false;
        if (got == 0) return true;
        text.append(buffer, static_cast<std::size_t>(got));
    }
}

}  // namespace qvSYS
