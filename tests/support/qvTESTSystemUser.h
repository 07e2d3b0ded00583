#pragma once
// qvTEST::SystemUser: a system user of the test's own, member of a system group of the test's
// own (a supplementary group, as `usermod -aG` makes it), created with groupadd and useradd
// and removed with userdel and groupdel when the object goes. Needs root and the two tools;
// made() says whether it exists, why() the reason when not (a test skips with it).
//
// Names carry the process id ("qvtu<pid>", "qvtg<pid>"), so programs running side by side
// never share one. The user has no home folder and no login shell. A second member of the same
// group is made from the first and a tag ("qvtu<pid><tag>", no group of its own).
//
// asUser gives a command that runs a program as a user of the machine, as that user would run
// it: setpriv with the user's uid, primary group and groups, and no capabilities. What the user
// runs or reads is copied first where it can reach it (qvTEST::ReachableFolder): the build tree
// may lie in a private home.
#include <sys/types.h>

#include <string>
#include <vector>

namespace qvTEST {

// The command (argv) that runs `command` as the user named `name` (a user of the machine, such
// as "nobody" or a SystemUser); empty when there is no such user.
std::vector<std::string> asUser(const std::string& name, const std::vector<std::string>& command);

class SystemUser {
public:
    SystemUser();
    // Another member of `sameGroup`'s group.
    SystemUser(const SystemUser& sameGroup, const std::string& tag);
    ~SystemUser();
    SystemUser(const SystemUser&) = delete;
    SystemUser& operator=(const SystemUser&) = delete;

    bool made() const { return why_.empty(); }
    const std::string& why() const { return why_; }
    const std::string& name() const { return name_; }
    const std::string& group() const { return group_; }
    uid_t uid() const { return uid_; }
    std::vector<std::string> command(const std::vector<std::string>& command) const { return asUser(name_, command); }
    gid_t gid() const { return gid_; }  // the user's own (primary) group

    // Runs a command as the user (setpriv: its uid, its groups), to its end; the exit code, as
    // qvTEST::ChildProcess::run gives it.
    int run(const std::vector<std::string>& command, std::string* output = nullptr) const;

private:
    void makeUser();

    std::string name_;
    std::string group_;
    uid_t uid_ = static_cast<uid_t>(-1);
    gid_t gid_ = static_cast<gid_t>(-1);
    bool groupMade_ = false;
    bool userMade_ = false;
    std::string why_;
};

}  // namespace qvTEST
