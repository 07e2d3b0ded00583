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
        if (id != 0) record(id, found);
    }
    recorded_.swap(found);
}

void ProcessEnumerator::record(uint32_t id, RecordedNames& found) const {
    const std::string program = source_->programName(id);
    if (!program.empty()) {
        found.add(program);
        return;
    }
    // Another user's process: what every user may read of it.
    const std::string commandLine = source_->commandLineName(id);
    const std::string command = source_->commandName(id);
    if (!commandLine.empty()) found.add(commandLine);
    // The command name adds a name unless it is the command line's own, cut by the kernel.
    if (!command.empty() && commandLine.compare(0, kCommandNameLength, command) != 0) found.addCommandName(command);
    if (commandLine.empty() && command.empty()) found.add(kUnknownProcessName);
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
