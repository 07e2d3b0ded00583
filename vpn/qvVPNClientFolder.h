#pragma once
// qvVPN::ClientFolder: a folder a client names, opened by the service (root) without trusting
// its path. The path (absolute, without "." or ".." elements) is walked from "/" one element at
// a time, each opened with openat(O_NOFOLLOW | O_DIRECTORY) in the one before, so a link
// anywhere on the way is never followed; every folder of the walk, "/" and the named folder
// included, must be owned by root or by the requesting user and writable by nobody else
// (neither its group nor others), so that no other user can have put something on the way.
// Files in the folder are then opened through its descriptor, the last element not a link
// either.
//
// Owns its descriptor; used by one thread.
#include <sys/types.h>

#include <boost/filesystem/path.hpp>
#include <string>

#include "qvSYSFileDescriptor.h"

namespace qvVPN {

class ClientFolder {
public:
    ClientFolder() = default;
    ClientFolder(const ClientFolder&) = delete;
    ClientFolder& operator=(const ClientFolder&) = delete;

    // Walks to the folder for the requesting user. Empty when it is open, else why not.
    std::string open(const boost::filesystem::path& folder, uid_t requester);
    // A regular file in the open folder, opened for reading (a link or a FIFO is refused, not
    // followed or waited on): its descriptor, or none with why.
    qvSYS::FileDescriptor openFile(const std::string& name, std::string& why) const;

private:
    qvSYS::FileDescriptor fd_;
    boost::filesystem::path path_;
};

}  // namespace qvVPN
