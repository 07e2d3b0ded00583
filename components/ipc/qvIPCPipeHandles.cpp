/*
 * Move assignment closes this object's own ends before taking the other's; close() releases write
 * then read.
 */
#include "qvIPCPipeHandles.h"

namespace qvIPC {

PipeHandles& PipeHandles::operator=(PipeHandles&& other) noexcept {
    if (this != &other) {
        close();
        read_ = std::move(other.read_);
        write_ = std::move(other.write_);
    }
    return *this;
}

void PipeHandles::close() {
    write_.reset();
    read_.reset();
}

}  // namespace qvIPC
