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
    RecordedNames found;
    for (const uint32_t id : ids) {
        if (id == 0) continue;
        std::string name = source_->programName(id);
        if (name.empty()) name = kUnknownProcessName;
        found.add(name);
    }
    recorded_.swap(found);
}

void ProcessEnumerator::clear() { recorded_.clear(); }

bool ProcessEnumerator::isAnyRunning(const NameSet& listed) const {
    return recorded_.first(listed) != listed.end();
}

std::string ProcessEnumerator::firstRunning(const NameSet& listed) const {
    const auto found = recorded_.first(listed);
    return found == listed.end() ? std::string() : *found;
}

}  // namespace qvOS
