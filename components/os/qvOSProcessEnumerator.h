#pragma once
// qvOS::ProcessEnumerator: records the program names of the running processes so that the
// torrent-client check can ask whether one of its known programs runs, and which.
//
// Names are compared exactly (byte for byte, case-sensitive). Every id of the system's list
// is examined, however many (the list is in ascending id order, so a cap would drop the
// newest processes of a busy machine); id 0 is skipped; a process whose name cannot be read
// is recorded as kUnknownProcessName (so all of them are one entry).
//
// Owned by one caller and used from one thread at a time; no locking.
#include <cstddef>
#include <memory>
#include <set>
#include <string>

#include "qvOSProcessSource.h"

namespace qvOS {

inline constexpr char kUnknownProcessName[] = "<unknown>";

class ProcessEnumerator {
public:
    using NameSet = std::set<std::string>;

    // Reads the machine's process table.
    ProcessEnumerator();
    // Reads the given table (tests).
    explicit ProcessEnumerator(std::shared_ptr<const ProcessSource> source);
    virtual ~ProcessEnumerator();

    // Replaces the recorded names by those of the running processes; when the table cannot
    // be read the recorded names stay as they were.
    void refresh();
    void clear();
    const NameSet& names() const { return names_; }

    // Whether any of the given names is recorded.
    bool isAnyRunning(const NameSet& candidates) const;
    // The first of the given names (in the set's order) that is recorded, or an empty text.
    std::string firstRunning(const NameSet& candidates) const;

private:
    std::shared_ptr<const ProcessSource> source_;
    NameSet names_;
};

// The first entry of candidates found in recorded, or an empty text; shared by both
// enumerators.
std::string firstRecorded(const std::set<std::string>& recorded, const std::set<std::string>& candidates);

}  // namespace qvOS
