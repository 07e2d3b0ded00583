#pragma once
// qvIPC::PipeHandles: the two ends one side of a pipe pair uses to talk to the other side:
// the end it reads from and the end it writes to. Plain file descriptors, -1 when absent. A
// value type: copies name the same descriptors, and only close() closes them.
namespace qvIPC {

class PipeHandles {
public:
    PipeHandles() = default;
    PipeHandles(int readHandle, int writeHandle) : read_(readHandle), write_(writeHandle) {}

    int readHandle() const { return read_; }
    int writeHandle() const { return write_; }
    // Both ends present.
    bool isValid() const { return read_ >= 0 && write_ >= 0; }
    // Closes the write end, then the read end, and forgets both.
    void close();

private:
    int read_ = -1;
    int write_ = -1;
};

}  // namespace qvIPC
