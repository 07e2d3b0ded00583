#pragma once
// The home of a desktop user who runs the client as that user (setpriv): a member of the service's
// group (qvTEST::SystemUser) whose home, with its XDG folders and its temporary folder, lies in a
// folder every user can reach (qvTEST::ReachableFolder), owned by the member and open to it alone,
// as a private home is. One thread uses it.
#include <boost/filesystem/path.hpp>
#include <string>
#include <vector>

#include "qvTESTReachableFolder.h"
#include "qvTESTSystemUser.h"

namespace qvUITest {

class MemberHome {
public:
    MemberHome(const qvTEST::ReachableFolder& reachable, const qvTEST::SystemUser& member)
        : member_(member), path_(reachable.makeOwnedBy("member", member.uid(), member.gid())) {
        for (const char* sub : {"config", "cache", "data", "runtime", "tmp"}) {
            reachable.makeOwnedBy(std::string("member/") + sub, member.uid(), member.gid());
        }
    }

    const boost::filesystem::path& path() const { return path_; }
    // The client's own folder of logs and caches ($XDG_DATA_HOME/com.quenvar.qv0211).
    boost::filesystem::path clientData() const { return path_ / "data" / "com.quenvar.qv0211"; }

    // The command that runs `command` as the member in this home, with the variables given.
    std::vector<std::string> command(const std::vector<std::string>& command,
                                     const std::vector<std::string>& variables = {}) const {
        std::vector<std::string> run = {"env",
                                        "HOME=" + path_.string(),
                                        "XDG_CONFIG_HOME=" + (path_ / "config").string(),
                                        "XDG_CACHE_HOME=" + (path_ / "cache").string(),
                                        "XDG_DATA_HOME=" + (path_ / "data").string(),
                                        "XDG_RUNTIME_DIR=" + (path_ / "runtime").string(),
                                        "TMPDIR=" + (path_ / "tmp").string()};
        run.insert(run.end(), variables.begin(), variables.end());
        run.insert(run.end(), command.begin(), command.end());
        return member_.command(run);
    }

private:
    const qvTEST::SystemUser& member_;
    boost::filesystem::path path_;
};

}  // namespace qvUITest
