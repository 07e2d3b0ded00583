#pragma once
// qvIPC::ServiceUsers: whether a local user is a member of the service group (the setting
// QV_SERVICE_GROUP), remembered for each uid while the user and group databases stay as they
// are.
//
// Every connection to the service's port is decided so, and any local account can open and
// reopen connections by the hundred. A look-up through the name service (getpwuid, getgrnam,
// getgrouplist) reads /etc/passwd and /etc/group and asks systemd's user records each time:
// some 40 to 80 us for each connection where nothing else answers (qvIPCServiceUsersBenchmark's
// lookUp), about twice what a remembered decision costs with the databases' state read (its
// decision), and a round trip to a directory service where one answers. So the
// decision is remembered per uid, and forgotten whenever the databases may have changed:
// before a decision the state of the files they come from is compared with the state the
// remembered decisions were made under (the message server's intake reads it with the first
// connection of each batch it takes: Databases). The files (qvIPCNameServiceWatch.h tells how they
// are watched, for a few stat calls whatever the number of record files):
//   /etc/passwd, /etc/group    the "files" and "compat" sources (device, inode, size,
//                              modification and change times: the tools that edit them,
//                              gpasswd, usermod, deluser, write a new file and rename it over
//                              the old; a change of owner or mode moves the change time alone)
//   /etc/nsswitch.conf         which sources the name service asks (glibc reads it again when
//                              it changes too)
//   /run/systemd/userdb        the sockets of systemd's user-record services (a folder's times
//                              change when a socket is added or removed)
//   systemd's record folders   /etc/userdb, /run/userdb, /run/host/userdb,
//                              /usr/local/lib/userdb, /usr/lib/userdb, and every file in them,
//                              for the "systemd" source
// A member removed from the group is therefore refused at its next connection, and a user added
// is let in at its next one.
//
// A decision is remembered only where every source nsswitch.conf names for users, groups and
// a user's groups (or glibc's defaults where it names none) is one whose every change shows in
// those files: qvIPCNameServiceSources.h reads the file as glibc does and says which sources
// qualify and why. Debian's own "files systemd" qualifies while no user-record service but the
// service manager's dynamic users answers; a directory service (ldap, sss, nis) never does: then
// every decision is a look-up. Where the reading is unsure, nothing is remembered.
//
// Nor is a decision remembered that a failure may have made: only a fact of the files stays.
//   the service group found, the user found and in it (by its primary group, or listed among
//   its groups even by a list a failed source left short)     a member: remembered
//   the group and the user found, the user's whole list without the group: not a member:
//                                                              remembered
//   a record beyond the product's bounds (qvSYSNameService.h) too large: remembered
//   no such service group, no such user                        not remembered: glibc answers
//                                                              "none" also when a source
//                                                              before the last failed
//   a look-up that failed, a list a failed source may have left short (without the group)
//                                                              not remembered; the refusal
//                                                              says "could not look up ..."
//
// The uid comes from the kernel (the owner of the peer socket); a local account owns its
// sockets as itself, so the table holds as many uids as the machine's accounts that connect;
// it is bounded all the same (kMostRemembered: full, it starts again).
//
// Thread-safe: one mutex guards the table and the watch; the look-up runs outside it, so a slow
// name service holds up no other thread's decision (the message server's intake threads and
// the management interface's thread decide).
#include <sys/types.h>

#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "qvIPCNameServiceSources.h"
#include "qvIPCNameServiceWatch.h"

namespace qvIPC {

class ServiceUsers {
public:
    static constexpr std::size_t kMostRemembered = 1024;

    using FileState = NameServiceWatch::FileState;

    // The program's one table.
    static ServiceUsers& shared();

    // When a decision reads the databases' state: now (ReadNow), or as the last decision that
    // did read it (AsLastRead; the message server's intake reads it with the first decision of
    // each batch of connections it takes, so a change made before a batch began counts for every
    // connection of the batch, and the batch's other decisions cost no look at the files).
    enum class Databases { ReadNow, AsLastRead };

    // Whether the user is a member of the group named so (by its primary group or a
    // supplementary one). Explains a refusal in *why: why the user is no member, or that the
    // look-up could not be made ("could not look up the service group \"quenvar\": Too many open
    // files").
    bool member(uid_t uid, const std::string& groupName, std::string* why = nullptr,
                Databases databases = Databases::ReadNow);

    // What the databases' state as last read lets be remembered, and how many decisions are.
    Remembering remembering();
    std::size_t remembered();

private:
    struct Decision {
        bool member = false;
        std::string why;
    };

    // The state decisions are made under: read now, or as last read; and what may be remembered
    // under it. Under mutex_.
    NameServiceWatch::State stateFor(Databases databases, Remembering& remembering);

    std::mutex mutex_;
    // guarded by mutex_:
    NameServiceWatch watch_;
    std::string groupName_;                 // the decisions' group
    NameServiceWatch::State state_;         // the databases' state they were made under
    std::map<uid_t, Decision> decided_;
    NameServiceWatch::State rememberingFor_;  // the state remembering_ was read under
    Remembering remembering_ = Remembering::Nothing;
    std::optional<NameServiceWatch::State> lastRead_;  // the state as the last decision read it
};

}  // namespace qvIPC
