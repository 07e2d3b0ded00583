#pragma once
// qvIPC::WriteQueue: the bounded queue of what a connection still has to write, for the line
// sessions (qvIPCLineServer.cpp) and the frame sessions (qvIPCSessionBase.h). It holds whole
// items (lines, frames); the head is the one being written. A peer that stops reading may make
// it hold at most maxBytes: an item that would pass the bound is not queued, and the caller
// closes the connection.
//
// A plain value used on the connection's io thread: no lock.
#include <cstddef>
#include <deque>
#include <string>

namespace qvIPC {

class WriteQueue {
public:
    enum class Push {
        StartWriting,  // queued into an empty queue: the caller starts writing the head
        Queued,        // queued behind a write in flight
        Overflow,      // not queued: the bound would be passed
    };

    explicit WriteQueue(std::size_t maxBytes) : maxBytes_(maxBytes) {}

    Push push(std::string item) {
        if (bytes_ + item.size() > maxBytes_) return Push::Overflow;
        const bool idle = items_.empty();
        bytes_ += item.size();
        items_.push_back(std::move(item));
        return idle ? Push::StartWriting : Push::Queued;
    }
    // The head has been written: drops it. True when another item waits to be written.
    bool pop() {
        if (items_.empty()) return false;
        bytes_ -= items_.front().size();
        items_.pop_front();
        return !items_.empty();
    }
    bool empty() const { return items_.empty(); }
    const std::string& head() const { return items_.front(); }
    std::size_t bytes() const { return bytes_; }
    std::size_t maxBytes() const { return maxBytes_; }

private:
    std::deque<std::string> items_;
    std::size_t bytes_ = 0;
    std::size_t maxBytes_;
};

}  // namespace qvIPC
