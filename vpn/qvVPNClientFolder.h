#pragma once
// qvVPN::ClientFolder: a folder a client names and the files in it, opened by the service (root)
// only as the requesting user could open them. The service's own eyes would reach a folder that
// only root can read (a client run with "sudo -E" keeps root's update there), and its answers
// would tell the group that reads its log what lies where the requester cannot look.
//
// The opening runs on a short-lived thread of its own that takes the requester's file-system
// identity with the raw per-thread system calls: setfsgid, setgroups (the user's groups as
// getgrouplist gives them; glibc's setgroups would change every thread of the service) and
// setfsuid (from 0 to another uid it also drops the thread's CAP_DAC_OVERRIDE and
// CAP_DAC_READ_SEARCH). On that thread the path is walked from "/" one element at a time, each
// opened with openat(O_NOFOLLOW | O_DIRECTORY) in the one before (O_PATH on the way, so search
// permission is what counts there; the folder itself for reading), so a link is never followed;
// every folder of the walk, "/" and the named folder included, must also be owned by root or
// by the requester and writable by nobody else (neither its group nor others), so that no
// other user can have put something on the way. The files are then opened for reading in the
// folder, O_NOFOLLOW and O_NONBLOCK (a FIFO is not waited on), and must be regular files. The
// descriptors stay valid for root once the thread has ended.
//
// Whatever stops the walk or a file (missing, not searchable or readable for the requester, a
// link, another owner, writable by others) gives one fixed text naming the requested folder or
// file and the uid (unreachable), so the log says nothing of what only root can see. The
// caller has checked the path's form before (absolute, no "." or ".." element).
//
// Owns its descriptors; used by one thread (the opening thread is joined before open returns).
#include <sys/types.h>

#include <boost/filesystem/path.hpp>
#include <map>
#include <string>
#include <vector>

#include "qvSYSFileDescriptor.h"

namespace qvVPN {

class ClientFolder {
public:
    using Path = boost::filesystem::path;

    ClientFolder() = default;
    ClientFolder(const ClientFolder&) = delete;
    ClientFolder& operator=(const ClientFolder&) = delete;

    // Opens the folder and the named files in it as the requester would. Empty when all are
    // open, else why not.
    std::string open(const Path& folder, uid_t requester, const std::vector<std::string>& files);
    // A file open() opened: its descriptor, given up to the caller (once).
    qvSYS::FileDescriptor take(const std::string& name);

    // The one refusal of a path the requester cannot reach, whatever the reason.
    static std::string unreachable(const Path& path, uid_t requester);

private:
    std::map<std::string, qvSYS::FileDescriptor> files_;
};

}  // namespace qvVPN
