#include "qvOSWindowClassEnumerator.h"

#include <map>
#include <vector>

#include "qvOSListedNames.h"

namespace qvOS {

WindowClassEnumerator::WindowClassEnumerator() : WindowClassEnumerator(systemWindowSource()) {}

WindowClassEnumerator::WindowClassEnumerator(std::shared_ptr<const WindowSource> source)
    : source_(std::move(source)) {}

void WindowClassEnumerator::refresh() {
    std::vector<TopLevelWindow> windows;
    if (!source_->topLevelWindows(windows)) return;
    std::map<uint32_t, size_t> taken;  // windows taken per owner
    NameSet found;
    NameSet comparable;
    for (const TopLevelWindow& window : windows) {
        if (!window.present) continue;
        size_t& count = taken[window.owner];
        if (count >= kMaxWindowsPerProcess) continue;
        ++count;
        if (window.className.empty()) continue;
        found.insert(window.className);
        comparable.insert(comparableName(window.className));
    }
    names_.swap(found);
    comparable_.swap(comparable);
}

void WindowClassEnumerator::clear() {
    names_.clear();
    comparable_.clear();
}

bool WindowClassEnumerator::containsAny(const NameSet& listed) const {
    return firstRecorded(comparable_, listed) != listed.end();
}

std::string WindowClassEnumerator::firstFound(const NameSet& listed) const {
    const auto found = firstRecorded(comparable_, listed);
    return found == listed.end() ? std::string() : *found;
}

}  // namespace qvOS
