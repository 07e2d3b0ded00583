#pragma once
// Client ids of the message server: 1, 2, 3, ... in accept order. A released id is not reused
// while larger ids are in use; once every client has gone, ids restart at 1.
//
// acquire: 1 when the pool is empty, else the largest id in use + 1; at the top of the range
// (0xFFFFFFFF in use) the gap below the largest id whose lower neighbour is more than one
// apart gives lower neighbour + 1. 0 means no id.
// With a limit (0: none) the pool reports itself full and available again through
// availabilityChanged.
//
// Thread-safe: one recursive mutex guards the set and the limit; the signal is raised with
// it held.
#include <boost/signals2/signal.hpp>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>

namespace qvIPC {

class SessionIdPool {
public:
    explicit SessionIdPool(uint32_t limit = 0) : limit_(limit) {}

    uint32_t acquire();
    void release(uint32_t id);
    bool available() const;

    boost::signals2::signal<void(bool available)> availabilityChanged;

private:
    bool availableLocked() const;

    mutable std::recursive_mutex mutex_;
    uint32_t limit_;
    std::set<uint32_t, std::greater<uint32_t>> ids_;  // largest first
};

}  // namespace qvIPC
