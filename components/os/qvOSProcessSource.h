#pragma once
// qvOS::ProcessSource: the operating system's process table as the process enumerator sees
// it, behind a narrow interface so tests can hand in a table of their own.
//
// The system source reads /proc: the ids are the numeric entries of /proc in listing order,
// and a process's name is the base name of its program (the target of /proc/<id>/exe).
// That link is readable only with the rights to inspect the process (the same user, or
// root), so processes of other users and kernel threads have no name.
//
// Stateless; any thread.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qvOS {

class ProcessSource {
public:
    virtual ~ProcessSource() = default;
    // The ids of the running processes, in the system's order; false when the table cannot
    // be read (the list is then left as it was).
    virtual bool processIds(std::vector<uint32_t>& ids) const = 0;
    // The base name of the process's program ("bash"), or an empty text when it cannot be
    // read (the process is gone, or belongs to someone this program may not inspect).
    virtual std::string programName(uint32_t id) const = 0;
};

// The machine's table under procRoot (normally "/proc").
std::shared_ptr<const ProcessSource> systemProcessSource(const std::string& procRoot = "/proc");

}  // namespace qvOS
