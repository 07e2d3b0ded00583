#pragma once
// qvVPN::ClientFolder: files in a folder a client names, copied by the service (root) into files
// of its own, read only as the requesting user could read them. The service's own eyes would
// reach a folder that only root can read (a client run with "sudo -E" keeps root's update
// there), and its answers would tell the group that reads its log what lies where the requester
// cannot look.
//
// The reading runs in a forked child of its own (qvSYSForkedCall.h: the child makes system calls
// only, on what the parent prepared, and keeps no descriptor of the service's but the targets),
// for two reasons:
//   - it takes the requester's file-system identity for itself alone, with the raw system
//     calls setgroups (the user's groups as getgrouplist gives them), setfsgid and setfsuid
//     (from 0 to another uid this also drops CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH);
//   - a request to a file system that never answers (a user's FUSE mount) cannot be ended by
//     any signal once the file system has taken it: a thread of the service stuck so would keep
//     the service from ever exiting. The child is killed at the deadline or when the caller
//     gives up, and the service goes on; one held by such a read stays (unkillable) until the
//     file system goes, and is collected then (qvSYSChildReaper.h). `readerAlive` is told
//     (true) before the child is forked and (false) once it has been collected, which for a
//     child left behind is long after copy has returned, on the reaper's thread: the caller
//     keeps a user from leaving one such child after another.
// In the child the path is walked from "/" one element at a time, each opened with
// openat(O_NOFOLLOW | O_DIRECTORY) in the one before (O_PATH on the way, so search permission is
// what counts there; the folder itself for reading), so a link is never followed; every folder
// of the walk, "/" and the named folder included, must also be owned by root or by the requester
// and writable by nobody else (neither its group nor others), so that no other user can have put
// something on the way. Each file is opened for reading in the folder, O_NOFOLLOW and O_NONBLOCK
// (a FIFO is not waited on), must be a regular file (of the size asked for, when one is), and is
// copied to its target, at most its cap, the deadline checked before every read.
//
// Whatever stops the walk or a file (missing, not searchable or readable for the requester, a
// link, another owner, writable by others, not a regular file) gives one fixed text naming the
// requested folder or file and the uid (unreachable), so the log says nothing of what only root
// can see. The caller has checked the path's form before (absolute, no "." or ".." element).
//
// Stateless; any thread (the calling thread waits for the child, asking `cancelled` every
// qvSYS::kForkedCancelPoll).
#include <sys/types.h>

#include <boost/filesystem/path.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qvVPN {

class ClientFolder {
public:
    using Path = boost::filesystem::path;

    struct File {
        std::string name;              // in the folder
        Path target;                   // a new file of root's (0600), made here
        uint64_t cap = 0;              // at most this many bytes
        std::optional<uint64_t> size;  // the size it must have (the offered update's), when known
    };

    // Copies the files of the folder to their targets as the requester could read them, all
    // within `limit`. Empty when all were copied, else why not (the targets made may stay: they
    // are the caller's to remove). `cancelled` and `readerAlive` may be empty.
    static std::string copy(const Path& folder, uid_t requester, const std::vector<File>& files,
                            std::chrono::milliseconds limit, const std::function<bool()>& cancelled,
                            const std::function<void(bool alive)>& readerAlive);

    // The one refusal of a path the requester cannot reach, whatever the reason.
    static std::string unreachable(const Path& path, uid_t requester);
};

}  // namespace qvVPN
