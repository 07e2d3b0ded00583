#include "qvOSProcessEnumerator.h"

#include <vector>

#include "qvOSListedNames.h"

namespace qvOS {

ProcessEnumerator::ProcessEnumerator() : ProcessEnumerator(systemProcessSource()) {}

ProcessEnumerator::ProcessEnumerator(std::shared_ptr<const ProcessSource> source)
    : source_(std::move(source)) {}

ProcessEnumerator::~ProcessEnumerator() = default;

void ProcessEnumerator::refresh() {
    std::vector<uint32_t> ids;
    if (!source_->processIds(ids)) return;
    NameSet found;
    NameSet comparable;
    for (const uint32_t id : ids) {
        if (id == 0) continue;
        std::string name = source_->programName(id);
        if (name.empty()) name = kUnknownProcessName;
        comparable.insert(comparableName(name));
        found.insert(std::move(name));
    }
    names_.swap(found);
    comparable_.swap(comparable);
}

void ProcessEnumerator::clear() {
    names_.clear();
    comparable_.clear();
}

bool ProcessEnumerator::isAnyRunning(const NameSet& listed) const {
    return firstRecorded(comparable_, listed) != listed.end();
}

std::string ProcessEnumerator::firstRunning(const NameSet& listed) const {
    const auto found = firstRecorded(comparable_, listed);
    return found == listed.end() ? std::string() : *found;
}

}  // namespace qvOS
