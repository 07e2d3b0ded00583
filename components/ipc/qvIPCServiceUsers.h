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
// rename it over the old; a change of owner or mode moves the change time alone) is compared with
// the state the remembered decisions were made under (the message server reads it with the
// first connection of each turn of its io thread: Databases). A member removed from the group is
// therefore refused at its next connection, and a user added is let in at its next one. The
// files:
//   /etc/passwd, /etc/group    the "files" and "compat" sources
//   /etc/nsswitch.conf         which sources the name service asks (glibc reads it again when
//                              it changes too)
//   /run/systemd/userdb        the sockets of systemd's user-record services (a folder's times
//                              change when a socket is added or removed)
//   systemd's record folders   /etc/userdb, /run/userdb, /run/host/userdb,
//                              /usr/local/lib/userdb, /usr/lib/userdb, and every file in them,
//                              for the "systemd" source
// A decision is remembered only where every source nsswitch.conf names for users, groups and
// a user's groups (or glibc's defaults where it names none) is one whose every change shows in
// those files: qvIPCNameServiceSources.h reads the file as glibc does and says which sources
// qualify and why. Debian's own "files systemd" qualifies while no user-record service but the
// service manager's dynamic users answers; a directory service (ldap, sss, nis) never does: then
// every decision is a look-up.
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

#include "qvIPCNameServiceSources.h"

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

    // What the databases' state as last read lets be remembered, and how many decisions are.
    Remembering remembering();
    std::size_t remembered();

    // The state of one file or folder the databases come from (all zero: there is none). Two
    // states differ when any field does: a file replaced (device, inode), rewritten (size,
    // modification time) or given another owner or mode (change time).
    struct FileState {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        long long modified = 0, changed = 0;  // nanoseconds
        bool operator==(const FileState& other) const;
        bool operator!=(const FileState& other) const { return !(*this == other); }
        static FileState of(const std::string& path);
    };

private:
    struct Decision {
        bool member = false;
        std::string why;
    };

    // The state decisions are made under: read now, or as last read; and what may be remembered
    // under it. Under mutex_.
    std::vector<FileState> stateFor(Databases databases, Remembering& remembering);

    std::mutex mutex_;
    // guarded by mutex_:
    std::string groupName_;            // the decisions' group
    std::vector<FileState> state_;     // the databases' state they were made under
    std::map<uid_t, Decision> decided_;
    std::vector<FileState> rememberingFor_;  // the state remembering_ was read under
    Remembering remembering_ = Remembering::Nothing;
    std::vector<FileState> lastRead_;  // the databases' state as the last decision read it
};

}  // namespace qvIPC
