/*
 * Hands out nonzero ids from a descending set, capped by an optional limit; acquire and release
 * raise availabilityChanged, under the recursive mutex, when the pool turns full or stops being
 * full.
 */
#include "qvIPCSessionIdPool.h"

namespace qvIPC {

bool SessionIdPool::availableLocked() const { return limit_ == 0 || ids_.size() < limit_; }

bool SessionIdPool::available() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return availableLocked();
}

uint32_t SessionIdPool::acquire() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!availableLocked()) return 0;
    uint32_t candidate = 0;
    if (ids_.empty()) {
        candidate = 1;
    } else if (*ids_.begin() < 0xFFFFFFFFu) {
        candidate = *ids_.begin() + 1;
    } else if (ids_.size() < 0xFFFFFFFEu) {
        // Walk down from the largest id; the first pair more than one apart has room.
        for (auto upper = ids_.begin(), lower = std::next(upper); lower != ids_.end(); ++upper, ++lower) {
            // Example: {0xFFFFFFFF, 0xFFFFFFFE, 7, 6} skips the first pair and gives 8.
            if (*upper - *lower > 1) {
                candidate = *lower + 1;
                break;
            }
        }
    }
    if (candidate == 0) return 0;
    ids_.insert(candidate);
    if (!availableLocked()) availabilityChanged(false);
    return candidate;
}

void SessionIdPool::release(uint32_t id) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const bool wasAvailable = availableLocked();
    ids_.erase(id);
    // Only the full-to-free transition fires; releasing an unknown id leaves the set unchanged.
    if (!wasAvailable && availableLocked()) availabilityChanged(true);
}

}  // namespace qvIPC
