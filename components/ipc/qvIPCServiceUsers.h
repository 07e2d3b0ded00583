#pragma once
// qvIPC::ServiceUsers: whether a local user is a member of the service group (the setting
// QV_SERVICE_GROUP), remembered for each uid while the user and group databases stay as they
// are.
//
// Every connection to the service's port is decided so, and any local account can open and
// reopen connections by the hundred. A look-up through the name service (getpwuid, getgrnam,
// getgrouplist) reads /etc/passwd and /etc/group and asks systemd's user records each time:
// some 1.4 ms on the thread that serves every client, far more than an answer costs. So the
// decision is remembered per uid, and forgotten whenever the databases may have changed:
// before a decision the state of the files they come from (device, inode, size, modification
// and change times: the tools that edit them, gpasswd, usermod, deluser, write a new file and
// rename it over the old) is compared with the state the remembered decisions were made under
// (the message server reads it with the first connection of each turn of its io thread:
// Databases). A member removed from the group is therefore refused at its next connection, and
// a user added is let in at its next one. The files:
//   /etc/passwd, /etc/group    the "files" source
//   /etc/nsswitch.conf         which sources the name service asks (glibc reads it again when
//                              it changes too)
//   systemd's record folders   /etc/userdb, /run/userdb, /run/host/userdb,
//                              /usr/local/lib/userdb, /usr/lib/userdb, for the "systemd"
//                              source (a folder's times change when a record or membership
//                              file is added or removed)
// Where nsswitch.conf's "passwd", "group" or "initgroups" line names any other source (a
// directory service, whose changes no file here shows), or cannot be read, nothing is
// remembered: every decision is a look-up. Users systemd's own services serve through its
// user-record sockets (systemd-homed, a unit's dynamic user) are not watched.
//
// The uid comes from the kernel (the owner of the peer socket); a local account owns its
// sockets as itself, so the table holds as many uids as the machine's accounts that connect;
// it is bounded all the same (kMostRemembered: full, it starts again).
//
// Thread-safe: one mutex guards the table; the look-up runs outside it, so a slow name service
// holds up no other thread's decision (the message server's io thread and the management
// interface's thread decide).
#include <sys/types.h>

#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace qvIPC {

class ServiceUsers {
public:
    static constexpr std::size_t kMostRemembered = 1024;

    // The program's one table.
    static ServiceUsers& shared();

    // When a decision reads the databases' state: now (ReadNow), or as the last decision that
    // did read it (AsLastRead; the message server reads it with the first decision of each turn
    // of its io thread, so a change made before a turn began counts for every connection of the
    // turn, and the turn's other decisions cost no look at the files).
    enum class Databases { ReadNow, AsLastRead };

    // Whether the user is a member of the group named so (by its primary group or a
    // supplementary one). Explains a refusal in *why.
    bool member(uid_t uid, const std::string& groupName, std::string* why = nullptr,
                Databases databases = Databases::ReadNow);

    // The state of one file or folder the databases come from (all zero: there is none).
    struct FileState {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        long long modified = 0, changed = 0;  // nanoseconds
        bool operator==(const FileState& other) const;
    };

private:
    struct Decision {
        bool member = false;
        std::string why;
    };

    // The databases' state now, and whether decisions made under it may be remembered.
    std::vector<FileState> databases(bool& rememberable);
    // The state decisions are made under: read now, or as last read. Under mutex_.
    std::vector<FileState> stateFor(Databases databases, bool& rememberable);

    std::mutex mutex_;
    // guarded by mutex_:
    std::string groupName_;            // the decisions' group
    std::vector<FileState> state_;     // the databases' state they were made under
    std::map<uid_t, Decision> decided_;
    FileState nsswitchRead_;           // nsswitch.conf as last read, and what it said
    bool nsswitchRememberable_ = false;
    std::vector<FileState> lastRead_;  // the databases' state as the last decision read it
};

}  // namespace qvIPC
