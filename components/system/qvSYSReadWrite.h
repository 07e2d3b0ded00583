#pragma once
// Reading and writing whole buffers, and the one place that restarts a system call a signal
// interrupted (EINTR: a handler ran before the call had done anything).
//
// The whole-buffer calls loop until every byte has moved: a pipe, a socket or a signal may
// split a transfer anywhere. They fail on an error (errno tells which) and on an end of file or
// a write of nothing before the last byte (errno is then left as it was). A partial transfer
// before a failure is not undone.
//
// Safe between fork and _exit, and in a signal handler: retryInterrupted (around a call that is
// safe itself), writeAll, readAll, writeAllAt and readAllAt are loops of system calls and nothing
// else (no allocation, no lock, nothing thrown, no errno but the system call's), so they are
// async-signal-safe. The crash handler writes its dump with writeAll, and the child of a forked
// call (qvSYSForkedCall.h) reads and writes with them: keep them so. readToEnd is not (it grows
// a string).
#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>

namespace qvSYS {

// Calls `call` again for as long as it returns -1 with errno EINTR; its last result. For calls
// that may simply be repeated (read, write, recv, poll with a recomputed time-out, waitpid).
template <class Call>
auto retryInterrupted(Call&& call) -> decltype(call()) {
    for (;;) {
        const auto result = call();
        if (!(result == -1 && errno == EINTR)) return result;
    }
}

bool writeAll(int fd, const void* data, std::size_t size);
bool writeAll(int fd, const std::string& bytes);
bool readAll(int fd, void* data, std::size_t size);

// The same at a file offset (pread, pwrite), leaving the descriptor's own offset alone.
bool writeAllAt(int fd, const void* data, std::size_t size, std::uint64_t offset);
bool readAllAt(int fd, void* data, std::size_t size, std::uint64_t offset);

// Appends everything up to the end of file to `text`; false on an error (what came before it
// is kept in `text`).
bool readToEnd(int fd, std::string& text);

}  // namespace qvSYS
