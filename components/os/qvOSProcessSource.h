#pragma once
// qvOS::ProcessSource: the operating system's process table as the process enumerator sees
// it, behind a narrow interface so tests can hand in a table of their own.
//
// The system source reads /proc: the ids are the numeric entries of /proc in listing order.
// A process has up to three names there, readable by different users:
//   - its program: the base name of /proc/<id>/exe's target. That link is readable only with
//     the rights to inspect the process (the same user, or root), so the processes of other
//     users (a torrent daemon under its own service account) and kernel threads have none;
//   - its command line's name: the base name of the first argument (argv[0], up to its NUL) of
//     /proc/<id>/cmdline, which every user may read. A program may change it while it runs;
//     kernel threads and ended processes (zombies) have an empty command line;
//   - its command name: /proc/<id>/comm, also open to every user, the kernel's own record of the
//     program the process last ran (a script's name, not its interpreter's), cut to
//     kCommandNameLength bytes ("transmission-daemon" reads "transmission-da").
// On a /proc mounted with "hidepid=1" the processes of other users are listed but none of their
// names can be read; with "hidepid=2" they are not listed at all. Either way a program of
// another user is then not seen, as the administrator of that machine chose.
//
// Stateless; any thread.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qvOS {

// The longest command name the kernel keeps (its TASK_COMM_LEN less the final NUL): a longer
// program name is cut there.
inline constexpr size_t kCommandNameLength = 15;

class ProcessSource {
public:
    virtual ~ProcessSource() = default;
    // The ids of the running processes, in the system's order; false when the table cannot
    // be read (the list is then left as it was).
    virtual bool processIds(std::vector<uint32_t>& ids) const = 0;
    // The base name of the process's program ("bash"), or an empty text when it cannot be
    // read (the process is gone, or belongs to someone this program may not inspect).
    virtual std::string programName(uint32_t id) const = 0;
    // The base name of the command line's first argument ("transmission-daemon" for
    // "/usr/bin/transmission-daemon -f"), or an empty text (none, or unreadable). A source that
    // knows only programs has none.
    virtual std::string commandLineName(uint32_t) const { return std::string(); }
    // The kernel's command name of the process, at most kCommandNameLength bytes, or an empty
    // text (unreadable). A source that knows only programs has none.
    virtual std::string commandName(uint32_t) const { return std::string(); }
};

// The machine's table under procRoot (normally "/proc").
std::shared_ptr<const ProcessSource> systemProcessSource(const std::string& procRoot = "/proc");

}  // namespace qvOS
