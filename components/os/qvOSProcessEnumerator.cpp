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
    // All three names of every process: the user's own torrent daemon may run as an interpreter
    // ("python3") and be named only by its command line or command name.
    const std::string program = source_->programName(id);
    const std::string commandLine = source_->commandLineName(id);
    const std::string command = source_->commandName(id);
    if (!program.empty()) found.add(program);
    if (!commandLine.empty()) found.add(commandLine);
    // The command name adds a name unless it is the program's or the command line's own, cut by
    // the kernel (the cut form would also match longer names that do not run).
    const auto cutFrom = [&command](const std::string& name) {
        return !name.empty() && name.compare(0, kCommandNameLength, command) == 0;
    };
    if (!command.empty() && !cutFrom(program) && !cutFrom(commandLine)) found.addCommandName(command);
    if (program.empty() && commandLine.empty() && command.empty()) found.add(kUnknownProcessName);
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
