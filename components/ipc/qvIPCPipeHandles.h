#pragma once
// qvIPC::PipeHandles: the two ends one side of a pipe pair uses to talk to the other side:
// the end it reads from and the end it writes to, -1 when absent. It owns both (qvSYS
// FileDescriptor): move-only, and they close with it, or earlier by close().
#include <utility>

#include "qvSYSFileDescriptor.h"

namespace qvIPC {

class PipeHandles {
public:
    PipeHandles() = default;
    // Takes ownership of both descriptors.
    PipeHandles(int readHandle, int writeHandle) : read_(readHandle), write_(writeHandle) {}
    PipeHandles(qvSYS::FileDescriptor readEnd, qvSYS::FileDescriptor writeEnd) noexcept
        : read_(std::move(readEnd)), write_(std::move(writeEnd)) {}
    PipeHandles(PipeHandles&&) = default;
    PipeHandles& operator=(PipeHandles&&) noexcept;
    ~PipeHandles() { close(); }

    int readHandle() const { return read_.get(); }
    int writeHandle() const { return write_.get(); }
    // Both ends present.
    bool isValid() const { return read_.valid() && write_.valid(); }
    // Closes the write end, then the read end, and forgets both.
    void close();

private:
    qvSYS::FileDescriptor read_;
    qvSYS::FileDescriptor write_;
};

}  // namespace qvIPC
