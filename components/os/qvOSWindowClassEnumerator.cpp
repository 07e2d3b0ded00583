/*
 * Builds the set of window class names from the window source on each refresh, counting at most
 * kMaxWindowsPerProcess present windows per owner, and answers queries about listed names against
 * that set; clear empties it until the next refresh.
 */
#include "qvOSWindowClassEnumerator.h"

#include <map>
#include <vector>


namespace qvOS {

WindowClassEnumerator::WindowClassEnumerator() : WindowClassEnumerator(systemWindowSource()) {}

WindowClassEnumerator::WindowClassEnumerator(std::shared_ptr<const WindowSource> source)
    : source_(std::move(source)) {}

void WindowClassEnumerator::refresh() {
    std::vector<TopLevelWindow> windows;
    if (!source_->topLevelWindows(windows)) return;
    // The cap is counted before the class check, so windows without a class still use up their
    // owner's quota, and all windows with owner 0 share one counter.
    std::map<uint32_t, size_t> taken;  // windows taken per owner
    RecordedNames found;
    for (const TopLevelWindow& window : windows) {
        if (!window.present) continue;
        size_t& count = taken[window.owner];
        if (count >= kMaxWindowsPerProcess) continue;
        ++count;
        if (window.className.empty()) continue;
        found.add(window.className);
    }
    // The swap happens only after a full read; an early return at the failed read leaves the
    // previous names in place.
    recorded_.swap(found);
}

void WindowClassEnumerator::clear() { recorded_.clear(); }

bool WindowClassEnumerator::containsAny(const NameSet& listed) const {
    return recorded_.first(listed) != listed.end();
}

std::string WindowClassEnumerator::firstFound(const NameSet& listed) const {
    const auto found = recorded_.first(listed);
    return found == listed.end() ? std::string() : *found;
}

}  // namespace qvOS
