/*
 * Keeps one process-wide optional record behind a mutex of its own: set and clear overwrite it
 * under the lock, and connectionAppInfo returns a copy of it, else the program's own record, else
 * none.
 */
#include "qvVPNConnectionAppInfo.h"

#include <mutex>

namespace qvVPN {
namespace {

std::mutex& slotMutex() {
    static std::mutex mutex;
    return mutex;
}

std::optional<qvAI::AppInfo>& slot() {
    static std::optional<qvAI::AppInfo> info;
    return info;
}

}  // namespace

void setConnectionAppInfo(const qvAI::AppInfo& info) {
    std::lock_guard<std::mutex> lock(slotMutex());
    slot() = info;
}

void clearConnectionAppInfo() {
    std::lock_guard<std::mutex> lock(slotMutex());
    slot().reset();
}

std::optional<qvAI::AppInfo> connectionAppInfo() {
    {
        std::lock_guard<std::mutex> lock(slotMutex());
        if (slot()) return slot();
    }
    // The fallback is read after the lock is released, so instance() is never called under the
    // slot's mutex.
    if (const qvAI::AppInfo* own = qvAI::AppInfo::instance()) return *own;
    return std::nullopt;
}

}  // namespace qvVPN
