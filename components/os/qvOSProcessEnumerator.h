#pragma once
// qvOS::ProcessEnumerator: records the program names of the running processes so that the
// torrent-client check can ask whether one of its known programs runs, and which.
//
// The names asked for are those of the torrent-client lists, compared with the recorded ones as
// qvOSListedNames.h says: without ".exe", in any letter case, and with the Linux programs of the
// same client ("qbittorrent.exe" is found running as "qbittorrent" or "qbittorrent-nox"). Every
// id of the system's list is examined, however many (the list is in ascending id order, so a cap
// would drop the newest processes of a busy machine); id 0 is skipped.
//
// A process is recorded by all of its names that can be read (qvOSProcessSource.h): its
// program's name (only this user's own processes), its command line's name, and its command
// name when that is not the program's or the command line's name cut by the kernel. So a
// torrent daemon is found whoever runs it: another user's (a daemon under its own service
// account) by what every user may read, and an interpreter's script such as Deluge's "deluged",
// which runs as "python3" (its command name is the script's), or a program that rewrote its
// command line, by whichever name still tells it. A command name of kCommandNameLength bytes
// may be a longer name cut there, so it also matches every name that begins with it
// ("transmission-da" is "transmission-daemon"). A process of which nothing can be read is
// recorded as kUnknownProcessName (so all of them are one entry).
//
// Owned by one caller and used from one thread at a time; no locking.
#include <cstddef>
#include <memory>
#include <set>
#include <string>

#include "qvOSListedNames.h"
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
    const NameSet& names() const { return recorded_.names(); }

    // Whether any of the listed names runs.
    bool isAnyRunning(const NameSet& listed) const;
    // The first of the listed names (in the set's order) that runs, or an empty text.
    std::string firstRunning(const NameSet& listed) const;

private:
    // Adds what can be read of the process's names.
    void record(uint32_t id, RecordedNames& found) const;

    std::shared_ptr<const ProcessSource> source_;
    RecordedNames recorded_;
};

}  // namespace qvOS
