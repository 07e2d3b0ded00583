#pragma once
// qvTEST::SystemUser: a system user of the test's own, member of a system group of the test's
// own (a supplementary group, as `usermod -aG` makes it), created with groupadd and useradd
// and removed with userdel and groupdel when the object goes. Needs root and the two tools;
// made() says whether it exists, why() the reason when not (a test skips with it).
//
// Names carry the process id ("qvtu<pid>", "qvtg<pid>"), so programs running side by side
// never share one. The user has no home folder and no login shell.
#include <sys/types.h>

#include <string>
#include <vector>

namespace qvTEST {

class SystemUser {
public:
    SystemUser();
    ~SystemUser();
    SystemUser(const SystemUser&) = delete;
    SystemUser& operator=(const SystemUser&) = delete;

    bool made() const { return why_.empty(); }
    const std::string& why() const { return why_; }
    const std::string& name() const { return name_; }
    const std::string& group() const { return group_; }
    uid_t uid() const { return uid_; }
    gid_t gid() const { return gid_; }  // the user's own (primary) group

    // Runs a command as the user (setpriv: its uid, its groups), to its end; the exit code, as
    // qvTEST::ChildProcess::run gives it.
    int run(const std::vector<std::string>& command, std::string* output = nullptr) const;

private:
    std::string name_;
    std::string group_;
    uid_t uid_ = static_cast<uid_t>(-1);
    gid_t gid_ = static_cast<gid_t>(-1);
    bool groupMade_ = false;
    bool userMade_ = false;
    std::string why_;
};

}  // namespace qvTEST
