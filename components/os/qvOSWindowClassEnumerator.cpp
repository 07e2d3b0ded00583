#include "qvOSWindowClassEnumerator.h"

#include <map>
#include <vector>

#include "qvOSProcessEnumerator.h"

namespace qvOS {

WindowClassEnumerator::WindowClassEnumerator() : WindowClassEnumerator(systemWindowSource()) {}

WindowClassEnumerator::WindowClassEnumerator(std::shared_ptr<const WindowSource> source)
    : source_(std::move(source)) {}

void WindowClassEnumerator::refresh() {
    std::vector<TopLevelWindow> windows;
    if (!source_->topLevelWindows(windows)) return;
    std::map<uint32_t, size_t> taken;  // windows taken per owner
    NameSet found;
    for (const TopLevelWindow& window : windows) {
        if (!window.present) continue;
        size_t& count = taken[window.owner];
        if (count >= kMaxWindowsPerProcess) continue;
        ++count;
        if (!window.className.empty()) found.insert(window.className);
    }
    names_.swap(found);
}

void WindowClassEnumerator::clear() { names_.clear(); }

bool WindowClassEnumerator::containsAny(const NameSet& candidates) const {
    for (const std::string& name : candidates) {
        if (names_.count(name) != 0) return true;
    }
    return false;
}

std::string WindowClassEnumerator::firstFound(const NameSet& candidates) const {
    return firstRecorded(names_, candidates);
}

}  // namespace qvOS
