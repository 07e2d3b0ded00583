/*
 * Creates a throwaway system group and user with groupadd and useradd, records the user's uid and
 * gid, and deletes both with userdel and groupdel in the destructor. asUser wraps any command in
 * setpriv so it runs with a named user's ids and groups, and SystemUser::run passes that wrapped
 * command to ChildProcess::run. Each constructor sets why_ at the first step that fails and stops
 * there, so made() is true only when every step ran.
 */
#include "qvTESTSystemUser.h"

#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "qvTESTChildProcess.h"
#include "qvTESTEnvironment.h"

namespace qvTEST {
namespace {

// The account tools lock /etc/passwd and /etc/group; another program's tool may hold the lock
// for a moment, so a failed run is tried again a few times.
bool runTool(const std::string& command) {
    // Up to five runs, 200 ms apart; output is discarded and only an exit status of 0 counts as
    // success.
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (std::system((command + " >/dev/null 2>&1").c_str()) == 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return false;
}

}  // namespace

std::vector<std::string> asUser(const std::string& name, const std::vector<std::string>& command) {
    const passwd* entry = ::getpwnam(name.c_str());
    if (entry == nullptr) return {};
    // "--" ends setpriv's own options, so options inside the command reach the command itself; for
    // uid 998 and gid 997 the argv starts setpriv --reuid=998 --regid=997 --init-groups --.
    std::vector<std::string> argv = {"setpriv", "--reuid=" + std::to_string(entry->pw_uid),
                                     "--regid=" + std::to_string(entry->pw_gid), "--init-groups", "--"};
    argv.insert(argv.end(), command.begin(), command.end());
    return argv;
}

SystemUser::SystemUser(const SystemUser& sameGroup, const std::string& tag) {
    name_ = "qvtu" + std::to_string(::getpid()) + tag;
    // The group is only borrowed: groupMade_ stays false, so this object's destructor removes its
    // own user but leaves the group to sameGroup.
    group_ = sameGroup.group_;
    if (!sameGroup.made()) {
        why_ = sameGroup.why();
        return;
    }
    makeUser();
}

SystemUser::SystemUser() {
    const std::string pid = std::to_string(::getpid());
    name_ = "qvtu" + pid;
    group_ = "qvtg" + pid;
    why_ = rootMissing();
    if (!why_.empty()) return;
    if (::access("/usr/sbin/useradd", X_OK) != 0 || ::access("/usr/sbin/groupadd", X_OK) != 0) {
        why_ = "useradd and groupadd are needed to make a test user";
        return;
    }
    groupMade_ = runTool("/usr/sbin/groupadd --system " + group_);
    if (!groupMade_) {
        why_ = "groupadd could not make the group " + group_;
        return;
    }
    makeUser();
}

// The user name_, a member of group_.
void SystemUser::makeUser() {
    // --user-group gives the user a primary group of its own, which becomes gid_, and --groups
    // adds group_ as a supplementary group.
    userMade_ = runTool("/usr/sbin/useradd --system --no-create-home --user-group --shell /usr/sbin/nologin --groups " +
                        group_ + " " + name_);
    // userMade_ stays true even when this lookup fails, so the destructor still deletes a user
    // that useradd did make.
    const passwd* entry = userMade_ ? ::getpwnam(name_.c_str()) : nullptr;
    if (entry == nullptr) {
        why_ = "useradd could not make the user " + name_;
        return;
    }
    uid_ = entry->pw_uid;
    gid_ = entry->pw_gid;
}

int SystemUser::run(const std::vector<std::string>& command, std::string* output) const {
    return ChildProcess::run(asUser(name_, command), output);
}

SystemUser::~SystemUser() {
    // The user is removed before the group, the reverse of creation; failures here are ignored.
    if (userMade_) runTool("/usr/sbin/userdel " + name_);
    if (groupMade_) runTool("/usr/sbin/groupdel " + group_);
}

}  // namespace qvTEST
