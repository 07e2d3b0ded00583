#pragma once
// qvFS::LockFile: keeps a second copy of the client from running on this machine. The client
// makes one at start-up with the path of qvCOR::kLockFileName ("Quenvar.lock") inside the
// machine-wide folder kLocalSystemApplicationSupportPath, before it builds its windows, and
// keeps it until main returns. When lockFailed() says true, it asks the running copy to show
// itself (qvFS::postShowMe) and ends.
//
// The lock is an exclusive flock(2) on the file, taken without waiting. It belongs to the open
// file, so it excludes other processes and also a second LockFile on the same file in this
// process; the kernel drops it when the holder ends, so a crashed copy does not block the next
// start. The file's content is never read or written; the file stays between runs.
//
// The folder is shared by every user of the machine, so the file is opened without following
// a symbolic link in its place (a link planted there cannot make the client create or lock a
// file elsewhere). Whoever can open the file can hold the lock, so a file this object creates
// is readable by its group and writable by its owner only (0640, whatever the umask); the
// service makes the machine's file root's and its group's (qvDMNClientLockFile.h).
//
// Copies share one implementation; the lock is released when the last copy goes. Made and
// destroyed on the client's main thread; lockFailed only reads the state settled at
// construction (there is no retry).
#include <memory>
#include <string>

namespace qvFS {

class LockFile {
public:
    // Opens (creating when missing) and locks the file at once. Logs to "filesystem":
    // DEBUG "File opened" and "Acquired lock"; ERROR "Error in creating file error code: "
    // + errno when the file cannot be opened; ERROR "lock error code: " + errno when another
    // holder has the lock.
    explicit LockFile(const std::string& path);

    // True when this object does not hold the lock: another holder has it, or the file could
    // not be opened (both mean "another copy runs" to the client).
    bool lockFailed() const;
    // "The Quenvar application is already running." after the lock itself was refused, else empty.
    const std::string& failureText() const;
    const std::string& path() const;

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace qvFS
