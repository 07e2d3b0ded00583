/*
 * Holds the process-wide OpenVPN timers behind a mutex, read and written only as whole copies, and
 * turns a millisecond setting into a duration, falling back to the setting's default when its text
 * is not a positive decimal number.
 */
#include "qvVPNDeadlines.h"

#include <cstdlib>
#include <mutex>

#include "qvCORLog.h"

namespace qvVPN {
namespace {

bool parsePositive(const std::string& text, long long& value) {
    // At most 12 digits keeps strtoll far from overflow; a sign, a space or any other non-digit is
    // refused, so "-5" and " 5" fall back, and "0" passes the digit test but fails the last one.
    if (text.empty() || text.size() > 12) return false;
    for (const char c : text)
        if (c < '0' || c > '9') return false;
    value = std::strtoll(text.c_str(), nullptr, 10);
    return value > 0;
}

std::mutex timersMutex;
OpenVPNTimers timers;  // guarded by timersMutex

}  // namespace

OpenVPNTimers openVPNTimers() {
    std::lock_guard<std::mutex> lock(timersMutex);
    return timers;
}

void setOpenVPNTimers(const OpenVPNTimers& value) {
    std::lock_guard<std::mutex> lock(timersMutex);
    timers = value;
}

std::chrono::milliseconds settingMilliseconds(qvCOR::Setting setting) {
    const qvCOR::SettingInfo& info = qvCOR::settingInfo(setting);
    long long value = 0;
    const std::string text = qvCOR::setting(setting);
    if (parsePositive(text, value)) return std::chrono::milliseconds(value);
    QV_LOG_WARN(kLog, info.variable << " is not a positive number of milliseconds: \"" << text << "\"; using "
                                     << info.defaultValue << ".");
    // The default's text is parsed the same way, and its result is returned without a further
    // check.
    parsePositive(info.defaultValue, value);
    return std::chrono::milliseconds(value);
}

}  // namespace qvVPN
