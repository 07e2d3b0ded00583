#include "qvOSProcessEnumerator.h"

#include <vector>

namespace qvOS {

ProcessEnumerator::ProcessEnumerator() : ProcessEnumerator(systemProcessSource()) {}

ProcessEnumerator::ProcessEnumerator(std::shared_ptr<const ProcessSource> source)
    : source_(std::move(source)) {}

ProcessEnumerator::~ProcessEnumerator() = default;

void ProcessEnumerator::refresh() {
    std::vector<uint32_t> ids;
    if (!source_->processIds(ids)) return;
    NameSet found;
    for (const uint32_t id : ids) {
        if (id == 0) continue;
        std::string name = source_->programName(id);
        found.insert(name.empty() ? std::string(kUnknownProcessName) : std::move(name));
    }
    names_.swap(found);
}

void ProcessEnumerator::clear() { names_.clear(); }

bool ProcessEnumerator::isAnyRunning(const NameSet& candidates) const {
    for (const std::string& name : candidates) {
        if (names_.count(name) != 0) return true;
    }
    return false;
}

std::string ProcessEnumerator::firstRunning(const NameSet& candidates) const {
    return firstRecorded(names_, candidates);
}

std::string firstRecorded(const std::set<std::string>& recorded, const std::set<std::string>& candidates) {
    for (const std::string& name : candidates) {
        if (recorded.count(name) != 0) return name;
    }
    return std::string();
}

}  // namespace qvOS
